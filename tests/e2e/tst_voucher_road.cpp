// Cards through the real application window: the testbed runs in-process and
// the application finds it through the environment, as `./run.sh` gives it.
// A batch of 50 cards with a profile is made on the v7 and on the v6 router
// through the relay, found on the router with its comment and profile, printed
// to PDF from the voucher tab and read back.
#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "features/account/ui/account_auth_screen.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/routers/ui/router_editor_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/vouchers/ui/voucher_batch_sheet.h"
#include "features/vouchers/ui/voucher_center_screen.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
#include "main/ui/corvane_app.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/testbed.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_road.h"
#include "support/router_gateway_driver.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "support/voucher_pdf_probe.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Signs up one account and makes a batch of 50 cards on each router in turn. The centre's last
// batch is the reference: its names are looked for among the router's users, then in the text and
// QR codes of the saved PDF. Set comparisons carry the router checks, so the order of rows does
// not matter. Printing comes last because it works on the batch the centre still remembers.
const QString email = QStringLiteral("cards@corvane.test");
const QString password = QStringLiteral("cards-secret-1");
constexpr int slow = test::roadTimeout;

using test::child;

void click(QWidget *root, const char *name)
{
    QVERIFY(test::clickButton(root, name));
}

struct Road : test::AppRoad
{
    VoucherCenterScreen *voucherTab() const { return openTab<VoucherCenterScreen>(); }

    // 50 cards with a profile on the router, found there, printed and read back.
    void makeAndPrintBatch(testbed::RouterMenuStore &store, const QString &picture)
    {
        VoucherCenterScreen *centre = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((centre = voucherTab()), slow);
        QList<QWidget *> opened;
        // Sheets are caught as the screen announces them, so last() is the one opened most
        // recently.
        QObject::connect(centre, &VoucherCenterScreen::sheetOpened, centre, [&](QWidget *w) { opened.append(w); });
        QTRY_VERIFY_WITH_TIMEOUT(!centre->isLoading() && !centre->profiles().isEmpty(), slow);

        click(centre, "newBatchButton");
        QTRY_VERIFY(!opened.isEmpty());
        // The guard turns null when the sheet is destroyed, and its going is the sign that the
        // batch is done.
        QPointer<VoucherBatchSheet> sheet = qobject_cast<VoucherBatchSheet *>(opened.last());
        QVERIFY(sheet);
        sheet->setCount(QStringLiteral("50"));
        sheet->selectProfile(QStringLiteral("1-Week"));
        click(sheet, "createButton");
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, slow);
        QCOMPARE(centre->lastBatch().size(), 50);
        const QString tag = *centre->lastBatchTag();

        // On the router: 50 users carrying the batch comment and the profile.
        const QString nameKey = store.isV6() ? QStringLiteral("username") : QStringLiteral("name");
        // A set folds equal names together, so a size of 50 also shows that the names are
        // distinct.
        QSet<QString> made;
        for (const Row &row : store.rows(store.userMenu())) {
            if (row.value(QStringLiteral("comment")) == tag)
                made.insert(row.value(nameKey));
        }
        QCOMPARE(made.size(), 50);
        for (const VoucherCredential &c : centre->lastBatch())
            QVERIFY(made.contains(c.username));
        QSet<QString> withProfile;
        // v6 has the profile in the user row; v7 has it in assignment rows that name the user
        // under "user".
        if (store.isV6()) {
            for (const Row &row : store.rows(store.userMenu()))
                if (made.contains(row.value(nameKey)) && row.value(QStringLiteral("actual-profile")) == "1-Week")
                    withProfile.insert(row.value(nameKey));
        } else {
            for (const Row &row : store.rows(QStringLiteral("/user-manager/user-profile")))
                if (made.contains(row.value(QStringLiteral("user"))) &&
                    row.value(QStringLiteral("profile")) == "1-Week")
                    withProfile.insert(row.value(QStringLiteral("user")));
        }
        // withProfile takes names from made alone, so the sets differ as soon as one card lacks
        // the profile.
        QCOMPARE(withProfile, made);
        test::renderScreen(window(), QSize(1280, 720), picture);

        // Print: save the PDF into the archive with the QR code on every card.
        click(centre, "printLastBatchButton");
        QTRY_VERIFY(qobject_cast<VoucherPrintSheet *>(opened.last()));
        auto *print = qobject_cast<VoucherPrintSheet *>(opened.last());
        // Must be on before saving, or the QR comparison below has nothing to find.
        print->setFieldEnabled(VoucherFieldKey::qr, true);
        auto studio = container().read(voucherStudioProvider);
        // The log may hold earlier prints, as on the second router, so the wait is for one more
        // entry and the newest is expected first.
        const qsizetype logsBefore = studio->printLogs().size();
        click(print, "saveButton");
        QTRY_COMPARE_WITH_TIMEOUT(studio->printLogs().size(), logsBefore + 1, slow);
        const VoucherPrintLogEntry entry = studio->printLogs().first();
        QFile file(*entry.filePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        test::VoucherPdfProbe pdf(file.readAll());
        QVERIFY(pdf.isReady());
        // Three pages fit a layout of 17 to 24 cards a page: 16 would need four pages for 50
        // cards, 25 just two.
        QCOMPARE(pdf.pageCount(), 3);
        const QString text = pdf.text();
        for (const VoucherCredential &c : centre->lastBatch())
            QVERIFY2(text.contains(c.username), qPrintable(c.username));
        // The printed QR squares hold the login link of their card.
        VoucherPdfRequest printed;
        // Built from the same template, link and cards as the print, so that the probe knows what
        // the QR squares should hold.
        printed.tpl = studio->selectedTemplate();
        printed.loginUrl = controller()->profile()->voucherLoginUrl();
        printed.vouchers = centre->lastBatch();
        // The first, a middle and the last card; filled in order, at 17 to 24 a page, they fall on
        // pages one, two and three.
        for (const int card : {0, 25, 49})
            QCOMPARE(pdf.qrMismatches(printed, card), 0);
        // Taken before the click, because the plain pointer says nothing about the sheet's
        // destruction.
        QPointer<VoucherPrintSheet> printGuard(print);
        click(print, "closeButton");
        QTRY_VERIFY(!printGuard);
    }
};

} // namespace

class VoucherRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void batchesOnBothRoutersPrintedToPdf()
    {
        Road road;
        QVERIFY(road.signUp(email, password, QStringLiteral("مشغل الكروت")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        road.makeAndPrintBatch(road.bed().restRouter()->store(), QStringLiteral("voucher_road_v7"));
        // A failed check in the batch method returns from that method alone, so the test asks
        // before it moves on to v6.
        if (QTest::currentTestFailed())
            return;

        QVERIFY(road.disconnect());
        QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("برج v6")));
        road.makeAndPrintBatch(road.bed().apiRouter()->store(), QStringLiteral("voucher_road_v6"));
    }
};

QTEST_MAIN(VoucherRoadTest)
#include "tst_voucher_road.moc"
