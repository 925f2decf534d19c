/*
 * Follows the application's root widget as sync state, router connection and appearance change.
 * Two levels are watched: pageKind, whose changes replace the navigator and raise its generation,
 * and homeKind, which can change the home page inside the same navigator. The sync state and the
 * fixture's router connection drive both, and the tests read the outcome from the root. The screen
 * registry and the current theme are static and shared by the tests, so the order of the test
 * functions matters.
 */
#include "core/corrected_clock.h"
#include "core/database/local_app_database.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "core/data/app_data_events.h"
#include "core/theme/app_theme.h"
#include "platform/secure_key_value_store.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/routers/ui/router_gateway_screen.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"

#include "support/app_fixture.h"
#include "support/screen_render.h"

#include <QCoroSignal>
#include <QLabel>
#include <QtTest>

using namespace corvane;

namespace {

// Holds the routers' database back until it is opened.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

} // namespace

class TestCorvaneApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void pagesFollowTheGateInOrder()
    {
        test::AppFixture f;
        // The workspace's routers load only once the gate opens.
        Gate registryGate;
        // The override is in place before CorvaneApp is built, so the root works with the gated
        // registry from the start.
        f.container.overrideWith(routerRegistryProvider, [&registryGate](ProviderRef &ref) {
            const QString workspace = ref.read(syncStateProvider)->workspaceId();
            auto database = ref.read(localDatabaseProvider);
            return std::make_shared<RouterRegistryController>(
                [&registryGate, database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
                    // A signal is not remembered: an emission before this await would be missed,
                    // and the load would go on waiting for another one.
                    co_await qCoro(&registryGate, &Gate::opened);
                    co_return co_await database->get();
                },
                ref.read(pluginRegistryProvider)->plugin<platform::SecureKeyValueStore>(),
                ref.read(appDataEventsProvider).get(), [workspace] { return workspace; }, ref.read(clockProvider));
        });
        f.sync->setInitializing(true);
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("WS"));
        CorvaneApp root(f.container);
        // Before the sync state is ready the loading page shows, even with a ready cloud session.
        QCOMPARE(root.pageKind(), QStringLiteral("loading"));
        // findChild looks only below the object it is called on, so the case where the home itself
        // is the LoadingView needs its own cast.
        QVERIFY(root.navigator()->home()->findChild<LoadingView *>() ||
                qobject_cast<LoadingView *>(root.navigator()->home()));
        test::renderScreen(root, QSize(1280, 720), QStringLiteral("gate_loading"));
        const int loadingNavigator = root.navigatorGeneration();

        // A ready session whose workspace is not activated yet still waits.
        f.sync->setConnected(true, QString(), QString());
        f.sync->setInitializing(false);
        QCOMPARE(root.pageKind(), QStringLiteral("loading"));
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("WS"));
        // The kind changes as soon as the workspace id is set, with no wait here, while homeKind
        // still reports the load.
        QCOMPARE(root.pageKind(), QStringLiteral("routers"));
        // The loading page stands while the router registry loads, in the same navigator.
        QCOMPARE(root.homeKind(), QStringLiteral("loading"));
        auto *registryLoading = root.navigator()->home()->findChild<LoadingView *>();
        if (!registryLoading)
            registryLoading = qobject_cast<LoadingView *>(root.navigator()->home());
        QVERIFY(registryLoading);
        QCOMPARE(registryLoading->message(), QStringLiteral("جارٍ تهيئة Corvane..."));
        Q_EMIT registryGate.opened();
        QTRY_COMPARE(root.homeKind(), QStringLiteral("gateway"));
        // One step up in all: going from the "loading" kind to "routers" replaced the navigator,
        // going from the loading page to the gateway did not.
        QCOMPARE(root.navigatorGeneration(), loadingNavigator + 1);
        QVERIFY(qobject_cast<RouterGatewayScreen *>(root.navigator()->home()));
        test::renderScreen(root, QSize(1280, 720), QStringLiteral("gate_gateway"));

        // A pushed page stays while the page changes within the kind "routers".
        root.navigator()->push(new QLabel(QStringLiteral("page")));
        const int routersNavigator = root.navigatorGeneration();
        f.connectRouter(QStringLiteral("10.1.1.1"), RouterOsGeneration::v7, QStringLiteral("r1"),
                        QStringLiteral("المكتب"));
        QTRY_COMPARE(root.homeKind(), QStringLiteral("shell"));
        QVERIFY(qobject_cast<HomeShell *>(root.navigator()->home()));
        QCOMPARE(root.navigatorGeneration(), routersNavigator);
        // The home under the pushed label was swapped from gateway to shell, so the count is still
        // home plus label.
        QCOMPARE(root.navigator()->count(), 2);

        // Signing out discards the navigator and every page on it.
        f.sync->setConnected(false);
        QCOMPARE(root.pageKind(), QStringLiteral("auth"));
        QCOMPARE(root.navigatorGeneration(), routersNavigator + 1);
        QCOMPARE(root.navigator()->count(), 1);
        QCOMPARE(root.navigator()->home()->objectName(), QStringLiteral("AccountAuthScreen"));
        test::renderScreen(root, QSize(1280, 720), QStringLiteral("gate_auth"));
    }

    void disconnectReturnsToTheGatewayWithoutANewNavigator()
    {
        test::AppFixture f;
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("WS"));
        f.connectRouter(QStringLiteral("10.1.1.2"), RouterOsGeneration::v6, QStringLiteral("r2"));
        CorvaneApp root(f.container);
        QTRY_COMPARE(root.homeKind(), QStringLiteral("shell"));
        const int generation = root.navigatorGeneration();
        // Only the router goes; the cloud session remains, so the navigator is kept and its home
        // falls back from shell to gateway.
        test::run(f.app()->disconnect());
        QCOMPARE(root.homeKind(), QStringLiteral("gateway"));
        QCOMPARE(root.navigatorGeneration(), generation);
    }

    void themeFollowsTheAppearanceController()
    {
        test::AppFixture f;
        CorvaneApp root(f.container);
        QVERIFY(!root.darkTheme());
        auto appearance = f.container.read(appearanceControllerProvider);
        test::run(appearance->setThemeMode(AppThemeMode::dark));
        QVERIFY(root.darkTheme());
        QVERIFY(AppTheme::current().dark());
        test::run(appearance->setAccent(2));
        // Read while the dark mode is still set; fromRgba takes the top byte as alpha, so FF here
        // means opaque.
        QCOMPARE(AppTheme::current().scheme.primary, QColor::fromRgba(0xFFFF8A34));
        // Going back to light checks the other direction, and leaves the static theme light for
        // the test after it.
        test::run(appearance->setThemeMode(AppThemeMode::light));
        QVERIFY(!AppTheme::current().dark());
    }

    void registeredScreensReplaceTheNotice()
    {
        test::AppFixture f;
        // The registration outlives this test, and pagesFollowTheGateInOrder expects
        // "AccountAuthScreen" as the home's object name, so this function has to stay behind it;
        // QtTest runs the slots in declaration order.
        ScreenRegistry::add(QStringLiteral("AccountAuthScreen"), [](ProviderContainer &, const QVariantMap &) {
            auto *w = new QLabel(QStringLiteral("auth"));
            w->setObjectName(QStringLiteral("realAuth"));
            return w;
        });
        // Nothing connects the fixture here, so the root opens on the account page straight away,
        // built by the factory above.
        CorvaneApp root(f.container);
        QCOMPARE(root.navigator()->home()->objectName(), QStringLiteral("realAuth"));
    }
};

QTEST_MAIN(TestCorvaneApp)
#include "tst_corvane_app.moc"
