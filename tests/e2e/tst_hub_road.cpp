// The router switcher through the real window over the in-process testbed:
// a router added from it while another one is connected is paired as the
// gateway pairs one, connects, keeps its typed password, and a failure shows
// where the operator is looking.
#include "core/app_controller.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/routers/ui/router_editor_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/routers/ui/router_hub_server_overlay.h"
#include "main/ui/corvane_app.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_road.h"
#include "support/router_gateway_driver.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace corvane;

namespace {

using test::child;
constexpr int slow = test::roadTimeout;

ManagedRouter stored(test::AppRoad &road, const QString &name)
{
    for (const ManagedRouter &router : road.container().read(routerRegistryProvider)->routers())
        if (router.name() == name)
            return router;
    return {};
}

// Opens the home shell's router switcher from whichever of its router
// controls the window's width shows.
RouterHubServerOverlay *openSwitcher(test::AppRoad &road)
{
    HomeShell *shell = road.shell();
    if (!shell)
        return nullptr;
    QWidget *control = nullptr;
    for (const char *name : {"routerSelector", "compactRouterButton", "mobileRouterBar"})
        if (QWidget *candidate = child(shell, name); candidate && candidate->isVisible())
            control = candidate;
    if (!control)
        return nullptr;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    RouterHubServerOverlay *switcher = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (switcher = qobject_cast<RouterHubServerOverlay *>(road.app().navigator()->top())); }, slow))
        return nullptr;
    return switcher;
}

} // namespace

class HubRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void aRouterAddedFromTheSwitcherIsPairedAndConnects()
    {
        test::AppRoad road(5);
        QVERIFY(road.signUp(QStringLiteral("hub@corvane.test"), QStringLiteral("hub-secret-1")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        const int scriptsBefore = road.bed().cloud()->countRequests(
            "POST", QStringLiteral("/rest/v1/rpc/get_or_create_router_pairing_script"));

        // From the shell's header, the switcher; its add button opens the editor.
        RouterHubServerOverlay *switcher = openSwitcher(road);
        QVERIFY(switcher);
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("hub_road_switcher_wide_light"));
        QTest::mouseClick(child<QPushButton>(switcher->hub(), "addRouterBadge"), Qt::LeftButton);
        RouterEditorScreen *editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = qobject_cast<RouterEditorScreen *>(road.app().navigator()->top())), slow);
        auto *api = road.bed().apiRouter();
        test::fillRouterEditor(*editor, QStringLiteral("برج v6"), RouterOsGeneration::v6, api->username(),
                               api->password());
        QTest::mouseClick(child<QPushButton>(editor, "primaryButton"), Qt::LeftButton);

        // The first pairing script is made and shown before the connection is tried.
        ModalSheet *script = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((script = test::openDialog(QStringLiteral("pairingScriptDialog"))), slow);
        QVERIFY(!script->findChild<QPlainTextEdit *>(QStringLiteral("pairingScriptText"))->toPlainText().isEmpty());
        QCOMPARE(road.bed().cloud()->countRequests("POST",
                                                   QStringLiteral("/rest/v1/rpc/get_or_create_router_pairing_script")),
                 scriptsBefore + 1);
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("hub_road_script_wide_light"));
        test::renderScreen(road.window(), QSize(480, 800), QStringLiteral("hub_road_script_narrow_light"));
        const int pipesBefore = road.bed().relay()->pipesEstablished();
        script->reject();

        // Connected through the relay to the new router; the switcher closed
        // itself and the typed password is kept.
        QTRY_VERIFY_WITH_TIMEOUT(
            road.controller()->profile() && road.controller()->profile()->generation() == RouterOsGeneration::v6, slow);
        QTRY_COMPARE_WITH_TIMEOUT(road.app().navigator()->top(), road.app().navigator()->home(), slow);
        QVERIFY(road.bed().relay()->pipesEstablished() > pipesBefore);
        const ManagedRouter v6 = stored(road, QStringLiteral("برج v6"));
        QCOMPARE(road.controller()->activeRouterId().value_or(QString()), v6.id());
        QCOMPARE(test::run(road.container().read(routerRegistryProvider)->passwordFor(v6.id())), api->password());

        // The relay no longer reaches it: from the switcher, the failure shows
        // above the list, in view, with the connection's own message.
        road.bed().relay()->removeRoutes(v6.id());
        switcher = openSwitcher(road);
        QVERIFY(switcher);
        QTest::mouseClick(child<QWidget>(switcher->hub(), qPrintable(QStringLiteral("routerCard_") + v6.id())),
                          Qt::LeftButton);
        corvane::Notice *failure = switcher->hub()->failureNotice();
        QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), slow);
        QVERIFY(!failure->visibleRegion().isEmpty());
        QVERIFY(failure->mapTo(&road.window(), QPoint(0, 0)).y() < road.window().height() / 2);
        QCOMPARE(failure->message(), road.controller()->lastError().value_or(QString()));
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("hub_road_failure_wide"));
        test::renderScreen(road.window(), QSize(480, 800), QStringLiteral("hub_road_failure_narrow"));
    }
};

QTEST_MAIN(HubRoadTest)
#include "tst_hub_road.moc"
