#pragma once

#include <QWidget>

namespace corvane {

class ProviderContainer;
class RouterHubServerOverlay;

// The application's home page while the cloud account is signed in and no
// router is connected: the router hub inside the pairing overlay.
class RouterGatewayScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RouterGatewayScreen(ProviderContainer &container, QWidget *parent = nullptr);
    RouterHubServerOverlay *overlay() const { return m_overlay; }

private:
    RouterHubServerOverlay *m_overlay;
};

} // namespace corvane
