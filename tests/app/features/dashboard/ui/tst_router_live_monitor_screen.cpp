/*
 * Checks the live monitor's formatting, mode wording and chart scale as plain values, then runs
 * the whole screen against a router rig. The Rest rig must lead to the events panel and the Api
 * rig to the mode panel, one excluding the other. The screen cases keep one order: choose the
 * theme where needed, connect the rig, build and show the screen, then wait until it has a
 * controller and has left its loading page. While shown, the screen is registered with its
 * controller under a consumer id, and that registration must follow it to a new controller.
 */
#include "core/presentation/display_text.h"
#include "core/router/router_live_dashboard_controller.h"
#include "features/dashboard/router_live_monitor_presentation.h"
#include "features/dashboard/ui/router_live_monitor_screen.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "widgets/ui/app_text.h"

#include <QScrollArea>

using namespace corvane;
using namespace corvane::live_monitor_format;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;

namespace {

void waitShown(RouterLiveMonitorScreen &screen)
{
    // The controller is part of the condition because it may still be null at first, and
    // v7FollowsTheLiveView dereferences it right after this returns.
    QTRY_VERIFY_WITH_TIMEOUT(screen.controller() && !screen.showsLoadingPage(), 15000);
}

} // namespace

class RouterLiveMonitorScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void formats()
    {
        QCOMPARE(cpuText({}), QStringLiteral("-%"));
        // 150 percent would fill 1.5 of the bar, so the result is capped at 1.0. The neighbouring
        // checks cover missing and unreadable input, which gives a dash or zero instead of an
        // error.
        QCOMPARE(cpuFill({{QStringLiteral("cpu-load"), QStringLiteral("150")}}), 1.0);
        QCOMPARE(integer(QStringLiteral("x")), qint64(0));
        QCOMPARE(time(std::nullopt), QStringLiteral("-"));
    }

    void presentations()
    {
        ConnectionProfile v6 = test::confirmedProfile(QStringLiteral("10.0.0.1"), RouterOsGeneration::v6);
        const auto p6 = routerLiveMonitorPresentationFor(v6);
        QVERIFY(!p6.isLive);
        // Latin names sit in Arabic lines as isolated runs, the words as they are.
        QCOMPARE(p6.modeLabel, leftToRightRun(QStringLiteral("Polling v6")));
        // The direction marks are stripped here so the expected sentence can be written plainly;
        // the check above covers the marks themselves.
        QCOMPARE(withoutDirectionMarks(p6.detail),
                 QStringLiteral("تحديث دوري للموارد والمستخدمين؛ لا يتم فتح /listen لـUser Manager v6"));
        // With the generation left out, the helper's profile must count as v7, which the checks
        // below rely on.
        const auto p7 = routerLiveMonitorPresentationFor(test::confirmedProfile(QStringLiteral("10.0.0.1")));
        QVERIFY(p7.isLive);
        QVERIFY(p7.transportLabel.endsWith(QStringLiteral(" • RouterOS v7")));
    }

    void trafficChartScale()
    {
        TrafficChart chart;
        // No samples and all-zero samples both give 1.0 rather than 0, so dividing by the scale
        // stays defined.
        QCOMPARE(chart.scale(), 1.0);
        chart.setSamples({{0, 0}, {0, 0}}, Qt::blue, Qt::red);
        QCOMPARE(chart.scale(), 1.0);
        chart.setSamples({{10, 30}, {20, 5}}, Qt::blue, Qt::red);
        // The scale is the largest value across both series: of 10, 30, 20 and 5 it is 30, the
        // second value of the first sample.
        QCOMPARE(chart.scale(), 30.0);
    }

    // Registered from the first frame; a reconnect moves the registration.
    void v7FollowsTheLiveView()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        RouterLiveMonitorScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        RouterLiveDashboardController *live = screen.controller();
        QVERIFY(live->consumers().contains(screen.consumerId()));
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("eventsPanel")));
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("modePanel")));
        // The change counter's pill grows with its text, whatever the count.
        auto *badge = screen.findChild<QWidget *>(QStringLiteral("changesBadge"));
        auto *counter = badge->findChild<AppLabel *>();
        counter->setText(QStringLiteral("1234567 تغيير مرصود"));
        // The new text takes effect in the layout only when the event loop runs, so the widths are
        // polled.
        QTRY_VERIFY(counter->width() >= counter->sizeHint().width() && badge->width() >= badge->sizeHint().width());
        f.connect();
        // The old pointer is only compared, not dereferenced, because its controller may be gone
        // after the reconnect.
        QTRY_VERIFY_WITH_TIMEOUT(screen.controller() != live, 15000);
        QVERIFY(screen.controller()->consumers().contains(screen.consumerId()));
        QVERIFY(screen.controller()->monitoring());
    }

    // The mode panel's tinted box is one surface in either theme: its texts draw no box of their own.
    void v6ShowsTheModePanel_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void v6ShowsTheModePanel()
    {
        QFETCH(bool, dark);
        test::useTheme(dark);
        RouterAppFixture f(RouterTestRig::Kind::Api, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        RouterLiveMonitorScreen screen(f.app.container);
        screen.resize(1280, 900);
        screen.show();
        waitShown(screen);
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("modePanel")));
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("eventsPanel")));
        // Unlike the events panel, which must not exist here, the badge is created and merely
        // hidden.
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("changesBadge"))->isVisible());
        auto *panel = screen.findChild<QWidget *>(QStringLiteral("modePanel"));
        auto *box = panel->findChild<QWidget *>(QStringLiteral("modeBox"));
        QVERIFY(box);
        const QImage image = panel->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // Takes a point in the box's coordinates, moves it to the panel's and scales it to image
        // pixels. At a ratio of 2, the panel point (10, 4) is read at (20, 8).
        const auto at = [&](QPoint p) { return image.pixelColor((QPointF(box->mapTo(panel, p)) * ratio).toPoint()); };
        const QColor surface = at(QPoint(box->width() / 2, 4));
        QCOMPARE(surface.alpha(), 255);
        // Six pixels above the box lies the panel's own background. If it had the box's colour,
        // the label checks below could not tell a tinted box from none.
        QVERIFY(surface != image.pixelColor((QPointF(box->mapTo(panel, QPoint(0, -6))) * ratio).toPoint()));
        for (const AppLabel *label : box->findChildren<AppLabel *>()) {
            // Beside the text, at the label's far end, the box shows through.
            const QRect r = label->geometry();
            // Arabic text starts at the right, so the left end is the one it reaches last. The
            // label's geometry is used as box coordinates, which fits labels laid out directly in
            // the box.
            const QColor behind = at(QPoint(r.left() + 2, r.center().y()));
            // Two steps per channel are tolerated: against a surface value of 240, 238 passes and
            // 237 fails.
            QVERIFY2(qAbs(behind.red() - surface.red()) <= 2 && qAbs(behind.green() - surface.green()) <= 2 &&
                         qAbs(behind.blue() - surface.blue()) <= 2,
                     qPrintable(behind.name() + QStringLiteral(" over ") + surface.name()));
        }
        test::useTheme(false);
    }

    void renders_data() { test::addThemeSizeRows(); }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        test::useTheme(dark);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        RouterLiveMonitorScreen screen(f.app.container);
        screen.resize(size);
        screen.show();
        waitShown(screen);
        QCOMPARE(test::renderScreen(screen, size, QStringLiteral("live-monitor-") + QTest::currentDataTag()).size(),
                 size);
        auto *scroll = screen.findChild<QScrollArea *>();
        if (scroll && !qEnvironmentVariable("CORVANE_RENDER_DIR").isEmpty())
            scroll->widget()->grab().save(qEnvironmentVariable("CORVANE_RENDER_DIR") +
                                          QStringLiteral("/live-monitor-full-") + QTest::currentDataTag() +
                                          QStringLiteral(".png"));
        // Puts back the light theme that initTestCase set for the other cases.
        test::useTheme(false);
    }
};

QTEST_MAIN(RouterLiveMonitorScreenTest)
#include "tst_router_live_monitor_screen.moc"
