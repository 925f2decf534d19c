/*
 * Exercises AccountingRepository against a real database file in a temporary directory, following
 * voucher cards from batch registration through sale, reversal and return to stock, and sales
 * points through settlement, payment and reversal. Each test builds its own Books, so no rows,
 * clock or cached lists pass from one case to another. Repository calls are coroutines that run()
 * waits for; a state that another device or an interrupted write would leave is set up by writing
 * rows straight to the database. Outcomes are read from returned records, reloaded lists and the
 * audit log. Order counts: a card is registered before it is sold, its sale reversed before it is
 * re-armed, and payments are undone before their settlement.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_repository.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;
using test::run;
namespace E = accounting_entity;

namespace {

// The scale is 0, so yer(1000) is 1000 whole units. Money(1, "YER", 2) has the same code but
// another scale, and the cases below expect it to be refused as a currency mismatch.
Money yer(qint64 minor)
{
    return Money(minor, QStringLiteral("YER"), 0);
}

// A repository over a real database file.
struct Books
{
    // Declared first so that it is destroyed last: members go in reverse order, and the database
    // file has to outlive the connection and the repository.
    QTemporaryDir dir;
    // The database gets the system clock while the repository gets the manual one, so tick() moves
    // the times the repository reads but not the database's own clock.
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    // The books' clock stands still until a case moves it.
    std::shared_ptr<test::ManualTime> clock = std::make_shared<test::ManualTime>(Timestamp::nowUtc());
    // The closure holds its own shared_ptr to the database. The coroutine reads db through the
    // closure, so the closure must live until the task has finished. The repository receives plain
    // addresses of events, which is why events is declared before it.
    AccountingRepository repo{[db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events,
                              clock};

    // Set before any repository call, since rows belong to a namespace. A second connection to the
    // same file has to choose ws-1 as well to work on the same rows.
    Books() { db->setNamespace(QStringLiteral("ws-1")); }
    void tick() { clock->advance(1000); }

    // The currency code goes in lower case on purpose: salesPoints() checks that it comes back as
    // YER. A commission of 1500 basis points is 15 percent.
    SalesPoint point(const QString &name = QStringLiteral("Shop"), int commission = 1500)
    {
        return run(repo.createSalesPoint({.currencyCode = QStringLiteral("yer"),
                                          .decimalDigits = 0,
                                          .defaultCommissionBasisPoints = commission,
                                          .name = name}));
    }
    // Router and price are fixed, so a card's id is router-1:: plus its name and a batch's id is
    // router-1:: plus the tag; give a second batch its own tag. The spaces around the profile name
    // are there to be trimmed. Cases that want the full price to be due pass commission 0 both
    // here and to point().
    VoucherBatchRecord batch(const SalesPoint &p, QStringList names, const QString &tag = QStringLiteral("b1"),
                             int commission = 1500)
    {
        return run(repo.registerVoucherBatch({.batchTag = tag,
                                              .commissionBasisPoints = commission,
                                              .profileName = QStringLiteral(" 1-Day "),
                                              .routerId = QStringLiteral("router-1"),
                                              .routerLabel = QStringLiteral("Main"),
                                              .salesPointId = p.id,
                                              .unitPrice = yer(1000),
                                              .usernames = names}));
    }
    // The card must exist, as the result is dereferenced unchecked. The name is appended as it is,
    // so this suits only names that percent-encoding leaves alone; "card 7:%" is stored under
    // another id.
    VoucherStockItem item(const QString &name)
    {
        return *run(repo.getVoucherStockItem(QStringLiteral("router-1::") + name));
    }
    // Books a sale of a stored card and returns the record as reloaded from the repository, not
    // the result of the call, so callers compare against what was really saved.
    VoucherSale sell(const QString &name)
    {
        const Timestamp at = clock->now().addSeconds(-60);
        // Read afresh because the sale id depends on the card's current lifecycle: after a re-arm,
        // an older copy would lead to the id of the earlier sale.
        const VoucherStockItem i = item(name);
        run(repo.recordVoucherSale(QStringLiteral("session-active"), i, at));
        const auto sales = run(repo.loadVoucherSales());
        for (const VoucherSale &s : sales) {
            if (s.id == AccountingRepository::voucherSaleEntityIdForStock(i))
                return s;
        }
        // Ends the whole test program, since a helper that returns a value cannot leave through
        // QCOMPARE or QVERIFY.
        qFatal("sale not recorded");
    }
    // The log is loaded newest first; prepending turns it round, so last() on the result is the
    // latest action.
    QStringList auditActions()
    {
        QStringList out;
        for (const QJsonObject &e : db->loadAuditEvents())
            out.prepend(e.value(QStringLiteral("action")).toString());
        return out;
    }
    // Computes the summary from the lists as they are now. It is a snapshot: later sales or
    // settlements do not change it, which the stale-summary case relies on.
    AccountingPointSummary summaryOf(const SalesPoint &p)
    {
        return AccountingLedgerCalculator::pointSummary(
            p, run(repo.loadVoucherSaleReversals()), run(repo.loadVoucherSales()),
            run(repo.loadSalesPointSettlementReversals()), run(repo.loadSettlements()), run(repo.loadVoucherStock()));
    }
};

} // namespace

// QtTest runs each private slot as a test of its own, except that settlementReversalOrder_data
// only supplies rows to the slot it is named after.
class TestAccountingRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Loading from a database with no rows gives empty lists and does not throw.
    void emptyBooks()
    {
        Books b;
        QVERIFY(run(b.repo.loadSalesPoints()).isEmpty());
        QVERIFY(run(b.repo.loadVoucherStock()).isEmpty());
        QVERIFY(run(b.repo.loadNetworkExpenses()).isEmpty());
        QVERIFY(run(b.repo.loadSalesPointPaymentReversals()).isEmpty());
    }

    void salesPoints()
    {
        Books b;
        // Attached before the first creation, so the three points must give exactly three notices,
        // one for each.
        QSignalSpy local(&b.events, &AppDataEvents::localChanges);
        const SalesPoint beta = b.point(QStringLiteral("beta"));
        SalesPoint upperAlpha = b.point(QStringLiteral("Alpha"));
        b.point(QStringLiteral("alpha"));
        QCOMPARE(local.size(), 3);
        // Disabling is what sends this point to the end: by name, "Alpha" would come before "beta"
        // whether or not case counts. Enabled points are listed first, then names decide.
        upperAlpha.enabled = false;
        run(b.repo.saveSalesPoint(upperAlpha));
        QStringList order;
        for (const SalesPoint &p : run(b.repo.loadSalesPoints()))
            order.append(p.name);
        QCOMPARE(order, (QStringList{"alpha", "beta", "Alpha"}));
        QCOMPARE(beta.currencyCode, QStringLiteral("YER"));

        // Outer spaces are trimmed and the inner one stays: "  777 123  " becomes "777 123".
        const SalesPoint spaced = run(
            b.repo.createSalesPoint({.currencyCode = "YER", .decimalDigits = 0, .name = "x", .phone = "  777 123  "}));
        QCOMPARE(run(b.repo.getSalesPoint(spaced.id))->phone, QStringLiteral("777 123"));
        // A name of spaces only counts as empty once trimmed, so creation is refused.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, run(b.repo.createSalesPoint({.currencyCode = "YER", .name = "  "})));

        // Deleting twice: a tombstone, then nothing.
        run(b.repo.deleteSalesPoint(spaced.id));
        run(b.repo.deleteSalesPoint(spaced.id));
        QVERIFY(!run(b.repo.getSalesPoint(spaced.id)));
        QCOMPARE(b.auditActions().count(QStringLiteral("sales_point_deleted")), 1);
    }

    // Once a point has stock, deleting it or changing its currency is refused, while a rename
    // still goes through. The Arabic fragments mean "cannot delete" and "currency".
    void historyGuardsAPoint()
    {
        Books b;
        const SalesPoint p = b.point();
        b.batch(p, {QStringLiteral("a1")});
        // The stock row tombstoned still counts as history.
        const auto row = b.db->getEntity(QStringLiteral("voucher_stock_item"), QStringLiteral("router-1::a1"));
        // Written behind the repository's back: the payload stays the same and the last argument
        // marks the row deleted.
        b.db->captureEntityNow(row->entityType, row->entityId, row->payload, std::nullopt, true);
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.deleteSalesPoint(p.id)), StateError).contains("لا يمكن حذف"));
        SalesPoint other = p;
        other.currencyCode = QStringLiteral("USD");
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.saveSalesPoint(other)), StateError).contains("عملة"));
        SalesPoint renamed = p;
        renamed.name = QStringLiteral("New name");
        run(b.repo.saveSalesPoint(renamed));
        QCOMPARE(run(b.repo.getSalesPoint(p.id))->name, QStringLiteral("New name"));
        QCOMPARE(b.auditActions().last(), QStringLiteral("sales_point_updated"));
    }

    void batchRegistration()
    {
        Books b;
        const SalesPoint p = b.point();
        const SalesPoint q = b.point(QStringLiteral("Other"));
        // The three names come down to one card: " a1" is trimmed to "a1", the second "a1" is a
        // duplicate and the empty name is dropped, hence quantity 1.
        const VoucherBatchRecord first = b.batch(p, {QStringLiteral(" a1"), QStringLiteral("a1"), QString()});
        QCOMPARE(first.quantity, 1);
        QCOMPARE(first.id, QStringLiteral("router-1::b1"));
        const VoucherStockItem a1 = b.item(QStringLiteral("a1"));
        QCOMPARE(a1.profileName, QStringLiteral("1-Day"));
        QCOMPARE(a1.state, VoucherStockState::available);
        // A card that another point holds stays with it.
        b.batch(q, {QStringLiteral("a1"), QStringLiteral("card 7:%")}, QStringLiteral("b2"));
        QCOMPARE(b.item(QStringLiteral("a1")).salesPointId, p.id);
        const auto events = b.db->loadAuditEvents();
        // The first event is the newest, the registration of b2. It counts two names but only one
        // new stock item, because a1 was already in stock under the other point.
        const QJsonObject details = events.first().value(QStringLiteral("details")).toObject();
        QCOMPARE(details.value(QStringLiteral("quantity")).toInt(), 2);
        QCOMPARE(details.value(QStringLiteral("newStockItems")).toInt(), 1);
        // The name is percent-encoded inside the id: space, colon and percent sign become %20, %3A
        // and %25. A colon in a name therefore cannot be mistaken for the :: between the parts.
        QVERIFY(run(b.repo.getVoucherStockItem(QStringLiteral("router-1::card%207%3A%25"))));

        SalesPoint disabled = q;
        disabled.enabled = false;
        run(b.repo.saveSalesPoint(disabled));
        // batch() passes only the point's id, so the refusal rests on the saved row, not on the
        // local copy; without the save above it would not be tested. The Arabic word means
        // "suspended".
        QVERIFY(CORVANE_VERIFY_THROWS(b.batch(disabled, {QStringLiteral("z")}), StateError).contains("موقوفة"));
        // Code and point agree here; only the scale of 2 against the point's 0 makes the price a
        // foreign currency.
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.registerVoucherBatch({.batchTag = "t",
                                                                       .routerId = "router-1",
                                                                       .salesPointId = p.id,
                                                                       .unitPrice = Money(1, "YER", 2),
                                                                       .usernames = {"z"}})),
                                      ArgumentError)
                    .contains("عملة"));
        // A tag of one space is empty after trimming. The error has to name batchTag, so that the
        // caller learns which argument was wrong.
        QVERIFY(
            CORVANE_VERIFY_THROWS(run(b.repo.registerVoucherBatch(
                                      {.batchTag = " ", .routerId = "r", .salesPointId = p.id, .unitPrice = yer(1)})),
                                  ArgumentError)
                .contains("batchTag"));
        // Dots pass unchanged and each colon becomes %3A, which lets a router id with colons stand
        // as one part of a longer id.
        QCOMPARE(AccountingRepository::encodeIdPart(QStringLiteral("legacy:10.0.0.1:8728")),
                 QStringLiteral("legacy%3A10.0.0.1%3A8728"));
    }

    // Takes one card round the full circle: sold, reversed, re-armed, sold again. Each step is
    // also repeated or given outdated input, to show that a repeat returns the stored record and
    // an outdated call is refused.
    void saleReversalAndRearm()
    {
        Books b;
        const SalesPoint p = b.point();
        b.batch(p, {QStringLiteral("a1")});
        QSignalSpy local(&b.events, &AppDataEvents::localChanges);
        const VoucherSale sale = b.sell(QStringLiteral("a1"));
        QCOMPARE(local.size(), 0); // the caller raises the notice once per run
        // The first sale of a card takes the card's own id; only later lifecycles add a suffix, as
        // the end of this case shows.
        QCOMPARE(sale.id, QStringLiteral("router-1::a1"));
        // 1000 at 1500 basis points is 1000 * 1500 / 10000 = 150 for the point, which leaves 850
        // for the network.
        QCOMPARE(sale.commissionAmount, yer(150));
        QCOMPARE(sale.networkNetAmount, yer(850));
        QCOMPARE(b.item(QStringLiteral("a1")).state, VoucherStockState::sold);
        QCOMPARE(b.item(QStringLiteral("a1")).firstUsedAt, std::optional<Timestamp>(sale.soldAt));
        // Recording again changes nothing.
        QVERIFY(!run(b.repo.recordVoucherSale(QStringLiteral("x"), b.item(QStringLiteral("a1")), sale.soldAt)).created);
        QCOMPARE(b.auditActions().count(QStringLiteral("voucher_sale_detected")), 1);

        VoucherSale stale = sale;
        // One microsecond is enough: the sale handed in is compared with the stored one, and a
        // difference means the caller decided on outdated data.
        stale.detectedAt = sale.detectedAt.addMicroseconds(1);
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.reverseVoucherSale(QStringLiteral("why"), stale)), StateError)
                    .contains("data changed before reversal"));
        const VoucherSaleReversal reversal = run(b.repo.reverseVoucherSale(QStringLiteral(" wrong "), sale));
        QCOMPARE(reversal.reason, QStringLiteral("wrong"));
        // Reversing again returns the first reversal with its reason "wrong"; the new reason is
        // dropped.
        QCOMPARE(run(b.repo.reverseVoucherSale(QStringLiteral("again"), sale)).reason, QStringLiteral("wrong"));

        // The check on the router must not be older than the reversal. One microsecond before it
        // is refused, while the very same instant, used in the next call, is accepted.
        QVERIFY(CORVANE_VERIFY_THROWS(
                    run(b.repo.rearmVoucherInventory(reversal, sale, reversal.reversedAt.addMicroseconds(-1),
                                                     QStringLiteral("check"))),
                    StateError)
                    .contains("RouterOS verification must happen after the sale reversal."));
        const VoucherStockRearm rearm =
            run(b.repo.rearmVoucherInventory(reversal, sale, reversal.reversedAt, QStringLiteral(" check ")));
        QCOMPARE(rearm.verificationSource, QStringLiteral("check"));
        const VoucherStockItem back = b.item(QStringLiteral("a1"));
        QCOMPARE(back.state, VoucherStockState::available);
        // The first use is cleared along with the state, so the card starts its new lifecycle
        // without a trace of the old sale on it.
        QVERIFY(!back.firstUsedAt);
        QCOMPARE(back.saleLifecycleId, rearm.newLifecycleId);
        // Twice: the same re-arm, the card keeps its lifecycle.
        QCOMPARE(
            run(b.repo.rearmVoucherInventory(reversal, sale, Timestamp::nowUtc(), QStringLiteral("c"))).newLifecycleId,
            rearm.newLifecycleId);
        QCOMPARE(b.auditActions().count(QStringLiteral("voucher_inventory_rearmed")), 1);
        // The next use of the card is a sale of its own.
        const VoucherSale next = b.sell(QStringLiteral("a1"));
        // The new lifecycle is part of the id, so this sale cannot fall on the id of the reversed
        // one, router-1::a1.
        QCOMPARE(next.id, QStringLiteral("router-1::a1::sale::") + rearm.newLifecycleId);
    }

    void aStaleCardIsNeverBookedTwice()
    {
        // A run reads the stock, then the router; meanwhile the card was
        // reversed and put back under a new lifecycle. The run's old copy
        // must not book the old lifecycle again, nor the new one under it.
        Books b;
        const SalesPoint p = b.point();
        b.batch(p, {QStringLiteral("a1"), QStringLiteral("a2")});
        const VoucherStockItem staleA1 = b.item(QStringLiteral("a1"));
        const VoucherSale sale = b.sell(QStringLiteral("a1"));
        const VoucherSaleReversal reversal = run(b.repo.reverseVoucherSale(QStringLiteral("wrong"), sale));
        run(b.repo.rearmVoucherInventory(reversal, sale, reversal.reversedAt, QStringLiteral("check")));
        // The card is available again, just as the old copy says, so its state cannot give the
        // copy away. Only the lifecycle differs, and that must be enough to book nothing.
        QVERIFY(!run(b.repo.recordVoucherSale(QStringLiteral("late"), staleA1, sale.soldAt)).created);
        // A card sold meanwhile by another run, seen as available by this one.
        const VoucherStockItem staleA2 = b.item(QStringLiteral("a2"));
        b.sell(QStringLiteral("a2"));
        // Here the lifecycle is the same but the stored card is already sold. The call reports
        // created as false and does not throw.
        QVERIFY(!run(b.repo.recordVoucherSale(QStringLiteral("late"), staleA2, Timestamp::nowUtc())).created);
        // A card returned from the point is no longer its stock.
        b.batch(p, {QStringLiteral("a3")}, QStringLiteral("b2"));
        VoucherStockItem a3 = b.item(QStringLiteral("a3"));
        VoucherStockItem moved = a3;
        // Only this copy is changed; the stored card stays with the first point. The disagreement
        // makes the single call throw, with a text meaning "is no longer available".
        moved.salesPointId = QStringLiteral("another-point");
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.recordVoucherSale(QStringLiteral("x"), moved, Timestamp::nowUtc())),
                                      StateError)
                    .contains(QStringLiteral("لم يعد متاحًا")));
        // In a run, such a card is left out and the others are booked.
        const auto results =
            run(b.repo.recordVoucherSales({{QStringLiteral("session-active"), moved, Timestamp::nowUtc()},
                                           {QStringLiteral("session-active"), a3, Timestamp::nowUtc()}}));
        QCOMPARE(results.size(), 2);
        QVERIFY(!results[0].created);
        QVERIFY(results[1].created);
        int booked = 0;
        for (const VoucherSale &s : run(b.repo.loadVoucherSales()))
            booked += s.voucherId == a3.id;
        QCOMPARE(booked, 1);
        // One each for a1, a2 and a3: none of the refused attempts may leave an event.
        QCOMPARE(b.auditActions().count(QStringLiteral("voucher_sale_detected")), 3);

        // A run reads the stock, then another device's change to a card lands
        // (merged into the same file by another connection): the run's copy
        // is stale and the card is not booked. A card the run meets twice is
        // booked once.
        b.batch(p, {QStringLiteral("a4"), QStringLiteral("a5")}, QStringLiteral("b3"));
        const VoucherStockItem a4 = b.item(QStringLiteral("a4"));
        const VoucherStockItem a5 = b.item(QStringLiteral("a5"));
        // Besides counting a1 to a5, this load makes the repository hold a5 as available before
        // the other connection changes it.
        QCOMPARE(run(b.repo.loadVoucherStock()).size(), 5);
        {
            // The block closes the second connection again before the run starts.
            const auto other = LocalAppDatabase::openNow(b.dir.filePath(QStringLiteral("books.sqlite3")),
                                                         std::make_shared<SystemClock>());
            other->setNamespace(QStringLiteral("ws-1"));
            other->captureEntityNow(QStringLiteral("voucher_stock_item"), a5.id,
                                    a5.copyWith(VoucherStockState::returned).toJson());
        }
        // The first a4 is booked; the second finds the card sold within the same call; a5 is
        // stored as returned by now, although the copy passed in says available.
        const auto again =
            run(b.repo.recordVoucherSales({{QStringLiteral("session-active"), a4, Timestamp::nowUtc()},
                                           {QStringLiteral("session-active"), a4, Timestamp::nowUtc()},
                                           {QStringLiteral("session-active"), a5, Timestamp::nowUtc()}}));
        QCOMPARE(again.size(), 3);
        QVERIFY(again[0].created);
        QVERIFY(!again[1].created);
        QVERIFY(!again[2].created);
        QCOMPARE(b.item(QStringLiteral("a4")).state, VoucherStockState::sold);
        QCOMPARE(b.item(QStringLiteral("a5")).state, VoucherStockState::returned);
        QCOMPARE(b.auditActions().count(QStringLiteral("voucher_sale_detected")), 4);
    }

    // A re-arm writes both its own record and the card. This case sets up the record without the
    // card's change: a second call has to finish the card with the lifecycle already recorded, and
    // log nothing more.
    void rearmCompletesAHalfWrittenReturn()
    {
        Books b;
        b.batch(b.point(), {QStringLiteral("a1")});
        const VoucherSale sale = b.sell(QStringLiteral("a1"));
        const VoucherSaleReversal reversal = run(b.repo.reverseVoucherSale(QStringLiteral("x"), sale));
        // Taken after the reversal but before the re-arm, so it still carries the old lifecycle.
        const VoucherStockItem soldItem = b.item(QStringLiteral("a1"));
        const VoucherStockRearm rearm =
            run(b.repo.rearmVoucherInventory(reversal, sale, Timestamp::nowUtc(), QStringLiteral("check")));
        // The card's write was lost: put it back as sold.
        b.db->captureEntityNow(QStringLiteral("voucher_stock_item"), soldItem.id, soldItem.toJson());
        run(b.repo.rearmVoucherInventory(reversal, sale, Timestamp::nowUtc(), QStringLiteral("check")));
        QCOMPARE(b.item(QStringLiteral("a1")).saleLifecycleId, rearm.newLifecycleId);
        QCOMPARE(b.auditActions().count(QStringLiteral("voucher_inventory_rearmed")), 1);
    }

    // Five cards at 1000 without commission make 5000 due. 3000 leaves 2000, so 2500 is too much,
    // 2000 closes the settlement and even 1 more is refused.
    void paymentsAgainstASettlement()
    {
        Books b;
        const SalesPoint p = b.point(QStringLiteral("Shop"), 0);
        QStringList names;
        for (int i = 0; i < 5; ++i)
            names.append(QStringLiteral("c%1").arg(i));
        b.batch(p, names, QStringLiteral("b1"), 0);
        for (const QString &name : names)
            b.sell(name);
        const SalesPointSettlement s = run(b.repo.createSettlement(QStringLiteral(" closing "), p, b.summaryOf(p)));
        QCOMPARE(s.networkNetDue, yer(5000));
        QCOMPARE(s.outstandingAmount, yer(5000));
        QCOMPARE(s.receivedAmount, yer(0));
        QCOMPARE(s.note, QStringLiteral("closing"));
        QCOMPARE(s.saleIds.size(), 5);

        // Every call passes the same s, whose outstandingAmount still reads 5000. The remaining
        // balance must therefore come from the stored payments; judged by s alone, the 2500 below
        // would be accepted.
        auto pay = [&](qint64 amount) {
            return run(b.repo.recordSalesPointPayment(yer(amount), SalesPointPaymentMethod::cash, {}, s));
        };
        pay(3000);
        QVERIFY(CORVANE_VERIFY_THROWS(pay(2500), AccountingRangeError)
                    .contains("cannot exceed the outstanding settlement balance"));
        const SalesPointPayment last = pay(2000);
        QVERIFY(CORVANE_VERIFY_THROWS(pay(1), StateError).contains("This settlement is already fully paid."));
        // The settlement is fully paid at this point, yet the mismatch is what gets reported: the
        // currency is checked before the balance.
        QVERIFY(CORVANE_VERIFY_THROWS(
                    run(b.repo.recordSalesPointPayment(Money(1, "YER", 2), SalesPointPaymentMethod::cash, {}, s)),
                    ArgumentError)
                    .contains("Payment currency must match the settlement."));
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.reverseSalesPointSettlement(QStringLiteral("x"), s)), StateError)
                    .contains("Reverse all active payments"));
        const SalesPointPaymentReversal undone = run(b.repo.reverseSalesPointPayment(last, QStringLiteral("bounced")));
        QCOMPARE(run(b.repo.reverseSalesPointPayment(last, QStringLiteral("again"))).reason, undone.reason);
        // Succeeds only because the reversed payment no longer counts, which puts 2000 back into
        // the open balance.
        pay(2000);

        // A sale in an active settlement cannot be reversed.
        const VoucherSale settled = run(b.repo.loadVoucherSales()).first();
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.reverseVoucherSale(QStringLiteral("x"), settled)), StateError)
                    .contains("active settlement"));
    }

    // Another device's reversal of the payment that does not describe it is
    // refused the way sale reversals are, not handed back as if it were one.
    void paymentReversalMustMatchTheStoredPayment()
    {
        Books b;
        const SalesPoint p = b.point(QStringLiteral("Shop"), 0);
        b.batch(p, {QStringLiteral("c")});
        b.sell(QStringLiteral("c"));
        const SalesPointSettlement s = run(b.repo.createSettlement({}, p, b.summaryOf(p)));
        const SalesPointPayment payment =
            run(b.repo.recordSalesPointPayment(yer(400), SalesPointPaymentMethod::cash, {}, s));
        // A payment's reversal is stored under the payment's own id, so this record sits where the
        // repository looks for an existing reversal. It names the right payment, point and
        // settlement, but 399 instead of 400.
        const SalesPointPaymentReversal foreign = SalesPointPaymentReversal::checked({.id = payment.id,
                                                                                      .paymentId = payment.id,
                                                                                      .salesPointId = p.id,
                                                                                      .settlementId = s.id,
                                                                                      .amount = yer(399),
                                                                                      .reason = "other device",
                                                                                      .reversedAt = s.createdAt,
                                                                                      .createdAt = s.createdAt});
        b.db->captureEntityNow(QStringLiteral("sales_point_payment_reversal"), foreign.id, foreign.toJson());
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.reverseSalesPointPayment(payment, QStringLiteral("x"))), StateError)
                    .contains("does not match"));
    }

    // A sale is billed by one active settlement only.
    void settlementNeverBillsASettledSale()
    {
        Books b;
        const SalesPoint p = b.point();
        b.batch(p, {QStringLiteral("c1"), QStringLiteral("c2")});
        b.sell(QStringLiteral("c1"));
        // Taken while c1 is still open. The first settlement uses it rightly; after that it lists
        // a sale that has been billed.
        const AccountingPointSummary stale = b.summaryOf(p);
        run(b.repo.createSettlement({}, p, stale));
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.createSettlement({}, p, stale)), StateError)
                    .contains("already in an active settlement"));
        // The refused attempt must leave no settlement behind.
        QCOMPARE(run(b.repo.loadSettlements()).size(), 1);
        // A fresh summary has no open sale left and may be closed.
        b.sell(QStringLiteral("c2"));
        QCOMPARE(run(b.repo.createSettlement({}, p, b.summaryOf(p))).saleIds, QStringList{"router-1::c2"});
        // The summary also holds the billed c1, but belonging to another point is found first,
        // hence ArgumentError and not StateError.
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.createSettlement({}, b.point("Other"), stale)), ArgumentError)
                    .contains("Settlement summary belongs to another sales point."));
    }

    void settlementReversalOrder_data()
    {
        // The column's name and type must match the QFETCH in the test below.
        QTest::addColumn<bool>("sameInstant");
        QTest::newRow("a second apart") << false;
        // Two cycles closed within one tick of the clock: the second is still the later one.
        QTest::newRow("in one instant") << true;
    }
    // Settlements are undone from the latest backwards, so two of one point need a strict order
    // even when the clock has not moved between them.
    void settlementReversalOrder()
    {
        QFETCH(bool, sameInstant);
        Books b;
        const SalesPoint p = b.point();
        // A point without stock or sales can still be closed; the settlement bills nothing.
        const SalesPointSettlement older = run(b.repo.createSettlement({}, p, b.summaryOf(p)));
        QCOMPARE(older.periodStart, older.periodEnd); // no cycle start without stock
        if (!sameInstant)
            b.tick();
        const SalesPointSettlement newer = run(b.repo.createSettlement({}, p, b.summaryOf(p)));
        // In the row with one instant both calls read the same held time, so the repository itself
        // has to place the second period end after the first.
        QVERIFY(newer.periodEnd > older.periodEnd);
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.reverseSalesPointSettlement(QStringLiteral("x"), older)), StateError)
                    .contains("Only the latest active settlement can be reversed."));
        SalesPointSettlement changed = newer;
        // The id still names the latest settlement, so the refusal comes from comparing the
        // contents with the stored record.
        changed.saleIds = {QStringLiteral("x")};
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.repo.reverseSalesPointSettlement(QStringLiteral("x"), changed)), StateError)
                    .contains("Settlement data changed before reversal."));
        // With the newer one reversed, the older becomes the latest active settlement and may be
        // reversed in turn.
        run(b.repo.reverseSalesPointSettlement(QStringLiteral("x"), newer));
        run(b.repo.reverseSalesPointSettlement(QStringLiteral("x"), older));
        QVERIFY(CORVANE_VERIFY_THROWS(
                    run(b.repo.recordSalesPointPayment(yer(1), SalesPointPaymentMethod::cash, {}, older)), StateError)
                    .contains("Cannot record a payment for a reversed settlement."));
    }

    // An expense is stamped with the time it was written: a future business
    // date must not outrank later edits from other devices.
    void expenseChangeTimeIsTheWriteTime()
    {
        Books b;
        // Read after Books was built, so the held clock is no later than this. The row's time must
        // lie at or after it, and before the expense's business date a year ahead.
        const Timestamp before = Timestamp::nowUtc();
        const Timestamp future = before.addSeconds(365 * 86400);
        const NetworkExpense e = run(b.repo.createNetworkExpense({.amount = Money(115, "USD", 2),
                                                                  .category = NetworkExpenseCategory::equipment,
                                                                  .exchangeRateToYer = ExactDecimal{410, 0},
                                                                  .expenseDate = future,
                                                                  .payee = "Vendor",
                                                                  .reason = "router",
                                                                  .title = "hAP"}));
        const auto row = b.db->getEntity(QStringLiteral("network_expense"), e.id);
        QVERIFY(row->updatedAt < future);
        QVERIFY(!(row->updatedAt < before));
        const NetworkExpense stored = run(b.repo.loadNetworkExpenses()).first();
        QCOMPARE(stored.expenseDate, future);
        // 115 at scale 2 is 1.15 USD; times 410 that is 471.5, rounded to 472 because YER has no
        // decimals here.
        QCOMPARE(stored.amountInYer(), std::optional<Money>(yer(472)));
        QCOMPARE(b.auditActions().last(), QStringLiteral("network_expense_created"));
    }

    // The repository keeps what it read and rereads only changed rows: after
    // every kind of change its lists equal a fresh read of the same file.
    void cachedListsEqualAFreshRead()
    {
        Books books;
        const SalesPoint p = books.point();
        books.batch(p, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Turns each card into its id and its whole JSON, so the comparison covers every stored
        // field as well as the order of the list.
        const auto stockText = [](const QList<VoucherStockItem> &items) {
            QStringList out;
            for (const VoucherStockItem &i : items)
                out.append(i.toJson().value(QStringLiteral("id")).toString() + QLatin1Char('=') +
                           QString::fromUtf8(QJsonDocument(i.toJson()).toJson(QJsonDocument::Compact)));
            return out;
        };
        // The second repository is new each time and so has nothing cached. The expected count is
        // checked too, since two equal lists could both be wrong.
        const auto agree = [&](qsizetype expectedStock) {
            AccountingRepository fresh(
                [db = books.db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, nullptr,
                std::make_shared<SystemClock>());
            const auto cached = run(books.repo.loadVoucherStock());
            QCOMPARE(cached.size(), expectedStock);
            QCOMPARE(stockText(cached), stockText(run(fresh.loadVoucherStock())));
            QCOMPARE(run(books.repo.loadVoucherSales()).size(), run(fresh.loadVoucherSales()).size());
        };
        agree(3);

        books.tick();
        books.sell(QStringLiteral("a")); // written here: the two rows are patched in
        agree(3);
        QCOMPARE(run(books.repo.loadVoucherSales()).size(), 1);

        books.tick(); // a newer version from another device
        // Starts from the card's current record, stamped with the advanced clock so that the merge
        // takes it as newer; only the profile name is changed afterwards.
        SyncEntity remote{E::voucherStockItem,
                          QStringLiteral("router-1::b"),
                          books.item(QStringLiteral("b")).toJson(),
                          books.clock->now(),
                          false,
                          false,
                          QStringLiteral("other-device")};
        remote.payload.insert(QStringLiteral("profileName"), QStringLiteral("2-Days"));
        // The merge must report that it took the row. Had it been turned down, the lists would
        // agree simply because nothing changed.
        QVERIFY(books.db->mergeRemoteNow(remote));
        agree(3);
        QCOMPARE(books.item(QStringLiteral("b")).profileName, QStringLiteral("2-Days"));

        // A row whose record carries another id: only a whole read is right.
        remote.entityId = QStringLiteral("stray");
        QVERIFY(books.db->mergeRemoteNow(remote));
        agree(4);

        books.tick(); // and its later change here
        // Deleting the stray row must remove that one card and leave the real b in place, back to
        // three.
        QVERIFY(books.db->captureEntityNow(E::voucherStockItem, QStringLiteral("stray"), {}, std::nullopt, true));
        agree(3);

        // Another connection on the same file.
        auto other = LocalAppDatabase::openNow(books.db->path(), std::make_shared<SystemClock>());
        other->setNamespace(QStringLiteral("ws-1"));
        QVERIFY(other->captureEntityNow(E::voucherStockItem, QStringLiteral("router-1::c"),
                                        books.item(QStringLiteral("c")).toJson(), std::nullopt, true));
        agree(2);
    }

    // One damaged row must not make the whole list fail: the sale without its grossAmount is left
    // out and the two good ones still load.
    void unreadableRowsAreSkipped()
    {
        Books b;
        const SalesPoint p = b.point();
        b.batch(p, {QStringLiteral("c1"), QStringLiteral("c2")});
        b.sell(QStringLiteral("c1"));
        b.sell(QStringLiteral("c2"));
        QJsonObject broken = run(b.repo.loadVoucherSales()).first().toJson();
        broken.remove(QStringLiteral("grossAmount"));
        b.db->captureEntityNow(QStringLiteral("voucher_sale"), QStringLiteral("broken"), broken);
        QCOMPARE(run(b.repo.loadVoucherSales()).size(), 2);
    }
};

// Supplies main() with a QCoreApplication and no GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountingRepository)
#include "tst_accounting_repository.moc"
