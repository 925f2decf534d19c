#pragma once

#include "core/lifetime_scope.h"
#include "features/routers/router_editor_model.h"
#include "features/routers/router_hub_backend.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace corvane {

// What the hub's page does for its controller: dialogs, pages, notices.
class RouterHubPresenter
{
public:
    enum class Notice {
        // Closes by itself after 4 seconds.
        transient,
        // Stays until dismissed and offers the way to the diagnostics screen.
        connectionFailure,
        // A failed action: closes by itself, in the error colour.
        failure,
    };

    virtual ~RouterHubPresenter() = default;
    // The password dialog: the text as typed, or none when cancelled. `reason`,
    // when not empty, says why it asks again (the router refused the last one).
    virtual QCoro::Task<std::optional<QString>> askPassword(ManagedRouter router, QString reason) = 0;
    virtual QCoro::Task<bool> confirmDelete(ManagedRouter router) = 0;
    // The router editor page; none when it was left without saving.
    virtual QCoro::Task<std::optional<RouterEditorResult>> openEditor(std::optional<ManagedRouter> router,
                                                                      bool hasStoredPassword) = 0;
    virtual void showNotice(const QString &text, Notice kind = Notice::transient) = 0;
    // "Lock the app?": it closes the router connection too, so it is asked first.
    virtual QCoro::Task<bool> confirmLock() { co_return true; }
    // A connection succeeded: the failure notice of an earlier attempt goes.
    virtual void clearConnectionFailure() {}
    virtual void copyToClipboard(const QString &text) = 0;
    // The switcher closes its page with true after a connection.
    virtual void closeHub(bool result) = 0;
    // Sign-out and lock close every page above the first.
    virtual void closeToFirstPage() = 0;
};

// The router hub's state and actions. Everything it stores or changes goes
// through the backend; dialogs and pages through the presenter, which owns
// this controller: an action that outlives its page stops quietly.
class RouterHubController : public QObject
{
    Q_OBJECT
public:
    using RouterCallback = std::function<QCoro::Task<void>(ManagedRouter)>;

    struct Options
    {
        // The router switcher of the home shell: closes with true after a connection.
        bool popOnConnect = false;
        // Shows a router's stored pairing script (the gateway only).
        RouterCallback onOpenScript{};
        // Awaited after a new router was saved or imported (the gateway only).
        RouterCallback onRouterAdded{};
    };

    RouterHubController(RouterHubBackend *backend, RouterHubPresenter *presenter, Options options,
                        QObject *parent = nullptr);

    RouterHubBackend *backend() const { return m_backend; }
    const Options &options() const { return m_options; }
    bool connecting() const { return m_connecting; }
    bool biometricBusy() const { return m_biometricBusy; }
    bool checkingBiometric() const { return m_checkingBiometric; }
    bool biometricAvailable() const;
    bool biometricWorking() const { return m_checkingBiometric || m_biometricBusy; }

    // The registry's routers, most recent first by last connection, else last update.
    static QList<ManagedRouter> orderedRouters(const QList<ManagedRouter> &routers);
    // The connected router, when a client is open for one of the registry's routers.
    std::optional<ManagedRouter> activeRouter() const;
    bool isConnected(const ManagedRouter &router) const;

    // Actions; each catches its own failures and shows them as a notice.
    void connectRouter(const ManagedRouter &router, const QString &suppliedPassword = {});
    void openEditor(const std::optional<ManagedRouter> &router = std::nullopt);
    void deleteRouter(const ManagedRouter &router);
    void copyEndpoint(const ManagedRouter &router);
    void openScript(const ManagedRouter &router);
    void importLegacy(const ConnectionProfile &profile);
    void syncAccountData();
    void refresh();
    void setBiometricLogin(bool enable);
    void signOut();
    void lockApp();

    // The same actions, awaitable (tests, and callers that chain them).
    QCoro::Task<void> connectTask(ManagedRouter router, QString suppliedPassword = {});
    QCoro::Task<void> openEditorTask(std::optional<ManagedRouter> router);
    QCoro::Task<void> deleteTask(ManagedRouter router);
    QCoro::Task<void> importLegacyTask(ConnectionProfile profile);
    QCoro::Task<void> syncAccountDataTask();
    QCoro::Task<void> refreshTask();
    QCoro::Task<void> setBiometricLoginTask(bool enable);
    QCoro::Task<void> signOutTask(bool signOut);

    // Whether the failure of the last attempt was the router refusing the credentials.
    static bool isAuthenticationFailure(const RouterHubBackend::ConnectFailure &failure);
    // Whether a password typed for the router waits, unsaved, for its first
    // successful connection.
    bool hasPendingPassword(const QString &routerId) const { return m_pendingPasswords.contains(routerId); }

Q_SIGNALS:
    void changed();

private:
    void start(QCoro::Task<void> task);
    QCoro::Task<void> loadBiometricSupport();
    QCoro::Task<void> lockTask();
    void setConnecting(bool connecting);
    QCoro::Task<void> routerAdded(QString routerId);

    QPointer<RouterHubBackend> m_backend;
    RouterHubPresenter *m_presenter;
    Options m_options;
    bool m_connecting = false;
    bool m_biometricBusy = false;
    bool m_biometricSupported = false;
    bool m_checkingBiometric = true;
    // Passwords typed in the editor or the password dialog whose connection
    // has not worked yet (the router refused the relay, was unreachable...):
    // a retry uses them without asking, the vault gets them once a connection
    // with them works, and a refusal of the credentials drops them. Memory
    // only; they go with the hub.
    QHash<QString, QString> m_pendingPasswords;
    // Ends the hub's actions when the hub goes: an action that outlives its
    // page stops at its next step.
    LifetimeScope m_scope;
};

} // namespace corvane
