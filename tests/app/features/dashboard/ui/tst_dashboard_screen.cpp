/*
 * Shows the real dashboard over a simulated router and compares what its widgets say with the rows
 * in the router's store. A case usually fills the store, connects, builds and shows the screen,
 * and waits for its content page before looking at widgets by object name. The screen takes its
 * figures from a live controller, where it registers as the consumer "dashboard" while it is in
 * view, and several cases follow that registration through hiding, reconnecting and opening
 * another page. The theme is shared by the whole process, so cases that darken it set it back to
 * light at their end.
 */
#include "core/presentation/router_value_text.h"
#include "core/app_controller.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "core/router/router_live_dashboard_controller.h"
#include "features/dashboard/ui/dashboard_screen.h"
#include "features/dashboard/ui/dashboard_screens.h"
#include "features/dashboard/ui/dashboard_widgets.h"
#include "features/dashboard/ui/router_live_monitor_screen.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "support/visual_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/stat_card.h"

#include <QDialog>
#include <QMouseEvent>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Page 2 is the one with the figures; the cases look for cards only after it is current. A wait
// that runs out is recorded as a failure but returns from this helper only, not from the calling
// case.
void waitShown(DashboardScreen &screen)
{
    QTRY_VERIFY_WITH_TIMEOUT(screen.pageIndex() == 2, 15000);
}

// A widget that was not found fails the check and nothing is clicked. The press goes to the
// centre, so the widget must already have its laid-out size.
void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QString valueOf(StatCard *card)
{
    return card->valueLabel()->text();
}

} // namespace

class DashboardScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the cases. The screens are registered here so that a click on the dashboard
    // can open one, and light is the theme the cases start from.
    void initTestCase()
    {
        registerDashboardScreens();
        test::useTheme(false);
    }

    // The router's own figures, and a reconnect (a new live view) is followed.
    void v7FiguresAndReconnect()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 120);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        RouterLiveDashboardController *live = screen.liveController();
        QVERIFY(live);
        QVERIFY(live->consumers().contains(QStringLiteral("dashboard")));

        // The expected figures are counted from the store's own rows, so they hold whatever mix of
        // users the fixture creates.
        const QList<Row> users = f.store().rows(QStringLiteral("/user-manager/user"));
        int disabled = 0;
        for (const Row &u : users)
            disabled += u.value(QStringLiteral("disabled")) == QLatin1String("true") ? 1 : 0;
        const auto counts = screen.statusCounts();
        // The four status counts share out the users, each in exactly one. Index 3 is the disabled
        // ones, whatever else would apply to them.
        QCOMPARE(counts[0] + counts[1] + counts[2] + counts[3], int(users.size()));
        QCOMPARE(counts[3], disabled);
        // The router's assignments say running-active: some cards are active.
        QVERIFY(counts[0] > 0);
        QCOMPARE(valueOf(screen.findChild<StatCard *>(QStringLiteral("statusCard3"))), QString::number(disabled));
        auto *sessions = screen.findChild<HeroPill *>(QStringLiteral("sessionsPill"));
        QCOMPARE(sessions->text(), pluralText(live->activeSessions(), plural::activeSessions()));

        // Live notices change the figures in place: the same cards, new values.
        StatCard *active = screen.findChild<StatCard *>(QStringLiteral("statusCard0"));
        // Taken before the refresh, so that the wait below sees a render caused by it. The same
        // card pointer afterwards shows that the card was updated and not rebuilt.
        const int renders = screen.renderCount();
        test::run(live->refreshAll());
        QTRY_VERIFY(screen.renderCount() > renders);
        QCOMPARE(screen.findChild<StatCard *>(QStringLiteral("statusCard0")), active);

        // Another tab: released at once; back: registered again.
        screen.hide();
        // Checked without waiting, because the release happens within hide(). Coming back may take
        // a turn of the event loop, so that check waits.
        QVERIFY(!live->consumers().contains(QStringLiteral("dashboard")));
        screen.show();
        QTRY_VERIFY(live->consumers().contains(QStringLiteral("dashboard")));

        // A reconnect to the same router makes a new live view: the tab follows it.
        f.connect();
        // The controller may be null for a moment during the reconnect, hence the first condition.
        // From here on the old pointer serves only as an address to compare with, since its object
        // may be gone.
        QTRY_VERIFY_WITH_TIMEOUT(screen.liveController() && screen.liveController() != live, 15000);
        RouterLiveDashboardController *next = screen.liveController();
        QVERIFY(next->consumers().contains(QStringLiteral("dashboard")));
        // The new view must have finished its first load before the session is inserted, or that
        // load could already count it and "before" would be one too high.
        QTRY_VERIFY_WITH_TIMEOUT(!next->loading(), 15000);
        QString id;
        f.store().insertRow(QStringLiteral("/user-manager/session"),
                            Row{{QStringLiteral("user"), users.first().value(QStringLiteral("name"))},
                                {QStringLiteral("active"), QStringLiteral("true")},
                                {QStringLiteral("started"), QStringLiteral("2030-01-01 10:00:00")},
                                {QStringLiteral("download"), QStringLiteral("1")},
                                {QStringLiteral("upload"), QStringLiteral("1")}});
        const int before = next->activeSessions();
        test::run(next->refreshAll());
        // The pill was looked up before the reconnect, so this also shows that the same widget now
        // follows the new live view.
        QTRY_COMPARE(sessions->text(), pluralText(before + 1, plural::activeSessions()));
    }

    // The router's health figures read as typed: the memory's number before
    // its unit, the uptime's number at the start of its Arabic words.
    void healthFiguresReadAsTyped()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        // Finds a health row by its Arabic label and gives null when there is none, which the
        // check below catches before either row is used.
        const auto row = [&screen](const QString &label) -> InfoRow * {
            for (InfoRow *r : screen.findChild<AppCard *>(QStringLiteral("healthCard"))->findChildren<InfoRow *>()) {
                if (r->label() == label)
                    return r;
            }
            return nullptr;
        };
        InfoRow *memory = row(QStringLiteral("الذاكرة الحرة"));
        InfoRow *uptime = row(QStringLiteral("مدة التشغيل"));
        QVERIFY(memory && uptime);
        // The text may carry invisible direction marks, which are removed before comparing. The
        // next check looks at the order in which the words are drawn, which the plain text cannot
        // show.
        QTRY_COMPARE(withoutDirectionMarks(memory->value()), QStringLiteral("87.6 MB"));
        QCOMPARE(test::wordsLeftToRight(*memory->valueLabel(), {"87.6", "MB"}), (QStringList{"87.6", "MB"}));
        // "3 أسابيع ويومين و4 ساعات ...": the 3 on the right, where the Arabic starts.
        QCOMPARE(test::wordsLeftToRight(*uptime->valueLabel(), {"3", "أسابيع"}), (QStringList{"أسابيع", "3"}));
    }

    // The profile bars and the hero name what the router and the operator
    // named, each as an isolated run.
    void namesShowIsolated()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        const QList<Row> users = f.store().rows(QStringLiteral("/user-manager/user"));
        // Enough running assignments that the mixed names lead the bars.
        const QStringList names = {QStringLiteral("باقة 5 GB"), QStringLiteral("٣ أيام"), QStringLiteral("1-Day")};
        // 120 assignments, with i % 3 giving each name 40 of them and the user index wrapping
        // round when there are fewer users. They go in before connect() so that the first load
        // already has them.
        for (int i = 0; i < 3 * 40; ++i)
            f.store().insertRow(QStringLiteral("/user-manager/user-profile"),
                                Row{{QStringLiteral("user"), users.at(i % users.size()).value(QStringLiteral("name"))},
                                    {QStringLiteral("profile"), names.at(i % 3)},
                                    {QStringLiteral("state"), QStringLiteral("running-active")}});
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        QWidget *bars = nullptr;
        // The bars may not exist yet, so the lookup is repeated until it finds them. The extra
        // parentheses mark the assignment inside the condition as intended.
        QTRY_VERIFY((bars = screen.findChild<QWidget *>(QStringLiteral("profileBars"))));
        QStringList shown;
        for (AppLabel *label : bars->findChildren<AppLabel *>())
            shown << label->text();
        // Only the presence of each name is checked, since the bars hold other labels too.
        // displayText gives the isolated form the screen is expected to use.
        for (const QString &name : names)
            QVERIFY2(shown.contains(displayText(name)), qPrintable(shown.join(QLatin1Char('|'))));

        // The hero is titled with the router's saved name.
        auto *title = screen.findChild<AppLabel *>(QStringLiteral("heroTitle"));
        QVERIFY(title);
        const std::optional<QString> routerName = f.app.container.read(appControllerProvider)->activeRouterName();
        QVERIFY(routerName && !routerName->isEmpty());
        QCOMPARE(title->text(), displayText(*routerName));
    }

    void statusCardExplainsItself()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        // Status card 2 stands for the ended cards, as the dialog's title confirms.
        click(screen.findChild<StatCard *>(QStringLiteral("statusCard2")));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<QDialog *>(QStringLiteral("metricInfoDialog"))));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("الكروت المنتهية"));
        // Closes the dialog while the screen that holds it is still alive.
        dialog->accept();
    }

    // Opening a screen releases the tab's consumer before the page opens; back
    // on the tab it registers again at once. Monitoring goes on meanwhile.
    void openingTheMonitorHandsOver()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        auto *screen = new DashboardScreen(f.app.container);
        PageNavigator navigator(screen);
        navigator.resize(1280, 900);
        navigator.show();
        waitShown(*screen);
        RouterLiveDashboardController *live = screen->liveController();
        click(screen->findChild<AppCard *>(QStringLiteral("liveStrip")));
        QVERIFY(screen->navigating());
        // The tab has let go by the time the click returns, while the monitor may register a
        // little later. Monitoring must not stop in between.
        QVERIFY(!live->consumers().contains(QStringLiteral("dashboard")));
        auto *monitor = qobject_cast<RouterLiveMonitorScreen *>(navigator.top());
        QVERIFY(monitor);
        QTRY_VERIFY(live->consumers().contains(monitor->consumerId()));
        QVERIFY(live->monitoring());
        // The id is copied because pop() may destroy the monitor, and it is still needed to check
        // that its registration goes away.
        const QString monitorId = monitor->consumerId();
        navigator.pop();
        QVERIFY(!screen->navigating());
        // The tab is registered as soon as pop() returns; the monitor's own release may follow
        // later, so only that one is waited for.
        QVERIFY(live->consumers().contains(QStringLiteral("dashboard")));
        QTRY_VERIFY(!live->consumers().contains(monitorId));
    }

    // The VIP panel reads the store through the reminders the root hands the
    // dashboard: hidden without customers, the two figures once there are, and
    // it follows every change of the store.
    void vipPanelFollowsTheStore()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 5);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        // findChild also finds hidden widgets, so the panel and its labels can be fetched once,
        // before there is a customer to show.
        auto *panel = screen.findChild<AppCard *>(QStringLiteral("vipReminderPanel"));
        auto *ready = screen.findChild<AppLabel *>(QStringLiteral("vipReady"));
        auto *soon = screen.findChild<AppLabel *>(QStringLiteral("vipSoon"));
        QVERIFY(panel && ready && soon);
        auto store = f.app.container.read(vipControllerProvider);
        // The store's own load has to end first, so that the customers added below do not meet a
        // load still running.
        QTRY_VERIFY(!store->loading());
        // isVisibleTo asks whether the panel would show when the screen does, so the result does
        // not hang on the window's own state.
        QVERIFY(!panel->isVisibleTo(&screen));

        const Timestamp now = Timestamp::nowUtc();
        // The expiry is set by hand, in whole days of 86400 seconds from now; a negative number
        // puts it in the past.
        const auto customer = [&](const QString &id, qint64 days) {
            VipCustomer c;
            c.id = id;
            c.cardNumber = id;
            c.expiryMode = VipExpiryMode::manual;
            c.manualExpiryAt = now.addSeconds(days * 86400);
            return c;
        };
        // Ready before the expiry and soon; too early; ready after the expiry.
        test::run(store->upsertMany({customer(QStringLiteral("soon"), 3), customer(QStringLiteral("later"), 30),
                                     customer(QStringLiteral("ended"), -2)}));
        QTRY_VERIFY(panel->isVisibleTo(&screen));
        // The customers at 3 and -2 days count as ready, the one at 30 does not, which makes 2.
        // Only the one at 3 days is soon. Both labels change together, so the second is read
        // without another wait.
        QTRY_COMPARE(ready->text(), QStringLiteral("2"));
        QCOMPARE(soon->text(), QStringLiteral("1"));

        test::run(store->remove(QStringLiteral("soon")));
        // With the customer at 3 days gone, only the ended one is left as ready and none is soon.
        QTRY_COMPARE(ready->text(), QStringLiteral("1"));
        QCOMPARE(soon->text(), QStringLiteral("0"));
        test::run(store->remove(QStringLiteral("later")));
        test::run(store->remove(QStringLiteral("ended")));
        QTRY_VERIFY(!panel->isVisibleTo(&screen));
    }

    // Light to dark with the dashboard shown (v6): the cards' donut takes the
    // dark card's surface in its centre, under the light text of the theme.
    void donutFollowsTheTheme()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 60);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        QWidget *donut = nullptr;
        QTRY_VERIFY((donut = screen.findChild<QWidget *>(QStringLiteral("cardDonut"))));
        // Above the centre's text: the surface the ring closes round.
        const auto centre = [&] {
            const QImage image = donut->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2 - 55);
        };
        QCOMPARE(centre(), AppTheme::current().shared().cardSurface);
        test::useTheme(true);
        // Delivers the events the theme change has queued, so the donut has taken the new colours
        // before it is grabbed again.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(centre(), AppTheme::current().shared().cardSurface);
        // Without this, a theme that had not changed could pass, as the painted colour and the
        // expected one would both still be the light surface.
        QVERIFY(centre() != QColor(Qt::white));
        test::useTheme(false);
    }

    void renders_data() { test::addThemeSizeRows(); }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        // The theme is set before the screen is built, so the widgets are created in it and not
        // switched over later.
        test::useTheme(dark);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 60);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DashboardScreen screen(f.app.container);
        screen.resize(size);
        screen.show();
        waitShown(screen);
        // The data tag in the name keeps the images of the different themes and sizes apart.
        const QImage image = test::renderScreen(screen, size, QStringLiteral("dashboard-") + QTest::currentDataTag());
        QCOMPARE(image.size(), size);
        // The whole page, scrolled through, for a look at every section.
        auto *list = screen.findChild<QWidget *>(QStringLiteral("dashboardList"));
        // qt_scrollarea_viewport is the name Qt gives a scroll area's viewport, and the page's
        // content is its first direct child. value(0) gives null instead of failing when there is
        // none.
        QWidget *content = list->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport"))
                               ->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
                               .value(0);
        // Grabbing the content widget paints its full height, including what is scrolled out of
        // view. The picture is saved only when the environment names a directory, and it is for
        // looking at, not compared.
        if (content && !qEnvironmentVariable("CORVANE_RENDER_DIR").isEmpty())
            content->grab().save(qEnvironmentVariable("CORVANE_RENDER_DIR") + QStringLiteral("/dashboard-full-") +
                                 QTest::currentDataTag() + QStringLiteral(".png"));
        test::useTheme(false);
    }
};

// Widgets need a full QApplication, unlike the controller and workflow tests.
QTEST_MAIN(DashboardScreenTest)
#include "tst_dashboard_screen.moc"
