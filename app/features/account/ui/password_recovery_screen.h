#pragma once

#include "core/lifetime_scope.h"
#include "core/workflow_outcome.h"
#include "widgets/ui/notice.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace corvane {

class AppShell;
class FormField;
class PasswordRecoveryService;
class PasswordRecoveryWorkflow;
class ProviderContainer;

// Sets a new account password with the recovery code the cloud e-mails:
// first the address, then code, new password and confirmation. Pops with
// true once the password was changed.
class PasswordRecoveryScreen : public QWidget
{
    Q_OBJECT
public:
    PasswordRecoveryScreen(ProviderContainer &container, const QString &email, QWidget *parent = nullptr);
    ~PasswordRecoveryScreen() override;

    bool busy() const;
    bool codeSent() const;
    QString message() const { return m_message->message(); }
    PasswordRecoveryService &service() const { return *m_service; }

private:
    QCoro::Task<void> submit(bool resend);
    // A step of the workflow ended: its text, or the page closes once the password changed.
    void showOutcome(const WorkflowOutcome &outcome);
    void refresh();

    std::shared_ptr<PasswordRecoveryService> m_service;
    PasswordRecoveryWorkflow *m_workflow = nullptr;
    AppShell *m_shell = nullptr;
    FormField *m_email = nullptr;
    FormField *m_code = nullptr;
    FormField *m_password = nullptr;
    FormField *m_confirmation = nullptr;
    Notice *m_message = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_resend = nullptr;
    // Ends the steps started here when the page goes: nothing after them runs.
    LifetimeScope m_scope;
};

} // namespace corvane
