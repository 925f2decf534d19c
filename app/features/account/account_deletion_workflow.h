#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AccountDeletionService;

// What deleting the account needs of the cloud: the password checked and a
// code e-mailed, the code checked (with what the deletion removes), then the
// deletion. Each step throws the failure that ends it.
class AccountDeletionBackend
{
public:
    virtual ~AccountDeletionBackend() = default;
    virtual QCoro::Task<void> requestCode(QString password) = 0;
    // What goes with the account: {"workspaces": [{id, name}], "files": [...]}.
    virtual QCoro::Task<QJsonObject> verify(QString code) = 0;
    virtual QCoro::Task<void> deleteAccount(QString typedEmail) = 0;

    // The application's backend over the deletion service.
    static std::shared_ptr<AccountDeletionBackend> of(std::shared_ptr<AccountDeletionService> service);
};

// The account deleted in three steps: a code sent against the password, the
// code verified (the preview of what goes), the deletion confirmed with the
// account's e-mail. One step at a time: a step asked for while one runs
// starts nothing. Each step returns its outcome for the screen to show; once
// `deleted()`, it is done with the page. A step under way when the screen
// goes runs on in the service.
class AccountDeletionWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit AccountDeletionWorkflow(std::shared_ptr<AccountDeletionBackend> backend, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    const std::optional<QJsonObject> &preview() const { return m_preview; }
    bool deleted() const { return m_deleted; }

    // Done: the text says where the code went.
    QCoro::Task<WorkflowOutcome> requestCode(QString password);
    QCoro::Task<WorkflowOutcome> verify(QString code);
    QCoro::Task<WorkflowOutcome> deleteAccount(QString typedEmail);
    // Back to the first step (not while a step runs).
    void restart();

Q_SIGNALS:
    void changed();

private:
    using Step = std::function<QCoro::Task<WorkflowOutcome>(std::shared_ptr<AccountDeletionBackend> backend)>;
    QCoro::Task<WorkflowOutcome> flow(Step step);

    std::shared_ptr<AccountDeletionBackend> m_backend;
    bool m_busy = false;
    bool m_codeSent = false;
    bool m_deleted = false;
    std::optional<QJsonObject> m_preview;
    LifetimeScope m_scope;
};

} // namespace corvane
