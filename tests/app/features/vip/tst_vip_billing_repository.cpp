/*
 * Runs the billing repository against a real database in a temporary folder, along the path a sale
 * takes: pending renewal, invoice, payment, reversal. The tests check that repeating a step gives
 * back the first result, that refused steps leave nothing behind, and that times come from the
 * clock handed in. Each repository call is a coroutine, which test::run drives to its result
 * before the next step begins, since later steps need the records returned by earlier ones.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "features/vip/vip_billing_repository.h"

#include "support/manual_time.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// The order of the members matters. The folder is built first because the database path comes from
// it, and is removed last, after the database handle. `events` stands before `repo`, which is
// given its address.
struct Fixture
{
    // Database and repository get the same clock, so the time in a record and the time of its row
    // can be compared.
    explicit Fixture(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : db(LocalAppDatabase::openNow(dir.filePath(QStringLiteral("app.db")), clock))
        , repo([db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events, clock)
    {}

    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db;
    AppDataEvents events;
    VipBillingRepository repo;

    // An invoice is made from a renewal, so one is created first. Each call makes a new renewal
    // and therefore a separate invoice, even for equal arguments.
    VipInvoice invoice(const Money &amount, const QString &customer = QStringLiteral("c1"),
                       const QString &scope = QStringLiteral("s1"))
    {
        const VipRenewalRecord r = test::run(repo.createPendingRenewal(
            amount, QStringLiteral("100200"), customer, QStringLiteral("1-Month"), QStringLiteral("r1"), scope));
        return test::run(repo.createInvoiceForRenewal(r, QStringLiteral(" note ")));
    }
};

} // namespace

class VipBillingRepositoryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void invoiceAndReversalAreIdempotent()
    {
        Fixture f;
        const VipRenewalRecord r =
            test::run(f.repo.createPendingRenewal(Money(5000, "YER", 0), "100200", "c1", "1-Month", "r1", "s1"));
        const VipInvoice first = test::run(f.repo.createInvoiceForRenewal(r, "a"));
        // Invoices are tied to their renewal: asking again, even with another note, gives back the
        // number already issued.
        const VipInvoice second = test::run(f.repo.createInvoiceForRenewal(r, "b"));
        QCOMPARE(second.invoiceNumber, first.invoiceNumber);
        QVERIFY(first.invoiceNumber.startsWith(QStringLiteral("VIP-")));
        // The number ends in the first six characters of the renewal id, without dashes and in
        // capitals; an id starting "ab12cd34-" would give AB12CD.
        QCOMPARE(first.invoiceNumber.right(6), QString(r.id).remove('-').left(6).toUpper());

        const VipPayment p = test::run(
            f.repo.createPayment(Money(2000, "YER", 0), "c1", first, VipPaymentMethod::cash, " n ", "s1", " ref "));
        QCOMPARE(p.reference, QStringLiteral("ref"));
        const VipPaymentReversal a = test::run(f.repo.reversePayment(p, QStringLiteral(" twice ")));
        // Counted after the first reversal, so that any audit event added by the repeated one
        // would show.
        const int audits = int(f.db->loadAuditEvents().size());
        // The second reason is dropped: the stored reversal comes back with its first time and its
        // trimmed reason "twice".
        const VipPaymentReversal b = test::run(f.repo.reversePayment(p, QStringLiteral("again")));
        QCOMPARE(b.reversedAt, a.reversedAt);
        QCOMPARE(b.reason, QStringLiteral("twice"));
        QCOMPARE(int(f.db->loadAuditEvents().size()), audits);
        // The payment is already reversed, yet a blank reason still throws, so the reason is
        // checked before the earlier reversal is handed back.
        CORVANE_VERIFY_THROWS(test::run(f.repo.reversePayment(p, QStringLiteral("  "))), ArgumentError);
        auto wrongCurrency = [&] {
            test::run(f.repo.createPayment(Money(1, "USD", 2), "c1", first, VipPaymentMethod::cash, "", "s1"));
        };
        CORVANE_VERIFY_THROWS(wrongCurrency(), ArgumentError);
        // One payment remains: the refused one in USD was not stored, and the reversed one is kept
        // as a record, not deleted.
        QCOMPARE(test::run(f.repo.loadPayments("s1")).size(), 1);
        QCOMPARE(test::run(f.repo.loadPayments("other")).size(), 0);
    }

    // Unpaid invoices never change their value silently: another currency
    // needs a rate; the same currency at another scale is rescaled exactly.
    void currencyChangeConvertsOrRefuses()
    {
        // Three invoices set the limits of the change: one untouched, one with a payment, and one
        // of another customer.
        Fixture f;
        const VipInvoice open = f.invoice(Money(26000, "YER", 0));
        const VipInvoice paid = f.invoice(Money(10000, "YER", 0));
        // A payment of 100 out of 10000 is enough to keep this invoice out of the change, despite
        // most of it being owed.
        test::run(f.repo.createPayment(Money(100, "YER", 0), "c1", paid, VipPaymentMethod::cash, "", "s1"));
        f.invoice(Money(1000, "YER", 0), QStringLiteral("c2"));

        auto withoutRate = [&] { test::run(f.repo.changeUnpaidInvoicesCurrency("USD", "c1", 2, "s1")); };
        const QString refusal = CORVANE_VERIFY_THROWS(withoutRate(), ArgumentError);
        // The words looked for mean "conversion rate", which ties the error to the missing rate
        // and not to some other bad argument.
        QVERIFY(refusal.contains(QStringLiteral("سعر التحويل")));
        QCOMPARE(test::run(f.repo.loadInvoices("s1")).size(), 3);
        for (const VipInvoice &i : test::run(f.repo.loadInvoices("s1")))
            QCOMPARE(i.amount.currencyCode(), QStringLiteral("YER"));

        // The spy is attached after the setup, so it counts the notices of the conversion alone.
        QSignalSpy local(&f.events, &AppDataEvents::localChanges);
        QCOMPARE(test::run(f.repo.changeUnpaidInvoicesCurrency("USD", "c1", 2, "s1", QStringLiteral("0.0038"))), 1);
        QCOMPARE(local.size(), 1);
        for (const VipInvoice &i : test::run(f.repo.loadInvoices("s1"))) {
            if (i.id == open.id)
                QCOMPARE(i.amount, Money(9880, "USD", 2)); // 26,000 YER at 0.0038 = 98.80 USD
            else
                QCOMPARE(i.amount.currencyCode(), QStringLiteral("YER"));
        }
        // At rate 1 only the scale changes: 1250 at two digits is 12.50, which is 12500 at three.
        QCOMPARE(VipBillingRepository::convertMinorUnits(1250, 2, 3, "1"), std::optional<qint64>(12500));
        // A rate of zero gives no result, where a computed 0 would wipe out the debt.
        QVERIFY(!VipBillingRepository::convertMinorUnits(1250, 2, 3, "0"));
        // The rate is asked for only when an invoice has to be converted; with none to change the
        // call returns 0 and does not throw.
        QCOMPARE(test::run(f.repo.changeUnpaidInvoicesCurrency("USD", "nobody", 2, "s1")), 0);
    }

    // Every record, and its row, is stamped by the program's clock (here
    // months away from this computer's).
    void recordsAreStampedByTheProgramsClock()
    {
        // This is midnight UTC, where a date taken in a zone behind UTC would read 20251231 in the
        // invoice number below.
        auto time = std::make_shared<test::ManualTime>(Timestamp::fromMilliseconds(1767225600000)); // 2026-01-01
        Fixture f(time);
        const Timestamp at = time->now();
        const VipRenewalRecord r =
            test::run(f.repo.createPendingRenewal(Money(500, "YER", 0), "1", "c1", "p", "r", "s1"));
        const VipInvoice invoice = test::run(f.repo.createInvoiceForRenewal(r, QString()));
        const VipRenewalRecord done = test::run(f.repo.markRenewalSucceeded(r, invoice.id));
        const VipPayment payment =
            test::run(f.repo.createPayment(Money(500, "YER", 0), "c1", invoice, VipPaymentMethod::cash, "", "s1"));
        const VipPaymentReversal reversal = test::run(f.repo.reversePayment(payment, QStringLiteral("why")));
        QCOMPARE(r.requestedAt, at);
        QCOMPARE(invoice.issuedAt, at);
        QVERIFY2(invoice.invoiceNumber.startsWith(QStringLiteral("VIP-20260101-")), qPrintable(invoice.invoiceNumber));
        QCOMPARE(done.completedAt, std::optional<Timestamp>(at));
        QCOMPARE(payment.paidAt, at);
        QCOMPARE(reversal.reversedAt, at);
        QCOMPARE(reversal.createdAt, at);
        const QList<QPair<QString, QString>> rows{{vip_entity::renewal, r.id},
                                                  {vip_entity::invoice, invoice.id},
                                                  {vip_entity::payment, payment.id},
                                                  {vip_entity::paymentReversal, reversal.id}};
        // (The rows' times are kept strictly increasing, a little apart.)
        for (const auto &[type, id] : rows) {
            const Timestamp stored = f.db->getEntity(type, id)->updatedAt;
            QVERIFY2(at <= stored && stored < at.addSeconds(1), qPrintable(stored.toIso8601()));
        }
    }

    void renewalMarksAndUnreadableRows()
    {
        Fixture f;
        const VipRenewalRecord r =
            test::run(f.repo.createPendingRenewal(Money(0, "YER", 0), "1", "c1", "p", "r", "s1"));
        // The exception's text becomes the stored error, with each run of spaces and line breaks
        // reduced to one space and the ends trimmed.
        const VipRenewalRecord failed = test::run(
            f.repo.markRenewalFailed(r, std::make_exception_ptr(StateError(QStringLiteral("  no \n  such   item ")))));
        QCOMPARE(failed.error, std::optional<QString>(QStringLiteral("no such item")));
        QCOMPARE(failed.status, VipRenewalStatus::failed);
        // Written straight to the database, past the repository. The row has the right scope but a
        // bare number as its amount, so it is skipped for being unreadable, and the good renewal
        // beside it still loads.
        f.db->captureEntityNow(vip_entity::renewal, QStringLiteral("broken"),
                               QJsonObject{{"scope", "s1"}, {"amount", 3}});
        QCOMPARE(test::run(f.repo.loadRenewals("s1")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(VipBillingRepositoryTest)
#include "tst_vip_billing_repository.moc"
