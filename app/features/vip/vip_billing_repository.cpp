/*
 * Keeps VIP payments, invoices, renewals and reversals as JSON entities in the local database.
 * Loading decodes the live payloads of one type, leaves out those that cannot be read and sorts
 * the rest newest first. Creating a record, reversing a payment or moving a renewal on captures
 * the entity, adds an audit event and then signals a local change. A reversal takes the id of its
 * payment and an invoice the id of its renewal, so repeating either call finds the earlier record
 * instead of adding a second. The currency change prepares all invoices first and hands them over
 * as one batch.
 */
#include "features/vip/vip_billing_repository.h"

#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "features/accounting/accounting_amount_text.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace corvane {

namespace {

// A 64-bit amount times a 64-bit rate can exceed 64 bits, so the conversion needs this wider type.
// The __extension__ prefix keeps pedantic compiler warnings about the non-standard type away.
__extension__ using Wide = __int128;

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Has no general body on purpose of use by load: a record type without its own specialization
// below fails to link instead of being sorted by some wrong date.
template<typename T>
Timestamp sortTime(const T &record);
template<>
Timestamp sortTime(const VipPayment &r)
{
    return r.paidAt;
}
template<>
Timestamp sortTime(const VipInvoice &r)
{
    return r.issuedAt;
}
template<>
Timestamp sortTime(const VipRenewalRecord &r)
{
    return r.requestedAt;
}
template<>
Timestamp sortTime(const VipPaymentReversal &r)
{
    return r.reversedAt;
}

QJsonObject renewalDetails(const VipRenewalRecord &record)
{
    QJsonObject details{
        {QStringLiteral("customerId"), record.customerId},
        {QStringLiteral("routerId"), record.routerId},
        {QStringLiteral("cardNumber"), record.cardNumber},
        {QStringLiteral("profileName"), record.profileName},
        {QStringLiteral("status"), vipRenewalStatusName(record.status)},
        {QStringLiteral("amount"), record.amount.toJson()},
    };
    // The key appears only when there is an error, so the audit entry of a succeeded renewal,
    // whose error has been cleared, does not have it.
    if (record.error)
        details.insert(QStringLiteral("error"), *record.error);
    return details;
}

} // namespace

VipBillingRepository::VipBillingRepository(DatabaseOpener database, QPointer<AppDataEvents> events,
                                           std::shared_ptr<const Clock> clock)
    : m_database(std::move(database))
    , m_events(std::move(events))
    , m_clock(std::move(clock))
{
    // The clock is used without further checks by the methods that write. The assertion is active
    // in debug builds only, so callers must pass a clock in any case.
    Q_ASSERT(m_clock);
}

void VipBillingRepository::signalLocal()
{
    // The QPointer turns null when the events object is destroyed, so a repository that outlives
    // it, or was given none, skips the signal.
    if (m_events)
        m_events->notifyLocalChanged();
}

// Shared by the public loaders. An empty scope option takes records of every scope, which is what
// loadEveryInvoice relies on. Parameters are taken by value so that they live in the coroutine
// frame; a reference could dangle once the coroutine is suspended.
template<typename T>
QCoro::Task<QList<T>> VipBillingRepository::load(QString type, std::optional<QString> scope)
{
    auto db = co_await m_database();
    QList<T> records;
    const QList<LocalAppDatabase::LivePayload> payloads = db->livePayloadsByType(type);
    records.reserve(payloads.size());
    for (const LocalAppDatabase::LivePayload &row : payloads) {
        const QJsonDocument document = QJsonDocument::fromJson(row.payload);
        // Malformed JSON yields a null document, which is not an object either, so both cases are
        // passed over here.
        if (!document.isObject())
            continue;
        // The try block sits inside the loop, so one record that throws does not cost the caller
        // the others.
        try {
            T record = T::fromJson(document.object());
            if (!scope || record.scope == *scope)
                records.append(std::move(record));
        } catch (const std::exception &) {
            // An unreadable record is left out.
        }
    }
    // Newest first. Records with equal times keep the order the database gave them, and one whose
    // date was missing, read as the epoch, goes behind later ones.
    std::stable_sort(records.begin(), records.end(), [](const T &a, const T &b) { return sortTime(a) > sortTime(b); });
    co_return records;
}

QCoro::Task<QList<VipPayment>> VipBillingRepository::loadPayments(QString scope)
{
    co_return co_await load<VipPayment>(vip_entity::payment, std::move(scope));
}

QCoro::Task<QList<VipInvoice>> VipBillingRepository::loadInvoices(QString scope)
{
    co_return co_await load<VipInvoice>(vip_entity::invoice, std::move(scope));
}

QCoro::Task<QList<VipInvoice>> VipBillingRepository::loadEveryInvoice()
{
    co_return co_await load<VipInvoice>(vip_entity::invoice, std::nullopt);
}

QCoro::Task<QList<VipRenewalRecord>> VipBillingRepository::loadRenewals(QString scope)
{
    co_return co_await load<VipRenewalRecord>(vip_entity::renewal, std::move(scope));
}

QCoro::Task<QList<VipPaymentReversal>> VipBillingRepository::loadPaymentReversals(QString scope)
{
    co_return co_await load<VipPaymentReversal>(vip_entity::paymentReversal, std::move(scope));
}

// Both checks come before the database is opened, so a refused payment writes nothing. The amount
// is not compared with what is still owed; invoiceBalance caps any excess when it adds payments
// up.
QCoro::Task<VipPayment> VipBillingRepository::createPayment(Money amount, QString customerId, VipInvoice invoice,
                                                            VipPaymentMethod method, QString note, QString scope,
                                                            QString reference)
{
    if (amount.minorUnits() < 1)
        throw ArgumentError(QStringLiteral("مبلغ السداد يجب أن يكون أكبر من صفر."));
    if (!amount.isCompatible(invoice.amount))
        throw ArgumentError(QStringLiteral("عملة السداد يجب أن تطابق عملة الفاتورة."));
    auto db = co_await m_database();
    VipPayment payment;
    payment.id = newUuid();
    payment.scope = scope;
    payment.customerId = customerId;
    payment.invoiceId = invoice.id;
    payment.amount = amount;
    payment.method = method;
    // Read once and reused as the capture time below, so the payment and its stored entity carry
    // the same moment.
    payment.paidAt = m_clock->now();
    payment.reference = reference.trimmed();
    payment.note = note.trimmed();
    db->captureEntityNow(vip_entity::payment, payment.id, payment.toJson(), payment.paidAt);
    db->addAuditEvent(QStringLiteral("vip_payment_recorded"), payment.id, vip_entity::payment,
                      {{QStringLiteral("customerId"), customerId},
                       {QStringLiteral("invoiceId"), invoice.id},
                       {QStringLiteral("amount"), amount.toJson()},
                       {QStringLiteral("method"), vipPaymentMethodName(method)}});
    signalLocal();
    co_return payment;
}

// Withdraws a payment by adding a reversal next to it; the payment entity itself stays unchanged.
// No co_await stands between the lookups and the write, and adding one would let other coroutines
// run there and could break the rule of one reversal per payment.
QCoro::Task<VipPaymentReversal> VipBillingRepository::reversePayment(VipPayment payment, QString reason)
{
    if (reason.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("reason: must not be empty"));
    auto db = co_await m_database();
    // The caller's copy may be old, so the stored payment decides whether there is still something
    // to reverse.
    const std::optional<SyncEntity> stored = db->getEntity(vip_entity::payment, payment.id);
    if (!stored || stored->deleted)
        throw StateError(QStringLiteral("VIP payment does not exist or has been removed."));
    // The lookup uses the payment's id because that is also the reversal's id. A repeated call
    // therefore returns the first reversal, with its original reason, and writes no second audit
    // event.
    const std::optional<SyncEntity> existing = db->getEntity(vip_entity::paymentReversal, payment.id);
    if (existing && !existing->deleted)
        co_return VipPaymentReversal::fromJson(existing->payload);
    const VipPayment current = VipPayment::fromJson(stored->payload);
    // Compares the fields that vipReversalMatches relies on. A reversal built from outdated values
    // would not match the stored payment, which would then go on counting as paid.
    if (current.scope != payment.scope || current.customerId != payment.customerId ||
        current.invoiceId != payment.invoiceId || !(current.amount == payment.amount))
        throw StateError(QStringLiteral("VIP payment data changed before reversal. Reload and retry."));
    const Timestamp now = m_clock->now();
    // The payment id is passed twice: first as the reversal's own id, then as the payment it
    // refers to. The constructor trims the reason, and the audit event uses that trimmed text.
    const VipPaymentReversal reversal(payment.id, payment.scope, payment.customerId, payment.invoiceId, payment.id,
                                      payment.amount, reason, now, now);
    db->captureEntityNow(vip_entity::paymentReversal, reversal.id, reversal.toJson(), reversal.createdAt);
    db->addAuditEvent(QStringLiteral("vip_payment_reversed"), reversal.id, vip_entity::paymentReversal,
                      {{QStringLiteral("paymentId"), payment.id},
                       {QStringLiteral("customerId"), payment.customerId},
                       {QStringLiteral("invoiceId"), payment.invoiceId},
                       {QStringLiteral("amount"), payment.amount.toJson()},
                       {QStringLiteral("method"), vipPaymentMethodName(payment.method)},
                       {QStringLiteral("paidAt"), payment.paidAt.toUtc().toIso8601()},
                       {QStringLiteral("reversedAt"), now.toIso8601()},
                       {QStringLiteral("reason"), reversal.reason}});
    signalLocal();
    co_return reversal;
}

// The common last step of the three renewal changes. They write under the same record id, so a
// renewal stays one entity with a changing status, while the audit events keep a trace of each
// change. The signal comes last, when the data is already captured.
void VipBillingRepository::saveRenewal(LocalAppDatabase &db, const VipRenewalRecord &record, const QString &action)
{
    db.captureEntityNow(vip_entity::renewal, record.id, record.toJson(), m_clock->now());
    db.addAuditEvent(action, record.id, vip_entity::renewal, renewalDetails(record));
    signalLocal();
}

// Starts a renewal and returns it as pending. The caller must keep the returned record and pass it
// to markRenewalSucceeded or markRenewalFailed, which build on that copy and do not read the
// stored one again.
QCoro::Task<VipRenewalRecord> VipBillingRepository::createPendingRenewal(Money amount, QString cardNumber,
                                                                         QString customerId, QString profileName,
                                                                         QString routerId, QString scope)
{
    auto db = co_await m_database();
    VipRenewalRecord record;
    record.id = newUuid();
    record.scope = scope;
    record.customerId = customerId;
    record.routerId = routerId;
    record.cardNumber = cardNumber;
    record.profileName = profileName;
    record.amount = amount;
    record.requestedAt = m_clock->now();
    record.status = VipRenewalStatus::pending;
    saveRenewal(*db, record, QStringLiteral("vip_renewal_started"));
    co_return record;
}

QCoro::Task<VipRenewalRecord> VipBillingRepository::markRenewalSucceeded(VipRenewalRecord record, QString invoiceId,
                                                                         std::optional<QString> routerUserProfileId)
{
    auto db = co_await m_database();
    // The final true clears an error the record may still carry. If no assignment id is given, the
    // one already in the record stays.
    const VipRenewalRecord copy = record.copyWith(VipRenewalStatus::succeeded, m_clock->now(), routerUserProfileId,
                                                  invoiceId, std::nullopt, true);
    saveRenewal(*db, copy, QStringLiteral("vip_renewal_succeeded"));
    co_return copy;
}

// The failure arrives as an exception_ptr because C++ does not allow co_await inside a catch
// handler; a caller can store the exception there and await this method after leaving it.
QCoro::Task<VipRenewalRecord> VipBillingRepository::markRenewalFailed(VipRenewalRecord record,
                                                                      std::exception_ptr failure)
{
    auto db = co_await m_database();
    // The two empty options keep any assignment id and invoice id the record already has, so a
    // failure does not erase how far the renewal got.
    const VipRenewalRecord copy =
        record.copyWith(VipRenewalStatus::failed, m_clock->now(), std::nullopt, std::nullopt, cleanError(failure));
    saveRenewal(*db, copy, QStringLiteral("vip_renewal_failed"));
    co_return copy;
}

QCoro::Task<VipInvoice> VipBillingRepository::createInvoiceForRenewal(VipRenewalRecord record, QString note)
{
    auto db = co_await m_database();
    // The renewal's id doubles as the invoice's id, which limits a renewal to one live invoice. A
    // second call returns the stored invoice and ignores the new note; a deleted one does not
    // count, and the invoice is written anew.
    const std::optional<SyncEntity> existing = db->getEntity(vip_entity::invoice, record.id);
    if (existing && !existing->deleted)
        co_return VipInvoice::fromJson(existing->payload);
    const Timestamp now = m_clock->now();
    VipInvoice invoice;
    invoice.id = record.id;
    invoice.renewalId = record.id;
    invoice.scope = record.scope;
    invoice.customerId = record.customerId;
    invoice.profileName = record.profileName;
    invoice.amount = record.amount;
    // Uses the same moment as issuedAt, so the day in the number agrees with the issue date in
    // UTC. The due and void dates stay unset.
    invoice.invoiceNumber = invoiceNumber(now, record.id);
    invoice.issuedAt = now;
    invoice.note = note.trimmed();
    db->captureEntityNow(vip_entity::invoice, invoice.id, invoice.toJson(), now);
    db->addAuditEvent(QStringLiteral("vip_invoice_created"), invoice.id, vip_entity::invoice,
                      {{QStringLiteral("customerId"), invoice.customerId},
                       {QStringLiteral("renewalId"), invoice.renewalId},
                       {QStringLiteral("invoiceNumber"), invoice.invoiceNumber},
                       {QStringLiteral("amount"), invoice.amount.toJson()}});
    signalLocal();
    co_return invoice;
}

// Moves a customer's untouched invoices in one scope to another currency or scale and returns how
// many were captured. A rate is needed only if at least one of them is in a different currency.
QCoro::Task<int> VipBillingRepository::changeUnpaidInvoicesCurrency(QString currencyCode, QString customerId,
                                                                    int decimalDigits, QString scope,
                                                                    std::optional<QString> rate)
{
    auto db = co_await m_database();
    const QString code = currencyCode.trimmed().toUpper();
    // One live payment of any size takes an invoice out of the change, even if that payment was
    // reversed, since reversals are not consulted. The invoice id is read from the raw JSON, so a
    // payment whose amount cannot be decoded still protects its invoice.
    QSet<QString> paidInvoices;
    const QList<LocalAppDatabase::LivePayload> payments = db->livePayloadsByType(vip_entity::payment);
    for (const LocalAppDatabase::LivePayload &row : payments) {
        const QJsonObject json = QJsonDocument::fromJson(row.payload).object();
        paidInvoices.insert(json.value(QStringLiteral("invoiceId")).toString());
    }
    QList<VipInvoice> targets;
    for (const SyncEntity &entity : db->entitiesByType(vip_entity::invoice, false)) {
        // Unlike in load, an invoice that cannot be decoded throws out of the method here, which
        // happens before anything has been written.
        VipInvoice invoice = VipInvoice::fromJson(entity.payload);
        if (invoice.scope != scope || invoice.customerId != customerId || invoice.voidedAt ||
            paidInvoices.contains(invoice.id))
            continue;
        targets.append(std::move(invoice));
    }
    // Every amount is worked out before anything is written: a refusal leaves
    // all invoices as they were.
    QList<LocalAppDatabase::Capture> captures;
    for (VipInvoice &invoice : targets) {
        qint64 minor = invoice.amount.minorUnits();
        if (invoice.amount.currencyCode() != code) {
            if (!rate)
                throw ArgumentError(QStringLiteral("للعميل فواتير غير مسددة بعملة ") + invoice.amount.currencyCode() +
                                    QStringLiteral("؛ أدخل سعر التحويل إلى ") + code +
                                    QStringLiteral(" لتحويل مبالغها، فلا تتغير قيمتها."));
            // The rate is the number of new units for one old unit. No result means that the rate
            // was unreadable, zero or negative, or that the converted amount does not fit.
            const std::optional<qint64> converted =
                convertMinorUnits(minor, invoice.amount.decimalDigits(), decimalDigits, *rate);
            if (!converted)
                throw ArgumentError(QStringLiteral("سعر التحويل غير صالح؛ أدخل رقمًا أكبر من صفر."));
            minor = *converted;
        } else if (invoice.amount.decimalDigits() != decimalDigits) {
            minor = *convertMinorUnits(minor, invoice.amount.decimalDigits(), decimalDigits, QStringLiteral("1"));
        }
        invoice.amount = Money(minor, code, decimalDigits);
        // An invoice already in the target currency and scale is captured too, so it is included
        // in the returned count.
        captures.append({vip_entity::invoice, invoice.id, invoice.toJson(), m_clock->now(), false});
    }
    if (!captures.isEmpty()) {
        // One call for the whole batch, followed by one signal; with no matching invoices neither
        // happens and the method returns 0.
        db->captureEntities(captures);
        signalLocal();
    }
    co_return static_cast<int>(captures.size());
}

// Computes amount times rate in whole numbers, without floating point. Example: 1500 with 0 digits
// at rate 0.004 into 2 digits gives 1500 x 4000 x 100 = 600000000, divided by 1000000 = 600, which
// stands for 6.00.
std::optional<qint64> VipBillingRepository::convertMinorUnits(qint64 minorUnits, int fromDigits, int toDigits,
                                                              const QString &rate)
{
    constexpr int rateDigits = 6;
    // The rate is held as a whole number of millionths, so 0.004 becomes 4000. The denominator
    // below starts at one million to take that factor out again.
    const std::optional<qint64> rateMicro = accountingMinorUnitsFromText(rate, rateDigits);
    if (!rateMicro || *rateMicro <= 0)
        return std::nullopt;
    Wide numerator = static_cast<Wide>(minorUnits) * *rateMicro;
    Wide denominator = 1;
    for (int i = 0; i < rateDigits; ++i)
        denominator *= 10;
    // At most one of these two loops runs. Going to more digits multiplies the numerator; going to
    // fewer enlarges the denominator, so that nothing is rounded before the single division.
    for (int i = fromDigits; i < toDigits; ++i)
        numerator *= 10;
    for (int i = toDigits; i < fromDigits; ++i)
        denominator *= 10;
    // Integer division cuts towards zero, so half the denominator is added to the magnitude and
    // the sign is put back afterwards. Halves thus round away from zero on both sides: 2.5 becomes
    // 3 and -2.5 becomes -3.
    const bool negative = numerator < 0;
    const Wide magnitude = negative ? -numerator : numerator;
    Wide result = (magnitude + denominator / 2) / denominator;
    if (negative)
        result = -result;
    // Must be checked while the value is still wide, because after the cast an oversized result
    // would look like an ordinary amount.
    if (result > std::numeric_limits<qint64>::max() || result < std::numeric_limits<qint64>::min())
        return std::nullopt;
    return static_cast<qint64>(result);
}

// Joins the UTC date and the start of the renewal id, so the local time zone does not affect the
// number. Month and day are padded to two digits: month 3 and day 7 give 0307.
QString VipBillingRepository::invoiceNumber(const Timestamp &time, const QString &renewalId)
{
    const QDate date = time.toDateTime().toUTC().date();
    QString id = renewalId;
    id.remove(QLatin1Char('-'));
    // Only six characters of the id are used, so two renewals on one day could share a number; the
    // invoice id is what identifies an invoice. An id starting a1b2c3d4 contributes A1B2C3.
    return QStringLiteral("VIP-") + QString::number(date.year()) +
           QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) + QLatin1Char('-') + id.left(6).toUpper();
}

QString VipBillingRepository::cleanError(std::exception_ptr failure)
{
    return failureLine(failure, QStringLiteral("فشل غير محدد أثناء تجديد VIP."));
}

} // namespace corvane
