#pragma once

#include "core/lifetime_scope.h"
#include "core/models/managed_router.h"
#include "core/router/router_control_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>

namespace corvane {

class ProviderContainer;

// What the pairing overlay's page does for it: the two dialogs and the notice.
class RouterPairingPresenter
{
public:
    virtual ~RouterPairingPresenter() = default;
    // "Set up the pairing script once?"; true only when the operator agrees.
    virtual QCoro::Task<bool> confirmFirstSetup(ManagedRouter router) = 0;
    // Shows the script until the dialog is closed.
    virtual QCoro::Task<void> showPairingScript(ManagedRouter router, RouterPairingPackage package) = 0;
    // Replaces the notice on screen with a failure's text, in the error
    // colour; closes by itself.
    virtual void showFailure(const QString &text) = 0;
};

// Between the router gateway and the router hub: keeps the cloud's state of
// each router fresh (every 5 seconds) and fetches, or on first setup creates,
// a router's pairing script, dropping a reply when the account, workspace or
// router changed while it was on its way.
class RouterPairingOverlayController : public QObject
{
    Q_OBJECT
public:
    static constexpr int refreshIntervalMs = 5000;

    RouterPairingOverlayController(ProviderContainer &container, RouterPairingPresenter *presenter,
                                   QObject *parent = nullptr);

    const QList<RouterControlState> &routerStates() const { return m_routerStates; }
    bool refreshing() const { return m_refreshing; }
    bool requesting() const { return m_requesting; }
    bool showingScript() const { return m_showingScript; }

    // A first refresh now and then one every `intervalMs`.
    void start(int intervalMs = refreshIntervalMs);

    // Failures are silent; the list stays as it was.
    QCoro::Task<void> refreshStates();
    // What the hub calls for a saved router's script action.
    QCoro::Task<void> openScript(ManagedRouter router);
    // What the hub calls after it stored a new router.
    QCoro::Task<void> routerAdded(ManagedRouter router);
    // One request at a time; a request while the script is shown does nothing.
    QCoro::Task<void> requestScript(ManagedRouter router, bool firstSetup);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> showScript(ManagedRouter router, bool firstSetup);

    ProviderContainer &m_container;
    RouterPairingPresenter *m_presenter;
    QTimer m_refreshTimer;
    QList<RouterControlState> m_routerStates;
    bool m_refreshing = false;
    bool m_requesting = false;
    bool m_showingScript = false;
    // Ends a refresh or a script request under way when the overlay goes.
    LifetimeScope m_scope;
};

} // namespace corvane
