#pragma once

#include "features/routers/router_pairing_overlay_controller.h"

#include <QWidget>

namespace corvane {

class AppRouterHubBackend;
class ProviderContainer;
class RouterHubScreen;

// The router hub with the cloud's state of each router, the pairing script
// action of a saved router, and the first pairing script of a router that was
// just added: the router gateway's content, and the home shell's router
// switcher (`popOnConnect`), so a router added from either is paired alike.
class RouterHubServerOverlay : public QWidget, public RouterPairingPresenter
{
    Q_OBJECT
public:
    explicit RouterHubServerOverlay(ProviderContainer &container, bool popOnConnect = false, QWidget *parent = nullptr);

    RouterPairingOverlayController *controller() const { return m_controller; }
    RouterHubScreen *hub() const { return m_hub; }
    const QString &lastNotice() const { return m_lastNotice; }

    // RouterPairingPresenter.
    QCoro::Task<bool> confirmFirstSetup(ManagedRouter router) override;
    QCoro::Task<void> showPairingScript(ManagedRouter router, RouterPairingPackage package) override;
    void showFailure(const QString &text) override;

    // The application's date and time of the script, "2025-03-01 14:05", as a left-to-right run.
    static QString createdAtText(const Timestamp &createdAt);

private:
    RouterPairingOverlayController *m_controller;
    AppRouterHubBackend *m_backend;
    RouterHubScreen *m_hub;
    QString m_lastNotice;
};

} // namespace corvane
