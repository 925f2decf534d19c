/*
 * Checks the shell around the application's tabs, from its wording to its size. The first tests
 * call the plain functions that turn a connection or sync state into a label and tone; the later
 * ones build real widgets on an AppFixture, whose connected router and sync state feed the header.
 * The shell is placed in a PageNavigator, resized across its layout threshold, and followed
 * through tab changes, a state change and a switch of router. The size tests then read the
 * window's minimum size for the tabs and for pages made through ScreenRegistry.
 */
#include "features/home_shell/home_shell_presentation.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/settings/ui/more_screen.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"

#include "support/app_fixture.h"
#include "support/screen_render.h"

#include <QtTest>

using namespace corvane;

// Each test function makes its own fixture, so a router or sync state set in one does not carry
// into the next; the theme is put back by hand.
class TestHomeShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // The enums travel through the table as int, and the test casts them back. Disconnected and a
    // refused login share the danger tone, so only the label tells them apart.
    void connectionLabels_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tone");
        QTest::newRow("ready") << int(RouterApiConnectionState::ready) << "متصل" << int(AppStatusTone::success);
        QTest::newRow("degraded") << int(RouterApiConnectionState::degraded) << "متذبذب" << int(AppStatusTone::warning);
        QTest::newRow("disconnected") << int(RouterApiConnectionState::disconnected) << "غير متصل"
                                      << int(AppStatusTone::danger);
        QTest::newRow("tls") << int(RouterApiConnectionState::tlsHandshake) << "TLS" << int(AppStatusTone::info);
        QTest::newRow("auth failed") << int(RouterApiConnectionState::authenticationFailed) << "رفض الدخول"
                                     << int(AppStatusTone::danger);
        QTest::newRow("reconnecting") << int(RouterApiConnectionState::reconnecting) << "إعادة اتصال"
                                      << int(AppStatusTone::info);
    }
    void connectionLabels()
    {
        QFETCH(int, state);
        QTEST(connectionStateLabel(RouterApiConnectionState(state)), "label");
        QTEST(int(connectionStateTone(RouterApiConnectionState(state))), "tone");
    }

    // Walks one status through the button's order of precedence: a missing session or unreachable
    // cloud first, then an unread notice, then the pending count, and "synced" only when none of
    // these holds. The later cases are copies of pending taken after its count went to 0.
    void syncButton()
    {
        SyncStatus pending;
        pending.phase = SyncPhase::idle;
        pending.pendingChanges = 3;
        // Without a session the three waiting changes are not mentioned; the same status with a
        // session gives the count two lines below.
        QCOMPARE(syncButtonState(false, pending).label, QStringLiteral("غير متصل"));
        QCOMPARE(syncButtonState(false, pending).emoji, QStringLiteral("⚠️"));
        QCOMPARE(syncButtonState(true, pending).label, QStringLiteral("3 تغييرات معلقة"));
        QCOMPARE(int(syncButtonState(true, pending).tone), int(AppStatusTone::warning));
        pending.pendingChanges = 0;
        QCOMPARE(syncButtonState(true, pending).label, QStringLiteral("متزامن"));
        // The session is there but the cloud is not: never "synced".
        SyncStatus down = pending;
        // The copy has no pending changes and an idle phase, so this flag alone turns "synced"
        // into "not connected".
        down.cloudUnreachable = true;
        QCOMPARE(syncButtonState(true, down).label, QStringLiteral("غير متصل"));
        down.pendingChanges = 2;
        QCOMPARE(syncButtonState(true, down).label, QStringLiteral("غير متصل"));
        SyncStatus failed = pending;
        // With nothing pending, the failed phase by itself decides both label and tone.
        failed.phase = SyncPhase::failed;
        QCOMPARE(syncButtonState(true, failed).label, QStringLiteral("تعذرت المزامنة"));
        QCOMPARE(int(syncButtonState(true, failed).tone), int(AppStatusTone::danger));
        // A notice not yet read (a replace made elsewhere) stands over the
        // pending count, never over the lost connection.
        SyncStatus notice = pending;
        // Two changes wait here, so the notice label shows that the notice won over the count.
        notice.pendingChanges = 2;
        notice.notices = {QStringLiteral("استبدل جهاز آخر بيانات مساحة العمل")};
        QCOMPARE(syncButtonState(true, notice).label, QStringLiteral("تنبيه"));
        QCOMPARE(int(syncButtonState(true, notice).tone), int(AppStatusTone::warning));
        notice.cloudUnreachable = true;
        QCOMPARE(syncButtonState(true, notice).label, QStringLiteral("غير متصل"));
    }

    // The steps build on each other: the selected tab and the generation number from the narrow
    // part are what the switch of router is measured against.
    void layoutTabsAndRouterSwitch()
    {
        test::AppFixture f;
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("مساحة العمل"));
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("A"),
                        QStringLiteral("راوتر المكتب"));
        PageNavigator navigator;
        auto *shell = new HomeShell(f.container);
        navigator.setHome(shell);
        // Destinations are selected by their index in this list, so its order is part of the
        // contract: 0 is the home tab and 5 the last one, "more".
        QCOMPARE(HomeShell::tabLabels(), (QStringList{"الرئيسية", "الكروت", "الإنشاء", "VIP", "الجلسات", "المزيد"}));
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("shell_light_wide"));
        QVERIFY(shell->desktopLayout());
        QCOMPARE(shell->selectedIndex(), 0);
        QCOMPARE(shell->routerNameText(), QStringLiteral("راوتر المكتب"));
        QCOMPARE(shell->connectionLabelText(), QStringLiteral("متصل"));
        // The threshold is inclusive: 960 still has the desktop layout, with the compact header,
        // and 959 drops it.
        navigator.resize(960, 720);
        QVERIFY(shell->desktopLayout());
        QVERIFY(shell->compactHeader());
        navigator.resize(959, 720);
        QVERIFY(!shell->desktopLayout());

        shell->selectDestination(5);
        QVERIFY(qobject_cast<MoreScreen *>(shell->tabScreen(5)));
        // Read after the tab was selected, so the comparisons below count only what happens from
        // here on.
        const int generation = shell->tabGeneration();
        shell->selectDestination(5); // selecting the selected tab again changes nothing
        QCOMPARE(shell->tabGeneration(), generation);
        test::renderScreen(navigator, QSize(420, 860), QStringLiteral("shell_light_narrow"));

        // The label is compared right after the state is emitted, with no event loop between, so
        // the header must update within the signal.
        f.activeClient()->emitState({RouterApiConnectionState::degraded, {}, QStringLiteral("API-TIMEOUT")});
        QCOMPARE(shell->connectionLabelText(), QStringLiteral("متذبذب"));

        // Another router: all six tabs are made afresh, the selected tab stays.
        f.connectRouter(QStringLiteral("10.0.0.2"), RouterOsGeneration::v6, QStringLiteral("B"));
        // Exactly one more: the set of tabs is remade once for the new router, not once per tab or
        // per signal.
        QCOMPARE(shell->tabGeneration(), generation + 1);
        QCOMPARE(shell->selectedIndex(), 5);
        // No registry name: the host stands in for it.
        QCOMPARE(shell->routerNameText(), QStringLiteral("10.0.0.2"));

        test::useTheme(true);
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("shell_dark_wide"));
        test::renderScreen(navigator, QSize(420, 860), QStringLiteral("shell_dark_narrow"));
        // Back to light, so the tests that follow do not start in the dark theme.
        test::useTheme(false);

        // The switcher opens the router hub over the shell.
        shell->openRouterSwitcher();
        // Two pages: the shell stays underneath and the hub is pushed over it.
        QCOMPARE(navigator.count(), 2);
    }

    // Every tab, wide and narrow, fits a 1280x720 screen's work area (the
    // window's frame and a panel take about 80 px of its height) and a 480
    // wide window: pages scroll inside the window instead of forcing it larger.
    void everyTabFitsASmallScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 480;
    }
    void everyTabFitsASmallScreen()
    {
        QFETCH(int, width);
        test::AppFixture f;
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("مساحة العمل"));
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("A"),
                        QStringLiteral("راوتر المكتب"));
        PageNavigator navigator;
        auto *shell = new HomeShell(f.container);
        navigator.setHome(shell);
        // 640 is the 720 of the screen less the 80 or so taken by frame and panel.
        navigator.resize(width, 640);
        navigator.show();
        for (int tab = 0; tab < HomeShell::tabLabels().size(); ++tab) {
            shell->selectDestination(tab);
            // Lets the posted layout requests of the newly selected tab run, so the minimum read
            // next belongs to it and not to the tab before.
            QCoreApplication::processEvents();
            // The hint comes from the layout and minimumSize from an explicit setting; the larger
            // counts in each direction. A hint of 400x700 with a set minimum of 480x600 gives
            // 480x700, which fails on height.
            const QSize least = navigator.minimumSizeHint().expandedTo(navigator.minimumSize());
            QVERIFY2(least.height() <= 640, qPrintable(QStringLiteral("tab %1: %2").arg(tab).arg(least.height())));
            // The limit is 480 for the wide row as well: if the wide layout demanded more, the
            // window could not be narrowed to the size where the other layout takes over.
            QVERIFY2(least.width() <= 480, qPrintable(QStringLiteral("tab %1: %2").arg(tab).arg(least.width())));
        }
    }

    // The pages opened over the shell do the same.
    void pagesFitASmallScreen_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char *name :
             {"EditProfileScreen", "AccountScreen", "AppearanceSettingsScreen", "DiagnosticsScreen", "RouterHubScreen"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void pagesFitASmallScreen()
    {
        QFETCH(QString, screen);
        test::AppFixture f;
        f.app();
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("مساحة العمل"));
        // Checked before make, so a name missing from the registry fails here with the name at
        // fault.
        QVERIFY(ScreenRegistry::has(screen));
        PageNavigator navigator;
        navigator.setHome(ScreenRegistry::make(screen, f.container, screen));
        // The same page goes from wide to narrow without being rebuilt, so a minimum left over
        // from its wide layout would show at 480.
        for (int width : {1280, 480}) {
            navigator.resize(width, 640);
            navigator.show();
            QCoreApplication::processEvents();
            const QSize least = navigator.minimumSizeHint().expandedTo(navigator.minimumSize());
            QVERIFY2(least.height() <= 640,
                     qPrintable(QStringLiteral("%1 at %2: %3").arg(screen).arg(width).arg(least.height())));
            QVERIFY2(least.width() <= 480,
                     qPrintable(QStringLiteral("%1 at %2: %3").arg(screen).arg(width).arg(least.width())));
        }
    }

    // No router is connected, so there is neither a name nor a host to show. The name falls back
    // to a fixed text and the host to a dash; the shell is built here without a navigator.
    void namesWithoutRegistryOrProfile()
    {
        test::AppFixture f;
        f.app();
        HomeShell shell(f.container);
        QCOMPARE(shell.routerNameText(), QStringLiteral("MikroTik"));
        QCOMPARE(shell.hostText(), QStringLiteral("-"));
    }
};

// The shell and its pages are widgets, so this test needs the full application object, not just
// the core one.
QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
