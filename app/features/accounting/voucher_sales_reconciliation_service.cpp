/*
 * Compares the card stock on record with what the router shows, in two opposite directions. One
 * run records sales for available cards that show use; the other puts a reversed sale's card back
 * once no use is found. Both read the router by its generation, leave the judgement to the
 * detectors and write through the repository. Missing rows only mean fewer sales in the first case
 * but could hide use in the second, so only the first turns failed reads into warnings.
 */
#include "features/accounting/voucher_sales_reconciliation_service.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/errors.h"
#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/voucher_usage_detector.h"
#include "core/router/card_use_sessions.h"

namespace corvane {

namespace {

const QString kSessionPath = QStringLiteral("/user-manager/session");
const QString kAssignmentPath = QStringLiteral("/user-manager/user-profile");
const QString kUserPath = QStringLiteral("/user-manager/user");
const QString kProfilePath = QStringLiteral("/user-manager/profile");

// The client can be destroyed while a coroutine waits, which turns the QPointer null. Call this
// again after a co_await instead of keeping the reference.
RouterOsClient &requireClient(const QPointer<RouterOsClient> &client)
{
    if (!client)
        throw noActiveConnection();
    return *client;
}

bool isV7(RouterOsClient &client)
{
    return client.profile().generation() == RouterOsGeneration::v7;
}

// The sessions the usage rules read of the cards of `users`. A v7 package
// that starts when assigned shows no use by itself, so on v7 the cards' own
// closed sessions are read too, by a query (never the router's whole session
// history, which grows without end); a v6 card's own counters show its use,
// so there the open sessions are enough.
QCoro::Task<QList<RouterRow>> listSessions(RouterOsClient &client, QStringList users)
{
    if (isV7(client))
        co_return co_await readSessionsOfUsers(client, std::move(users));
    co_return co_await client.list(kSessionPath, QVariantMap{{QStringLiteral("active"), true}});
}

QString messageOf(std::exception_ptr failure)
{
    return failureMessage(failure);
}

} // namespace

// A blank id trims to empty and is refused only when reconcile runs. The repository is held as a
// plain pointer, so it has to outlive a running reconcile.
SalesPointAutoReconciliationService::SalesPointAutoReconciliationService(RouterOsClient *client,
                                                                         AccountingRepository *repository,
                                                                         QString routerId, QString salesPointId)
    : m_client(client)
    , m_repository(repository)
    , m_routerId(routerId.trimmed())
    , m_salesPointId(salesPointId.trimmed())
{}

QCoro::Task<VoucherSalesReconciliationResult> SalesPointAutoReconciliationService::reconcile()
{
    if (m_routerId.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("routerId"), QStringLiteral("must not be empty"), m_routerId);
    if (m_salesPointId.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("salesPointId"), QStringLiteral("must not be empty"),
                                         m_salesPointId);
    QList<VoucherStockItem> available = co_await m_repository->loadVoucherStock(m_routerId, m_salesPointId);
    available.removeIf([](const VoucherStockItem &item) { return item.state != VoucherStockState::available; });
    VoucherSalesReconciliationResult result;
    // With no available card the run ends with zero counts and needs no router connection.
    if (available.isEmpty())
        co_return result;

    // Sits outside the try, so a missing client fails the run instead of becoming a warning.
    RouterOsClient &client = requireClient(m_client);
    QList<RouterRow> sessions;
    try {
        QStringList users;
        users.reserve(available.size());
        for (const VoucherStockItem &item : std::as_const(available))
            users.append(item.username.trimmed());
        sessions = co_await listSessions(client, users);
    } catch (...) {
        // sessions stays empty and the run goes on, since the lists read below may still show use.
        result.warnings.append(QStringLiteral("تعذر قراءة جلسات Corvane: ") + messageOf(std::current_exception()));
    }
    QHash<QString, VoucherUsageEvidence> evidence;
    // Checked anew after the wait. A client lost during the session read ends the run here, while
    // a failing requireClient in the reads below is caught and becomes a warning.
    if (isV7(requireClient(m_client))) {
        QList<RouterRow> assignments;
        try {
            assignments = co_await requireClient(m_client).list(kAssignmentPath);
        } catch (...) {
            result.warnings.append(QStringLiteral("تعذر قراءة إسنادات Corvane v7: ") +
                                   messageOf(std::current_exception()));
        }
        // Without the profiles, a started package is no evidence: only a
        // session or a used-up package books the card.
        QList<RouterRow> profiles;
        try {
            profiles = co_await requireClient(m_client).list(kProfilePath);
        } catch (...) {
            result.warnings.append(QStringLiteral("تعذر قراءة باقات Corvane v7: ") +
                                   messageOf(std::current_exception()));
        }
        evidence = VoucherUsageDetector::detectV7(assignments, sessions, available, packageStartsOf(profiles),
                                                  m_repository->now());
    } else {
        QList<RouterRow> users;
        try {
            users = co_await requireClient(m_client).list(kUserPath);
        } catch (...) {
            result.warnings.append(QStringLiteral("تعذر قراءة مستخدمي Corvane v6: ") +
                                   messageOf(std::current_exception()));
        }
        evidence = VoucherUsageDetector::detectV6(sessions, available, users, m_repository->now());
    }
    QList<AccountingRepository::SaleDetection> detections;
    // Walks the stock rather than the hash, whose order is unspecified, so detections follow the
    // stock order. Cards without evidence are skipped.
    for (const VoucherStockItem &item : std::as_const(available)) {
        const auto it = evidence.constFind(item.id);
        if (it != evidence.constEnd())
            detections.append({it->source, item, it->observedAt});
    }
    if (!detections.isEmpty()) {
        // Not caught here, so a failed write ends the run. With evidence for three cards, one of
        // them already on record, the result is two created and one existing.
        for (const VoucherSaleRecordResult &recorded : co_await m_repository->recordVoucherSales(detections)) {
            if (recorded.created)
                ++result.createdSales;
            else
                ++result.existingSales;
        }
    }
    // Notifies whenever use was found, even when each detection was already on record and
    // createdSales is 0.
    if (!evidence.isEmpty())
        m_repository->notifyLocalChanged();
    co_return result;
}

VoucherSalesReconciliationService::VoucherSalesReconciliationService(RouterOsClient *client,
                                                                     AccountingRepository *repository, QString routerId)
    : m_client(client)
    , m_repository(repository)
    , m_routerId(routerId.trimmed())
{}

// Checks against the app's own records come first, and the router is read only when they pass. The
// one write is the last step, so a refusal or failed read before it leaves the stock as it was.
QCoro::Task<VoucherStockRearm> VoucherSalesReconciliationService::restoreReversedSaleInventory(VoucherSale sale)
{
    if (m_routerId.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("routerId"), QStringLiteral("must not be empty"), m_routerId);
    if (sale.routerId.trimmed() != m_routerId)
        accounting_errors::refusal(QStringLiteral("sale-other-router"),
                                   QStringLiteral("Voucher sale belongs to another router."));
    const auto reversal = co_await m_repository->getVoucherSaleReversal(sale.id);
    // matches compares the copied sale fields, so a sale that differs from the reversed one is
    // refused too, not just a sale without a reversal.
    if (!reversal || !reversal->matches(sale))
        accounting_errors::refusal(QStringLiteral("sale-not-reversed"),
                                   QStringLiteral("Reverse the voucher sale before restoring inventory."));
    const auto item = co_await m_repository->getVoucherStockItem(sale.voucherId);
    if (!item)
        accounting_errors::state(QStringLiteral("Voucher stock item does not exist."));
    // The voucher id alone does not prove that the stock item still stands for the same router and
    // user.
    if (item->routerId != sale.routerId || item->username != sale.username)
        accounting_errors::state(QStringLiteral("Voucher stock identity does not match the sale."));

    // No try around the reads here: an empty list left by a failed read could pass for a card
    // without use.
    const QList<RouterRow> sessions = co_await listSessions(requireClient(m_client), {item->username.trimmed()});
    // One instant serves both as the detector's reference time and as the time passed to the
    // rearm.
    const Timestamp checkTime = m_repository->now();
    std::optional<VoucherUsageEvidence> blocker;
    QString source;
    if (isV7(requireClient(m_client))) {
        const QList<RouterRow> assignments = co_await requireClient(m_client).list(kAssignmentPath);
        const QList<RouterRow> profiles = co_await requireClient(m_client).list(kProfilePath);
        blocker = VoucherRearmSafetyDetector::findV7Blocker(assignments, *item, checkTime, *reversal, sessions,
                                                            packageStartsOf(profiles));
        source = v7VerificationSource;
    } else {
        const QList<RouterRow> users = co_await requireClient(m_client).list(kUserPath);
        blocker = VoucherRearmSafetyDetector::findV6Blocker(*item, checkTime, *reversal, sessions, users);
        source = v6VerificationSource;
    }
    // The detector's source is appended to the error code, so callers can tell the kinds of use
    // apart.
    if (blocker)
        accounting_errors::refusal(QStringLiteral("voucher-in-use:") + blocker->source,
                                   QStringLiteral("RouterOS still reports voucher usage (") + blocker->source +
                                       QStringLiteral(") at ") + blocker->observedAt.toUtc().toIso8601() +
                                       QStringLiteral(". Inventory was not restored."));
    co_return co_await m_repository->rearmVoucherInventory(*reversal, sale, checkTime, source);
}

} // namespace corvane
