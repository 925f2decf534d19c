/*
 * Keeps one consumer's registration on the live view it holds and moves it when the connection
 * changes. resume() and follow() both choose a view through current() and pass it to bind(), which
 * swaps the held view and its signal connection. Registration with the new view comes after
 * bind(), so replaced() handlers run first.
 */
#include "core/providers/router_live_view_follower.h"

#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/router/router_live_dashboard_controller.h"

#include <QTimer>

namespace corvane {

// The zero-delay timer lets the provider's notification finish before follow() reads from the
// container. With this object as context, a pending call is dropped if the follower is destroyed
// first.
RouterLiveViewFollower::RouterLiveViewFollower(ProviderContainer &container, QString consumerId, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_consumerId(std::move(consumerId))
{
    // A new connection (also to the same router) brings a new live view; with
    // no app controller in this container there is nothing to follow.
    container.tryWatch(appControllerProvider, this, [this] { QTimer::singleShot(0, this, [this] { follow(); }); });
}

RouterLiveViewFollower::~RouterLiveViewFollower()
{
    // Disconnecting first keeps a change emitted during the release from being passed on by an
    // object under destruction.
    QObject::disconnect(std::exchange(m_connection, {}));
    if (m_view)
        m_view->setConsumerActive(m_consumerId, false);
}

std::shared_ptr<RouterLiveDashboardController> RouterLiveViewFollower::current() const
{
    return m_container.tryRead(liveRouterDashboardProvider);
}

bool RouterLiveViewFollower::resume()
{
    // Set even when the result is false, so a connection made later is still picked up by
    // follow().
    m_active = true;
    std::shared_ptr<RouterLiveDashboardController> view = current();
    // Without a router the view it had stays only while it is open.
    if (!view && m_view && !m_view->isClosed())
        view = m_view;
    bind(std::move(view));
    if (!m_view)
        return false;
    m_view->setConsumerActive(m_consumerId, true);
    return true;
}

// The signal connection stays, so changes of the kept view are still passed on.
void RouterLiveViewFollower::suspend()
{
    m_active = false;
    if (m_view)
        m_view->setConsumerActive(m_consumerId, false);
}

void RouterLiveViewFollower::bind(std::shared_ptr<RouterLiveDashboardController> view)
{
    // Resuming on the same view must not send replaced().
    if (view == m_view)
        return;
    QObject::disconnect(std::exchange(m_connection, {}));
    if (m_view)
        m_view->setConsumerActive(m_consumerId, false);
    m_view = std::move(view);
    if (m_view)
        m_connection =
            connect(m_view.get(), &RouterLiveDashboardController::changed, this, &RouterLiveViewFollower::changed);
    Q_EMIT replaced();
}

void RouterLiveViewFollower::follow()
{
    if (!m_active)
        return;
    std::shared_ptr<RouterLiveDashboardController> view = current();
    // Losing the router leaves the old view in place here; only resume() can bind null.
    if (!view || view == m_view)
        return;
    bind(std::move(view));
    m_view->setConsumerActive(m_consumerId, true);
    Q_EMIT moved();
}

} // namespace corvane
