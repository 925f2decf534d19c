#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/failure_messages.h"
#include "features/accounting/accounting_controller.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;
using test::run;

namespace {

Money yer(qint64 minor)
{
    return Money(minor, QStringLiteral("YER"), 0);
}

// The failure a write of the books threw (a cancelled one when it went through).
template<typename T>
Failure refusalOf(QCoro::Task<T> &&write)
{
    try {
        run(std::move(write));
    } catch (...) {
        return failureOf(std::current_exception());
    }
    return {FailureKind::cancelled, QStringLiteral("went through"), {}};
}

// A controller over a real database file. The database opener can be made to
// fail, as when the file becomes unreadable between a write and the reload.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    int opensBeforeFailure = -1; // -1: never fails
    bool yieldOnOpen = false;    // the opening waits for one turn of the event loop
    bool holdOpen = false;       // the opening waits until this is cleared
    int held = 0;                // openings that waited so
    int holding = 0;             // openings that wait so now
    std::shared_ptr<AccountingRepository> repo =
        std::make_shared<AccountingRepository>([this] { return open(this); }, &events, std::make_shared<SystemClock>());

    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> open(Fixture *f)
    {
        if (f->yieldOnOpen)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (f->holdOpen) {
            ++f->held;
            ++f->holding;
            while (f->holdOpen)
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            --f->holding;
        }
        if (f->opensBeforeFailure == 0)
            throw DatabaseError(QStringLiteral("database\nunavailable"));
        if (f->opensBeforeFailure > 0)
            --f->opensBeforeFailure;
        // A copy: co_return of a member would move it out.
        std::shared_ptr<LocalAppDatabase> database = f->db;
        co_return database;
    }

    Fixture() { db->setNamespace(QStringLiteral("ws")); }

    std::unique_ptr<AccountingController> controller()
    {
        auto c = std::make_unique<AccountingController>(&events, repo);
        if (!QTest::qWaitFor([&c] { return !c->loading(); }, 5000))
            qFatal("the controller never finished loading");
        return c;
    }
};

} // namespace

class TestAccountingController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsAndFollowsDataChanges()
    {
        Fixture f;
        AccountingController c(&f.events, f.repo);
        QVERIFY(c.loading());
        QVERIFY(c.salesPoints().isEmpty());
        QSignalSpy changed(&c, &AccountingController::changed);
        QTRY_VERIFY(!c.loading());
        QVERIFY(changed.size() >= 1);
        run(f.repo->createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "Shop"}));
        QVERIFY(c.salesPoints().isEmpty()); // local writes of others are not followed...
        f.events.notifyDataChanged();       // ...merged data is
        QTRY_COMPARE(c.salesPoints().size(), 1);
        c.dispose();
        run(f.repo->createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "Two"}));
        f.events.notifyDataChanged();
        QCoreApplication::processEvents();
        QCOMPARE(c.salesPoints().size(), 1);
    }

    void mutationsAndRefusals()
    {
        Fixture f;
        auto c = f.controller();
        const auto point = run(c->createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "Shop"}));
        QCOMPARE(c->salesPoints().size(), 1);
        QCOMPARE(c->activeSalesPoints().first().id, point.id);
        run(c->registerVoucherBatch({.batchTag = "b",
                                     .commissionBasisPoints = 1000,
                                     .profileName = "1-Day",
                                     .routerId = "r",
                                     .salesPointId = point.id,
                                     .unitPrice = yer(1000),
                                     .usernames = {"a", "b"}}));
        QCOMPARE(c->availableVoucherStock().size(), 2);
        // The controller's own check: the currency of a point with stock.
        SalesPoint other = point;
        other.currencyCode = QStringLiteral("USD");
        QVERIFY(CORVANE_VERIFY_THROWS(run(c->saveSalesPoint(other)), StateError)
                    .contains(QStringLiteral("لا يمكن تغيير عملة")));
        QVERIFY(!c->busy());
        QCOMPARE(CORVANE_VERIFY_THROWS(run(c->closeSettlement(QStringLiteral("missing"), {})), StateError),
                 QStringLiteral("نقطة البيع غير موجودة."));
        QVERIFY_THROWS_EXCEPTION(StateError, c->summaryForPoint(QStringLiteral("missing")));

        // The repository's refusal is thrown as it was raised.
        QVERIFY(CORVANE_VERIFY_THROWS(run(c->deleteSalesPoint(point.id)), StateError)
                    .startsWith(QStringLiteral("لا يمكن حذف")));
        QVERIFY(!c->busy());

        // While busy, requests are refused at once, silently: a state error
        // of the code "books-busy" without a text.
        f.yieldOnOpen = true;
        auto pending = c->createNetworkExpense({.amount = yer(100), .payee = "p", .reason = "r", .title = "t"});
        QVERIFY(c->busy());
        QSignalSpy changed(c.get(), &AccountingController::changed);
        for (const Failure &refused : {refusalOf(c->createSalesPoint({.currencyCode = "YER", .name = "x"})),
                                       refusalOf(c->saveSalesPoint(point))})
            QCOMPARE(refused, (Failure{FailureKind::unknown, QStringLiteral("books-busy"), QString()}));
        QCOMPARE(changed.size(), 0);
        run(std::move(pending));
        f.yieldOnOpen = false;
        QCOMPARE(c->networkExpenses().size(), 1);
        QVERIFY(!c->loadError());
    }

    // A write that succeeded is reported as such even when the reload after it
    // fails, so a retry never writes a second payment.
    void refreshFailureAfterAWriteKeepsTheResult()
    {
        Fixture f;
        auto c = f.controller();
        const auto point = run(c->createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "Shop"}));
        run(c->registerVoucherBatch(
            {.batchTag = "b", .routerId = "r", .salesPointId = point.id, .unitPrice = yer(500), .usernames = {"a"}}));
        run(f.repo->recordVoucherSale("session-active", c->voucherStock().first(), Timestamp::nowUtc()));
        run(c->reload());
        const auto settlement = run(c->closeSettlement(point.id, {}));

        f.opensBeforeFailure = 4; // the payment's three reads and its write pass, the reload after it fails
        const auto payment = run(c->recordSalesPointPayment(yer(200), SalesPointPaymentMethod::cash, {}, settlement));
        QVERIFY(c->loadError());
        QVERIFY(c->loadError()->contains(QStringLiteral("database unavailable")));
        QVERIFY(!c->busy());
        f.opensBeforeFailure = -1;
        run(c->reload());
        QCOMPARE(c->payments().size(), 1);
        QCOMPARE(c->settlementBalance(settlement).outstanding, yer(300));
    }

    // The books go (a change of workspace) while they load, and while a write
    // waits for its re-read: nothing of them is touched after, and the write
    // stands.
    void theBooksGoWhileTheyLoadOrWrite()
    {
        Fixture f;
        f.holdOpen = true;
        auto loading = std::make_unique<AccountingController>(&f.events, f.repo);
        QTRY_COMPARE(f.held, 1); // the first load waits for the database
        loading.reset();
        f.holdOpen = false;
        QTRY_COMPARE(f.holding, 0); // the load of the books that went has ended

        auto c = f.controller();
        f.holdOpen = true;
        auto writing = c->createNetworkExpense({.amount = yer(100), .payee = "p", .reason = "r", .title = "t"});
        QTRY_COMPARE(f.held, 2);
        c.reset();
        f.holdOpen = false;
        QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, run(std::move(writing)));
        QCOMPARE(run(f.repo->loadNetworkExpenses()).size(), 1);
    }

    void reversedQueriesUseTheLedgersMatch()
    {
        Fixture f;
        auto c = f.controller();
        const auto point = run(c->createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "Shop"}));
        run(c->registerVoucherBatch(
            {.batchTag = "b", .routerId = "r", .salesPointId = point.id, .unitPrice = yer(500), .usernames = {"a"}}));
        run(f.repo->recordVoucherSale("session-active", c->voucherStock().first(), Timestamp::nowUtc()));
        run(c->reload());
        const auto settlement = run(c->closeSettlement(point.id, {}));
        const auto payment = run(c->recordSalesPointPayment(yer(200), SalesPointPaymentMethod::cash, {}, settlement));
        // A stored reversal of another amount does not reverse the payment.
        const auto foreign = SalesPointPaymentReversal::checked({.id = payment.id,
                                                                 .paymentId = payment.id,
                                                                 .salesPointId = point.id,
                                                                 .settlementId = settlement.id,
                                                                 .amount = yer(100),
                                                                 .reason = "x",
                                                                 .reversedAt = payment.paidAt,
                                                                 .createdAt = payment.paidAt});
        f.db->captureEntityNow(QStringLiteral("sales_point_payment_reversal"), foreign.id, foreign.toJson());
        run(c->reload());
        QVERIFY(!c->isSalesPointPaymentReversed(payment.id));
        QCOMPARE(c->settlementBalance(settlement).received, yer(200));
        QVERIFY(CORVANE_VERIFY_THROWS(run(c->reverseSalesPointPayment(payment, QStringLiteral("x"))), CorvaneError)
                    .contains(QStringLiteral("does not match")));

        QCOMPARE(refusalOf(c->reverseVoucherSale(QStringLiteral("  "), c->voucherSales().first())).message,
                 QStringLiteral("سبب عكس بيع الكرت مطلوب."));
        const Failure inSettlement = refusalOf(c->reverseVoucherSale(QStringLiteral("x"), c->voucherSales().first()));
        QCOMPARE(inSettlement.code, QStringLiteral("sale-in-active-settlement"));
        QVERIFY(inSettlement.message.contains(QStringLiteral("active settlement")));
    }

    void overlappingSettlementsAreReported()
    {
        Fixture f;
        auto c = f.controller();
        const auto point = run(c->createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "Shop"}));
        run(c->registerVoucherBatch(
            {.batchTag = "b", .routerId = "r", .salesPointId = point.id, .unitPrice = yer(500), .usernames = {"a"}}));
        run(f.repo->recordVoucherSale("session-active", c->voucherStock().first(), Timestamp::nowUtc()));
        run(c->reload());
        const auto mine = run(c->closeSettlement(point.id, {}));
        // Another device closed the same cycle before the two synced.
        SalesPointSettlement theirs = mine;
        theirs.id = QStringLiteral("other-device-settlement");
        SyncEntity remote{QStringLiteral("sales_point_settlement"),
                          theirs.id,
                          theirs.toJson(),
                          Timestamp::nowUtc().addSeconds(1),
                          false,
                          false,
                          QStringLiteral("device-b")};
        QVERIFY(f.db->mergeRemoteNow(remote));
        f.events.notifyDataChanged();
        QTRY_COMPARE(c->settlements().size(), 2);
        QCOMPARE(c->overlappingSettledSaleIds(point.id), mine.saleIds);
        QCOMPARE(c->accountSummaryForPoint(point.id).overlappingSaleIds, mine.saleIds);
    }

    void cleanError()
    {
        auto text = [](auto error) { return AccountingController::cleanError(std::make_exception_ptr(error)); };
        QCOMPARE(text(StateError(QStringLiteral("two\n  lines\t here "))), QStringLiteral("Bad state: two lines here"));
        QCOMPARE(text(ArgumentError(QStringLiteral(" "))), QStringLiteral("حدث خطأ غير محدد في المحاسبة."));
    }
};

QTEST_GUILESS_MAIN(TestAccountingController)
#include "tst_accounting_controller.moc"
