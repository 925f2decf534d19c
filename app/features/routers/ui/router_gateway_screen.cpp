/*
 * Shows the router hub's server overlay as a page of its own: a layout without margins stretches
 * it over the page, whose child it is.
 */
#include "features/routers/ui/router_gateway_screen.h"

#include "features/routers/ui/router_hub_server_overlay.h"

#include <QVBoxLayout>

namespace corvane {

RouterGatewayScreen::RouterGatewayScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_overlay(new RouterHubServerOverlay(container, false, this))
{
    setObjectName(QStringLiteral("routerGatewayScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_overlay);
}

} // namespace corvane
