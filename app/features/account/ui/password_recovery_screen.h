#pragma once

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

    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    QString message() const { return m_message->message(); }
    PasswordRecoveryService &service() const { return *m_service; }

private:
    QCoro::Task<void> submit(bool resend);
    void refresh();

    std::unique_ptr<PasswordRecoveryService> m_service;
    bool m_busy = false;
    bool m_codeSent = false;
    AppShell *m_shell = nullptr;
    FormField *m_email = nullptr;
    FormField *m_code = nullptr;
    FormField *m_password = nullptr;
    FormField *m_confirmation = nullptr;
    Notice *m_message = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_resend = nullptr;
};

} // namespace corvane
