// The dashboard through the real window: the testbed's v7 router's live
// counts, a session that starts and ends on the router, and the figures that
// keep moving after a reconnect to the same router.
#include "core/presentation/router_value_text.h"
#include "core/app_controller.h"
#include "core/router/router_live_dashboard_controller.h"
#include "features/dashboard/ui/dashboard_screen.h"
#include "features/dashboard/ui/dashboard_widgets.h"
#include "main/ui/corvane_app.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/testbed.h"

#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

constexpr int slow = test::roadTimeout;

// Counts straight from the router's own rows, so the expected figure does not pass through the
// code being tested. The store keeps fields as text, hence the comparison with the word true.
int activeOnRouter(const testbed::RouterMenuStore &store)
{
    int n = 0;
    for (const Row &row : store.rows(QStringLiteral("/user-manager/session")))
        n += row.value(QStringLiteral("active")) == QLatin1String("true") ? 1 : 0;
    return n;
}

// Builds the expected label with the plural rules for active sessions, so the comparison covers
// the wording that goes with the number as well as the number.
QString pillText(int sessions)
{
    return pluralText(sessions, plural::activeSessions());
}

} // namespace

class DashboardRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void liveCountsFollowTheRouterAcrossAReconnect()
    {
        test::AppRoad road(60);
        QVERIFY(road.signUp(QStringLiteral("dash@corvane.test"), QStringLiteral("dash-secret-1")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        DashboardScreen *dash = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dash = road.openTab<DashboardScreen>()) != nullptr, slow);
        QTRY_VERIFY_WITH_TIMEOUT(dash->pageIndex() == 2, slow);
        testbed::RouterMenuStore &store = road.bed().restRouter()->store();
        auto *sessions = dash->findChild<HeroPill *>(QStringLiteral("sessionsPill"));
        // The testbed may start with active sessions of its own, so the later figures are stated
        // relative to this count.
        const int before = activeOnRouter(store);
        QTRY_COMPARE_WITH_TIMEOUT(sessions->text(), pillText(before), slow);
        const auto counts = dash->statusCounts();
        // The four status counts together must equal the router's user rows. A card left out, or
        // counted under two states, would change the sum.
        QCOMPARE(counts[0] + counts[1] + counts[2] + counts[3],
                 int(store.rows(QStringLiteral("/user-manager/user")).size()));

        // A session starts on the router, then ends.
        const QString user = store.rows(QStringLiteral("/user-manager/user")).first().value(QStringLiteral("name"));
        // The id is kept so that the same row can be switched to inactive further down.
        const QString id = store.insertRow(QStringLiteral("/user-manager/session"),
                                           Row{{QStringLiteral("user"), user},
                                               {QStringLiteral("active"), QStringLiteral("true")},
                                               {QStringLiteral("started"), QStringLiteral("2031-01-01 10:00:00")},
                                               {QStringLiteral("download"), QStringLiteral("2048")},
                                               {QStringLiteral("upload"), QStringLiteral("10")}});
        QTRY_COMPARE_WITH_TIMEOUT(sessions->text(), pillText(before + 1), slow);
        // The row stays in the menu and just its active field changes, so the pill has to follow
        // the field and not the number of session rows.
        QVERIFY(store.setRowFields(QStringLiteral("/user-manager/session"), id,
                                   Row{{QStringLiteral("active"), QStringLiteral("false")}}));
        QTRY_COMPARE_WITH_TIMEOUT(sessions->text(), pillText(before), slow);
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("dashboard-road"));

        // A reconnect to the same router: a new live view, and the figures keep moving.
        RouterLiveDashboardController *first = dash->liveController();
        const auto app = road.controller();
        // Profile, id and name are copied out first, so the connect call works with values that do
        // not depend on the state it replaces.
        const ConnectionProfile profile = *app->profile();
        const QString routerId = app->activeRouterId().value_or(QString());
        const QString routerName = app->activeRouterName().value_or(QString());
        QVERIFY(test::run(app->connect(profile, routerId, routerName)));
        QTRY_VERIFY_WITH_TIMEOUT((dash = road.openTab<DashboardScreen>()) != nullptr, slow);
        // The earlier controller serves as an address to compare with and is not dereferenced
        // after the reconnect, when it may be gone.
        QTRY_VERIFY_WITH_TIMEOUT(dash->liveController() && dash->liveController() != first, slow);
        // The new controller must have the dashboard registered as a consumer again, besides
        // having been created.
        QVERIFY(dash->liveController()->consumers().contains(QStringLiteral("dashboard")));
        // Looked up again because the screen found after the reconnect may be a new one with a
        // pill of its own.
        sessions = dash->findChild<HeroPill *>(QStringLiteral("sessionsPill"));
        store.insertRow(QStringLiteral("/user-manager/session"),
                        Row{{QStringLiteral("user"), user},
                            {QStringLiteral("active"), QStringLiteral("true")},
                            {QStringLiteral("started"), QStringLiteral("2031-01-02 10:00:00")},
                            {QStringLiteral("download"), QStringLiteral("4096")},
                            {QStringLiteral("upload"), QStringLiteral("10")}});
        // One above the starting count and not two, since the first inserted session was ended
        // before the reconnect.
        QTRY_COMPARE_WITH_TIMEOUT(sessions->text(), pillText(before + 1), slow);
    }
};

// Provides the main function and the QApplication. The generated moc code for the test class
// follows it.
QTEST_MAIN(DashboardRoadTest)
#include "tst_dashboard_road.moc"
