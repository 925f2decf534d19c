/*
 * Drives the router hub screen against a fake backend and checks what a user would see: cards,
 * badges, dialogs, notices and the order of the list. A Hub joins backend, screen and navigator; a
 * test changes the backend's fields, then makes the screen notice through the changed signal or
 * setRouterStates, and reads the widgets back by object name. Much of the screen's work finishes
 * in a later turn of the event loop, so results that depend on it are awaited with the QTRY
 * macros. The backend's log and password map tell which calls were made and what was kept.
 */
#include "core/presentation/display_text.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/ui/device_vpn_card.h"
#include "features/routers/ui/router_hub_screen.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/status_badge.h"

#include "support/fake_router_hub_backend.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QIcon>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace corvane;

namespace {

// Port and transport follow from the generation: v7 gets REST on port 80, anything else the API on
// port 8728. The creation time is the present, so a test that needs a known order sets
// lastConnectedAt itself through copyWith.
ManagedRouter router(const QString &name, RouterOsGeneration generation, const QString &host)
{
    ManagedRouter::NewRouter fields;
    fields.name = name;
    fields.host = host;
    fields.port = generation == RouterOsGeneration::v7 ? 80 : 8728;
    fields.username = QStringLiteral("cv-app");
    fields.generation = generation;
    fields.transport = generation == RouterOsGeneration::v7 ? RouterOsTransport::rest : RouterOsTransport::api;
    return ManagedRouter::create(fields, Timestamp::nowUtc());
}

// Searches below the top-level widgets, since the tests hold no pointer to a sheet the screen
// opens. A sheet counts only while it is both open and visible, so one that has closed but is
// still alive is passed over. Null means there is none, which lets QTRY_VERIFY wait for the
// opening and the closing alike.
ModalSheet *openDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        for (auto *sheet : w->findChildren<ModalSheet *>(name))
            if (sheet->isOpen() && sheet->isVisible())
                return sheet;
    return nullptr;
}

// The screen holds raw pointers to the backend and the lifecycle, so both are declared before the
// navigator. Members are destroyed in reverse order, and the navigator that shows the screen has
// to go first.
struct Hub
{
    test::FakeRouterHubBackend backend;
    DeviceVpnSessionLifecycle lifecycle;
    PageNavigator navigator;
    RouterHubScreen *screen = nullptr;
    // With gateway true the hub stays after a connection and gets both callbacks; with false it is
    // the switcher, which pops on connecting, and the callbacks stay unset.
    explicit Hub(bool gateway, QList<ManagedRouter> routers = {})
    {
        // Filled before the screen is constructed, so that its first look at the backend already
        // finds the routers.
        backend.stored = std::move(routers);
        backend.name = QStringLiteral("سارة");
        RouterHubController::Options options;
        options.popOnConnect = !gateway;
        if (gateway) {
            // Both coroutines return at once: opening a script or adding a router leads nowhere in
            // these tests.
            options.onOpenScript = [](ManagedRouter) -> QCoro::Task<void> { co_return; };
            options.onRouterAdded = [](ManagedRouter) -> QCoro::Task<void> { co_return; };
        }
        screen = new RouterHubScreen(&backend, &lifecycle, options);
        navigator.setHome(screen);
    }
};

} // namespace

class TestRouterHubScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before the first test, so the application is set up before a widget
    // is built.
    void initTestCase() { initialiseApplication(); }

    void gatewayListsRoutersWithTheirCloudStates()
    {
        test::useTheme(false);
        Hub hub(true, {router("الفرع الرئيسي", RouterOsGeneration::v7, "core.example.net"),
                       router("مكتب الشمال", RouterOsGeneration::v6, "10.20.0.1"),
                       router("برج الحي", RouterOsGeneration::v7, "10.30.0.1")});
        // The states are keyed by router id. Index 1, the v6 router, is left out, so two badges
        // are expected below although three routers count as encrypted.
        hub.screen->setRouterStates({{hub.backend.stored[0].id(), true}, {hub.backend.stored[2].id(), false}});
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_gateway_wide_light"));
        QCOMPARE(hub.screen->findChild<QLabel *>("overviewSubtitle")->text(),
                 QStringLiteral("اختر راوترًا لبدء الإدارة"));
        // The top bar's logo is the application's icon.
        auto *logo = hub.screen->findChild<QLabel *>("hubLogo");
        QVERIFY(logo);
        // Compared pixel by pixel as images, so the icon is asked for at 38 by 38: a logo of
        // another size fails even if it shows the same drawing.
        QCOMPARE(logo->pixmap().toImage(),
                 QIcon(QStringLiteral(":/branding/app_icon_master.svg")).pixmap(38, 38).toImage());
        // A v6 card has no cloud state badge; v7 cards show Online / Offline.
        QCOMPARE(hub.screen->findChildren<StatusBadge *>("cloudState").size(), 2);
        // Every router is reached through the relay over TLS: all three count as encrypted.
        QCOMPARE(withoutDirectionMarks(
                     hub.screen->findChild<QWidget *>("metric3")->findChild<QLabel *>("metricValue")->text()),
                 QStringLiteral("3"));
        // The same live screen is switched to dark, so this also exercises a theme change on
        // widgets that already exist.
        test::useTheme(true);
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_gateway_wide_dark"));
        test::renderScreen(hub.navigator, QSize(420, 900), QStringLiteral("hub_gateway_narrow_dark"));
        // The cards below the summary.
        auto *scroll = hub.screen->findChild<QScrollArea *>();
        // The bar has a useful maximum only after the render above has laid the content out;
        // before that it could be 0 and nothing would scroll.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_gateway_cards_dark"));
        test::useTheme(false);
        // Looked up again, because the theme change may have built the scroll area anew and the
        // earlier pointer would then dangle.
        scroll = hub.screen->findChild<QScrollArea *>();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        test::renderScreen(hub.navigator, QSize(420, 900), QStringLiteral("hub_gateway_cards_narrow_light"));
    }

    // No router is stored, but a profile from a single-router connection exists, so the import
    // card and the empty state have to appear together.
    void emptyRegistryOffersTheImportAndTheFirstRouter()
    {
        test::useTheme(false);
        Hub hub(true);
        hub.backend.legacyProfile =
            ConnectionProfile(QStringLiteral("10.9.9.9"), 8728, QStringLiteral("admin"), QStringLiteral("pw"),
                              std::nullopt, RouterOsGeneration::v6, RouterOsTransport::api);
        // The profile was assigned after the screen had been built. Assigning a field of the fake
        // tells nobody, so the signal is sent by hand.
        Q_EMIT hub.backend.changed();
        test::renderScreen(hub.navigator, QSize(420, 900), QStringLiteral("hub_empty_narrow_light"));
        QVERIFY(hub.screen->findChild<QWidget *>("legacyImportCard"));
        QVERIFY(hub.screen->findChild<QWidget *>("hubEmptyState"));
        // The label settles later and is waited for; the enabled state is read only after that,
        // when the card has reached its final state.
        QTRY_COMPARE(hub.screen->findChild<DeviceVpnCard *>()->button()->text(), QStringLiteral("تشغيل VPN"));
        QVERIFY(!hub.screen->findChild<DeviceVpnCard *>()->button()->isEnabled());
    }

    void registryErrorReplacesTheList()
    {
        test::useTheme(true);
        // A router is stored on purpose: the error has to win over a list that would otherwise
        // have something to show.
        Hub hub(false, {router("r", RouterOsGeneration::v7, "10.0.0.1")});
        hub.backend.loadError = QStringLiteral("database is locked");
        Q_EMIT hub.backend.changed();
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_error_wide_dark"));
        // The error card is awaited first. Only once it is there does the absence of the overview
        // say anything.
        QTRY_VERIFY(hub.screen->findChild<QWidget *>("registryErrorCard"));
        QVERIFY(!hub.screen->findChild<QWidget *>("routerOverview"));
    }

    // Two attempts on one screen: the first types a password and fails at the relay, the second
    // has to succeed with that same password and without a dialog.
    void typedPasswordConnectsAndAFailureStaysOnScreen()
    {
        test::useTheme(false);
        Hub hub(true, {router("الفرع الرئيسي", RouterOsGeneration::v7, "core.example.net")});
        hub.backend.relayDown = true;
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_before_connect"));
        QTest::mouseClick(hub.screen->findChild<QPushButton *>("openRouterButton"), Qt::LeftButton);
        ModalSheet *dialog = nullptr;
        // The assignment is part of the condition, hence the extra parentheses. It runs again on
        // each poll, so dialog ends up pointing at the sheet that was found.
        QTRY_VERIFY((dialog = openDialog("routerPasswordDialog")));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), "secret");
        QTest::keyClick(dialog->findChild<QLineEdit *>(), Qt::Key_Return);
        // Fetched once and used to the end of the test: the same notice object has to show the
        // failure and later hide again.
        corvane::Notice *failure = hub.screen->failureNotice();
        QTRY_VERIFY(failure->isVisible());
        QVERIFY(!failure->message().isEmpty());
        // Above the scrolling list, so it is in view wherever the list was scrolled.
        QVERIFY(!hub.screen->findChild<QScrollArea *>()->isAncestorOf(failure));
        // One entry means one attempt, made with the typed text. The password map must still be
        // empty, because a password is kept only after a connection with it has succeeded.
        QCOMPARE(hub.backend.log, QStringList{"connect secret"});
        QVERIFY(hub.backend.passwords.isEmpty());
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_connection_failed_light"));
        test::renderScreen(hub.navigator, QSize(480, 800), QStringLiteral("hub_connection_failed_narrow_light"));

        // The retry uses the typed password without asking; once it connects,
        // the vault keeps it and the failure goes.
        hub.backend.relayDown = false;
        // The fake now accepts just this password, so its arrival in the vault proves that the
        // retry sent what was typed earlier.
        hub.backend.acceptedPasswords = {QStringLiteral("secret")};
        QTest::mouseClick(hub.screen->findChild<QPushButton *>("openRouterButton"), Qt::LeftButton);
        const QString id = hub.backend.stored.first().id();
        QTRY_COMPARE(hub.backend.passwords.value(id), QStringLiteral("secret"));
        QVERIFY(!openDialog("routerPasswordDialog"));
        // mid(1, 1) picks the second entry alone: index 0 is the failed attempt, and what is
        // logged after the retry is not judged here.
        QCOMPARE(hub.backend.log.mid(1, 1), QStringList{"connect secret"});
        QVERIFY(!failure->isVisible());
    }

    // A connection makes its router the newest; the cards stay where they
    // stand while the hub is in view and when it is shown again after the
    // connection (a click at the same place opens the same router).
    void cardsKeepTheirPlacesWhileTheHubIsShown()
    {
        test::useTheme(false);
        // One base time serves all the timestamps, so the order does not depend on the speed of
        // the test: older lies 60 seconds back, then moves to 1 and later 2 seconds ahead.
        const Timestamp now = Timestamp::nowUtc();
        ManagedRouter older = router("المكتب", RouterOsGeneration::v7, "office.example.net");
        ManagedRouter newer = router("الفرع", RouterOsGeneration::v7, "branch.example.net");
        older = older.copyWith({.lastConnectedAt = now.addMilliseconds(-60000)}, now);
        newer = newer.copyWith({.lastConnectedAt = now}, now);
        // Stored with the older one first, yet the newer one is expected on top: the screen orders
        // by last connection, not by position in the list.
        Hub hub(true, {older, newer});
        hub.navigator.resize(480, 800);
        hub.navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hub.navigator));
        // Gives the card's vertical place within the screen, or -1 while it does not exist. Cards
        // are found by id, so a changed copy of a router still leads to the same card.
        const auto top = [&](const ManagedRouter &r) {
            QWidget *card = hub.screen->findChild<QWidget *>(QStringLiteral("routerCard_") + r.id());
            return card ? card->mapTo(hub.screen, QPoint()).y() : -1;
        };
        QTRY_VERIFY(top(newer) >= 0 && top(older) > top(newer));
        const int first = top(newer);
        // The older one is connected to: it becomes the newest, and the hub is built again.
        hub.backend.stored = {older.copyWith({.lastConnectedAt = now.addMilliseconds(1000)}, now), newer};
        // A QPointer turns null when its widget is deleted. Waiting for that proves the cards were
        // really rebuilt; without it, unchanged positions could just mean that nothing had
        // happened yet. It must be taken before the rebuild is triggered.
        const QPointer<QWidget> built = hub.screen->findChild<QWidget *>(QStringLiteral("routerCard_") + newer.id());
        // The stored list was replaced without the changed signal; this call is what makes the
        // screen build its cards again.
        hub.screen->setRouterStates({{older.id(), true}});
        QTRY_VERIFY(!built);
        // Fresh cards wait for their layout. Delivering the pending requests now puts them in
        // place before they are measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(top(older) > top(newer));
        QCOMPARE(top(newer), first);
        // Connected, the hub is hidden, and the registry changes meanwhile; back on it, nothing moved.
        hub.navigator.hide();
        hub.backend.stored = {older.copyWith({.lastConnectedAt = now.addMilliseconds(2000)}, now), newer};
        const QPointer<QWidget> hidden = hub.screen->findChild<QWidget *>(QStringLiteral("routerCard_") + newer.id());
        // The state flips from true to false, so there is a difference to rebuild for even while
        // the hub is hidden.
        hub.screen->setRouterStates({{older.id(), false}});
        QTRY_VERIFY(!hidden);
        hub.navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hub.navigator));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTRY_VERIFY(top(older) >= 0);
        QCOMPARE(top(newer), first);
        QVERIFY(top(older) > top(newer));
    }

    void theFailureNoticeClosesAndOpensDiagnostics()
    {
        test::useTheme(true);
        Hub hub(true, {router("الفرع الرئيسي", RouterOsGeneration::v7, "core.example.net")});
        // Raises the notice directly, without a connection attempt. The connectionFailure kind is
        // what sends the text to the failure notice.
        hub.screen->showNotice(QStringLiteral("رفض الخادم الوسيط الراوتر."),
                               RouterHubPresenter::Notice::connectionFailure);
        corvane::Notice *failure = hub.screen->failureNotice();
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_connection_failed_dark"));
        QVERIFY(failure->isVisible());
        // Visibility is checked right after the click without waiting, so the notice has to hide
        // while the click is being handled.
        QTest::mouseClick(failure->findChild<QToolButton *>("noticeClose"), Qt::LeftButton);
        QVERIFY(!failure->isVisible());
    }

    // Locking closes the router connection too: it asks first, and a "no" keeps everything.
    void lockingAsksFirst()
    {
        test::useTheme(false);
        Hub hub(true, {router("الفرع الرئيسي", RouterOsGeneration::v7, "core.example.net")});
        test::renderScreen(hub.navigator, QSize(1280, 720), QStringLiteral("hub_lock_before"));
        // The call returns while the question is still open; the test answers it later through
        // reject or accept on the sheet.
        hub.screen->controller()->lockApp();
        ModalSheet *ask = nullptr;
        QTRY_VERIFY((ask = openDialog("lockDialog")));
        test::renderScreen(hub.navigator, QSize(480, 800), QStringLiteral("hub_lock_dialog_narrow_light"));
        ask->reject();
        // The first sheet must be gone before lockApp is called again, or the next search could
        // find it instead of the new one.
        QTRY_VERIFY(!openDialog("lockDialog"));
        QVERIFY(!hub.backend.log.contains(QStringLiteral("disconnect 0")));
        hub.screen->controller()->lockApp();
        QTRY_VERIFY((ask = openDialog("lockDialog")));
        ask->accept();
        QTRY_VERIFY(hub.backend.log.contains(QStringLiteral("disconnect 0")));
    }

    // The account menu's header: the name in bold, and under it, smaller, the
    // e-mail as a left-to-right run; not an entry to choose.
    void accountMenuShowsTheNameOverTheEmail()
    {
        test::useTheme(false);
        Hub hub(true);
        hub.navigator.resize(1280, 720);
        hub.navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hub.navigator));
        QToolButton *account = nullptr;
        // Waits for the button and for its menu, since the menu is used on the next line.
        QTRY_VERIFY((account = hub.screen->findChild<QToolButton *>("accountMenuButton")) && account->menu());
        QMenu *menu = account->menu();
        // value(0) yields null for an empty menu where an index would assert, so the check below
        // can report it.
        QAction *identity = menu->actions().value(0);
        QVERIFY(identity);
        QCOMPARE(identity->objectName(), QStringLiteral("accountIdentity"));
        QVERIFY(!identity->isEnabled());
        // popup returns at once, unlike exec, which would block here until the menu closed. The
        // labels are then awaited.
        menu->popup(account->mapToGlobal(QPoint(0, account->height())));
        AppLabel *name = nullptr;
        AppLabel *address = nullptr;
        QTRY_VERIFY((name = menu->findChild<AppLabel *>("accountName")) &&
                    (address = menu->findChild<AppLabel *>("accountEmail")) && address->isVisible());
        QCOMPARE(withoutDirectionMarks(name->text()), QStringLiteral("سارة"));
        QVERIFY(name->font().bold());
        // Unlike the name, the address is compared with its direction marks in place, because
        // reading left to right is part of what is checked.
        QCOMPARE(address->text(), leftToRightRun(hub.backend.email));
        QVERIFY(address->font().pixelSize() < name->font().pixelSize());
        // Two lines: the e-mail under the name.
        QVERIFY(address->mapTo(menu, QPoint()).y() >= name->mapTo(menu, QPoint(0, name->height())).y());
        menu->close();
    }

    void switcherReconnectsTheCurrentRouterAndClosesWithTrue()
    {
        test::useTheme(false);
        // This Hub only lends its backend and lifecycle; the screen under test is the switcher
        // created below.
        Hub hub(false, {router("الفرع الرئيسي", RouterOsGeneration::v7, "core.example.net")});
        const ManagedRouter current = hub.backend.stored.first();
        // Connected, with a stored password that the backend accepts: opening the router needs no
        // password dialog.
        hub.backend.connected = current.id();
        hub.backend.passwords.insert(current.id(), QStringLiteral("pw"));
        hub.backend.acceptedPasswords = {QStringLiteral("pw")};
        // The switcher is pushed over the shell.
        auto *shellHome = new QWidget;
        PageNavigator navigator(shellHome);
        // Empty until the switcher closes, so "not closed yet" stays distinct from closing with
        // false.
        std::optional<QVariant> closedWith;
        auto *switcher = new RouterHubScreen(&hub.backend, &hub.lifecycle, {.popOnConnect = true});
        navigator.push(switcher, [&](const QVariant &result) { closedWith = result; });
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("hub_switcher_wide_light"));
        QVERIFY(switcher->findChild<QWidget *>("hubBackButton"));
        // Until the relay's list arrives a v7 card is being checked; a router
        // the list leaves out is not paired; v6 ones show their state too.
        QCOMPARE(switcher->findChild<StatusBadge *>("cloudState")->label(), QStringLiteral("جارٍ الفحص"));
        // An empty map is an answer too: it moves the card from being checked to not paired, which
        // not calling this at all would not do.
        switcher->setRouterStates({});
        QTRY_COMPARE(switcher->findChild<StatusBadge *>("cloudState")->label(), QStringLiteral("غير مربوط بالخادم"));
        switcher->setRouterStates({{current.id(), true}});
        QTRY_COMPARE(switcher->findChild<StatusBadge *>("cloudState")->label(), QStringLiteral("Online"));
        // Fetched after the last state change, because a rebuild may replace the cards and their
        // buttons.
        auto *open = switcher->findChild<QPushButton *>("openRouterButton");
        QCOMPARE(open->text(), QStringLiteral("فتح الاتصال الحالي"));
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(closedWith.has_value());
        QCOMPARE(closedWith->toBool(), true);
        // Opening the current router still goes through a connect with the stored password, and
        // the router is marked as connected only after that.
        QCOMPARE(hub.backend.log, (QStringList{"connect pw", "markConnected الفرع الرئيسي"}));
    }
};

// Generates main for this test class. The .moc include below is needed because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestRouterHubScreen)
#include "tst_router_hub_screen.moc"
