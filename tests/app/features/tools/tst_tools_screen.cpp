/*
 * Exercises the router tools page from the bottom up: the parameter maps, then the voucher command
 * against a client fed with canned rows, then whole sheets run against a test router. The sheet
 * cases share one path: a ToolsScreen is built on the fixture's container, openTool gives a
 * RouterToolSheet, runSheet clicks and waits, and the store's toolRuns shows which command arrived
 * with which parameters. The page follows the connection, with three tools on v7 and the backup
 * alone on v6 or when disconnected. The last cases destroy a screen in the middle of a command and
 * render the page in both themes.
 */
#include "core/app_controller.h"
#include "features/tools/router_tool_commands.h"
#include "features/tools/ui/router_tool_sheet.h"
#include "support/app_fixture.h"
#include "core/failure_messages.h"
#include "widgets/ui/loading_view.h"
#include "features/tools/ui/tools_screen.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"

#include <QPushButton>

#include <memory>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using ToolRun = corvane::testbed::RouterMenuStore::ToolRun;

namespace {

const QString kVouchers = QStringLiteral("قسائم RouterOS الأصلية");
const QString kBackup = QStringLiteral("نسخة احتياطية لقاعدة البيانات");
const QString kReport = QStringLiteral("تقرير استخدام HTML");

// Runs the sheet and waits until it is gone (success) or idle again (failure).
void runSheet(RouterToolSheet *sheet)
{
    // Success destroys the sheet together with the ring inside its button, so both are watched
    // through QPointer, which turns null instead of dangling.
    QPointer<RouterToolSheet> open(sheet);
    QPointer<ButtonBusyRing> ring = sheet->runButton()->findChild<ButtonBusyRing *>();
    sheet->runButton()->click();
    // While the command runs, a ring spins in the run button.
    QVERIFY(ring && ring->busy());
    // Two ends count: the sheet is destroyed, or it is idle and still open. A sheet that is idle
    // but already closing fits neither, so the wait goes on until it is deleted. A failed check
    // here returns from this helper alone, and the calling case carries on with its own checks.
    QTRY_VERIFY_WITH_TIMEOUT(!open || (!open->busy() && open->isOpen()), 10000);
    QVERIFY(!ring || !ring->busy());
}

} // namespace

class ToolsScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void params()
    {
        // The template is trimmed, and an empty user id leaves "numbers" out of the map
        // altogether. An empty template keeps its key with an empty value, as the next line shows.
        QCOMPARE(router_tools::voucherParams(" t.html ", {}), (QVariantMap{{"voucher-template", "t.html"}}));
        QCOMPARE(router_tools::voucherParams("", "*5"), (QVariantMap{{"voucher-template", ""}, {"numbers", "*5"}}));
        QCOMPARE(router_tools::backupParams(" b ", true), (QVariantMap{{"name", "b"}, {"overwrite", "yes"}}));
        QCOMPARE(router_tools::reportParams(" r ", " a,b "),
                 (QVariantMap{{"report-template", "r"}, {"columns", "a,b"}}));
    }

    // The voucher tool looks the named user up first: the operator's texts
    // when it finds none or a row without an id, and then no command is sent.
    void voucherLookup_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QList<QVariantMap>>("rows");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("numbers"); // of the command, when sent
        QTest::newRow("no such user") << "ghost" << QList<QVariantMap>{} << "لم يتم العثور على المستخدم المحدد."
                                      << QString();
        QTest::newRow("a row without id")
            << "c1" << QList<QVariantMap>{{{"name", "c1"}}} << "تعذر قراءة رقم المستخدم." << QString();
        // Two rows match, and the id of the first, *3, has to win over *4. The padding around the
        // name also checks that the lookup trims what was typed.
        QTest::newRow("the first of several")
            << " c1 " << QList<QVariantMap>{{{".id", "*3"}, {"name", "c1"}}, {{".id", "*4"}, {"name", "c1"}}}
            << QString() << "*3";
    }
    void voucherLookup()
    {
        QFETCH(QString, user);
        QFETCH(QList<QVariantMap>, rows);
        QFETCH(QString, failure);
        test::AppFixture f;
        f.connectRouter(QStringLiteral("10.0.0.9"), RouterOsGeneration::v7, QStringLiteral("r1"));
        f.activeClient()->listRows = rows;
        // Stays empty when nothing is thrown, which is what the failure column holds for the row
        // that succeeds.
        QString shown;
        try {
            test::run(router_tools::generateVouchers(f.container, user, QStringLiteral("printable_vouchers.html")));
        } catch (const std::exception &error) {
            shown = failureText(error);
        }
        QCOMPARE(shown, failure);
        // One lookup is expected in each row, the failing ones included, and it filters by the
        // trimmed name.
        QCOMPARE(f.activeClient()->listed.size(), 1);
        QCOMPARE(f.activeClient()->listed.first().second, (QVariantMap{{"name", user.trimmed()}}));
        QFETCH(QString, numbers);
        // The numbers column doubles as the switch: empty means that no command may have been
        // sent, otherwise exactly one with that id.
        QCOMPARE(f.activeClient()->commands.size(), numbers.isEmpty() ? 0 : 1);
        if (!numbers.isEmpty())
            QCOMPARE(f.activeClient()->commands.first().second.value("numbers").toString(), numbers);
    }

    void v7ToolsRunTheirCommands()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ToolsScreen screen(f.app.container);
        screen.resize(1280, 720);
        screen.show();
        QCOMPARE(screen.toolTitles(), (QStringList{kVouchers, kBackup, kReport}));
        QCOMPARE(screen.bannerTitle(), "أدوات RouterOS v7");
        // The column count follows from the layout, which settles in the event loop after show(),
        // so it is retried and not read once.
        QTRY_COMPARE(screen.columns(), 3);
        // The banner's sentence takes the card's width, wide and narrow, not a narrow column.
        auto *banner = screen.findChild<AppCard *>(QStringLiteral("routerModeBanner"));
        auto *sentence = banner->findChild<AppLabel *>(QStringLiteral("bannerText"));
        QTRY_VERIFY(sentence->width() > banner->width() / 2);
        screen.resize(480, 700);
        QTRY_VERIFY(sentence->width() > banner->width() / 2 && banner->width() <= 480);
        // Less than four line heights: at 480 px the sentence may wrap, but not into a tall, thin
        // block.
        QVERIFY(sentence->height() < 4 * sentence->fontMetrics().height());
        screen.resize(1280, 720);

        // Run without touching a field, so the parameters checked below are the sheet's own
        // defaults: the name corvane-backup and no overwriting.
        RouterToolSheet *backup = screen.openTool(kBackup);
        QVERIFY(backup);
        runSheet(backup);
        QCOMPARE(f.store().toolRuns().size(), 1);
        QCOMPARE(f.store().toolRuns().last().command, "save");
        QCOMPARE(f.store().toolRuns().last().params,
                 (testbed::RouterMenuStore::Row{{"name", "corvane-backup"}, {"overwrite", "no"}}));

        // Just the template is typed here, with padding to be trimmed. The columns parameter has
        // to arrive with its default list.
        RouterToolSheet *report = screen.openTool(kReport);
        report->firstField()->setText(" custom.html ");
        runSheet(report);
        QCOMPARE(f.store().toolRuns().last().params,
                 (testbed::RouterMenuStore::Row{{"report-template", "custom.html"},
                                                {"columns", "username,uptime,download,upload"}}));

        // An unknown user: nothing is sent and the sheet stays with what was typed.
        RouterToolSheet *vouchers = screen.openTool(kVouchers);
        vouchers->firstField()->setText("nobody-here");
        runSheet(vouchers);
        QVERIFY(vouchers->isOpen());
        QCOMPARE(vouchers->firstField()->text(), "nobody-here");
        // Still the backup and the report: the failed lookup added no third run.
        QCOMPARE(f.store().toolRuns().size(), 2);
        // A name that exists on the router, typed with spaces around it. The command must carry
        // this row's .id as numbers, not the name.
        const auto user = f.store().rows("/user-manager/user").at(3);
        vouchers->firstField()->setText("  " + user.value("name") + " ");
        runSheet(vouchers);
        QCOMPARE(f.store().toolRuns().last().command, "generate-voucher");
        QCOMPARE(f.store().toolRuns().last().params,
                 (testbed::RouterMenuStore::Row{{"voucher-template", "printable_vouchers.html"},
                                                {"numbers", user.value(".id")}}));

        // Without a connection the page offers the v6 tile alone.
        test::run(f.app.app()->disconnect());
        QTRY_COMPARE(screen.toolTitles(), QStringList{kBackup});
        QCOMPARE(screen.bannerTitle(), "أدوات RouterOS v6");
    }

    void v6OffersTheBackupOnly()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ToolsScreen screen(f.app.container);
        screen.resize(480, 800);
        screen.show();
        QCOMPARE(screen.toolTitles(), QStringList{kBackup});
        QTRY_COMPARE(screen.columns(), 1);
        RouterToolSheet *backup = screen.openTool(kBackup);
        // The counterpart of the untouched switch in the v7 case: switched on, the parameter reads
        // "yes" instead of "no".
        backup->overwriteSwitch()->setChecked(true);
        runSheet(backup);
        QCOMPARE(f.store().toolRuns().size(), 1);
        QCOMPARE(f.store().toolRuns().last().params.value("overwrite"), "yes");
    }

    // The screen closing while the router takes a command: the command
    // runs on, and its answer touches nothing of the sheet that went.
    void screenGoingWhileACommandRuns()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // Held by pointer so that the screen can be destroyed in mid-case while the fixture and
        // its router live on.
        auto screen = std::make_unique<ToolsScreen>(f.app.container);
        screen->show();
        // Started without waiting for its end, so the reset on the next line takes the sheet away
        // while its command is still under way.
        screen->openTool(kBackup)->run();
        screen.reset();
        QTRY_COMPARE(f.store().toolRuns().size(), 1);
        // A second run reaches the router after the first one's answer came back.
        ToolsScreen again(f.app.container);
        again.show();
        // Waiting for this run turns the event loop, which gives a late answer to the first
        // command its chance to reach the destroyed sheet.
        runSheet(again.openTool(kBackup));
        QCOMPARE(f.store().toolRuns().size(), 2);
    }

    void renders()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // Two themes by two sizes, each rendered with and without the sheet, make eight renders,
        // with names such as tools_dark_480_backup.
        for (bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
                ToolsScreen screen(f.app.container);
                screen.resize(size);
                screen.show();
                const QString name = QStringLiteral("tools_%1_%2").arg(dark ? "dark" : "light").arg(size.width());
                test::renderScreen(screen, size, name);
                QPointer<RouterToolSheet> sheet = screen.openTool(kBackup);
                test::renderScreen(screen, size, name + "_backup");
                sheet->dismiss();
                // The sheet must be gone before the screen leaves scope, so that closing runs to
                // its end in each round.
                QTRY_VERIFY(!sheet);
            }
        }
        // The theme outlives the screens, so it is put back to light for whatever runs next.
        test::useTheme(false);
    }
};

QTEST_MAIN(ToolsScreenTest)
#include "tst_tools_screen.moc"
