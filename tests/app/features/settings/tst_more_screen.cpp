/*
 * Tests the MoreScreen tab as the home page of a PageNavigator, over an AppFixture whose sync
 * status and router connection the tests set by hand. The screen turns that state into numbered
 * sections of titled tiles, which are read through tileTitles(), found by object name, or opened
 * by title and judged by the page then on top. The tests connect a router before building the
 * screen, since its generation decides which tiles appear. Theme and dialog answerer are shared
 * across tests, so those that switch to dark go back to light and cleanup() clears the answerer.
 */
#include "core/theme/app_theme.h"
#include "features/diagnostics/ui/diagnostics_screen.h"
#include "features/settings/ui/more_screen.h"
#include "main/ui/corvane_app.h"
#include "platform/secure_key_value_store.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_fixture.h"
#include "support/screen_render.h"
#include "support/wheel_turn.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace corvane;

class TestMoreScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The application version and window icon compared in sectionsForV7() are set nowhere else in
    // these tests, so they depend on this call.
    void initTestCase() { initialiseApplication(); }
    // Runs after a failed test too, so an answer prepared in
    // forgetAsksFirstAndChangeRouterDisconnects() cannot reply to a dialog of another test.
    void cleanup() { ConfirmDialog::setAnswerer({}); }

    // Signed in while the cloud does not answer: the sync tile says it is
    // not connected, and says so again once the cloud answers.
    void syncTileFollowsTheCloud()
    {
        test::AppFixture f;
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("مساحتي"));
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("A"));
        PageNavigator navigator;
        auto *more = new MoreScreen(f.container);
        navigator.setHome(more);
        // The badge of the tile that carries the sync title.
        const auto badge = [more] {
            // Badge and title are separate labels under one parent, so the search goes from each
            // badge up to its parent and looks for the sync title there. It yields an empty string
            // when no tile matches, and searches anew on each call so that QTRY_COMPARE sees the
            // current labels.
            for (const QLabel *label : more->findChildren<QLabel *>(QStringLiteral("tileBadge"))) {
                for (const QLabel *sibling : label->parentWidget()->findChildren<QLabel *>()) {
                    if (sibling->text() == QStringLiteral("Supabase والمزامنة بين الأجهزة"))
                        return label->text();
                }
            }
            return QString();
        };
        QTRY_COMPARE(badge(), QStringLiteral("متصل"));
        // The connection set above is left as it is and only the status changes, so the badge has
        // to react to the status alone.
        SyncStatus down;
        down.cloudUnreachable = true;
        down.pendingChanges = 2;
        f.sync->setStatus(down);
        QTRY_COMPARE(badge(), QStringLiteral("غير متصل"));
        f.sync->setStatus(SyncStatus());
        QTRY_COMPARE(badge(), QStringLiteral("متصل"));
    }

    // Scrolled down to the sync section, the tab stays where the operator put
    // it while the sync runs: the pending count, busy and the cloud's answer
    // change, and the same tile stays under the pointer with the same scroll
    // value; a turn of the wheel moves it at once.
    void staysInPlaceAcrossASync()
    {
        test::useTheme(true);
        test::AppFixture f;
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("مساحتي"));
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v6, QStringLiteral("A"));
        for (const QSize size : {QSize(1280, 720), QSize(480, 760)}) {
            PageNavigator navigator;
            auto *more = new MoreScreen(f.container);
            navigator.setHome(more);
            test::renderScreen(navigator, size, QStringLiteral("more_in_place_%1").arg(size.width()));
            QScrollBar *bar = more->findChild<QScrollArea *>()->verticalScrollBar();
            // Two thirds of the range must leave room below for the wheel turn at the end: with
            // the smallest accepted maximum, 401, the bar goes to 401 * 2 / 3 = 267 and 134
            // remain.
            QTRY_VERIFY(bar->maximum() > 400);
            bar->setValue(bar->maximum() * 2 / 3);
            const int place = bar->value();
            const QPoint point(size.width() / 2, size.height() / 2);
            // childAt() gives the innermost widget at the centre of the window, often a label, so
            // the lambda climbs to the enclosing tile. Over a gap between tiles it returns an
            // empty string, which the check below rejects as a starting point.
            const auto tileUnder = [&] {
                QWidget *w = navigator.childAt(point);
                while (w && w->objectName() != QStringLiteral("tile"))
                    w = w->parentWidget();
                return w ? w->accessibleName() : QString();
            };
            test::settle();
            const QString under = tileUnder();
            QVERIFY(!under.isEmpty());
            // Kept only for comparison after the rounds. Equal lists mean the same widget objects
            // in the same order, so the tiles were updated and not rebuilt.
            QList<QWidget *> tiles;
            for (QWidget *tile : more->findChildren<QWidget *>(QStringLiteral("tile")))
                tiles.append(tile);
            // Round 0 is pushing with one pending change, round 1 idle with none, round 2 pushing
            // with one and the cloud unreachable, round 3 idle with none and the cloud reachable
            // again. Place and tile are checked after each.
            for (int round = 0; round < 4; ++round) {
                SyncStatus status;
                status.pendingChanges = round % 2 ? 0 : 1;
                status.phase = round % 2 ? SyncPhase::idle : SyncPhase::pushing;
                status.cloudUnreachable = round == 2;
                f.sync->setStatus(status);
                test::settle();
                QCOMPARE(bar->value(), place);
                QCOMPARE(tileUnder(), under);
            }
            // What changed was written into the tiles that were there.
            QCOMPARE(more->findChildren<QWidget *>(QStringLiteral("tile")), tiles);
            // Looks through the tile subtitles for the text given to setConnected(), which must
            // still be shown after the last round.
            bool countShown = false;
            for (const AppLabel *label : more->findChildren<AppLabel *>(QStringLiteral("tileSubtitle")))
                countShown = countShown || label->text().contains(QStringLiteral("مساحتي"));
            QVERIFY(countShown);
            test::turnWheelOver(more->findChild<QScrollArea *>()->viewport());
            QVERIFY(bar->value() > place);
        }
        test::useTheme(false);
    }

    void sectionsForV7()
    {
        test::AppFixture f;
        f.sync->setConnected(true, QStringLiteral("ws"), QStringLiteral("مساحتي"));
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("A"));
        PageNavigator navigator;
        auto *more = new MoreScreen(f.container);
        navigator.setHome(more);
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("more_light_wide_v7"));
        // The lists are compared in order, so moving a tile within its section breaks this test as
        // much as adding or removing one.
        QCOMPARE(more->tileTitles(0),
                 (QStringList{"عملاء VIP", "الباقات", "القيود", "ربط الباقات بالقيود", "مجموعات المستخدمين"}));
        QCOMPARE(more->tileTitles(2),
                 (QStringList{"المحاسبة ونقاط البيع", "أجهزة NAS / الراوترات", "خصائص RADIUS", "المدفوعات",
                              "إعدادات Corvane", "قاعدة بيانات Corvane", "الإعدادات المتقدمة والويب",
                              "إعدادات VPN للراوتر", "الأوامر والأدوات المتقدمة"}));
        QVERIFY(more->openTile(QStringLiteral("الباقات")));
        // Two pages are the home tab and the one just opened. Each opened page is popped before
        // the next tile, so that top() speaks of a single opening.
        QCOMPARE(navigator.count(), 2);
        // The profiles tile opens the real resource page.
        QCOMPARE(navigator.top()->objectName(), QStringLiteral("ResourceScreen"));
        navigator.pop();
        QVERIFY(more->openTile(QStringLiteral("التشخيص وسجل الاتصال")));
        QVERIFY(qobject_cast<DiagnosticsScreen *>(navigator.top()));
        navigator.pop();
        // The section that names the application's look opens it.
        QVERIFY(more->tileTitles(1).contains(QStringLiteral("مظهر التطبيق")));
        QVERIFY(more->openTile(QStringLiteral("مظهر التطبيق")));
        QCOMPARE(navigator.top()->objectName(), QStringLiteral("AppearanceSettingsScreen"));
        navigator.pop();
        // The footer names the system this build runs on.
        auto *version = more->findChild<QWidget *>(QStringLiteral("versionLine"));
        QVERIFY(version);
        QVERIFY(!MoreScreen::versionLine().contains(QLatin1String("Windows")));
        QVERIFY(MoreScreen::versionLine().endsWith(QLatin1String("Android + Linux")));
        // One version text: the footer, the diagnostics report and the application's own.
        const QString appVersion =
            DiagnosticsScreen::reportFor(*f.app()).value(QStringLiteral("appVersion")).toString();
        // The version is written out here and has to be changed together with the application's
        // own. The lines after it only tie the other places to the same text.
        QCOMPARE(appVersion, QStringLiteral("11.2.0+54"));
        QCOMPARE(QCoreApplication::applicationVersion(), appVersion);
        // The separators on both sides make the version match as a whole field: a footer with
        // 11.2.0+540 would not pass.
        QVERIFY(MoreScreen::versionLine().contains(QStringLiteral(" • ") + appVersion + QStringLiteral(" • ")));
        QVERIFY(!QApplication::windowIcon().isNull());
        test::useTheme(true);
        // Leaves the home tab on top, so that the pictures show it in the dark theme.
        navigator.popToHome();
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("more_dark_wide_v7"));
        test::renderScreen(navigator, QSize(420, 860), QStringLiteral("more_dark_narrow_v7"));
        test::useTheme(false);
    }

    // The overview's white texts and pills keep 4.5:1 over its fill in both
    // themes, and a theme changed while the tab is open reaches the overview.
    void overviewFollowsALiveThemeChange()
    {
        test::useTheme(false);
        test::AppFixture f;
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("A"));
        PageNavigator navigator;
        auto *more = new MoreScreen(f.container);
        navigator.setHome(more);
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("more_overview_light"));
        // Counts only cards their parent's layout still holds, so a replaced card that has not
        // been deleted yet is passed over. Unless exactly one card with a gradient remains, the
        // result is empty and QTRY_COMPARE tries again.
        const auto overviewStops = [&] {
            more->tileTitles(0);
            QList<AppCard *> cards;
            for (AppCard *card : more->findChildren<AppCard *>(QStringLiteral("moreOverview")))
                if (card->parentWidget()->layout()->indexOf(card) >= 0)
                    cards.append(card);
            return cards.size() == 1 && cards.first()->gradient() ? cards.first()->gradient()->stops()
                                                                  : QGradientStops();
        };
        // Light, dark and light again covers the change in both directions on one and the same
        // screen.
        for (const bool dark : {false, true, false}) {
            test::useTheme(dark);
            QTRY_COMPARE(overviewStops(), MoreScreen::overviewGradient(dark).stops());
            for (const QGradientStop &stop : overviewStops()) {
                QVERIFY2(contrastRatio(stop.second, Qt::white) >= 4.5, qPrintable(stop.second.name()));
                // The pills: white text over a faint white wash of the fill.
                const QColor pill =
                    QColor::fromRgbF(stop.second.redF() * 0.87 + 0.13, stop.second.greenF() * 0.87 + 0.13,
                                     stop.second.blueF() * 0.87 + 0.13);
                // The wash lifts each channel to c * 0.87 + 0.13, so 0.2 becomes 0.304. The pill
                // is therefore lighter than the fill and has the lower contrast with white, which
                // makes this the stricter of the two checks.
                QVERIFY2(contrastRatio(pill, Qt::white) >= 4.5, qPrintable(stop.second.name()));
            }
            if (dark)
                test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("more_overview_dark_after_switch"));
        }
        // If both themes shared one gradient, the loop above would pass without any change ever
        // reaching the card.
        QVERIFY(MoreScreen::overviewGradient(true).stops() != MoreScreen::overviewGradient(false).stops());
    }

    void sectionsForV6WithoutRouterInfo()
    {
        test::AppFixture f;
        // Cleared before the router is connected and the screen is built, so the tab never gets
        // router information to work with.
        f.routerInfo = {};
        f.connectRouter(QStringLiteral("10.0.0.6"), RouterOsGeneration::v6, QStringLiteral("B"));
        PageNavigator navigator;
        auto *more = new MoreScreen(f.container);
        navigator.setHome(more);
        test::renderScreen(navigator, QSize(420, 860), QStringLiteral("more_light_narrow_v6"));
        QCOMPARE(more->tileTitles(0),
                 (QStringList{"عملاء VIP", "الباقات", "القيود", "ربط الباقات بالقيود", "عملاء Corvane v6"}));
        // No router information: no VPN tile.
        QCOMPARE(more->tileTitles(2), (QStringList{"المحاسبة ونقاط البيع", "أجهزة NAS / الراوترات",
                                                   "إعدادات Corvane v6 legacy", "الأوامر والأدوات المتقدمة"}));
        // The tile is listed in the section just compared, yet openTile() must return false for
        // it: being shown does not mean that it opens.
        QVERIFY(!more->openTile(QStringLiteral("إعدادات Corvane v6 legacy")));
    }

    void forgetAsksFirstAndChangeRouterDisconnects()
    {
        test::AppFixture f;
        f.connectRouter(QStringLiteral("10.0.0.7"), RouterOsGeneration::v7, QStringLiteral("C"));
        PageNavigator navigator;
        auto *more = new MoreScreen(f.container);
        navigator.setHome(more);
        // Refuses only the question with this title and agrees to any other. openTile() still
        // returns true, since the tile did respond even though the operator declined.
        ConfirmDialog::setAnswerer(
            [](const QString &title, const QString &) { return title != QStringLiteral("حذف الاتصال القديم"); });
        QVERIFY(more->openTile(QStringLiteral("حذف الاتصال القديم")));
        // After the refusal both the running client and the stored connection must still be there.
        QVERIFY(f.app()->client());
        QVERIFY(test::run(f.container.read(secureStoreProvider)->load()));

        ConfirmDialog::setAnswerer([](const QString &, const QString &) { return true; });
        // This time the action is called directly and confirmed. The disconnect may finish later,
        // so the client is awaited before the store is read.
        more->forgetOldConnection();
        QTRY_VERIFY(!f.app()->client());
        QVERIFY(!test::run(f.container.read(secureStoreProvider)->load()));
        // value(0) gives an empty string if the section has no tiles, so the comparison fails
        // cleanly instead of reading past the end.
        QCOMPARE(more->tileTitles(4).value(0), QStringLiteral("لا يوجد راوتر نشط"));
    }
};

// The tests use widgets, so the main function has to be the one that creates a full application
// object.
QTEST_MAIN(TestMoreScreen)
#include "tst_more_screen.moc"
