/*
 * Stores and loads the accounting records as JSON rows of the local database, and holds the rules
 * for changing them. Loaders go through liveRecords, which keeps a sorted cache per record type
 * and refreshes it by the type's version. Apart from sales points and the state of a stock card,
 * corrections are made by adding a reversal or rearm record beside the original. The changing
 * methods check their input, compare it with the stored rows, write, add an audit event, and then
 * send the change notice; recording voucher sales sends none. The undo order is payments, then
 * settlement, then sale, then stock.
 */
#include "features/accounting/accounting_repository.h"

#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/json_text.h"
#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"
#include "features/accounting/sales_point_ledger_calculator.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <numeric>

namespace corvane {

namespace E = accounting_entity;
using accounting_json::utcText;

namespace {

// Used for ids that nothing else determines. Ids that must come out the same on a repeated call
// are built from their parts or taken over from the record they belong to.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Records of one type as last read, in the loaders' order, at the type's
// version. A cache whose records all carry their row's id is brought up to
// date by reading only the rows written since.
template<typename T>
struct TypeCache
{
    // The type's version in the database when the list was read. 0 stands for a cache that has not
    // been filled.
    quint64 version = 0;
    QList<T> sorted;
    // True only when each record read had the same id as its row, because the patch finds the old
    // records by row id.
    bool patchable = false;
};

// Above this many written rows a whole read is as quick as the patch.
constexpr qsizetype patchLimit = 2000;

// Replaces the records of the written rows in the cache; false when the
// cache cannot be patched (a row's record carries another id).
template<typename T, typename Less>
bool patchRecords(LocalAppDatabase &db, const QString &type, const QStringList &written, TypeCache<T> &cache, Less less)
{
    // A set, so that an id written several times since the last read is fetched and inserted once.
    const QSet<QString> ids(written.cbegin(), written.cend());
    QList<T> fresh;
    for (const QString &id : ids) {
        const auto row = db.getEntity(type, id);
        // A deleted row adds nothing to fresh, but its id stays in ids, so the removal below still
        // takes the old record out of the cache.
        if (!row || row->deleted)
            continue;
        try {
            T record = T::fromJson(row->payload);
            // Returning here leaves the cache as it was, since it is first changed after this
            // loop; the caller then does a whole read.
            if (record.id != id)
                return false;
            // An unreadable payload is skipped as in a whole read. Its earlier readable record is
            // removed from the cache all the same.
            fresh.append(std::move(record));
        } catch (const std::exception &) {
        }
    }
    // All old copies go before any new one is inserted, so a record whose sort key changed cannot
    // be left at its old place as well.
    cache.sorted.removeIf([&ids](const T &record) { return ids.contains(record.id); });
    // Rows just written are the newest: among equal keys they come first, as
    // in a whole read.
    std::stable_sort(fresh.begin(), fresh.end(), less);
    // Walked backwards because lower_bound puts each record in front of its equals. With A and B
    // fresh and C cached, all equal, B goes before C and then A before B, which gives A, B, C.
    for (auto it = fresh.crbegin(); it != fresh.crend(); ++it) {
        const auto at = std::lower_bound(cache.sorted.begin(), cache.sorted.end(), *it, less);
        cache.sorted.insert(at, *it);
    }
    return true;
}

// Records are large: sorting their positions and moving each record once
// costs far less than moving records around while sorting.
template<typename T, typename Less>
QList<T> sortedStably(QList<T> records, Less less)
{
    // Rows that already come in the wanted order are returned without building the position list.
    if (std::is_sorted(records.cbegin(), records.cend(), less))
        return records;
    // The sort moves positions only, and the comparator looks the records up by them. Times 5, 9,
    // 7 sorted newest first give the positions 1, 2, 0. No record may be moved before the sort has
    // ended.
    std::vector<qsizetype> order(size_t(records.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&records, &less](qsizetype a, qsizetype b) { return less(records.at(a), records.at(b)); });
    QList<T> sorted;
    sorted.reserve(records.size());
    // Each position occurs exactly once, so no record is read after it has been moved from.
    for (const qsizetype at : order)
        sorted.append(std::move(records[at]));
    return sorted;
}

// Newest first; records of the same time in the order of their ids, so that
// every load (a full read or a patched cache) gives the same order.
template<typename Key>
auto newestFirst(Key key)
{
    // The key function is captured by value because the returned comparator outlives this call.
    // Equal records compare false both ways, as the sort and lower_bound need.
    return [key](const auto &a, const auto &b) {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka != kb)
            return ka > kb;
        return a.id < b.id;
    };
}

// The live row of a type and id read as a record; none when absent, deleted
// or unreadable.
template<typename T>
std::optional<T> readOne(LocalAppDatabase &db, const QString &type, const QString &id)
{
    const auto row = db.getEntity(type, id);
    if (!row || row->deleted)
        return std::nullopt;
    try {
        return T::fromJson(row->payload);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The live row read as a record; the read failure passes on.
template<typename T>
std::optional<T> readOneStrict(LocalAppDatabase &db, const QString &type, const QString &id)
{
    // Used by the methods that decide on a write: an unreadable sale or reversal has to stop them,
    // because taking it for absent could let a second one be written over it.
    const auto row = db.getEntity(type, id);
    if (!row || row->deleted)
        return std::nullopt;
    return T::fromJson(row->payload);
}

// Gives back the trimmed text that is stored as the reason; a text of spaces only is refused. As
// with the other accounting_errors calls, the code that follows relies on the call not returning.
QString trimmedReason(const QString &reason)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("reason"), QStringLiteral("must not be empty"), reason);
    return trimmed;
}

// A reversal counts only when it matches the settlement's data. A reversal under the same id that
// does not match leaves the settlement active.
bool settlementIsActive(const SalesPointSettlement &s,
                        const QHash<QString, const SalesPointSettlementReversal *> &reversalBySettlement)
{
    const auto it = reversalBySettlement.constFind(s.id);
    return it == reversalBySettlement.constEnd() || !(*it)->matches(s);
}

// The index points into the given list, so the list has to outlive it and stay unchanged. The
// callers keep it in a const local beside the index.
QHash<QString, const SalesPointSettlementReversal *>
indexReversals(const QList<SalesPointSettlementReversal> &reversals)
{
    QHash<QString, const SalesPointSettlementReversal *> index;
    // Loaded newest first; the first one met for an id is kept.
    for (const SalesPointSettlementReversal &r : reversals) {
        if (!index.contains(r.settlementId))
            index.insert(r.settlementId, &r);
    }
    return index;
}

} // namespace

// One cache per record type, picked by the type itself in liveRecords, so a type may stand in the
// tuple only once. A new type that is loaded through liveRecords needs its own entry here, or the
// code does not compile.
struct AccountingRepository::RecordCaches
{
    std::tuple<TypeCache<SalesPoint>, TypeCache<VoucherStockItem>, TypeCache<VoucherStockRearm>, TypeCache<VoucherSale>,
               TypeCache<VoucherSaleReversal>, TypeCache<SalesPointSettlement>, TypeCache<SalesPointSettlementReversal>,
               TypeCache<SalesPointPayment>, TypeCache<SalesPointPaymentReversal>, TypeCache<NetworkExpense>>
        types;
};

AccountingRepository::AccountingRepository(DatabaseOpener database, QPointer<AppDataEvents> events,
                                           std::shared_ptr<const Clock> clock)
    : m_database(std::move(database))
    , m_caches(std::make_unique<RecordCaches>())
    , m_events(std::move(events))
    , m_clock(std::move(clock))
{
    // now() uses the clock without a check. The assertion speaks up in debug builds only.
    Q_ASSERT(m_clock);
}

// Defined here because RecordCaches is complete only in this source, and the unique_ptr needs the
// complete type to delete it.
AccountingRepository::~AccountingRepository() = default;

// Each operation asks the opener again instead of keeping the database, and one that gets none
// ends with a StateError. The returned shared pointer keeps the database alive while the operation
// uses it.
QCoro::Task<std::shared_ptr<LocalAppDatabase>> AccountingRepository::database()
{
    auto db = co_await m_database();
    if (!db)
        throw StateError(QStringLiteral("قاعدة البيانات المحلية غير مفتوحة."));
    co_return db;
}

// Stored times are compared with each other across records, so they all start out in UTC.
Timestamp AccountingRepository::now() const
{
    return m_clock->now().toUtc();
}

// The hub is held by a QPointer, which becomes null when the hub is destroyed. The write that came
// before stands either way; only the notice is dropped.
void AccountingRepository::notifyLocalChanged()
{
    if (m_events)
        m_events->notifyLocalChanged();
}

// Makes a text usable as one part of a composed id. A colon inside it is encoded, so "a:b" becomes
// "a%3Ab" and cannot be taken for the "::" between parts. The characters ! * ' ( ) are left as
// they are. Ids already stored depend on this exact form: a change here would make the same card
// or batch get a new id.
QString AccountingRepository::encodeIdPart(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text.trimmed(), QByteArrayLiteral("!*'()")));
}

// Ties a sale to one life of a card. A card that was not rearmed has no lifecycle, and its sale
// has the card's own id, such as "r1::c7". After a rearm with lifecycle "x" the next sale is
// "r1::c7::sale::x", so it does not overwrite the earlier, reversed one.
QString AccountingRepository::voucherSaleEntityIdForStock(const VoucherStockItem &item)
{
    const QString lifecycle = item.saleLifecycleId.trimmed();
    if (lifecycle.isEmpty())
        return item.id;
    return item.id + QStringLiteral("::sale::") + encodeIdPart(lifecycle);
}

// The live rows of a type as records in the loaders' order; unreadable
// payloads are skipped.
template<typename T, typename Less>
QList<T> AccountingRepository::liveRecords(LocalAppDatabase &db, const QString &type, Less less)
{
    // There are three ways through: an unchanged version returns the cached list, a small change
    // patches it, and anything else reads all live rows again. The lists are returned by value and
    // implicitly shared, so a loader that filters its list detaches it and leaves the cache whole.
    TypeCache<T> &cache = std::get<TypeCache<T>>(m_caches->types);
    // Taken before the rows are read, so that the cache does not claim a version newer than its
    // contents.
    const quint64 version = db.entityTypeVersion(type);
    if (cache.version == version)
        return cache.sorted;
    // Version 0 means that there is no earlier read to build on.
    if (cache.patchable && cache.version != 0) {
        const std::optional<QStringList> written = db.entityIdsWrittenSince(type, cache.version);
        // Without a list of written ids, with too many of them, or with a patch that gives up, the
        // code falls through to the whole read, which replaces the cache entirely.
        if (written && written->size() <= patchLimit && patchRecords(db, type, *written, cache, less)) {
            cache.version = version;
            return cache.sorted;
        }
    }
    const QList<LocalAppDatabase::LivePayload> rows = db.livePayloadsByType(type);
    QList<T> records;
    records.reserve(rows.size());
    bool patchable = true;
    for (const LocalAppDatabase::LivePayload &row : rows) {
        try {
            // A payload that is empty or not a JSON object reaches fromJson as an empty object. If
            // fromJson refuses it, the row is skipped and the rest of the list still loads.
            T record =
                T::fromJson(row.payload.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(row.payload).object());
            // One record with a foreign id is enough to turn patching off for the whole type until
            // a later whole read finds all ids in agreement.
            patchable = patchable && record.id == row.entityId;
            records.append(std::move(record));
        } catch (const std::exception &) {
        }
    }
    cache = {version, sortedStably(std::move(records), less), patchable};
    return cache.sorted;
}

// --- loaders ---

QCoro::Task<QList<SalesPoint>> AccountingRepository::loadSalesPoints()
{
    auto db = co_await database();
    // Enabled points come before disabled ones, and within each group the names are compared
    // without regard to case.
    co_return liveRecords<SalesPoint>(*db, E::salesPoint, [](const SalesPoint &a, const SalesPoint &b) {
        if (a.enabled != b.enabled)
            return a.enabled;
        return a.name.toLower() < b.name.toLower();
    });
}

QCoro::Task<QList<VoucherStockItem>> AccountingRepository::loadVoucherStock(std::optional<QString> routerId,
                                                                            std::optional<QString> salesPointId)
{
    auto db = co_await database();
    QList<VoucherStockItem> items = stockRecords(*db);
    // A filter that is not given lets everything pass; when both are given, a card has to meet
    // both. The ids are compared as given, without trimming.
    if (routerId || salesPointId) {
        items.removeIf([&](const VoucherStockItem &i) {
            return (routerId && i.routerId != *routerId) || (salesPointId && i.salesPointId != *salesPointId);
        });
    }
    co_return items;
}

// Takes an open database and does not suspend, so recordVoucherSales can call it inside its
// transaction callback as well.
QList<VoucherStockItem> AccountingRepository::stockRecords(LocalAppDatabase &db)
{
    return liveRecords<VoucherStockItem>(db, E::voucherStockItem,
                                         newestFirst([](const VoucherStockItem &i) { return i.allocatedAt; }));
}

QCoro::Task<QList<VoucherStockRearm>> AccountingRepository::loadVoucherStockRearms()
{
    auto db = co_await database();
    // rearmedAt holds the time of the router check that allowed the rearm, so the order follows
    // that time and not the time of writing.
    QList<VoucherStockRearm> list = liveRecords<VoucherStockRearm>(
        *db, E::voucherStockRearm, newestFirst([](const VoucherStockRearm &r) { return r.rearmedAt; }));
    co_return list;
}

QCoro::Task<QList<VoucherSale>> AccountingRepository::loadVoucherSales()
{
    auto db = co_await database();
    // Reversed sales are in the list too. Whoever adds the sales up has to pair them with
    // loadVoucherSaleReversals, as pointSummary does.
    QList<VoucherSale> list =
        liveRecords<VoucherSale>(*db, E::voucherSale, newestFirst([](const VoucherSale &s) { return s.soldAt; }));
    co_return list;
}

QCoro::Task<QList<VoucherSaleReversal>> AccountingRepository::loadVoucherSaleReversals()
{
    auto db = co_await database();
    // Ordered by the time of the reversal, not by the time of the sale it cancels.
    QList<VoucherSaleReversal> list = liveRecords<VoucherSaleReversal>(
        *db, E::voucherSaleReversal, newestFirst([](const VoucherSaleReversal &r) { return r.reversedAt; }));
    co_return list;
}

QCoro::Task<QList<SalesPointSettlement>> AccountingRepository::loadSettlements(std::optional<QString> salesPointId)
{
    auto db = co_await database();
    // Reversed settlements are included, with or without the filter. createSettlement relies on
    // this when it places a new close after all earlier ones, while the other callers sort the
    // reversed ones out themselves.
    QList<SalesPointSettlement> list = liveRecords<SalesPointSettlement>(
        *db, E::settlement, newestFirst([](const SalesPointSettlement &s) { return s.periodEnd; }));
    if (salesPointId)
        list.removeIf([&](const SalesPointSettlement &s) { return s.salesPointId != *salesPointId; });
    co_return list;
}

QCoro::Task<QList<SalesPointSettlementReversal>>
AccountingRepository::loadSalesPointSettlementReversals(std::optional<QString> salesPointId)
{
    auto db = co_await database();
    // Newest first matters here: indexReversals keeps the first reversal it meets for a
    // settlement.
    QList<SalesPointSettlementReversal> list = liveRecords<SalesPointSettlementReversal>(
        *db, E::settlementReversal, newestFirst([](const SalesPointSettlementReversal &r) { return r.reversedAt; }));
    if (salesPointId)
        list.removeIf([&](const SalesPointSettlementReversal &r) { return r.salesPointId != *salesPointId; });
    co_return list;
}

QCoro::Task<QList<SalesPointPayment>> AccountingRepository::loadSalesPointPayments(std::optional<QString> salesPointId,
                                                                                   std::optional<QString> settlementId)
{
    auto db = co_await database();
    QList<SalesPointPayment> list = liveRecords<SalesPointPayment>(
        *db, E::payment, newestFirst([](const SalesPointPayment &p) { return p.paidAt; }));
    // The filter works on the cached list of all payments. Payments that were reversed stay in the
    // result, and settlementBalance receives the reversals beside them.
    if (salesPointId || settlementId) {
        list.removeIf([&](const SalesPointPayment &p) {
            return (salesPointId && p.salesPointId != *salesPointId) ||
                   (settlementId && p.settlementId != *settlementId);
        });
    }
    co_return list;
}

QCoro::Task<QList<SalesPointPaymentReversal>>
AccountingRepository::loadSalesPointPaymentReversals(std::optional<QString> salesPointId,
                                                     std::optional<QString> settlementId)
{
    auto db = co_await database();
    // Takes the same filters as loadSalesPointPayments, so that both lists can be loaded for the
    // same settlement and handed to settlementBalance together.
    QList<SalesPointPaymentReversal> list = liveRecords<SalesPointPaymentReversal>(
        *db, E::paymentReversal, newestFirst([](const SalesPointPaymentReversal &r) { return r.reversedAt; }));
    if (salesPointId || settlementId) {
        list.removeIf([&](const SalesPointPaymentReversal &r) {
            return (salesPointId && r.salesPointId != *salesPointId) ||
                   (settlementId && r.settlementId != *settlementId);
        });
    }
    co_return list;
}

QCoro::Task<QList<NetworkExpense>> AccountingRepository::loadNetworkExpenses()
{
    auto db = co_await database();
    // Ordered by the business date of the expense, which may lie in the future; such an expense
    // comes first.
    QList<NetworkExpense> list = liveRecords<NetworkExpense>(
        *db, E::networkExpense, newestFirst([](const NetworkExpense &e) { return e.expenseDate; }));
    co_return list;
}

// --- sales points ---

QCoro::Task<std::optional<SalesPoint>> AccountingRepository::getSalesPoint(QString id)
{
    auto db = co_await database();
    // An unreadable point reads as none here. registerVoucherBatch therefore refuses it in the
    // same way as a missing one.
    co_return readOne<SalesPoint>(*db, E::salesPoint, id);
}

QCoro::Task<SalesPoint> AccountingRepository::createSalesPoint(SalesPointDraft draft)
{
    const Timestamp at = now();
    // The name, commission and currency go in as drafted, and SalesPoint::checked has to accept
    // the whole record before anything is written. A new point starts enabled.
    const SalesPoint point = SalesPoint::checked(SalesPoint{
        .id = newUuid(),
        .name = draft.name,
        .phone = draft.phone.trimmed(),
        .location = draft.location.trimmed(),
        .notes = draft.notes.trimmed(),
        .enabled = true,
        .defaultCommissionBasisPoints = draft.defaultCommissionBasisPoints,
        .currencyCode = draft.currencyCode,
        .decimalDigits = draft.decimalDigits,
        .createdAt = at,
        .updatedAt = at,
    });
    // saveSalesPoint takes its own time for updatedAt, so the stored value can be slightly later
    // than the one in the point returned here.
    co_await saveSalesPoint(point, QStringLiteral("sales_point_created"));
    co_return point;
}

// Tells whether any accounting row names the point, which blocks its deletion and a change of its
// currency. Network expenses are not searched, as they are created without a sales point. The
// search stops at the first hit; for a point without history it goes through all rows of the nine
// types.
bool AccountingRepository::hasSalesPointAccountingHistory(LocalAppDatabase &db, const QString &salesPointId)
{
    const QString id = salesPointId.trimmed();
    if (id.isEmpty())
        return false;
    for (const QString &type :
         {E::voucherBatch, E::voucherStockItem, E::voucherStockRearm, E::voucherSale, E::voucherSaleReversal,
          E::settlement, E::settlementReversal, E::payment, E::paymentReversal}) {
        for (const SyncEntity &row : db.entitiesByType(type, true)) {
            // Looks at the raw payload instead of building the record, so a row that can no longer
            // be read as a record still counts as history.
            const QJsonValue value = row.payload.value(QLatin1StringView("salesPointId"));
            if (value.isNull() || value.isUndefined())
                continue;
            // The id is compared as trimmed text, so a value stored with spaces around it is still
            // recognised.
            if (jsonText(value).trimmed() == id)
                return true;
        }
    }
    return false;
}

QCoro::Task<void> AccountingRepository::saveSalesPoint(SalesPoint point, QString auditAction)
{
    auto db = co_await database();
    // Only updatedAt is replaced; the other fields are written as the caller gave them.
    SalesPoint::Changes stamp;
    stamp.updatedAt = now();
    const SalesPoint copy = point.copyWith(stamp);
    const auto stored = db->getEntity(E::salesPoint, copy.id);
    // The books hold amounts in the point's currency and scale, and the calculator leaves out
    // amounts that are not compatible with it. Once there is history, a change of either would
    // drop the old amounts from the totals. The check comes before the write, and an unreadable
    // stored point stops the save as well.
    if (stored && hasSalesPointAccountingHistory(*db, copy.id)) {
        const SalesPoint before = SalesPoint::fromJson(stored->payload);
        if (before.currencyCode != copy.currencyCode || before.decimalDigits != copy.decimalDigits)
            accounting_errors::state(QStringLiteral(
                "لا يمكن تغيير عملة نقطة البيع أو دقتها العشرية بعد وجود سجل محاسبي. أنشئ نقطة جديدة إذا احتجت هوية "
                "مالية مختلفة."));
    }
    co_await db->captureEntity(E::salesPoint, copy.id, copy.toJson());
    db->addAuditEvent(auditAction, copy.id, E::salesPoint,
                      QJsonObject{{QStringLiteral("name"), copy.name},
                                  {QStringLiteral("enabled"), copy.enabled},
                                  {QStringLiteral("commissionBasisPoints"), copy.defaultCommissionBasisPoints}});
    notifyLocalChanged();
}

QCoro::Task<void> AccountingRepository::deleteSalesPoint(QString givenId)
{
    const QString id = givenId.trimmed();
    // A blank id, an unknown point and a point already deleted all end quietly, so deleting twice
    // does no harm and adds no second audit event.
    if (id.isEmpty())
        co_return;
    auto db = co_await database();
    const auto row = db->getEntity(E::salesPoint, id);
    if (!row || row->deleted)
        co_return;
    // Its stock, sales, settlements and payments refer to the point by id and would be left
    // without it. Such a point can be disabled through saveSalesPoint instead.
    if (hasSalesPointAccountingHistory(*db, id))
        accounting_errors::state(QStringLiteral(
            "لا يمكن حذف نقطة بيع مرتبطة بسجل محاسبي. أوقف النقطة بدل حذفها للحفاظ على المخزون والمبيعات والتسويات "
            "والدفعات والتاريخ المالي."));
    // The row is marked as deleted with its last payload kept. The readers here skip it by that
    // mark.
    co_await db->captureEntity(E::salesPoint, id, row->payload, std::nullopt, true);
    db->addAuditEvent(QStringLiteral("sales_point_deleted"), id, E::salesPoint, {});
    notifyLocalChanged();
}

// --- voucher batches, sales, reversals, re-arming ---

QCoro::Task<VoucherBatchRecord> AccountingRepository::registerVoucherBatch(VoucherBatchRegistration r)
{
    // The trimmed values are used from here on, for the checks, the ids and the records; the error
    // messages show the text as it was given.
    const QString tag = r.batchTag.trimmed();
    const QString routerId = r.routerId.trimmed();
    const QString salesPointId = r.salesPointId.trimmed();
    if (tag.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("batchTag"), QStringLiteral("must not be empty"), r.batchTag);
    if (routerId.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("routerId"), QStringLiteral("must not be empty"), r.routerId);
    if (salesPointId.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("salesPointId"), QStringLiteral("must not be empty"),
                                         r.salesPointId);
    // Basis points are hundredths of a percent: 250 is 2.5 percent, and 10000 is the whole price.
    if (r.commissionBasisPoints < 0 || r.commissionBasisPoints > 10000)
        accounting_errors::range(QStringLiteral("commissionBasisPoints"), 0, 10000, r.commissionBasisPoints);
    const auto point = co_await getSalesPoint(salesPointId);
    if (!point || !point->enabled)
        accounting_errors::state(QStringLiteral("نقطة البيع غير موجودة أو موقوفة."));
    // The stock value and the sales of the point are added up in its own currency and scale, where
    // a price in another one would be left out.
    if (r.unitPrice.currencyCode() != point->currencyCode || r.unitPrice.decimalDigits() != point->decimalDigits)
        accounting_errors::argument(QStringLiteral("عملة وسلّم السعر يجب أن يطابقا إعداد نقطة البيع."));
    // Names are trimmed, blanks dropped and repeats kept once, in the order given: "a1", " a1 ",
    // "" and "b2" give a1 and b2. The comparison respects case.
    QStringList names;
    QSet<QString> seen;
    for (const QString &raw : std::as_const(r.usernames)) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    const Timestamp at = now();
    // The id follows from router and tag, so registering the same tag on the same router again
    // writes the same batch row instead of adding another.
    const QString batchId = encodeIdPart(routerId) + QStringLiteral("::") + encodeIdPart(tag);
    const VoucherBatchRecord batch = VoucherBatchRecord::checked(VoucherBatchRecord{
        .id = batchId,
        .batchTag = tag,
        .routerId = routerId,
        .routerLabel = r.routerLabel.trimmed(),
        .salesPointId = salesPointId,
        .profileName = r.profileName.trimmed(),
        .quantity = names.size(),
        .unitPrice = r.unitPrice,
        .commissionBasisPoints = r.commissionBasisPoints,
        .createdAt = at,
        .comment = r.comment.trimmed(),
    });
    auto db = co_await database();
    int newItems = 0;
    QList<LocalAppDatabase::Capture> captures;
    captures.append({E::voucherBatch, batch.id, batch.toJson(), at, false});
    for (const QString &name : std::as_const(names)) {
        const QString stockId = encodeIdPart(routerId) + QStringLiteral("::") + encodeIdPart(name);
        const auto existing = db->getEntity(E::voucherStockItem, stockId);
        // A card that is already live keeps its batch, point, price and state. Writing it anew
        // would, for one thing, turn a sold card back into an available one. A deleted card is
        // created again.
        if (existing && !existing->deleted)
            continue;
        // A new card has no lifecycle, so its first sale will get the card's own id. The price and
        // commission are copied from the batch, and a later sale is worked out from the card
        // alone.
        const VoucherStockItem item = VoucherStockItem::checked(VoucherStockItem{
            .id = stockId,
            .routerId = routerId,
            .username = name,
            .batchId = batch.id,
            .batchTag = tag,
            .salesPointId = salesPointId,
            .profileName = batch.profileName,
            .unitPrice = r.unitPrice,
            .commissionBasisPoints = r.commissionBasisPoints,
            .allocatedAt = at,
            .state = VoucherStockState::available,
            .firstUsedAt = std::nullopt,
            .saleLifecycleId = QString(),
            .rearmedAt = std::nullopt,
        });
        captures.append({E::voucherStockItem, item.id, item.toJson(), at, false});
        ++newItems;
    }
    // The batch first, then its cards, in one transaction.
    db->captureEntities(captures);
    db->addAuditEvent(QStringLiteral("voucher_batch_registered"), batch.id, E::voucherBatch,
                      QJsonObject{{QStringLiteral("batchTag"), tag},
                                  {QStringLiteral("salesPointId"), salesPointId},
                                  {QStringLiteral("routerId"), routerId},
                                  {QStringLiteral("profileName"), batch.profileName},
                                  {QStringLiteral("quantity"), batch.quantity},
                                  {QStringLiteral("newStockItems"), newItems},
                                  {QStringLiteral("unitPrice"), batch.unitPrice.toJson()},
                                  {QStringLiteral("commissionBasisPoints"), batch.commissionBasisPoints}});
    notifyLocalChanged();
    co_return batch;
}

// Books one sale without suspending, so it can run inside a transaction. Since the sale id follows
// from the card and its lifecycle, a repeated detection meets the sale already stored and books
// nothing new. The caller supplies readStored, which decides where the stored card comes from. The
// result tells whether a new sale was written.
VoucherSaleRecordResult AccountingRepository::recordVoucherSaleNow(LocalAppDatabase &database,
                                                                   const QString &detectionSource,
                                                                   const VoucherStockItem &item, Timestamp soldAt,
                                                                   const StoredStockReader &readStored)
{
    LocalAppDatabase *db = &database;
    const QString saleId = voucherSaleEntityIdForStock(item);
    const auto row = db->getEntity(E::voucherSale, saleId);
    bool created = false;
    std::optional<VoucherSale> sale;
    if (!row || row->deleted) {
        // The caller's copy may be older than the store: a card that was moved,
        // returned, put back under a new lifecycle or booked meanwhile is no
        // longer available, and booking it again would count it twice.
        const auto stored = readStored(item.id);
        if (!stored || stored->state != VoucherStockState::available || stored->salesPointId != item.salesPointId ||
            stored->saleLifecycleId != item.saleLifecycleId)
            throw StateError(QStringLiteral("الكرت لم يعد متاحًا في مخزون نقطة البيع."));
        const Money commission = item.unitPrice.commissionForBasisPoints(item.commissionBasisPoints);
        const QString source = detectionSource.trimmed();
        sale = VoucherSale::checked(VoucherSale{
            .id = saleId,
            .voucherId = item.id,
            .routerId = item.routerId,
            .username = item.username,
            .salesPointId = item.salesPointId,
            .profileName = item.profileName,
            .grossAmount = item.unitPrice,
            .commissionBasisPoints = item.commissionBasisPoints,
            .commissionAmount = commission,
            .networkNetAmount = item.unitPrice - commission,
            .soldAt = soldAt.toUtc(),
            .detectedAt = now(),
            .detectionSource = source.isEmpty() ? QStringLiteral("unknown") : source,
        });
        // No live row, and the card was just read as available: both writes are changes.
        db->captureChangedEntityNow(E::voucherSale, sale->id, sale->toJson(), sale->detectedAt);
        created = true;
    } else {
        sale = VoucherSale::fromJson(row->payload);
        // A reversed sale stays reversed. Without this return a late detection would go on and
        // mark the card as sold again, even though its sale was cancelled.
        if (const auto reversal = readOne<VoucherSaleReversal>(*db, E::voucherSaleReversal, sale->id);
            reversal && reversal->matches(*sale))
            return VoucherSaleRecordResult{false};
    }
    // Reached with a new sale, or with a stored one whose card, in the caller's copy, is not yet
    // marked sold. The second case catches the card up with its sale.
    if (item.state != VoucherStockState::sold || !item.firstUsedAt) {
        VoucherStockItem::Changes used;
        // The card takes the time of the sale, also when an older sale is found.
        // rearmVoucherInventory later demands that the two times are equal.
        used.firstUsedAt = sale->soldAt;
        const VoucherStockItem sold = item.copyWith(VoucherStockState::sold, used);
        if (created)
            db->captureChangedEntityNow(E::voucherStockItem, sold.id, sold.toJson(), sale->detectedAt);
        else
            db->captureEntityNow(E::voucherStockItem, sold.id, sold.toJson(), sale->detectedAt);
    }
    // Catching up a card adds no audit event, so one sale leaves one detection event here.
    if (created) {
        db->addAuditEvent(QStringLiteral("voucher_sale_detected"), sale->id, E::voucherSale,
                          QJsonObject{{QStringLiteral("routerId"), sale->routerId},
                                      {QStringLiteral("salesPointId"), sale->salesPointId},
                                      {QStringLiteral("username"), sale->username},
                                      {QStringLiteral("grossAmount"), sale->grossAmount.toJson()},
                                      {QStringLiteral("commissionAmount"), sale->commissionAmount.toJson()},
                                      {QStringLiteral("networkNetAmount"), sale->networkNetAmount.toJson()},
                                      {QStringLiteral("detectionSource"), sale->detectionSource},
                                      {QStringLiteral("soldAt"), utcText(sale->soldAt)}});
    }
    return VoucherSaleRecordResult{created};
}

QCoro::Task<VoucherSaleRecordResult> AccountingRepository::recordVoucherSale(QString detectionSource,
                                                                             VoucherStockItem item, Timestamp soldAt)
{
    auto db = co_await database();
    // The card is read from the database at the moment it is needed. If it is no longer available,
    // the StateError reaches the caller, whereas recordVoucherSales turns it into a false result.
    co_return recordVoucherSaleNow(*db, detectionSource, item, soldAt, [&db](const QString &id) {
        return readOneStrict<VoucherStockItem>(*db, E::voucherStockItem, id);
    });
}

QCoro::Task<QList<VoucherSaleRecordResult>> AccountingRepository::recordVoucherSales(QList<SaleDetection> detections)
{
    auto db = co_await database();
    QList<VoucherSaleRecordResult> results;
    // Carries a failure out of the callback, which then ends normally after the sales booked
    // before it. The error is raised again once the transaction is over, and the caller gets no
    // result list.
    std::exception_ptr failure;
    db->transaction([&] {
        // The stock as stored now, from the records already read (a run has
        // just loaded them); a card met a second time in the run is read
        // again, as the first meeting may have changed it.
        QSet<QString> wanted;
        // Only the cards of this run are copied out of the full stock list.
        for (const SaleDetection &d : std::as_const(detections))
            wanted.insert(d.item.id);
        QHash<QString, VoucherStockItem> stored;
        for (const VoucherStockItem &item : stockRecords(*db)) {
            if (wanted.contains(item.id))
                stored.insert(item.id, item);
        }
        QSet<QString> met;
        const StoredStockReader readStored = [&](const QString &id) -> std::optional<VoucherStockItem> {
            // The snapshot was taken before the run booked anything. If a card is detected twice,
            // the first booking marks it sold in the store, and only a fresh read shows that to
            // the second one.
            if (met.contains(id))
                return readOneStrict<VoucherStockItem>(*db, E::voucherStockItem, id);
            met.insert(id);
            const auto it = stored.constFind(id);
            // A card missing from the snapshot counts as not stored, which recordVoucherSaleNow
            // answers with a StateError unless the sale already exists.
            return it == stored.constEnd() ? std::nullopt : std::optional<VoucherStockItem>(*it);
        };
        for (const SaleDetection &d : std::as_const(detections)) {
            try {
                // Each detection adds one result, in the order of the input, so a result belongs
                // to the detection at the same position.
                results.append(recordVoucherSaleNow(*db, d.detectionSource, d.item, d.soldAt, readStored));
            } catch (const StateError &) {
                // A card that left the stock since the run read it is not booked; the run goes on.
                results.append(VoucherSaleRecordResult{false});
            } catch (...) {
                // Any other error ends the run at once; the detections after it are not tried.
                failure = std::current_exception();
                return;
            }
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    co_return results;
}

QCoro::Task<VoucherSaleReversal> AccountingRepository::reverseVoucherSale(QString reason, VoucherSale given)
{
    const QString why = trimmedReason(reason);
    auto db = co_await database();
    // The stored sale is what gets reversed. The given one only serves to show that the caller saw
    // the same data.
    const auto stored = readOneStrict<VoucherSale>(*db, E::voucherSale, given.id);
    if (!stored)
        accounting_errors::state(QStringLiteral("Voucher sale does not exist or has already been removed."));
    // Reversing again returns the reversal already stored. This comes before the comparison with
    // the given sale, so a repeated call does not fail over an outdated copy.
    if (const auto existing = readOneStrict<VoucherSaleReversal>(*db, E::voucherSaleReversal, stored->id)) {
        if (existing->matches(*stored))
            co_return *existing;
        accounting_errors::state(QStringLiteral("Existing voucher sale reversal does not match the stored sale."));
    }
    if (!stored->sameAs(given))
        accounting_errors::refusal(QStringLiteral("sale-changed"),
                                   QStringLiteral("Voucher sale data changed before reversal. Reload and retry."));
    const QList<SalesPointSettlement> settlements = co_await loadSettlements(stored->salesPointId);
    const QList<SalesPointSettlementReversal> reversals =
        co_await loadSalesPointSettlementReversals(stored->salesPointId);
    // reversals has to stay alive and unchanged while index is used, since the index points into
    // it.
    const auto index = indexReversals(reversals);
    for (const SalesPointSettlement &s : settlements) {
        // An active settlement has billed this sale in its figures. Cancelling the sale beneath it
        // would leave the settlement asking for money from a sale that no longer counts.
        if (settlementIsActive(s, index) && s.saleIds.contains(stored->id))
            accounting_errors::refusal(
                QStringLiteral("sale-in-active-settlement"),
                QStringLiteral("Reverse the active settlement that contains this sale before reversing the sale."));
    }
    // For the audit event only. The lenient reader is used, so a missing or unreadable card gives
    // "unknown" and does not block the reversal.
    QString stockState = QStringLiteral("unknown");
    if (const auto item = readOne<VoucherStockItem>(*db, E::voucherStockItem, stored->voucherId))
        stockState = voucherStockStateName(item->state);
    const Timestamp reversedAt = now();
    const VoucherSaleReversal reversal = VoucherSaleReversal::of(*stored, why, reversedAt, now());
    // Only the reversal is written. The card stays sold until rearmVoucherInventory brings it
    // back, which is why the audit event says that the inventory was not restored.
    co_await db->captureEntity(E::voucherSaleReversal, reversal.id, reversal.toJson(), reversal.createdAt);
    db->addAuditEvent(QStringLiteral("voucher_sale_reversed"), reversal.id, E::voucherSaleReversal,
                      QJsonObject{{QStringLiteral("saleId"), stored->id},
                                  {QStringLiteral("voucherId"), stored->voucherId},
                                  {QStringLiteral("routerId"), stored->routerId},
                                  {QStringLiteral("salesPointId"), stored->salesPointId},
                                  {QStringLiteral("username"), stored->username},
                                  {QStringLiteral("profileName"), stored->profileName},
                                  {QStringLiteral("grossAmount"), stored->grossAmount.toJson()},
                                  {QStringLiteral("commissionBasisPoints"), stored->commissionBasisPoints},
                                  {QStringLiteral("commissionAmount"), stored->commissionAmount.toJson()},
                                  {QStringLiteral("networkNetAmount"), stored->networkNetAmount.toJson()},
                                  {QStringLiteral("detectionSource"), stored->detectionSource},
                                  {QStringLiteral("soldAt"), utcText(stored->soldAt)},
                                  {QStringLiteral("stockState"), stockState},
                                  {QStringLiteral("inventoryRestored"), false},
                                  {QStringLiteral("reversedAt"), utcText(reversal.reversedAt)},
                                  {QStringLiteral("reason"), reversal.reason}});
    notifyLocalChanged();
    co_return reversal;
}

QCoro::Task<VoucherStockRearm> AccountingRepository::rearmVoucherInventory(VoucherSaleReversal reversal,
                                                                           VoucherSale sale, Timestamp routerVerifiedAt,
                                                                           QString verificationSource)
{
    const QString source = verificationSource.trimmed();
    if (source.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("verificationSource"), QStringLiteral("must not be empty"),
                                         verificationSource);
    // A quick check of the two arguments against each other, before the database is asked; the
    // stored records are compared further down.
    if (!reversal.matches(sale))
        accounting_errors::state(QStringLiteral("Voucher sale reversal no longer matches the sale."));
    const Timestamp verifiedAt = routerVerifiedAt.toUtc();
    // A router check made before the reversal says nothing about the card afterwards. A check at
    // exactly the same time is accepted.
    if (verifiedAt < reversal.reversedAt)
        accounting_errors::state(QStringLiteral("RouterOS verification must happen after the sale reversal."));
    auto db = co_await database();
    const auto storedSale = readOneStrict<VoucherSale>(*db, E::voucherSale, sale.id);
    if (!storedSale)
        accounting_errors::state(QStringLiteral("Voucher sale does not exist."));
    if (!storedSale->sameAs(sale))
        accounting_errors::state(QStringLiteral("Voucher sale data changed before inventory rearm. Reload and retry."));
    // The reversal is looked up by the sale's id, and the stored one has to match both the stored
    // sale and the given one; the argument alone is not enough.
    const auto storedReversal = readOneStrict<VoucherSaleReversal>(*db, E::voucherSaleReversal, sale.id);
    if (!storedReversal)
        accounting_errors::refusal(QStringLiteral("sale-not-reversed"),
                                   QStringLiteral("Reverse the voucher sale before restoring inventory."));
    if (!storedReversal->matches(*storedSale) || !storedReversal->matches(sale))
        accounting_errors::state(QStringLiteral("Stored voucher sale reversal does not match the sale."));
    const auto item = readOneStrict<VoucherStockItem>(*db, E::voucherStockItem, storedSale->voucherId);
    if (!item)
        accounting_errors::state(QStringLiteral("Voucher stock item does not exist."));
    // The card must still be the one that was sold: same router, user name, sales point and
    // profile. A card moved elsewhere since is not put back under the old sale.
    if (item->routerId != storedSale->routerId || item->username != storedSale->username ||
        item->salesPointId != storedSale->salesPointId || item->profileName != storedSale->profileName)
        accounting_errors::state(QStringLiteral("Voucher stock identity changed before inventory rearm."));

    // A rearm is stored under the sale's id, so there is at most one per sale. Finding one means
    // that an earlier call got at least that far, and the part after this block handles it.
    const auto existing = readOneStrict<VoucherStockRearm>(*db, E::voucherStockRearm, sale.id);
    if (!existing) {
        // The id worked out from the card's present lifecycle has to lead back to this sale;
        // otherwise the card has already started another life.
        if (voucherSaleEntityIdForStock(*item) != sale.id)
            accounting_errors::state(QStringLiteral("Voucher stock already moved to another sale lifecycle."));
        if (item->state != VoucherStockState::sold)
            accounting_errors::refusal(QStringLiteral("voucher-not-sold"),
                                       QStringLiteral("Only a sold voucher can be restored to available inventory."));
        // Booking set firstUsedAt to the time of the sale. A different time means that the use
        // recorded on the card is not the one being undone.
        if (!item->firstUsedAt || *item->firstUsedAt != storedSale->soldAt)
            accounting_errors::state(QStringLiteral("Voucher stock usage timestamp does not match the reversed sale."));
        const VoucherStockRearm rearm = VoucherStockRearm::checked(VoucherStockRearm{
            .id = sale.id,
            .saleId = sale.id,
            .saleReversalId = storedReversal->id,
            .voucherId = storedSale->voucherId,
            .routerId = storedSale->routerId,
            .username = storedSale->username,
            .salesPointId = storedSale->salesPointId,
            .profileName = storedSale->profileName,
            .previousLifecycleId = item->saleLifecycleId,
            .newLifecycleId = newUuid(),
            .reversalReason = storedReversal->reason,
            .rearmedAt = verifiedAt,
            .routerVerifiedAt = verifiedAt,
            .verificationSource = source,
            .createdAt = now(),
        });
        // The rearm record goes first. If the write of the card does not follow, the next call
        // finds the record and finishes the job with the same lifecycle id.
        co_await db->captureEntity(E::voucherStockRearm, rearm.id, rearm.toJson(), rearm.createdAt);
        // Undoes what the sale set on the card: no first use, and available again. The allocation
        // time is not among the changes, so the card does not pass for newly added stock.
        VoucherStockItem::Changes back;
        back.clearFirstUsedAt = true;
        back.saleLifecycleId = rearm.newLifecycleId;
        back.rearmedAt = verifiedAt;
        const VoucherStockItem restored = item->copyWith(VoucherStockState::available, back);
        co_await db->captureEntity(E::voucherStockItem, restored.id, restored.toJson(), rearm.rearmedAt);
        db->addAuditEvent(QStringLiteral("voucher_inventory_rearmed"), rearm.id, E::voucherStockRearm,
                          QJsonObject{{QStringLiteral("saleId"), rearm.saleId},
                                      {QStringLiteral("saleReversalId"), rearm.saleReversalId},
                                      {QStringLiteral("voucherId"), rearm.voucherId},
                                      {QStringLiteral("routerId"), rearm.routerId},
                                      {QStringLiteral("salesPointId"), rearm.salesPointId},
                                      {QStringLiteral("username"), rearm.username},
                                      {QStringLiteral("profileName"), rearm.profileName},
                                      {QStringLiteral("previousLifecycleId"), rearm.previousLifecycleId},
                                      {QStringLiteral("newLifecycleId"), rearm.newLifecycleId},
                                      {QStringLiteral("routerVerifiedAt"), utcText(rearm.routerVerifiedAt)},
                                      {QStringLiteral("verificationSource"), rearm.verificationSource},
                                      {QStringLiteral("inventoryRestored"), true},
                                      {QStringLiteral("rearmedAt"), utcText(rearm.rearmedAt)},
                                      {QStringLiteral("reason"), storedReversal->reason}});
        notifyLocalChanged();
        co_return rearm;
    }
    // A stored rearm is trusted to finish or confirm the work only if it belongs to exactly this
    // reversal and this sale.
    if (!existing->matches(*storedReversal, *storedSale))
        accounting_errors::state(QStringLiteral("Existing voucher stock rearm does not match the sale."));
    // The card already has the new lifecycle, so the rearm is complete. That holds even if the
    // card has been sold again since; it is not touched.
    if (item->saleLifecycleId == existing->newLifecycleId)
        co_return *existing;
    // The record was written but the card was not: it still shows the old lifecycle, sold at the
    // time of this sale. The card is brought back with the ids and times of the stored record, not
    // with new ones.
    if (item->saleLifecycleId == existing->previousLifecycleId && item->state == VoucherStockState::sold &&
        item->firstUsedAt && *item->firstUsedAt == storedSale->soldAt) {
        VoucherStockItem::Changes back;
        back.clearFirstUsedAt = true;
        back.saleLifecycleId = existing->newLifecycleId;
        back.rearmedAt = existing->rearmedAt;
        const VoucherStockItem restored = item->copyWith(VoucherStockState::available, back);
        co_await db->captureEntity(E::voucherStockItem, restored.id, restored.toJson(), existing->rearmedAt);
        notifyLocalChanged();
        co_return *existing;
    }
    // Neither the old nor the new lifecycle fits, or the card is not in the state the sale left it
    // in. Putting it back could undo a later change.
    accounting_errors::state(QStringLiteral("Voucher stock moved to another lifecycle after the rearm record."));
}

QCoro::Task<std::optional<VoucherStockItem>> AccountingRepository::getVoucherStockItem(QString id)
{
    auto db = co_await database();
    // Unreadable and deleted cards read as none.
    co_return readOne<VoucherStockItem>(*db, E::voucherStockItem, id.trimmed());
}

QCoro::Task<std::optional<VoucherSaleReversal>> AccountingRepository::getVoucherSaleReversal(QString saleId)
{
    auto db = co_await database();
    // A reversal is stored under the id of its sale, so the sale's id is enough to find it.
    co_return readOne<VoucherSaleReversal>(*db, E::voucherSaleReversal, saleId.trimmed());
}

// --- settlements, payments, expenses ---

QCoro::Task<SalesPointSettlement> AccountingRepository::createSettlement(QString note, SalesPoint point,
                                                                         AccountingPointSummary summary)
{
    // The summary brings the figures and the point brings the id and currency, so both have to
    // speak of the same sales point.
    if (summary.point.id != point.id)
        accounting_errors::argument(QStringLiteral("Settlement summary belongs to another sales point."));
    // A sale is billed by one active settlement only.
    if (!summary.saleIds.isEmpty()) {
        // The summary may have been worked out some time ago. The settlements are loaded afresh to
        // catch a close made meanwhile that already holds one of these sales; a reversed
        // settlement does not stand in the way.
        const QList<SalesPointSettlement> settlements = co_await loadSettlements(point.id);
        const QList<SalesPointSettlementReversal> reversals = co_await loadSalesPointSettlementReversals(point.id);
        const auto index = indexReversals(reversals);
        const QSet<QString> wanted(summary.saleIds.begin(), summary.saleIds.end());
        for (const SalesPointSettlement &s : settlements) {
            if (!settlementIsActive(s, index))
                continue;
            for (const QString &id : s.saleIds) {
                if (wanted.contains(id))
                    accounting_errors::state(QStringLiteral(
                        "Some sales of this cycle are already in an active settlement. Reload and retry."));
            }
        }
    }
    // A cycle closes after the one before it, even when both are closed within
    // one tick of the clock: which settlement is the latest must never be a tie.
    Timestamp closing = now();
    const QList<SalesPointSettlement> earlier = co_await loadSettlements(point.id);
    // Reversed settlements count here too. If the latest one ended at 12:00:00.500 and the clock
    // shows the same or an earlier time, the new close is 12:00:00.501. After the loop, closing is
    // later than every earlier end.
    for (const SalesPointSettlement &s : earlier) {
        if (!(closing > s.periodEnd))
            closing = s.periodEnd.toUtc().addMilliseconds(1);
    }
    // A cycle without a start begins and ends at the close. A start later than the close, as with
    // differing clocks, is drawn back so that the period does not run backwards.
    Timestamp start = summary.cycleStart.value_or(closing);
    if (start > closing)
        start = closing;
    // What is available now becomes the opening quantity of the next cycle: pointSummary finds it
    // again by the profile name.
    QList<SettlementProfileSnapshot> snapshots;
    for (const ProfileInventoryCycle &cycle : std::as_const(summary.profileCycles))
        snapshots.append(
            SettlementProfileSnapshot::checked({cycle.profileName, cycle.availableQuantity, cycle.remainingValue}));
    // Nothing has been received at the close, so the whole net due is outstanding. These figures
    // stay as they are: payments are separate records, and the current balance is worked out from
    // them by settlementBalance.
    const SalesPointSettlement settlement = SalesPointSettlement::checked(SalesPointSettlement{
        .id = newUuid(),
        .salesPointId = point.id,
        .periodStart = start,
        .periodEnd = closing,
        .grossSales = summary.grossSales,
        .commissionAmount = summary.commissionAmount,
        .networkNetDue = summary.networkNetDue,
        .receivedAmount = Money::zero(point.currencyCode, point.decimalDigits),
        .outstandingAmount = summary.networkNetDue,
        .inventoryValueAtClose = summary.inventoryValue,
        .saleIds = summary.saleIds,
        .profileSnapshots = snapshots,
        .createdAt = closing,
        .note = note.trimmed(),
    });
    auto db = co_await database();
    co_await db->captureEntity(E::settlement, settlement.id, settlement.toJson(), closing);
    db->addAuditEvent(QStringLiteral("sales_point_settlement_closed"), settlement.id, E::settlement,
                      QJsonObject{{QStringLiteral("salesPointId"), settlement.salesPointId},
                                  {QStringLiteral("grossSales"), settlement.grossSales.toJson()},
                                  {QStringLiteral("commissionAmount"), settlement.commissionAmount.toJson()},
                                  {QStringLiteral("networkNetDue"), settlement.networkNetDue.toJson()},
                                  {QStringLiteral("initialReceivedAmount"), settlement.receivedAmount.toJson()},
                                  {QStringLiteral("outstandingAmount"), settlement.outstandingAmount.toJson()},
                                  {QStringLiteral("inventoryValueAtClose"), settlement.inventoryValueAtClose.toJson()},
                                  {QStringLiteral("saleCount"), settlement.saleIds.size()},
                                  {QStringLiteral("profileCount"), settlement.profileSnapshots.size()}});
    notifyLocalChanged();
    co_return settlement;
}

QCoro::Task<SalesPointPayment> AccountingRepository::recordSalesPointPayment(Money amount,
                                                                             SalesPointPaymentMethod method,
                                                                             QString note,
                                                                             SalesPointSettlement settlement)
{
    // Zero and negative amounts are refused; money is taken back by reversing a payment, not by a
    // negative one.
    if (amount.minorUnits() <= 0)
        accounting_errors::argument(QStringLiteral("Payment amount must be greater than zero."));
    // The balance check below compares bare minor units, which means something only within one
    // currency and scale.
    if (!amount.isCompatible(settlement.networkNetDue))
        accounting_errors::argument(QStringLiteral("Payment currency must match the settlement."));
    const QList<SalesPointSettlementReversal> reversals =
        co_await loadSalesPointSettlementReversals(settlement.salesPointId);
    for (const SalesPointSettlementReversal &r : reversals) {
        // A reversed settlement no longer bills anything, and its sales are open for the next one.
        // A payment on it would be credited to nothing.
        if (r.settlementId == settlement.id && r.matches(settlement))
            accounting_errors::state(QStringLiteral("Cannot record a payment for a reversed settlement."));
    }
    const QList<SalesPointPayment> payments = co_await loadSalesPointPayments(settlement.salesPointId, settlement.id);
    const QList<SalesPointPaymentReversal> paymentReversals =
        co_await loadSalesPointPaymentReversals(settlement.salesPointId, settlement.id);
    // The balance comes from the payment records and their reversals, not from the
    // outstandingAmount stored at the close, which does not change with payments.
    const SalesPointSettlementBalance balance =
        SalesPointLedgerCalculator::settlementBalance(payments, settlement, paymentReversals);
    if (balance.outstanding.minorUnits() <= 0)
        accounting_errors::state(QStringLiteral("This settlement is already fully paid."));
    // With 3500 outstanding, 3500 is accepted and closes the balance, while 3501 is refused. Part
    // payments are allowed.
    if (amount.minorUnits() > balance.outstanding.minorUnits())
        accounting_errors::rangeMessage(QStringLiteral("amount.minorUnits"),
                                        QStringLiteral("cannot exceed the outstanding settlement balance"),
                                        amount.minorUnits());
    const Timestamp paidAt = now();
    const SalesPointPayment payment = SalesPointPayment::checked(SalesPointPayment{
        .id = newUuid(),
        .salesPointId = settlement.salesPointId,
        .settlementId = settlement.id,
        .amount = amount,
        .method = method,
        .paidAt = paidAt,
        .createdAt = now(),
        .note = note.trimmed(),
    });
    auto db = co_await database();
    // The settlement row itself is not rewritten; the payment refers to it by its id.
    co_await db->captureEntity(E::payment, payment.id, payment.toJson(), payment.createdAt);
    db->addAuditEvent(QStringLiteral("sales_point_payment_recorded"), payment.id, E::payment,
                      QJsonObject{{QStringLiteral("salesPointId"), payment.salesPointId},
                                  {QStringLiteral("settlementId"), payment.settlementId},
                                  {QStringLiteral("amount"), payment.amount.toJson()},
                                  {QStringLiteral("method"), salesPointPaymentMethodName(payment.method)},
                                  {QStringLiteral("paidAt"), utcText(payment.paidAt)}});
    notifyLocalChanged();
    co_return payment;
}

QCoro::Task<SalesPointSettlementReversal> AccountingRepository::reverseSalesPointSettlement(QString reason,
                                                                                            SalesPointSettlement given)
{
    const QString why = trimmedReason(reason);
    auto db = co_await database();
    const auto stored = readOneStrict<SalesPointSettlement>(*db, E::settlement, given.id);
    if (!stored)
        accounting_errors::state(QStringLiteral("Settlement does not exist or has already been removed."));
    // A repeated call gets the stored reversal back before the later checks are made, which would
    // fail now that the settlement is no longer active.
    if (const auto existing = readOneStrict<SalesPointSettlementReversal>(*db, E::settlementReversal, stored->id)) {
        if (existing->matches(*stored))
            co_return *existing;
        accounting_errors::state(QStringLiteral("Existing settlement reversal does not match the stored settlement."));
    }
    if (!stored->sameFigures(given))
        accounting_errors::state(QStringLiteral("Settlement data changed before reversal. Reload and retry."));
    QList<SalesPointSettlement> settlements = co_await loadSettlements(stored->salesPointId);
    const QList<SalesPointSettlementReversal> reversals =
        co_await loadSalesPointSettlementReversals(stored->salesPointId);
    // Keeps all reversals of a settlement, not just the newest; one matching reversal is enough to
    // make the settlement inactive and drop it from the list.
    QHash<QString, QList<const SalesPointSettlementReversal *>> bySettlement;
    for (const SalesPointSettlementReversal &r : reversals)
        bySettlement[r.settlementId].append(&r);
    settlements.removeIf([&](const SalesPointSettlement &s) {
        const auto it = bySettlement.constFind(s.id);
        if (it == bySettlement.constEnd())
            return false;
        return std::any_of(it->begin(), it->end(),
                           [&s](const SalesPointSettlementReversal *r) { return r->matches(s); });
    });
    // The latest close comes first. The time of creation and then the id decide between equal
    // ends, so the same settlement comes out as the latest on each call.
    std::sort(settlements.begin(), settlements.end(), [](const SalesPointSettlement &a, const SalesPointSettlement &b) {
        if (a.periodEnd != b.periodEnd)
            return a.periodEnd > b.periodEnd;
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.id > b.id;
    });
    // A later cycle starts at this one's end and takes its opening quantities from this one's
    // snapshot. Removing it from the middle would pull the ground from under the later one, so
    // settlements are undone from the newest back.
    if (settlements.isEmpty() || settlements.first().id != stored->id)
        accounting_errors::state(QStringLiteral("Only the latest active settlement can be reversed."));
    const QList<SalesPointPayment> payments = co_await loadSalesPointPayments(stored->salesPointId, stored->id);
    const QList<SalesPointPaymentReversal> paymentReversals =
        co_await loadSalesPointPaymentReversals(stored->salesPointId, stored->id);
    // Payments that were already reversed do not hinder this. One that still counts has to be
    // reversed first, or its money would belong to a settlement that no longer bills.
    if (!SalesPointLedgerCalculator::settlementBalance(payments, *stored, paymentReversals).payments.isEmpty())
        accounting_errors::state(
            QStringLiteral("Reverse all active payments for this settlement before reversing it."));
    const Timestamp reversedAt = now();
    const SalesPointSettlementReversal reversal = SalesPointSettlementReversal::checked(SalesPointSettlementReversal{
        .id = stored->id,
        .settlementId = stored->id,
        .salesPointId = stored->salesPointId,
        .periodStart = stored->periodStart,
        .periodEnd = stored->periodEnd,
        .grossSales = stored->grossSales,
        .commissionAmount = stored->commissionAmount,
        .networkNetDue = stored->networkNetDue,
        .receivedAmount = stored->receivedAmount,
        .outstandingAmount = stored->outstandingAmount,
        .inventoryValueAtClose = stored->inventoryValueAtClose,
        .saleIds = stored->saleIds,
        .reason = why,
        .reversedAt = reversedAt,
        .createdAt = now(),
    });
    // From here on pointSummary leaves the settlement out, so its sales are open again and the
    // previous settlement sets the start of the cycle.
    co_await db->captureEntity(E::settlementReversal, reversal.id, reversal.toJson(), reversal.createdAt);
    db->addAuditEvent(QStringLiteral("sales_point_settlement_reversed"), reversal.id, E::settlementReversal,
                      QJsonObject{{QStringLiteral("settlementId"), reversal.settlementId},
                                  {QStringLiteral("salesPointId"), reversal.salesPointId},
                                  {QStringLiteral("periodStart"), utcText(reversal.periodStart)},
                                  {QStringLiteral("periodEnd"), utcText(reversal.periodEnd)},
                                  {QStringLiteral("grossSales"), reversal.grossSales.toJson()},
                                  {QStringLiteral("commissionAmount"), reversal.commissionAmount.toJson()},
                                  {QStringLiteral("networkNetDue"), reversal.networkNetDue.toJson()},
                                  {QStringLiteral("receivedAmount"), reversal.receivedAmount.toJson()},
                                  {QStringLiteral("outstandingAmount"), reversal.outstandingAmount.toJson()},
                                  {QStringLiteral("inventoryValueAtClose"), reversal.inventoryValueAtClose.toJson()},
                                  {QStringLiteral("saleCount"), stored->saleIds.size()},
                                  {QStringLiteral("profileCount"), stored->profileSnapshots.size()},
                                  {QStringLiteral("reversedAt"), utcText(reversal.reversedAt)},
                                  {QStringLiteral("reason"), reversal.reason}});
    notifyLocalChanged();
    co_return reversal;
}

QCoro::Task<SalesPointPaymentReversal> AccountingRepository::reverseSalesPointPayment(SalesPointPayment given,
                                                                                      QString reason)
{
    const QString why = trimmedReason(reason);
    auto db = co_await database();
    const auto row = db->getEntity(E::payment, given.id);
    // Checked apart from the parsing, so a payment that is missing gets its own message, while one
    // that cannot be read passes its read error on.
    if (!row || row->deleted)
        accounting_errors::state(QStringLiteral("Payment does not exist or has already been removed."));
    const SalesPointPayment stored = SalesPointPayment::fromJson(row->payload);
    // Looked up by the payment's id, which the reversal takes over below; a repeated call
    // therefore returns the first reversal.
    if (const auto existing = readOneStrict<SalesPointPaymentReversal>(*db, E::paymentReversal, given.id)) {
        // Returned only when it really undoes the stored payment, the way the ledger pairs them.
        if (existing->matches(stored))
            co_return *existing;
        accounting_errors::state(QStringLiteral("Existing payment reversal does not match the stored payment."));
    }
    // The sales point, the settlement and the amount decide whose balance changes and by how much,
    // so the caller's copy has to agree on these three.
    if (stored.salesPointId != given.salesPointId || stored.settlementId != given.settlementId ||
        stored.amount != given.amount)
        accounting_errors::state(QStringLiteral("Payment data changed before reversal. Reload and retry."));
    const Timestamp reversedAt = now();
    // Built from the stored payment. The whole amount is reversed; taking back a part means
    // reversing the payment and recording a smaller one.
    const SalesPointPaymentReversal reversal = SalesPointPaymentReversal::checked(SalesPointPaymentReversal{
        .id = stored.id,
        .paymentId = stored.id,
        .salesPointId = stored.salesPointId,
        .settlementId = stored.settlementId,
        .amount = stored.amount,
        .reason = why,
        .reversedAt = reversedAt,
        .createdAt = now(),
    });
    // The payment row stays. The next settlementBalance call receives both records, and the amount
    // can then be paid again.
    co_await db->captureEntity(E::paymentReversal, reversal.id, reversal.toJson(), reversal.createdAt);
    db->addAuditEvent(QStringLiteral("sales_point_payment_reversed"), reversal.id, E::paymentReversal,
                      QJsonObject{{QStringLiteral("paymentId"), reversal.paymentId},
                                  {QStringLiteral("salesPointId"), reversal.salesPointId},
                                  {QStringLiteral("settlementId"), reversal.settlementId},
                                  {QStringLiteral("amount"), reversal.amount.toJson()},
                                  {QStringLiteral("method"), salesPointPaymentMethodName(given.method)},
                                  {QStringLiteral("paidAt"), utcText(given.paidAt)},
                                  {QStringLiteral("reversedAt"), utcText(reversal.reversedAt)},
                                  {QStringLiteral("reason"), reversal.reason}});
    notifyLocalChanged();
    co_return reversal;
}

QCoro::Task<NetworkExpense> AccountingRepository::createNetworkExpense(NetworkExpenseDraft d)
{
    // The texts and the date are passed on as drafted, and NetworkExpense::checked decides on the
    // record before the database is opened. An expense stands on its own, with no link to a sales
    // point or a settlement.
    const NetworkExpense expense = NetworkExpense::checked(NetworkExpense{
        .id = newUuid(),
        .title = d.title,
        .payee = d.payee,
        .reason = d.reason,
        .amount = d.amount,
        .expenseDate = d.expenseDate,
        .exchangeRateToYer = d.exchangeRateToYer,
        .category = d.category,
        .recurrence = d.recurrence,
        .note = d.note,
    });
    auto db = co_await database();
    // Stamped with the time of writing, never the business date: a future date
    // must not outrank later edits from other devices.
    co_await db->captureEntity(E::networkExpense, expense.id, expense.toJson());
    // The audit event holds the complete expense, not a selection of fields as with the other
    // records.
    db->addAuditEvent(QStringLiteral("network_expense_created"), expense.id, E::networkExpense, expense.toJson());
    notifyLocalChanged();
    co_return expense;
}

} // namespace corvane
