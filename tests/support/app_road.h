#pragma once

// The application as the host builds it, over fake plug-ins, pointed at an
// in-process testbed through the environment exactly as `./run.sh` gives it.
// Tests drive it through the real window: sign up, add and pair a router,
// connect through the relay and open a shell tab.
#include "core/models/connection_profile.h"
#include "testbed/testbed.h"

#include "support/test_support.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane {
class AccountAuthScreen;
class AppController;
class CorvaneApp;
class HomeShell;
class ProviderContainer;
class RouterHubScreen;
} // namespace corvane

namespace corvane::test {

// Generous: the suites run in parallel under sanitizers.
inline constexpr int roadTimeout = 30000;

template<typename T = QWidget>
T *child(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// Clicks the named push button once it is enabled (a test failure when there is
// none, or it stays disabled).
bool clickButton(QWidget *root, const char *name);

class AppRoad
{
public:
    // `routerUsers` users are seeded on each simulated router.
    explicit AppRoad(int routerUsers = 60);
    ~AppRoad();
    AppRoad(const AppRoad &) = delete;
    AppRoad &operator=(const AppRoad &) = delete;

    testbed::Testbed &bed() { return m_bed; }
    FakePlatform &platform() { return m_platform; }
    CorvaneApp &app() const { return *m_app; }
    QWidget &window() const { return *m_window; }

    // The next start of the application over the same files and stores.
    void restart();

    ProviderContainer &container() const;
    std::shared_ptr<AppController> controller() const;
    AccountAuthScreen *auth() const;
    RouterHubScreen *hub() const;
    HomeShell *shell() const;

    // A new cloud account; the application ends at the routers page.
    bool signUp(const QString &email, const QString &password, const QString &name = QStringLiteral("مشغل الشبكة"));
    // Adds, pairs and connects a router through the hub's editor; the shell opens on it.
    bool addAndConnect(const QString &name, RouterOsGeneration generation, const QString &user, const QString &secret);
    // The testbed's v6 or v7 router, added and connected under `name`.
    bool addAndConnect(RouterOsGeneration generation, const QString &name);
    // Back to the routers page.
    bool disconnect();

    // Selects the shell tab whose screen matches and returns it once visible.
    QWidget *openTab(const std::function<bool(QWidget *)> &matches) const;
    template<typename T>
    T *openTab() const
    {
        return qobject_cast<T *>(openTab([](QWidget *w) { return qobject_cast<T *>(w) != nullptr; }));
    }

private:
    void open();
    void close();

    testbed::Testbed m_bed;
    FakePlatform m_platform;
    std::unique_ptr<QWidget> m_window;
    CorvaneApp *m_app = nullptr;
};

} // namespace corvane::test
