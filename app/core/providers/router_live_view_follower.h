#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class ProviderContainer;
class RouterLiveDashboardController;

// How a screen follows the one live view of the active router: while the
// screen is active (resume() to suspend()) it is registered with the view
// under its consumer id; a new connection brings a new view, which it moves
// to while active; each change of the view it follows is passed on. Between
// a suspend() and the next resume() it keeps the view it had, for reading.
class RouterLiveViewFollower : public QObject
{
    Q_OBJECT
public:
    RouterLiveViewFollower(ProviderContainer &container, QString consumerId, QObject *parent = nullptr);
    // Releases its registration.
    ~RouterLiveViewFollower() override;

    const QString &consumerId() const { return m_consumerId; }
    RouterLiveDashboardController *view() const { return m_view.get(); }
    const std::shared_ptr<RouterLiveDashboardController> &sharedView() const { return m_view; }
    bool active() const { return m_active; }

    // Takes the active router's view (the one it has when still current) and
    // registers with it; false when no router is connected (it then holds none).
    bool resume();
    // Releases its registration; the view stays readable.
    void suspend();

Q_SIGNALS:
    // The view it follows changed.
    void changed();
    // It follows another view than before (a new connection); sent before
    // the registration with the new view.
    void replaced();
    // While active, it moved to the view of a new connection.
    void moved();

private:
    // Reads the provider's view; null when there is no router.
    std::shared_ptr<RouterLiveDashboardController> current() const;
    void bind(std::shared_ptr<RouterLiveDashboardController> view);
    void follow();

    ProviderContainer &m_container;
    QString m_consumerId;
    std::shared_ptr<RouterLiveDashboardController> m_view;
    QMetaObject::Connection m_connection;
    bool m_active = false;
};

} // namespace corvane
