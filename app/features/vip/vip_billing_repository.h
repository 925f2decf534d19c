#pragma once

#include "features/vip/vip_billing_models.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppDataEvents;
class Clock;
class LocalAppDatabase;

// Stores the VIP billing records as sync entities of the local database. Every
// write adds an audit event and signals a local change. It decides the
// identities: payments and renewals get new UUIDs, an invoice takes its
// renewal's id and a reversal its payment's id, so creating an invoice and
// reversing a payment are idempotent across devices. Caches nothing.
class VipBillingRepository
{
public:
    using DatabaseOpener = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;

    // `clock` stamps every record (the program's one clock).
    VipBillingRepository(DatabaseOpener database, QPointer<AppDataEvents> events, std::shared_ptr<const Clock> clock);

    // Records of the scope, newest first; unreadable payloads are skipped.
    QCoro::Task<QList<VipPayment>> loadPayments(QString scope);
    QCoro::Task<QList<VipInvoice>> loadInvoices(QString scope);
    QCoro::Task<QList<VipRenewalRecord>> loadRenewals(QString scope);
    QCoro::Task<QList<VipPaymentReversal>> loadPaymentReversals(QString scope);
    // The invoices of every scope (every router of the workspace), newest first.
    QCoro::Task<QList<VipInvoice>> loadEveryInvoice();

    QCoro::Task<VipPayment> createPayment(Money amount, QString customerId, VipInvoice invoice, VipPaymentMethod method,
                                          QString note, QString scope, QString reference = {});
    QCoro::Task<VipPaymentReversal> reversePayment(VipPayment payment, QString reason);
    QCoro::Task<VipRenewalRecord> createPendingRenewal(Money amount, QString cardNumber, QString customerId,
                                                       QString profileName, QString routerId, QString scope);
    QCoro::Task<VipRenewalRecord> markRenewalSucceeded(VipRenewalRecord record, QString invoiceId,
                                                       std::optional<QString> routerUserProfileId = std::nullopt);
    QCoro::Task<VipRenewalRecord> markRenewalFailed(VipRenewalRecord record, std::exception_ptr failure);
    QCoro::Task<VipInvoice> createInvoiceForRenewal(VipRenewalRecord record, QString note);
    // Moves the customer's invoices that have no payment at all (voided ones
    // left alone) to the new currency and scale. An invoice whose currency
    // changes is converted with `rate` (units of the new currency for one unit
    // of the old, decimal text); without a rate such a change is refused
    // (ArgumentError), so no amount changes its value silently. Returns how
    // many invoices were written.
    QCoro::Task<int> changeUnpaidInvoicesCurrency(QString currencyCode, QString customerId, int decimalDigits,
                                                  QString scope, std::optional<QString> rate = std::nullopt);

    // "VIP-" + the UTC date (year, month, day) + "-" + the first six characters
    // of the renewal id without "-", upper-cased.
    static QString invoiceNumber(const Timestamp &time, const QString &renewalId);
    // The failure's text with white space collapsed; a fixed text when blank.
    static QString cleanError(std::exception_ptr failure);
    // The amount converted at `rate` into the new currency and scale, rounded
    // half away from zero; none for an unreadable or non-positive rate.
    static std::optional<qint64> convertMinorUnits(qint64 minorUnits, int fromDigits, int toDigits,
                                                   const QString &rate);

private:
    // Records of `scope`, or of every scope when it is none.
    template<typename T>
    QCoro::Task<QList<T>> load(QString type, std::optional<QString> scope);
    void signalLocal();
    void saveRenewal(LocalAppDatabase &db, const VipRenewalRecord &record, const QString &action);

    DatabaseOpener m_database;
    QPointer<AppDataEvents> m_events;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace corvane
