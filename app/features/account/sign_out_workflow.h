#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvane {

class ProviderContainer;

// What signing out needs: the router connection and the account session of
// this device. The application's backend works over the container; tests
// give a fake. Each step throws the failure that ends it.
class SignOutBackend
{
public:
    virtual ~SignOutBackend() = default;
    // Closes the router connection; the saved routers stay.
    virtual QCoro::Task<void> closeRouter() = 0;
    // Ends the account's session on this device; its cloud data stays.
    virtual QCoro::Task<void> signOutAccount() = 0;
    // Clears what this device kept of workspaces deleted with the account.
    virtual QCoro::Task<void> purgeDeletedWorkspaces(QStringList workspaceIds) = 0;

    static std::shared_ptr<SignOutBackend> of(ProviderContainer &container);
};

// Signing out of this device, from the account page, the cloud settings or
// after the account was deleted: the router connection closes, then the
// account's session, then what is left of deleted workspaces. Once started
// it runs to its end even when the screen that asked goes (signing out
// replaces the screens); `busy` is the screen's while it is there.
class SignOutWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit SignOutWorkflow(std::shared_ptr<SignOutBackend> backend, QObject *parent = nullptr);

    // The operator's yes to signing out; no, or the screen closing while it is asked, signs nothing out.
    using Confirm = std::function<QCoro::Task<bool>()>;

    bool busy() const { return m_busy; }
    QCoro::Task<WorkflowOutcome> signOut(QStringList deletedWorkspaces = {}, Confirm confirm = {});

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);

    std::shared_ptr<SignOutBackend> m_backend;
    bool m_busy = false;
    LifetimeScope m_scope;
};

} // namespace corvane
