#pragma once

#include "core/api/router_row.h"
#include "core/router/v6_user_lifecycle.h"
#include "core/timestamp.h"
#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvane {

// A sign of use that the router shows: when, and which rule saw it (an
// evidence code when detecting sales, a blocker code when checking a re-arm).
struct VoucherUsageEvidence
{
    Timestamp observedAt;
    QString source;
    bool operator==(const VoucherUsageEvidence &other) const = default;
};

// Decides from the router's own lists which available stock cards were used.
// Pure: works on rows already read, never fails on odd row contents (absent,
// empty or unreadable values count as absent). Times are read in the ISO form
// and in RouterOS's month/day/year form; unzoned texts are the router's clock,
// taken as UTC.
class VoucherUsageDetector
{
public:
    // A use more than this many seconds before the card's hand-out (or its
    // return to stock) belongs to an earlier hand-out and is no evidence.
    static constexpr qint64 handOutAllowanceSeconds = useClockAllowanceSeconds;

    // Active sessions (/user-manager/session), stock items and v6 users; the
    // evidence of every available item that shows use, by item id. `now` (the
    // program's time) dates a use the router gives no time for.
    static QHash<QString, VoucherUsageEvidence> detectV6(const QList<RouterRow> &sessions,
                                                         const QList<VoucherStockItem> &items,
                                                         const QList<RouterRow> &v6Users, Timestamp now);
    // v7 user-profile assignments, sessions (open and closed), stock items
    // and when each profile's package starts. A package that started at a
    // first log-in is used even with no session open ("v7-assignment-started");
    // one that starts when assigned shows nothing by itself, so a closed
    // session of the card since its hand-out is the evidence ("session-ended").
    static QHash<QString, VoucherUsageEvidence> detectV7(const QList<RouterRow> &assignments,
                                                         const QList<RouterRow> &sessions,
                                                         const QList<VoucherStockItem> &items,
                                                         const PackageStarts &starts, Timestamp now);

    // --- shared rules ---
    static QString userKey(const QString &name) { return name.trimmed().toLower(); }
    static bool truthy(const QVariant &value);
    static bool positiveUptime(const QString &text);
    // The first of the properties that reads as a time (rule of the class comment).
    static std::optional<Timestamp> firstDate(const RouterRow &row, std::initializer_list<const char *> keys);
    // The value's text, trimmed; `fallbackKey` only when `key` is absent.
    static QString text(const RouterRow &row, const char *key, const char *fallbackKey = nullptr);
    // The v7 assignment state, lower-cased with "-" read as a blank, as words.
    struct AssignmentState
    {
        bool active = false; // the word "active" (never "inactive")
        bool used = false;   // the word "used"
    };
    static AssignmentState assignmentState(const RouterRow &row);
    static bool v6UserHasActivity(const RouterRow &row);
    static QHash<QString, QList<const RouterRow *>> groupByUser(const QList<RouterRow> &rows);
};

// Asked before a reversed sale's card goes back into stock: the first sign that
// the card is in use now or was used at or after the reversal, as a blocker
// code, or none when it may be re-armed.
class VoucherRearmSafetyDetector
{
public:
    static std::optional<VoucherUsageEvidence> findV6Blocker(const VoucherStockItem &item, Timestamp checkTime,
                                                             const VoucherSaleReversal &reversal,
                                                             const QList<RouterRow> &sessions,
                                                             const QList<RouterRow> &v6Users);
    // A package that a log-in started blocks whenever it started: the card
    // is still in a customer's hands ("v7-assignment-started"); a started
    // package of a profile the router no longer lists cannot be told from
    // one and blocks too ("v7-assignment-start-unknown"); so does a closed
    // session since the card's hand-out ("session-ended"), whatever its package.
    static std::optional<VoucherUsageEvidence>
    findV7Blocker(const QList<RouterRow> &assignments, const VoucherStockItem &item, Timestamp checkTime,
                  const VoucherSaleReversal &reversal, const QList<RouterRow> &sessions, const PackageStarts &starts);
};

} // namespace corvane
