#pragma once

#include "core/data/sync_bounds.h"
#include "core/data/sync_entity.h"
#include "core/timestamp.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// How one kind of synced record merges with another device's version of it:
// item by item. The items are the payload's own members, except that a member
// named in `collections` (a list, a map or a set edited on several devices)
// contributes each of its entries as an item of its own. Every item keeps the
// time and device of its last change; a removed item leaves a tombstone with
// its time. Of two versions of an item the later change wins (equal times:
// the greater device id), so both devices arrive at the same record whatever
// order they merge in.
struct SyncMergeRule
{
    struct Collection
    {
        enum class Kind {
            list, // objects, each named by `idField`; the order is kept
            map,  // an object: each member is an entry
            set,  // texts: each text is an entry
        };
        Kind kind = Kind::list;
        QString idField = QStringLiteral("id");
        // The member holds the collection as compact JSON text (a preference).
        bool asText = false;
        // Entry members the app stamps by itself: a difference in them alone
        // is no conflict.
        QStringList quietFields{};
        // Entry members that name an entry to the operator; the first non-empty wins.
        QStringList nameFields{};
        // An entry whose member of this name is true copies an entry of
        // another record, which records its conflicts: none is recorded here.
        QString copyFlag{};
        // Every entry holds every member (a customer): one that lacks a
        // member is damaged, and a member clock without its member is no
        // removal.
        bool wholeEntries = false;
    };

    // What the operator calls the record; empty: its `name` member, else its id.
    QString label{};
    // Members that name one record of the kind to the operator (a customer's
    // name, else its card); the first non-empty wins.
    QStringList nameFields{};
    // Record members the app stamps by itself (an update time).
    QStringList quietFields{};
    QHash<QString, Collection> collections{};
};

// One item that both devices changed since they last met, and the version of
// it that was given up.
struct SyncConflict
{
    QString entityType{};
    QString entityId{};
    // The record and the item as the operator knows them.
    QString record{};
    QString item{};
    // Members of an entry that differ (an entry that is an object).
    QStringList fields{};
    QString keptValue{};
    QString replacedValue{};
    Timestamp keptAt{};
    Timestamp replacedAt{};
    QString keptBy{};
    QString replacedBy{};
    // Where the replaced value is stored (an editor's conflict): the record
    // and, for an entry of one of its collections, the collection and the
    // entry's id. Its clock tells who changed the fields last, and when.
    struct Stored
    {
        QString entityType{};
        QString entityId{};
        QString collection{};
        QString entryId{};
    };
    std::optional<Stored> stored{};

    // The audit event's details; `deviceName` names a device id.
    QJsonObject details(const std::function<QString(const QString &)> &deviceName) const;
};

// The item-by-item merge. The clock of a record travels in its payload under
// `syncClock`, beside the members its readers know (they ignore it):
// {"items": {item: stamp}, "removed": {item: stamp}}, a stamp being
// [time, device] of the item's last change, followed by [time, device] of the
// version that change replaced when there was one. An item without an entry
// changed with the record itself (its update time and device) and replaced
// nothing known. A record without a clock (written before this merge existed)
// gives every item it holds the record's time; an item it lacks is unknown to
// it, never removed: the other version's item stays, and no conflict is told
// for an item of a version without a clock.
class SyncMerge
{
public:
    static inline const QString clockKey = QStringLiteral("syncClock");
    static inline const QString conflictAction = QStringLiteral("sync_conflict");
    // Tombstones older than this (before the record's time) are forgotten.
    static constexpr int tombstoneDays = 90;

    // The payload without its clock: what readers and the unchanged-write test see.
    static QJsonObject withoutClock(QJsonObject payload);

    // The payload a local write at (`time`, `deviceId`) stores: `payload`
    // (a clock in it is ignored) with the clock carried on from `previous`,
    // the stored row: unchanged items keep their stamps, changed and new ones
    // take the write's, and items that are gone leave tombstones. A payload
    // whose collections cannot be read is stored as it is. `droppedTombstones`,
    // when given, learns how many tombstones went for the bound on them
    // (`keptTombstones`).
    static QJsonObject stamp(const SyncMergeRule &rule, const QJsonObject &payload,
                             const std::optional<SyncEntity> &previous, Timestamp time, const QString &deviceId,
                             qsizetype *droppedTombstones = nullptr);

    // Whether `payload` can be read item by item under `rule`: a version that
    // cannot is never merged nor taken over one that can.
    static bool readable(const SyncMergeRule &rule, const QJsonObject &payload);

    // What a version from elsewhere may hold at most (core/data/sync_bounds.h):
    // an id (of the record, of its device, of an entry of its collections,
    // of an item or a device its clock names) of `maxIdLength` characters, a
    // text of `maxFieldBytes` bytes in an entry, and `maxRecordBytes` in each
    // entry and in the rest of the record, each with its part of the clock (a
    // list of a large workspace is one record: its entries are bounded one
    // by one; a tombstone is bounded as a field).
    static constexpr qsizetype maxIdLength = sync_bounds::maxIdLength;
    static constexpr qsizetype maxFieldBytes = sync_bounds::maxFieldBytes;
    static constexpr qsizetype maxRecordBytes = sync_bounds::maxRecordBytes;
    // Why a version goes beyond these bounds (said to the operator), or none;
    // `entry`, when given, learns the entry that does (as the operator knows
    // it), or is emptied.
    static std::optional<QString> beyondBounds(const std::optional<SyncMergeRule> &rule, const QString &entityId,
                                               const QString &deviceId, const QJsonObject &payload,
                                               QString *entry = nullptr);
    // Tombstones a record keeps at most, besides one for each entry it holds
    // (the newest are kept).
    static constexpr qsizetype keptTombstones = 1000;

    // `payload` with every time its clock holds that is later than `limit`
    // replaced by `replacement` (a far-future stamp would outweigh every later
    // edit); `clamped` tells whether one was.
    static QJsonObject withTimesNotAfter(const QJsonObject &payload, Timestamp limit, Timestamp replacement,
                                         bool *clamped);
    // `payload` with the times later than `limit` that `deviceId` stamped
    // moved by `shiftMs` (that device's clock was found that far off since),
    // or replaced by `replacement` where that is not enough; `changed` tells
    // whether one was. The times other devices stamped stay as they are.
    static QJsonObject withOwnTimesShifted(const QJsonObject &payload, const QString &deviceId, qint64 shiftMs,
                                           Timestamp limit, Timestamp replacement, bool *changed);

    // `payload`, a version stamped (`time`, `deviceId`), with every item its
    // clock leaves to that stamp (an item changed with the version itself)
    // named in the clock with it: written under another stamp (the version
    // taken as this device's), each item keeps the device and time of its
    // change instead of taking the new stamp's. A version without a clock,
    // or that cannot be read item by item, stays as it is.
    static QJsonObject withItemStamps(const SyncMergeRule &rule, const QJsonObject &payload, Timestamp time,
                                      const QString &deviceId);

    // What an editor's save replaced: `fields` of the record's `item` that the
    // operator changed while another change reached them. `kept` and
    // `replaced` hold the two versions of the item (secrets are masked).
    static SyncConflict editConflict(const QString &entityType, const QString &entityId, const QString &record,
                                     const QString &item, const QStringList &fields, const QJsonObject &kept,
                                     const QJsonObject &replaced,
                                     std::optional<SyncConflict::Stored> stored = std::nullopt);
    // The last change of any of `fields` in `stored` (of `collection`'s entry
    // `entryId`, or of the record itself without a collection): its time and
    // device. None when the record cannot be read item by item.
    static std::optional<std::pair<Timestamp, QString>> lastChange(const SyncMergeRule &rule, const SyncEntity &stored,
                                                                   const QString &collection, const QString &entryId,
                                                                   const QStringList &fields);

    struct Merged;
    // The two versions merged, or none when either cannot be read item by
    // item (the whole-record rule decides then). An item whose winning change
    // was made without the losing one in view (both devices changed it
    // apart) is a conflict; both sides, merging alike, report it.
    static std::optional<Merged> merge(const SyncMergeRule &rule, const SyncEntity &local, const SyncEntity &remote);

    // A newer remote version that deletes the record, or brings back one
    // deleted here, over a change of this device not pushed yet: that
    // conflict, else none.
    static std::optional<SyncConflict> recordConflict(const SyncMergeRule &rule, const SyncEntity &local,
                                                      const SyncEntity &remote);

    struct Merged
    {
        // The merged payload as a row written at (`time`, `deviceId`) stores
        // it; `droppedTombstones` as for `stamp`.
        QJsonObject payload(Timestamp time, const QString &deviceId, qsizetype *droppedTombstones = nullptr) const;

        QList<SyncConflict> conflicts;

        struct State;
        std::shared_ptr<const State> state;
    };
};

} // namespace corvane
