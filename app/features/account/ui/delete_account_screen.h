#pragma once

#include "core/lifetime_scope.h"
#include "core/workflow_outcome.h"
#include "widgets/ui/notice.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AccountDeletionService;
class AccountDeletionWorkflow;
class AppShell;
class FormField;

// Deletes the cloud account for good in three steps: the current password
// sends an e-mail code, the code opens a verified session and shows what goes
// with the account, and the account's e-mail typed again confirms. Pops with
// true once the cloud confirmed the deletion; the service then holds the ids of
// the workspaces deleted with the account.
class DeleteAccountScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Step { Send, Verify, Delete };

    DeleteAccountScreen(std::shared_ptr<AccountDeletionService> service, const QString &email,
                        QWidget *parent = nullptr);
    ~DeleteAccountScreen() override;

    bool busy() const;
    bool codeSent() const;
    const std::optional<QJsonObject> &preview() const;
    QString message() const { return m_message->message(); }
    const std::shared_ptr<AccountDeletionService> &service() const { return m_service; }
    AppShell *shell() const { return m_shell; }

private:
    QCoro::Task<void> run(Step step);
    // A step of the workflow ended: its text, the preview, or the page closes once deleted.
    void showOutcome(const WorkflowOutcome &outcome);
    void restart();
    void refresh();
    void showPreview();
    bool confirmationMatches() const;

    std::shared_ptr<AccountDeletionService> m_service;
    QString m_email;
    AccountDeletionWorkflow *m_workflow = nullptr;

    AppShell *m_shell = nullptr;
    QWidget *m_verifyStep = nullptr;
    FormField *m_password = nullptr;
    QPushButton *m_send = nullptr;
    FormField *m_code = nullptr;
    QPushButton *m_verify = nullptr;
    QWidget *m_previewStep = nullptr;
    QLabel *m_workspaceCount = nullptr;
    QVBoxLayout *m_workspaceLines = nullptr;
    FormField *m_confirmation = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_reverify = nullptr;
    Notice *m_message = nullptr;
    QProgressBar *m_progress = nullptr;
    // Ends the steps started here when the page goes: nothing after them runs.
    LifetimeScope m_scope;
};

} // namespace corvane
