// The reports page's work without its widgets: the report of a selection,
// a sale's reversal and the return of its card to stock after the router
// check against the simulated routers, and the notices of every refusal.
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/presentation/display_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"
#include "features/accounting/reports/accounting_reports_workflow.h"
#include "support/fake_accounting_reports_backend.h"
#include "support/manual_time.h"
#include "support/router_test_rig.h"
#include "support/scripted_router_client.h"
#include "support/test_support.h"
#include "support/voucher_pdf_probe.h"

#include <QTemporaryDir>
#include <QtTest>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;
using test::RouterTestRig;
using test::run;

namespace {

// Handed-out batches carry this id and the active connection starts with it, so a restore plan
// finds a match until a test changes the active id.
const QString kRouterId = QStringLiteral("router-1");

// A sale for the tests that run over the fake books. Its commission is zero, so the net amount
// equals the gross, and its id comes back in the recorded calls as "reverse:sale-1" or
// "restore:sale-1".
VoucherSale fakeSale()
{
    const Money price(2500, QStringLiteral("YER"), 0);
    return VoucherSale{.id = QStringLiteral("sale-1"),
                       .voucherId = QStringLiteral("v-1"),
                       .routerId = kRouterId,
                       .username = QStringLiteral("a1"),
                       .salesPointId = QStringLiteral("p1"),
                       .profileName = QStringLiteral("1-Day"),
                       .grossAmount = price,
                       .commissionBasisPoints = 0,
                       .commissionAmount = Money(0, QStringLiteral("YER"), 0),
                       .networkNetAmount = price,
                       .soldAt = {},
                       .detectedAt = {},
                       .detectionSource = {}};
}

// Books on a real database file, a controller over them, and the simulated
// router of the given generation as the active connection.
struct Scenario
{
    // Member initialisers have already opened the database and built the repository when this body
    // runs. The body then selects the namespace, picks the client, builds the controller and the
    // workflow over it, and waits for loading to end, so a test starts with settled books.
    explicit Scenario(RouterTestRig::Kind kind = RouterTestRig::Kind::Rest)
        : rig(kind)
    {
        db->setNamespace(QStringLiteral("ws"));
        if (kind == RouterTestRig::Kind::Api)
            client = rig.apiClient();
        else
            client = rig.restClient();
        // The controller gets the same events object as the repository, so both sides work with
        // one channel.
        books = std::make_shared<AccountingController>(&events, repo);
        // The callback returns the current value of the router member whenever it is called, which
        // is how a test can drop the client or change the router id after construction and have
        // the workflow see it. It captures this, so the scenario must stay where it was built.
        workflow = std::make_unique<AccountingReportsWorkflow>(books, [this] { return router; });
        // The label is padded with spaces on purpose: the consented restore expects it back
        // trimmed in the plan.
        router = {client, kRouterId, QStringLiteral("  برج الحي  "), rig.loopbackProfile()};
        // Loading finishes through the event loop, so the wait has to spin it. After five seconds
        // without an end the program aborts, because a test over half-loaded books would fail for
        // misleading reasons.
        if (!QTest::qWaitFor([this] { return !books->loading(); }, 5000))
            qFatal("the books never finished loading");
    }
    // Dispose runs before any member is destroyed, so the repository, the events and the database
    // are still alive while the controller shuts down.
    ~Scenario() { books->dispose(); }

    // The rig's Api kind stands for RouterOS v6 and Rest for v7; the menu path, column names and
    // time format below all follow from this choice.
    bool v6() const { return rig.kind() == RouterTestRig::Kind::Api; }
    testbed::RouterMenuStore &store() { return v6() ? rig.apiRouter().store() : rig.restRouter().store(); }
    QString root() const { return v6() ? QStringLiteral("/tool/user-manager") : QStringLiteral("/user-manager"); }
    // The user's name sits in a different column by generation: "username" in v6, "name" in v7.
    // Handed-out card names must match it exactly for the router to know the card.
    void addUser(const QString &name)
    {
        store().insertRow(root() + QStringLiteral("/user"),
                          {{v6() ? QStringLiteral("username") : QStringLiteral("name"), name},
                           {QStringLiteral("disabled"), QStringLiteral("false")}});
    }
    // Adds an active session that starts now for the named user. The start column and its text
    // format differ by generation, so both are chosen through v6().
    QString addSession(const QString &name)
    {
        // Integer division drops the milliseconds, for example 1234567 becomes 1234 and then
        // 1234000. The session texts below have no fraction of a second, so the value matches what
        // the row can hold.
        const Timestamp now = Timestamp::fromMilliseconds(Timestamp::nowUtc().millisecondsSinceEpoch() / 1000 * 1000);
        const QDateTime utc = now.toUtc().toDateTime();
        // The v6 time is month/day/year with a lower-case month name, which is why the formatted
        // text is lowered; v7 takes year-month-day.
        return store().insertRow(root() + QStringLiteral("/session"),
                                 {{QStringLiteral("user"), name},
                                  {QStringLiteral("active"), QStringLiteral("true")},
                                  {v6() ? QStringLiteral("from-time") : QStringLiteral("started"),
                                   v6() ? utc.toString(QStringLiteral("MMM/dd/yyyy HH:mm:ss")).toLower()
                                        : utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}});
    }

    // Creates a sales point with a default commission of 1000 basis points, which is 10 percent:
    // 250 on a card of 2500.
    SalesPoint point(const QString &name = QStringLiteral("Shop"))
    {
        return run(books->createSalesPoint({.currencyCode = QStringLiteral("YER"),
                                            .decimalDigits = 0,
                                            .defaultCommissionBasisPoints = 1000,
                                            .name = name}));
    }
    // Registers the names as one batch at the point, priced at 2500 each. The batch tag is built
    // from the profile alone, so two calls with the same profile in one scenario would share a
    // tag.
    void handOut(const SalesPoint &p, const QStringList &names, const QString &profile = QStringLiteral("1-Day"))
    {
        run(books->registerVoucherBatch({.batchTag = QStringLiteral("b-") + profile,
                                         .commissionBasisPoints = 1000,
                                         .profileName = profile,
                                         .routerId = kRouterId,
                                         .salesPointId = p.id,
                                         .unitPrice = Money(2500, QStringLiteral("YER"), 0),
                                         .usernames = names}));
    }
    // Sells a card that was handed out before, as if an active session had been detected. It
    // returns the first sale under that name, so a name sold twice in a scenario would give back
    // whichever comes first in the books.
    VoucherSale sell(const QString &username)
    {
        for (const VoucherStockItem &item : books->voucherStock())
            if (item.username == username)
                run(repo->recordVoucherSale(QStringLiteral("session-active"), item, Timestamp::nowUtc()));
        // The sale was written through the repository and not through the controller, so the books
        // are reloaded before they are searched.
        run(books->reload());
        for (const VoucherSale &sale : books->voucherSales())
            if (sale.username == username)
                return sale;
        // Reached when the name was never handed out, or its sale did not show up after the
        // reload. Since qFatal does not return, no value is needed here.
        qFatal("no sale was recorded");
    }
    // A name that is not in the stock at all gives missing, so callers cannot tell it from a card
    // whose stored state is missing.
    VoucherStockState stateOf(const QString &username) const
    {
        for (const VoucherStockItem &item : books->voucherStock())
            if (item.username == username)
                return item.state;
        return VoucherStockState::missing;
    }

    // Declaration order matters from here on. The directory must exist before the database file is
    // opened in it, and the database and events before the repository that uses them; destruction
    // runs the other way, so the directory goes after its users.
    RouterTestRig rig;
    std::shared_ptr<RouterOsClient> client;
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    // The provider keeps its own copy of the shared pointer and finishes at once, because the
    // database was opened synchronously above.
    std::shared_ptr<AccountingRepository> repo = std::make_shared<AccountingRepository>(
        [db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events,
        std::make_shared<SystemClock>());
    std::shared_ptr<AccountingController> books;
    AccountingRouterAccess router;
    std::unique_ptr<AccountingReportsWorkflow> workflow;
};

} // namespace

// Lets the kind be stored in a QTest data column and fetched again.
Q_DECLARE_METATYPE(RouterTestRig::Kind)

class TestAccountingReportsWorkflow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the page and its PDF are given, from the books as they stand.
    void reportOfASelection()
    {
        Scenario s;
        const QDate today = QDate::currentDate();
        // With nothing in the books the view reports itself as empty, the counterpart of the
        // filled view checked further down.
        QVERIFY(s.workflow->build({}, today, {}).empty);

        const SalesPoint shop = s.point(QStringLiteral("متجر النور"));
        s.handOut(shop, {"a1", "a2", "a3"}, QStringLiteral("1-Day"));
        s.handOut(shop, {"b1"}, QStringLiteral(" ALPHA "));
        s.handOut(shop, {"c1"}, QStringLiteral("alpha"));
        const SalesPoint other = s.point(QStringLiteral("Other"));
        s.handOut(other, {"z1"}, QStringLiteral("zeta"));
        // Two of the three 1-Day cards are sold, a1 and a2, while a3 stays in stock. The counts of
        // two below come from these sales.
        const VoucherSale sold = s.sell(QStringLiteral("a1"));
        s.sell(QStringLiteral("a2"));
        // The settlement is closed after both sales, so it takes in the two of them.
        run(s.books->closeSettlement(shop.id, {}));

        AccountingReportView view = s.workflow->build({}, today, {});
        QVERIFY(!view.empty);
        // A selection left at its defaults carries no preset, and the view then gets the same
        // label as the last 30 days.
        QCOMPARE(view.periodLabel,
                 AccountingReportsWorkflow::rangeFor(AccountingReportPreset::last30Days, today).first);
        // Profiles once each, trimmed, by their lower-case form (letter case kept apart).
        QCOMPARE(view.profiles, (QStringList{"1-Day", "ALPHA", "alpha", "zeta"}));
        QCOMPARE(view.settledSaleIds.size(), 2);
        QVERIFY(view.settledSaleIds.contains(sold.id));
        // Both sales are listed for correction even though a settlement already holds them.
        QCOMPARE(view.corrections.sales.size(), 2);
        QCOMPARE(view.pdf.pointLabel, QStringLiteral("كل نقاط البيع"));
        QCOMPARE(view.pdf.profileLabel, QStringLiteral("كل الباقات"));
        QCOMPARE(view.pdf.rangeLabel, view.periodLabel);
        QCOMPARE(view.pointNames.value(shop.id), QStringLiteral("متجر النور"));

        // One point: its profiles only; a deleted point's id stands for its name.
        view = s.workflow->build({.salesPointId = other.id, .profile = QStringLiteral(" zeta ")}, today, {});
        // The selection asked for " zeta " with spaces around it. The filter still matches, and
        // the label checked below comes out trimmed.
        QCOMPARE(view.profiles, (QStringList{"zeta"}));
        QCOMPARE(view.pdf.pointLabel, QStringLiteral("Other"));
        QCOMPARE(view.pdf.profileLabel, QStringLiteral("zeta"));
        QVERIFY(!view.report.includesSettlements);
        view = s.workflow->build({.salesPointId = QStringLiteral(" gone ")}, today, {});
        QCOMPARE(view.pdf.pointLabel, QStringLiteral("gone"));

        // The PDF of the report is laid out off the GUI thread and is a PDF,
        // dated by the program's clock (here more than a year behind this
        // computer's).
        const Timestamp printedAt = Timestamp::nowUtc().addSeconds(-400 * 86400);
        auto building = AccountingReportsWorkflow::pdfBuilder(view, std::make_shared<test::ManualTime>(printedAt))();
        // A task that was ready here would mean the layout had already run inside the call and
        // held up the calling thread.
        QVERIFY(!building.isReady());
        const QByteArray bytes = run(std::move(building));
        QVERIFY(bytes.startsWith("%PDF"));
        // Direction marks are removed first, since invisible characters inside the extracted text
        // would break the plain search for the date.
        const QString printed = withoutDirectionMarks(test::VoucherPdfProbe(bytes).text());
        QVERIFY2(printed.contains(AccountingPdfTexts::dateTimeText(printedAt)), qPrintable(printed));
        QVERIFY(AccountingReportsWorkflow::pdfFileName(view).startsWith(QStringLiteral("CV_Financial_Report_")));
    }

    // One row for each failure and the notice expected from it. The restore column picks which of
    // the two notice functions is asked.
    void refusalNoticesComeFromTheFailureTable_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        // Begins with the full stop that closes the reason, so the rows that use it write their
        // reason without one.
        const QString ending = QStringLiteral(". لم تتم إعادة الكرت للمخزون.");
        // The failure's own English text must not reach the operator: the code selects a complete
        // notice that replaces it.
        QTest::newRow("sale in a settlement")
            << false << "sale-in-active-settlement"
            << "Bad state: Reverse the active settlement first."
            << QStringLiteral("هذه العملية موجودة داخل تسوية فعالة. اعكس التسوية من كشف حساب نقطة البيع أولًا ثم أعد "
                              "محاولة عكس البيع.");
        // The text "x" is a filler here and in later rows. It appears in none of the expected
        // notices, which shows that a known code decides alone.
        QTest::newRow("stale sale") << false << "sale-changed"
                                    << "x"
                                    << QStringLiteral(
                                           "تغيرت بيانات عملية البيع أثناء التنفيذ. حدّث الشاشة ثم أعد المحاولة.");
        // Without a code, the general sentence is followed by a colon and the text as it stands.
        // No full stop is added, as the row with the router's words shows by ending without one.
        QTest::newRow("reversal, other text")
            << false << ""
            << "سبب عكس بيع الكرت مطلوب." << QStringLiteral("تعذر عكس بيع الكرت: سبب عكس بيع الكرت مطلوب.");
        // A text of spaces counts as no text, so the sentence ends with a full stop and has no
        // dangling colon.
        QTest::newRow("reversal, no text") << false << ""
                                           << "  " << QStringLiteral("تعذر عكس بيع الكرت.");
        // A router's own words that happen to hold a code never choose the notice.
        QTest::newRow("router text mentioning a settlement")
            << false << ""
            << "active settlement session-active"
            << QStringLiteral("تعذر عكس بيع الكرت: active settlement session-active");
        // The text names a piece of evidence, but the code is empty, so the notice stays the
        // general one for a check that could not be completed.
        QTest::newRow("read failed with evidence words")
            << true << ""
            << "v6-user-active: timeout"
            << QStringLiteral("تعذر إكمال تحقق RouterOS: v6-user-active: timeout") + ending;
        // Codes for a card in use are made of a fixed prefix and the name of the evidence after
        // the colon; that second part selects the reason.
        QTest::newRow("live session") << true << "voucher-in-use:session-active"
                                      << "RouterOS still reports"
                                      << QStringLiteral("هناك جلسة Corvane نشطة لهذا الكرت") + ending;
        QTest::newRow("v6 uptime") << true << "voucher-in-use:v6-user-uptime"
                                   << "x" << QStringLiteral("عداد uptime-used في Corvane v6 ما زال موجبًا") + ending;
        QTest::newRow("v7 used after reversal")
            << true << "voucher-in-use:v7-assignment-used-after-reversal"
            << "x" << QStringLiteral("يوجد User Profile استخدم بعد وقت عكس البيع في RouterOS v7") + ending;
        QTest::newRow("another router") << true << "sale-other-router"
                                        << "x" << QStringLiteral("عملية البيع مرتبطة براوتر آخر") + ending;
        // This notice already says what must happen before the restore, so it goes without the
        // common ending.
        QTest::newRow("not reversed") << true << "sale-not-reversed"
                                      << "x" << QStringLiteral("يجب عكس عملية البيع أولًا قبل إعادة الكرت للمخزون.");
        QTest::newRow("router read failed")
            << true << "API-TIMEOUT"
            << "انتهت مهلة الراوتر" << QStringLiteral("تعذر إكمال تحقق RouterOS: انتهت مهلة الراوتر") + ending;
        // With neither code nor text, the notice is a whole sentence of its own that already
        // includes the result, so the ending is not appended.
        QTest::newRow("restore, no text")
            << true << ""
            << "" << QStringLiteral("تعذر التحقق من RouterOS، لذلك لم تتم إعادة الكرت للمخزون.");
    }
    void refusalNoticesComeFromTheFailureTable()
    {
        QFETCH(bool, restore);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        // Codes beginning with "API-" are given the timed-out kind and the others unknown, so the
        // "API-TIMEOUT" row also covers a failure whose kind is known.
        const Failure failure{code.startsWith(QLatin1String("API-")) ? FailureKind::timedOut : FailureKind::unknown,
                              code, text};
        QCOMPARE(restore ? AccountingReportsWorkflow::voucherInventoryRestoreNotice(failure)
                         : AccountingReportsWorkflow::voucherSaleReversalNotice(failure),
                 notice);
    }

    // A sale inside a settlement that stands is refused with the notice
    // that says what to do; the books keep the sale.
    void reversalRefusedMidwayKeepsTheSale()
    {
        Scenario s;
        const SalesPoint shop = s.point();
        s.handOut(shop, {"a1"});
        const VoucherSale sale = s.sell(QStringLiteral("a1"));
        // Closing the settlement after the sale is what puts the sale inside it and makes the
        // books refuse the reversal.
        run(s.books->closeSettlement(shop.id, {}));
        const WorkflowOutcome outcome = run(s.workflow->reverseVoucherSale(sale, QStringLiteral("خطأ")));
        QVERIFY(!outcome.isDone());
        // The opening sentence is enough here; the failure table compares the full notice.
        QVERIFY2(outcome.text.startsWith(QStringLiteral("هذه العملية موجودة داخل تسوية فعالة.")),
                 qPrintable(outcome.text));
        QVERIFY(!s.books->isVoucherSaleReversed(sale.id));
    }

    // The restore's checks, in order; each stops with its own notice and no sheet.
    void restorePreconditionsStopWithTheirNotice()
    {
        Scenario s;
        const SalesPoint shop = s.point();
        s.handOut(shop, {"a1", "a2"});
        const VoucherSale sale = s.sell(QStringLiteral("a1"));
        // The notice that ends the restore, "<sheet>" when the consent sheet opens.
        const auto notice = [&](const VoucherSale &of) {
            // A missing notice becomes "<sheet>" and an empty one stays empty. The two must not be
            // mixed up: the first means the operator is asked for consent, the second that the
            // plan stops silently.
            return s.workflow->planRestore(of).notice.value_or(QStringLiteral("<sheet>"));
        };

        QCOMPARE(notice(sale), QStringLiteral("اعكس عملية البيع أولًا قبل محاولة إعادة الكرت للمخزون."));
        // The sale value was taken before this reversal and is not refreshed, so the plans that
        // follow have to find the reversal in the books and not in the sale passed in.
        QVERIFY(run(s.workflow->reverseVoucherSale(sale, QStringLiteral("بيع خاطئ"))).isDone());

        // Only the client is dropped; the router id still matches, so the notice is about the
        // connection and not about a wrong router.
        s.router.client.reset();
        QCOMPARE(notice(sale),
                 QStringLiteral("لا يوجد اتصال نشط بالراوتر. اتصل بالراوتر المرتبط بالكرت ثم أعد المحاولة."));
        s.router.client = s.client;
        const QString mismatch = QStringLiteral(
            "الراوتر النشط لا يطابق الراوتر الذي خرج منه هذا الكرت. افتح الراوتر الصحيح قبل إعادة المخزون.");
        // An absent id, a blank one and a different one all count as a mismatch, so an
        // unidentified router cannot take a card back.
        for (const std::optional<QString> &id : {std::optional<QString>(), std::optional(QStringLiteral("  ")),
                                                 std::optional(QStringLiteral("router-2"))}) {
            s.router.routerId = id;
            QCOMPARE(notice(sale), mismatch);
        }
        // Spaces around the active id are ignored: " router-1 " matches "router-1" and the sheet
        // opens.
        s.router.routerId = QStringLiteral(" router-1 ");
        QCOMPARE(notice(sale), QStringLiteral("<sheet>"));

        // While another change runs (the router check of this very restore),
        // nothing happens and nothing is said.
        const VoucherSale other = s.sell(QStringLiteral("a2"));
        // The task is started but not awaited, which leaves the books busy for the checks below.
        // The second card had to be sold before this point, as selling also reloads the books.
        auto restoring = s.books->restoreReversedVoucherInventory(s.client, sale);
        QVERIFY(s.books->busy());
        // The same sale opened the sheet a moment ago, so the empty notice comes from the busy
        // books alone.
        QCOMPARE(notice(sale), QString());
        QVERIFY(!run(s.workflow->reverseVoucherSale(other, QStringLiteral("x"))).isDone());
        // Now the held restore runs to its end. No user row was ever added for a1 in this
        // scenario, and the card still returns to stock, as the last check shows.
        run(std::move(restoring));
        QVERIFY(!s.books->isVoucherSaleReversed(other.id));

        // Already back in stock: said even without a router.
        s.router = {};
        QCOMPARE(notice(sale), QStringLiteral("تمت إعادة هذا الكرت للمخزون مسبقًا."));
    }

    // With consent, the router is read and the card goes back to stock; a
    // card the router still shows in use stays sold with the evidence's notice.
    void consentedRestoreAgainstTheSimulatedRouter_data()
    {
        QTest::addColumn<RouterTestRig::Kind>("kind");
        QTest::newRow("RouterOS v6 over the API") << RouterTestRig::Kind::Api;
        QTest::newRow("RouterOS v7 over REST") << RouterTestRig::Kind::Rest;
    }
    void consentedRestoreAgainstTheSimulatedRouter()
    {
        QFETCH(RouterTestRig::Kind, kind);
        Scenario s(kind);
        CORVANE_SIMULATED_ONLY(s.rig);
        const SalesPoint shop = s.point();
        // The router's users bear the same names as the cards handed out below, so the check has a
        // row to read for both.
        s.addUser(QStringLiteral("idle-card"));
        s.addUser(QStringLiteral("live-card"));
        s.handOut(shop, {"idle-card", "live-card"});
        const VoucherSale idle = s.sell(QStringLiteral("idle-card"));
        const VoucherSale live = s.sell(QStringLiteral("live-card"));
        // Both sales are reversed first, because a plan stops at a sale that has not been
        // reversed.
        for (const VoucherSale &sale : {idle, live})
            QVERIFY(run(s.workflow->reverseVoucherSale(sale, QStringLiteral("بيع خاطئ"))).isDone());
        // This session is the one difference between the two cards, so the different results below
        // can be put down to it.
        s.addSession(QStringLiteral("live-card"));

        AccountingRestorePlan plan = s.workflow->planRestore(idle);
        QVERIFY(!plan.notice);
        QCOMPARE(plan.generationLabel, s.v6() ? QStringLiteral("RouterOS v6") : QStringLiteral("RouterOS v7"));
        QCOMPARE(plan.routerLabel, QStringLiteral("برج الحي"));
        // The expected label is asked of the rig's own profile, so the line holds for both
        // generations.
        QCOMPARE(plan.serviceLabel, s.rig.loopbackProfile().serviceName());
        QCOMPARE(plan.reversal->saleId, idle.id);
        const WorkflowOutcome restored = run(s.workflow->restoreVoucherInventory(plan, idle));
        QVERIFY2(restored.isDone(), qPrintable(restored.text));
        QCOMPARE(restored.text, QStringLiteral("تم التحقق من RouterOS وإعادة الكرت للمخزون بأمان. أي استخدام لاحق "
                                               "سيُنشئ دورة بيع جديدة مستقلة."));
        // Two traces are checked: the card is available again, and a rearm is recorded under the
        // id of the sale it came from.
        QCOMPARE(s.stateOf(QStringLiteral("idle-card")), VoucherStockState::available);
        QVERIFY(s.books->rearmForVoucherSale(idle.id));

        const WorkflowOutcome refused = run(s.workflow->restoreVoucherInventory(s.workflow->planRestore(live), live));
        QVERIFY(!refused.isDone());
        // The same notice as the "live session" row of the failure table, this time reached from
        // what the router reports.
        QCOMPARE(refused.text, QStringLiteral("هناك جلسة Corvane نشطة لهذا الكرت. لم تتم إعادة الكرت للمخزون."));
        QCOMPARE(s.stateOf(QStringLiteral("live-card")), VoucherStockState::sold);
        // A refused restore must leave no rearm behind, or the books would call the card restored
        // while it is still sold.
        QVERIFY(!s.books->rearmForVoucherSale(live.id));
    }

    void expenseOutcome()
    {
        Scenario s;
        const WorkflowOutcome saved =
            run(s.workflow->createNetworkExpense({.amount = Money(3000, QStringLiteral("YER"), 0),
                                                  .expenseDate = Timestamp::nowUtc(),
                                                  .payee = QStringLiteral("Starlink"),
                                                  .reason = QStringLiteral("اشتراك"),
                                                  .title = QStringLiteral("إنترنت")}));
        QVERIFY(saved.isDone());
        QCOMPARE(saved.text, QStringLiteral("تم حفظ المصروف وسيظهر في التقرير والملخص المالي."));
        // The expense is dated now, so the default range takes it in without a preset being
        // chosen.
        QCOMPARE(s.workflow->build({}, QDate::currentDate(), {}).expenses.size(), 1);
    }

    // Each write over books that answer as told: the step that refuses and
    // what the operator reads; busy books are not asked at all.
    void writesOverFakeBooks_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("refusing"); // the write the books refuse, or "busy"
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // What the fake books recorded, as "write:subject". An empty list shows that the books
        // were not asked.
        QTest::addColumn<QStringList>("calls");
        // The outcome kinds travel as plain integers, and the test casts the actual kind the same
        // way before comparing.
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        const int refused = int(WorkflowOutcome::Kind::refused);
        const QStringList reverse{QStringLiteral("reverse:sale-1")};
        const QStringList restore{QStringLiteral("restore:sale-1")};
        const QStringList expense{QStringLiteral("expense:إنترنت")};
        QTest::newRow("reversal") << "reverse"
                                  << ""
                                  << "" << done
                                  << "تم عكس بيع الكرت ماليًا. بقي سجل البيع محفوظًا ويمكن الآن فحص RouterOS قبل "
                                     "إعادة الكرت للمخزون."
                                  << reverse;
        // The call is still recorded, because here the refusal comes from the books after they
        // were asked.
        QTest::newRow("reversal refused")
            << "reverse"
            << "reverse"
            << "سبب عكس بيع الكرت مطلوب." << failed << "تعذر عكس بيع الكرت: سبب عكس بيع الكرت مطلوب." << reverse;
        // Busy books give the refused kind with an empty text, as opposed to failed, which carries
        // something for the operator to read.
        QTest::newRow("reversal, books busy") << "reverse"
                                              << "busy"
                                              << "" << refused << "" << QStringList();
        QTest::newRow("restore") << "restore"
                                 << ""
                                 << "" << done
                                 << "تم التحقق من RouterOS وإعادة الكرت للمخزون بأمان. أي استخدام لاحق سيُنشئ "
                                    "دورة بيع جديدة مستقلة."
                                 << restore;
        QTest::newRow("restore refused by the router check")
            << "restore"
            << "restore"
            << "انتهت مهلة الراوتر" << failed
            << "تعذر إكمال تحقق RouterOS: انتهت مهلة الراوتر. لم تتم إعادة الكرت للمخزون." << restore;
        QTest::newRow("expense") << "expense"
                                 << ""
                                 << "" << done << "تم حفظ المصروف وسيظهر في التقرير والملخص المالي." << expense;
        // Unlike a reversal, a refused expense shows the books' message as it is, with no sentence
        // in front of it.
        QTest::newRow("expense refused") << "expense"
                                         << "expense"
                                         << "المبلغ يجب أن يكون أكبر من صفر." << failed
                                         << "المبلغ يجب أن يكون أكبر من صفر." << expense;
        // An empty message would leave the operator with nothing, so a fixed sentence takes its
        // place.
        QTest::newRow("expense refused without a word") << "expense"
                                                        << "expense"
                                                        << "" << failed << "تعذر حفظ المصروف." << expense;
        QTest::newRow("expense, books busy") << "expense"
                                             << "busy"
                                             << "" << refused << "" << QStringList();
    }
    void writesOverFakeBooks()
    {
        QFETCH(QString, write);
        QFETCH(QString, refusing);
        QFETCH(QString, message);
        auto books = std::make_shared<test::FakeAccountingReportsBackend>();
        books->refusing = refusing;
        // The failure has an empty code, so the notices are built from the message and not looked
        // up by code.
        books->failure = {FailureKind::unknown, {}, message};
        // The router callback returns an empty access, so a client for the restore rows has to
        // come from the plan filled in by hand below.
        AccountingReportsWorkflow workflow(books, [] { return AccountingRouterAccess{}; });
        const VoucherSale sale = fakeSale();
        // A restore runs only after its plan let it: a reversed sale on the active router.
        AccountingRestorePlan plan;
        plan.client = std::make_shared<test::ScriptedRouterClient>(test::confirmedProfile(QStringLiteral("10.0.0.1")));
        // "busy" is not the name of a write; it switches on the busy flag.
        books->busyNow = refusing == QLatin1String("busy");

        WorkflowOutcome outcome;
        if (write == QLatin1String("reverse"))
            outcome = run(workflow.reverseVoucherSale(sale, QStringLiteral("خطأ")));
        else if (write == QLatin1String("restore"))
            outcome = run(workflow.restoreVoucherInventory(plan, sale));
        else
            outcome = run(workflow.createNetworkExpense(
                {.amount = Money(3000, QStringLiteral("YER"), 0), .title = QStringLiteral("إنترنت")}));
        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        QTEST(books->calls, "calls");
        // The failure is read for failed outcomes alone. It must keep the books' message unchanged
        // even where the displayed text differs, as in the expense refused without a word, where
        // the message is empty and the text is not.
        if (outcome.kind == WorkflowOutcome::Kind::failed)
            QCOMPARE(outcome.failure->message, message);
    }

    // The page going away while the books write: the write goes through and
    // its outcome comes back; nothing of the workflow is touched after it.
    void aWriteOutlivesItsWorkflow()
    {
        auto books = std::make_shared<test::FakeAccountingReportsBackend>();
        // Holds the next write open until release is called, which gives the test a moment in
        // which the workflow can be destroyed.
        books->holdNext = true;
        auto workflow = std::make_unique<AccountingReportsWorkflow>(
            std::static_pointer_cast<AccountingReportsBackend>(books), [] { return AccountingRouterAccess{}; });
        std::optional<WorkflowOutcome> outcome;
        // The closure is kept in a named variable because a coroutine lambda reaches its captures
        // through the closure object, which has to live until the coroutine has finished.
        auto asking = [&]() -> QCoro::Task<void> {
            outcome = co_await workflow->reverseVoucherSale(fakeSale(), QStringLiteral("خطأ"));
        };
        // The coroutine starts at once and runs until the held write suspends it, so the call is
        // already recorded on the next line.
        auto task = asking();
        QCOMPARE(books->calls, QStringList{QStringLiteral("reverse:sale-1")});
        // The workflow is destroyed while its write is suspended. The test's own pointer keeps the
        // fake books alive to be released.
        workflow.reset();
        books->release();
        // The coroutine may resume through the event loop, so the check is repeated until the
        // outcome arrives.
        QTRY_VERIFY(outcome);
        QVERIFY(outcome->isDone());
        QCOMPARE(books->reversedSales, QStringList{QStringLiteral("sale-1")});
    }
};

// The report PDF is laid out with the application fonts: a GUI application.
QTEST_MAIN(TestAccountingReportsWorkflow)
#include "tst_accounting_reports_workflow.moc"
