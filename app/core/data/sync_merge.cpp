#include "core/data/sync_merge.h"

#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

const QString itemsKey = QStringLiteral("items");
const QString removedKey = QStringLiteral("removed");
const QString fieldsKey = QStringLiteral("fields");
const QString removedText = QStringLiteral("(حُذف)");
const QString presentText = QStringLiteral("(موجود)");
constexpr qsizetype maxValueText = 400;
// An entry's member clocks beyond this many are not kept: such an entry
// merges as a whole, by its own stamp.
constexpr qsizetype maxMemberClocks = 64;

struct Stamp
{
    Timestamp at{};
    QString by{};

    bool operator==(const Stamp &other) const = default;
};

// The versions a change was made over, the latest first: the version it
// replaced, then the ones that version was made over. A few are kept, so a
// clock stays small; a version older than all of them came before them.
using Ancestry = QList<Stamp>;
constexpr qsizetype keptAncestors = 8;

Ancestry ancestryOver(const Stamp &replaced, const Ancestry &before)
{
    Ancestry out{replaced};
    for (const Stamp &stamp : before) {
        if (out.size() >= keptAncestors)
            break;
        if (!out.contains(stamp))
            out.append(stamp);
    }
    return out;
}

// Whether the change stamped `later` (made over `based`) was made with the
// version stamped `earlier` in view: one device's own changes follow one
// another, and a change follows every version it descends from.
bool follows(const Stamp &later, const Ancestry &based, const Stamp &earlier)
{
    if (later.by == earlier.by && !(later.at < earlier.at))
        return true;
    if (based.contains(earlier))
        return true;
    return based.size() >= keptAncestors && earlier.at < based.last().at;
}

struct FieldClock
{
    Stamp stamp{};
    Ancestry based{};
};

// One version of a record, item by item. Keys are the plain members' names
// and, for an entry of a collection member, the member's name, "/" and the
// entry's key.
struct Side
{
    bool clocked = false;
    Stamp row{};
    QHash<QString, QJsonValue> live{};
    QHash<QString, Stamp> stamps{};
    QHash<QString, Stamp> removed{};
    // The versions an item's last change (live or removal) was made over.
    QHash<QString, Ancestry> based{};
    // List collections: the entry keys in their order, and the entries that
    // have no usable key (kept as they stand).
    QHash<QString, QStringList> order{};
    QHash<QString, QJsonArray> unkeyed{};
    // List entries that repeated an id held further on: given up for it.
    QList<QPair<QString, QJsonValue>> repeated{};
    QSet<QString> present{};
    // Entries that are objects: the last change of each member edited since
    // the entry was made (and the version that change replaced). A member
    // without one still holds the value the entry was made with.
    QHash<QString, QHash<QString, FieldClock>> fields{};
};

QString entryKey(const QString &field, const QString &key)
{
    return field + QLatin1Char('/') + key;
}

// A hash's keys in order. A JSON object keeps its members sorted: filled in
// that order, every member goes in at its end instead of moving the others.
template<typename Hash>
QStringList sortedKeys(const Hash &hash)
{
    QStringList keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The collection an item is an entry of; none for a plain member.
const SyncMergeRule::Collection *collectionOf(const SyncMergeRule &rule, const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return nullptr;
    const auto it = rule.collections.constFind(key.left(slash));
    return it == rule.collections.constEnd() ? nullptr : &*it;
}

// [time, device] at `offset` of a clock entry.
std::optional<Stamp> readStamp(const QJsonArray &entry, qsizetype offset = 0)
{
    if (entry.size() < offset + 2)
        return std::nullopt;
    const auto at = Timestamp::parse(entry.at(offset).toString());
    if (!at)
        return std::nullopt;
    return Stamp{at->toUtc(), entry.at(offset + 1).toString()};
}

// The [time, device] pairs after the first of a clock entry.
Ancestry readAncestry(const QJsonArray &entry)
{
    Ancestry out;
    for (qsizetype offset = 2; offset + 1 < entry.size() && out.size() < keptAncestors; offset += 2)
        if (const auto stamp = readStamp(entry, offset))
            out.append(*stamp);
    return out;
}

QJsonArray writeStamp(const Stamp &stamp, const Ancestry &based)
{
    QJsonArray entry{stamp.at.toUtc().toIso8601(), stamp.by};
    for (const Stamp &ancestor : based) {
        entry.append(ancestor.at.toUtc().toIso8601());
        entry.append(ancestor.by);
    }
    return entry;
}

Ancestry basedOf(const Side &side, const QString &key)
{
    return side.based.value(key);
}

QString compactText(const QJsonValue &value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

bool decodeCollection(const SyncMergeRule::Collection &rule, const QString &field, QJsonValue value, Side &side)
{
    using Kind = SyncMergeRule::Collection::Kind;
    if (rule.asText) {
        if (!value.isString())
            return false;
        // (Only the UTF-8 form is kept while it is parsed: a large
        // workspace's list is tens of megabytes in each form.)
        QByteArray text;
        if (const QString string = value.toString(); !string.trimmed().isEmpty())
            text = string.toUtf8();
        if (text.isEmpty()) {
            value = rule.kind == Kind::map ? QJsonValue(QJsonObject()) : QJsonValue(QJsonArray());
        } else {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            text = QByteArray();
            if (error.error != QJsonParseError::NoError)
                return false;
            value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        }
    }
    side.present.insert(field);
    switch (rule.kind) {
    case Kind::list: {
        if (!value.isArray())
            return false;
        QStringList &order = side.order[field];
        for (const QJsonValue &element : value.toArray()) {
            const QString id = element.isObject() ? jsonText(element.toObject().value(rule.idField)) : QString();
            const QString key = entryKey(field, id);
            if (id.isEmpty()) {
                side.unkeyed[field].append(element);
                continue;
            }
            // One entry an id: the later one stands, in the first one's place.
            if (const auto held = side.live.find(key); held != side.live.end()) {
                side.repeated.append({key, *held});
                *held = element;
                continue;
            }
            side.live.insert(key, element);
            order.append(id);
        }
        return true;
    }
    case Kind::map: {
        if (!value.isObject())
            return false;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            side.live.insert(entryKey(field, it.key()), it.value());
        return true;
    }
    case Kind::set:
        if (!value.isArray())
            return false;
        for (const QJsonValue &element : value.toArray()) {
            if (element.isString())
                side.live.insert(entryKey(field, element.toString()), true);
            else
                side.unkeyed[field].append(element);
        }
        return true;
    }
    return false;
}

std::optional<Side> decode(const SyncMergeRule &rule, const QJsonObject &payload, Stamp row)
{
    Side side;
    side.row = row;
    const QJsonValue clock = payload.value(SyncMerge::clockKey);
    QJsonObject clockItems;
    QJsonObject clockRemoved;
    if (clock.isObject()) {
        side.clocked = true;
        clockItems = clock.toObject().value(itemsKey).toObject();
        clockRemoved = clock.toObject().value(removedKey).toObject();
    }
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (it.key() == SyncMerge::clockKey)
            continue;
        const auto collection = rule.collections.constFind(it.key());
        if (collection == rule.collections.constEnd()) {
            side.live.insert(it.key(), it.value());
        } else if (!decodeCollection(*collection, it.key(), it.value(), side)) {
            return std::nullopt;
        }
    }
    for (auto it = side.live.cbegin(); it != side.live.cend(); ++it) {
        const QJsonArray entry = clockItems.value(it.key()).toArray();
        side.stamps.insert(it.key(), readStamp(entry).value_or(row));
        if (const Ancestry based = readAncestry(entry); !based.isEmpty())
            side.based.insert(it.key(), based);
    }
    const QJsonObject clockFields = clock.toObject().value(fieldsKey).toObject();
    for (auto it = clockFields.begin(); it != clockFields.end(); ++it) {
        const QJsonValue live = side.live.value(it.key());
        if (!live.isObject())
            continue;
        const QJsonObject entryValue = live.toObject();
        const SyncMergeRule::Collection *collection = collectionOf(rule, it.key());
        const bool whole = collection && collection->wholeEntries;
        const QJsonObject members = it.value().toObject();
        if (members.size() > maxMemberClocks)
            continue;
        QHash<QString, FieldClock> &fields = side.fields[it.key()];
        for (auto member = members.begin(); member != members.end(); ++member) {
            // In entries that hold every member, a clock for a member the
            // entry lacks comes of damage: it never removes that member elsewhere.
            if (whole && !entryValue.contains(member.key()))
                continue;
            const QJsonArray entry = member.value().toArray();
            if (const auto stamp = readStamp(entry))
                fields.insert(member.key(), {*stamp, readAncestry(entry)});
        }
    }
    for (auto it = clockRemoved.begin(); it != clockRemoved.end(); ++it) {
        if (side.live.contains(it.key()))
            continue;
        const QJsonArray entry = it.value().toArray();
        if (const auto stamp = readStamp(entry)) {
            side.removed.insert(it.key(), *stamp);
            if (const Ancestry based = readAncestry(entry); !based.isEmpty())
                side.based.insert(it.key(), based);
        }
    }
    return side;
}

// `dropped`, when given, learns how many tombstones the bound on them let go.
QJsonObject encode(const SyncMergeRule &rule, const Side &side, const Stamp &row, Timestamp pruneRef,
                   qsizetype *dropped = nullptr)
{
    using Kind = SyncMergeRule::Collection::Kind;
    QJsonObject out;
    QHash<QString, QJsonObject> maps;
    QHash<QString, QStringList> sets;
    const QStringList liveKeys = sortedKeys(side.live);
    for (const QString &liveKey : liveKeys) {
        const QJsonValue &liveValue = *side.live.constFind(liveKey);
        const qsizetype slash = liveKey.indexOf(QLatin1Char('/'));
        const auto collection =
            slash > 0 ? rule.collections.constFind(liveKey.left(slash)) : rule.collections.constEnd();
        if (collection == rule.collections.constEnd()) {
            out.insert(liveKey, liveValue);
            continue;
        }
        const QString field = liveKey.left(slash);
        // (The keys of one field are in order here too: a map's entries go in at its end.)
        const QString key = liveKey.mid(slash + 1);
        if (collection->kind == Kind::map)
            maps[field].insert(key, liveValue);
        else if (collection->kind == Kind::set)
            sets[field].append(key);
    }
    for (auto it = rule.collections.cbegin(); it != rule.collections.cend(); ++it) {
        const QString &field = it.key();
        QJsonValue value;
        if (it->kind == Kind::list) {
            QJsonArray list;
            for (const QString &id : side.order.value(field)) {
                const auto entry = side.live.constFind(entryKey(field, id));
                if (entry != side.live.cend())
                    list.append(*entry);
            }
            for (const QJsonValue &element : side.unkeyed.value(field))
                list.append(element);
            if (list.isEmpty() && !side.present.contains(field))
                continue;
            value = list;
        } else if (it->kind == Kind::map) {
            if (!maps.contains(field) && !side.present.contains(field))
                continue;
            value = maps.value(field);
        } else {
            if (!sets.contains(field) && !side.unkeyed.contains(field) && !side.present.contains(field))
                continue;
            QStringList texts = sets.value(field);
            std::sort(texts.begin(), texts.end());
            QJsonArray list = QJsonArray::fromStringList(texts);
            for (const QJsonValue &element : side.unkeyed.value(field))
                list.append(element);
            value = list;
        }
        out.insert(field, it->asText ? QJsonValue(compactText(value)) : value);
    }

    QJsonObject items;
    for (const QString &key : sortedKeys(side.stamps)) {
        const Stamp &stamp = *side.stamps.constFind(key);
        const auto based = basedOf(side, key);
        if (side.live.contains(key) && (!(stamp == row) || !based.isEmpty()))
            items.insert(key, writeStamp(stamp, based));
    }
    QJsonObject removed;
    const Timestamp horizon = pruneRef.toUtc().addMicroseconds(-qint64(SyncMerge::tombstoneDays) * 86400 * 1000000);
    // The newest tombstones only, as many as a bound and the entries held
    // allow: a version full of tombstones for entries nobody held would grow
    // the record on every device.
    QStringList tombstones;
    for (auto it = side.removed.cbegin(); it != side.removed.cend(); ++it)
        if (!side.live.contains(it.key()) && !(it->at < horizon))
            tombstones.append(it.key());
    qsizetype entries = 0;
    for (auto it = side.live.cbegin(); it != side.live.cend(); ++it)
        entries += collectionOf(rule, it.key()) ? 1 : 0;
    const qsizetype keep = std::max<qsizetype>(SyncMerge::keptTombstones, entries);
    if (dropped)
        *dropped = std::max<qsizetype>(0, tombstones.size() - keep);
    if (tombstones.size() > keep) {
        std::sort(tombstones.begin(), tombstones.end(), [&](const QString &a, const QString &b) {
            const Stamp &first = *side.removed.constFind(a);
            const Stamp &second = *side.removed.constFind(b);
            if (!(first.at == second.at))
                return second.at < first.at;
            return a < b;
        });
        tombstones.resize(keep);
    }
    std::sort(tombstones.begin(), tombstones.end());
    for (const QString &key : std::as_const(tombstones))
        removed.insert(key, writeStamp(*side.removed.constFind(key), basedOf(side, key)));
    QJsonObject fields;
    for (const QString &key : sortedKeys(side.fields)) {
        const QHash<QString, FieldClock> &clocks = *side.fields.constFind(key);
        if (clocks.isEmpty() || clocks.size() > maxMemberClocks || !side.live.contains(key))
            continue;
        QJsonObject members;
        for (const QString &member : sortedKeys(clocks)) {
            const FieldClock &clock = *clocks.constFind(member);
            members.insert(member, writeStamp(clock.stamp, clock.based));
        }
        fields.insert(key, members);
    }
    // A record with collections always carries its clock: it tells that an
    // entry it lacks was never seen rather than removed.
    if (!rule.collections.isEmpty() || !items.isEmpty() || !removed.isEmpty()) {
        QJsonObject clock;
        if (!items.isEmpty())
            clock.insert(itemsKey, items);
        if (!removed.isEmpty())
            clock.insert(removedKey, removed);
        if (!fields.isEmpty())
            clock.insert(fieldsKey, fields);
        out.insert(SyncMerge::clockKey, clock);
    }
    return out;
}

struct ItemState
{
    enum class Kind { unknown, live, removed };
    Kind kind = Kind::unknown;
    QJsonValue value{};
    Stamp stamp{};
    Ancestry based{};
};

ItemState stateOf(const Side &side, const QString &key)
{
    if (const auto live = side.live.constFind(key); live != side.live.cend())
        return {ItemState::Kind::live, *live, side.stamps.value(key, side.row), basedOf(side, key)};
    if (const auto removed = side.removed.constFind(key); removed != side.removed.cend())
        return {ItemState::Kind::removed, {}, *removed, basedOf(side, key)};
    // A version without a clock cannot tell a removal from an entry it never
    // saw: what it lacks is unknown to it, never removed.
    return {};
}

// Whether the winning change was made over the losing version (or over a
// later one): a succession, not two changes made apart.
bool madeOver(const ItemState &winner, const ItemState &loser)
{
    return follows(winner.stamp, winner.based, loser.stamp);
}

// Whether two versions of an item have no version in common: made apart
// under one key (as far as their clocks reach back).
bool madeApart(const ItemState &a, const ItemState &b)
{
    const bool aCut = a.based.size() >= keptAncestors;
    const bool bCut = b.based.size() >= keptAncestors;
    if (aCut && bCut)
        return false;
    Ancestry first = a.based;
    first.append(a.stamp);
    Ancestry second = b.based;
    second.append(b.stamp);
    for (const Stamp &stamp : std::as_const(second))
        if (first.contains(stamp))
            return false;
    // A chain cut short lost only versions older than the oldest it keeps:
    // when every version of the other is newer than that, none of them is
    // among the lost ones.
    const auto allNewer = [](const Ancestry &cut, const Ancestry &other) {
        for (const Stamp &stamp : other)
            if (!(cut.last().at < stamp.at))
                return false;
        return true;
    };
    if (aCut)
        return allNewer(a.based, second);
    if (bCut)
        return allNewer(b.based, first);
    return true;
}

// Whether `a` wins over `b`: the later change, then the greater device id,
// then the live item, then the greater canonical value; decided alike on
// every device.
bool beats(const ItemState &a, const ItemState &b)
{
    using Kind = ItemState::Kind;
    if (b.kind == Kind::unknown)
        return a.kind != Kind::unknown;
    if (a.kind == Kind::unknown)
        return false;
    if (!(a.stamp.at == b.stamp.at))
        return b.stamp.at < a.stamp.at;
    if (a.stamp.by != b.stamp.by)
        return a.stamp.by > b.stamp.by;
    if (a.kind != b.kind)
        return a.kind == Kind::live;
    return canonicalJson(a.value) > canonicalJson(b.value);
}

QStringList interleave(const QStringList &primary, const QStringList &secondary,
                       const std::function<bool(const QString &)> &live)
{
    QStringList kept;
    QSet<QString> placed;
    for (const QString &id : primary) {
        if (live(id) && !placed.contains(id)) {
            kept.append(id);
            placed.insert(id);
        }
    }
    // An entry only the other version has goes after the entry it follows
    // there (those before any shared entry go first), in that version's order.
    QHash<QString, QStringList> followers;
    QStringList first;
    const QString *anchor = nullptr;
    for (const QString &id : secondary) {
        if (!live(id))
            continue;
        if (placed.contains(id)) {
            anchor = &id;
            continue;
        }
        (anchor ? followers[*anchor] : first).append(id);
        placed.insert(id);
    }
    if (followers.isEmpty() && first.isEmpty())
        return kept;
    QStringList out = first;
    out.reserve(placed.size());
    for (const QString &id : std::as_const(kept)) {
        out.append(id);
        if (const auto after = followers.constFind(id); after != followers.cend())
            out.append(*after);
    }
    return out;
}

QString valueText(const QJsonValue &value)
{
    QString text = value.isString() ? value.toString() : jsonText(value);
    if (text.size() > maxValueText)
        text = text.left(maxValueText) + QStringLiteral("…");
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// An item's value as the audit log keeps it, its secrets masked at any depth;
// `member` names a plain member of the record.
QString describe(const ItemState &state, const QStringList &fields, bool setEntry, const QString &member = {})
{
    if (state.kind != ItemState::Kind::live)
        return removedText;
    if (setEntry)
        return presentText;
    const QJsonValue value = withoutSecrets(state.value, member);
    if (fields.isEmpty() || !value.isObject())
        return valueText(value);
    QStringList lines;
    const QJsonObject object = value.toObject();
    for (const QString &field : fields)
        lines.append(field + QStringLiteral(": ") + valueText(object.value(field)));
    return lines.join(QLatin1Char('\n'));
}

// Whether an entry copies an entry of another record (which records its conflicts).
bool copiesAnother(const SyncMergeRule::Collection &rule, const ItemState &a, const ItemState &b)
{
    if (rule.copyFlag.isEmpty())
        return false;
    for (const ItemState *state : {&a, &b})
        if (state->value.toObject().value(rule.copyFlag).toBool())
            return true;
    return false;
}

// The members of an entry that hold something, but for what the app stamps by itself.
QStringList filledFields(const QJsonObject &entry, const QStringList &quiet)
{
    QStringList out;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        if (!quiet.contains(it.key()) && !jsonText(it.value()).trimmed().isEmpty() && !it.value().isBool())
            out.append(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList differingFields(const QJsonObject &a, const QJsonObject &b, const QStringList &quiet)
{
    QStringList keys = a.keys();
    for (const QString &key : b.keys())
        if (!a.contains(key))
            keys.append(key);
    QStringList out;
    for (const QString &key : std::as_const(keys))
        if (!quiet.contains(key) && a.value(key) != b.value(key))
            out.append(key);
    std::sort(out.begin(), out.end());
    return out;
}

bool fieldLater(const FieldClock &a, const FieldClock &b)
{
    if (!(a.stamp.at == b.stamp.at))
        return b.stamp.at < a.stamp.at;
    return a.stamp.by > b.stamp.by;
}

// Whether the change `later` was made over `earlier` (or over a later one).
bool fieldMadeOver(const FieldClock &later, const FieldClock &earlier)
{
    return follows(later.stamp, later.based, earlier.stamp);
}

// Members of one entry that both devices changed apart, decided for one side.
struct EntryConflict
{
    bool keptByWinner = true;
    QStringList fields{};
    Stamp keptAt{};
    Stamp replacedAt{};
};

struct MergedEntry
{
    QJsonValue value{};
    QHash<QString, FieldClock> fields{};
    QList<EntryConflict> conflicts{};
};

// Two live versions of an object entry, `winner` the one whose last change
// is later: every member takes the version whose own last change is later.
// Entries made apart under one key (`independent`: no version in common)
// differ by what each was made with: every member that differs is a conflict.
// A member neither version changed since the entry was made keeps the
// winner's value (versions written before members had clocks differ there).
MergedEntry mergeEntry(const SyncMergeRule::Collection &rule, const ItemState &winner, const ItemState &loser,
                       const QHash<QString, FieldClock> &winnerFields, const QHash<QString, FieldClock> &loserFields,
                       bool concurrent, bool independent)
{
    QJsonObject value = winner.value.toObject();
    const QJsonObject lost = loser.value.toObject();
    MergedEntry out;
    out.fields = winnerFields;
    QStringList names = value.keys();
    for (const QString &name : lost.keys())
        names.append(name);
    for (auto it = loserFields.cbegin(); it != loserFields.cend(); ++it)
        names.append(it.key());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    EntryConflict keptWinner{true, {}, winner.stamp, loser.stamp};
    EntryConflict keptLoser{false, {}, loser.stamp, winner.stamp};
    for (const QString &name : std::as_const(names)) {
        if (rule.quietFields.contains(name))
            continue;
        const auto w = winnerFields.constFind(name);
        const auto l = loserFields.constFind(name);
        const bool differ = value.value(name) != lost.value(name);
        if (l != loserFields.cend() && (w == winnerFields.cend() || fieldLater(*l, *w))) {
            if (lost.contains(name))
                value.insert(name, lost.value(name));
            else
                value.remove(name);
            out.fields.insert(name, *l);
            if (w != winnerFields.cend() && differ && !fieldMadeOver(*l, *w)) {
                keptLoser.fields.append(name);
                keptLoser.keptAt = l->stamp;
                keptLoser.replacedAt = w->stamp;
            } else if (w == winnerFields.cend() && differ && independent) {
                keptLoser.fields.append(name);
            }
        } else if (w != winnerFields.cend() && l != loserFields.cend()) {
            if (differ && !fieldMadeOver(*w, *l)) {
                keptWinner.fields.append(name);
                keptWinner.keptAt = w->stamp;
                keptWinner.replacedAt = l->stamp;
            }
        } else if (w == winnerFields.cend() && l == loserFields.cend() && !value.contains(name) &&
                   lost.contains(name)) {
            // A member only one version holds, with no change of it known:
            // nothing says it was removed, so it stays.
            value.insert(name, lost.value(name));
        } else if (w == winnerFields.cend() && l == loserFields.cend() && differ && concurrent) {
            keptWinner.fields.append(name);
        } else if (w != winnerFields.cend() && l == loserFields.cend() && differ && independent) {
            keptWinner.fields.append(name);
        }
    }
    out.value = value;
    for (const EntryConflict &conflict : {keptWinner, keptLoser})
        if (!conflict.fields.isEmpty())
            out.conflicts.append(conflict);
    return out;
}

// An entry as the operator knows it: the first of its name members that is
// not blank in either version, else its key.
QString entryName(const SyncMergeRule::Collection &rule, const QString &key, const ItemState &first,
                  const ItemState &second)
{
    for (const QString &nameField : rule.nameFields) {
        for (const ItemState *state : {&first, &second}) {
            QString name = jsonScalarText(state->value.toObject().value(nameField)).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return key.mid(key.indexOf(QLatin1Char('/')) + 1);
}

SyncConflict entryConflict(const SyncEntity &local, const QString &record, const SyncMergeRule::Collection &rule,
                           const QString &key, const ItemState &kept, const ItemState &replaced,
                           const EntryConflict &lost)
{
    SyncConflict conflict;
    conflict.entityType = local.entityType;
    conflict.entityId = local.entityId;
    conflict.record = record;
    conflict.item = entryName(rule, key, kept, replaced);
    conflict.fields = lost.fields;
    conflict.keptValue = describe(kept, lost.fields, false);
    conflict.replacedValue = describe(replaced, lost.fields, false);
    conflict.keptAt = lost.keptAt.at;
    conflict.replacedAt = lost.replacedAt.at;
    conflict.keptBy = lost.keptAt.by;
    conflict.replacedBy = lost.replacedAt.by;
    return conflict;
}

} // namespace

struct SyncMerge::Merged::State
{
    SyncMergeRule rule;
    Side side;
    Timestamp pruneRef;
};

QJsonObject SyncMerge::withoutClock(QJsonObject payload)
{
    payload.remove(clockKey);
    return payload;
}

QJsonObject SyncMerge::stamp(const SyncMergeRule &rule, const QJsonObject &payload,
                             const std::optional<SyncEntity> &previous, Timestamp time, const QString &deviceId,
                             qsizetype *droppedTombstones)
{
    if (droppedTombstones)
        *droppedTombstones = 0;
    const Stamp now{time.toUtc(), deviceId};
    QJsonObject plain = withoutClock(payload);
    auto current = decode(rule, plain, now);
    if (!current)
        return plain;
    current->clocked = true;
    if (previous) {
        if (const auto before = decode(rule, previous->payload, {previous->updatedAt.toUtc(), previous->deviceId})) {
            for (auto it = current->live.cbegin(); it != current->live.cend(); ++it) {
                const QString &key = it.key();
                const auto old = before->live.constFind(key);
                if (old == before->live.cend()) {
                    if (const auto removed = before->removed.constFind(key); removed != before->removed.cend())
                        current->based.insert(key, ancestryOver(*removed, basedOf(*before, key)));
                    continue;
                }
                // An entry's members carry their own clocks: a change of one
                // member leaves the others' as they were.
                const SyncMergeRule::Collection *collection = collectionOf(rule, key);
                const bool object = collection && old->isObject() && it.value().isObject();
                QStringList changed;
                if (object) {
                    current->fields.insert(key, before->fields.value(key));
                    changed = differingFields(old->toObject(), it.value().toObject(), collection->quietFields);
                    QHash<QString, FieldClock> &fields = current->fields[key];
                    for (const QString &field : std::as_const(changed)) {
                        const auto last = fields.constFind(field);
                        fields.insert(
                            field, {now, last == fields.cend() ? Ancestry{} : ancestryOver(last->stamp, last->based)});
                    }
                }
                // Unchanged, or changed only in what the app stamps by itself
                // (a router refresh): the entry keeps its time, so that such a
                // refresh never outweighs a removal or an edit made elsewhere.
                if (*old == it.value() || (object && changed.isEmpty())) {
                    current->stamps.insert(key, before->stamps.value(key, before->row));
                    if (const Ancestry based = basedOf(*before, key); !based.isEmpty())
                        current->based.insert(key, based);
                } else {
                    current->based.insert(key,
                                          ancestryOver(before->stamps.value(key, before->row), basedOf(*before, key)));
                }
            }
            for (auto it = before->removed.cbegin(); it != before->removed.cend(); ++it) {
                if (current->live.contains(it.key()))
                    continue;
                current->removed.insert(it.key(), it.value());
                if (const Ancestry based = basedOf(*before, it.key()); !based.isEmpty())
                    current->based.insert(it.key(), based);
            }
            for (auto it = before->live.cbegin(); it != before->live.cend(); ++it) {
                if (current->live.contains(it.key()))
                    continue;
                current->removed.insert(it.key(), now);
                current->based.insert(
                    it.key(), ancestryOver(before->stamps.value(it.key(), before->row), basedOf(*before, it.key())));
            }
        }
    }
    return encode(rule, *current, now, now.at, droppedTombstones);
}

SyncConflict SyncMerge::editConflict(const QString &entityType, const QString &entityId, const QString &record,
                                     const QString &item, const QStringList &fields, const QJsonObject &kept,
                                     const QJsonObject &replaced, std::optional<SyncConflict::Stored> stored)
{
    SyncConflict conflict;
    conflict.stored = std::move(stored);
    conflict.entityType = entityType;
    conflict.entityId = entityId;
    conflict.record = record;
    conflict.item = item;
    conflict.fields = fields;
    conflict.keptValue = describe({ItemState::Kind::live, kept, {}, {}}, fields, false);
    conflict.replacedValue = describe({ItemState::Kind::live, replaced, {}, {}}, fields, false);
    return conflict;
}

std::optional<std::pair<Timestamp, QString>> SyncMerge::lastChange(const SyncMergeRule &rule, const SyncEntity &stored,
                                                                   const QString &collection, const QString &entryId,
                                                                   const QStringList &fields)
{
    const auto side = decode(rule, stored.payload, {stored.updatedAt.toUtc(), stored.deviceId});
    if (!side)
        return std::nullopt;
    std::optional<Stamp> last;
    const auto consider = [&](const Stamp &stamp) {
        if (!last || last->at < stamp.at)
            last = stamp;
    };
    if (collection.isEmpty()) {
        for (const QString &field : fields)
            consider(side->stamps.value(field, side->row));
    } else {
        const QString key = entryKey(collection, entryId);
        const auto entryStamp = side->stamps.value(key, side->row);
        const QHash<QString, FieldClock> clocks = side->fields.value(key);
        for (const QString &field : fields) {
            const auto clock = clocks.constFind(field);
            consider(clock == clocks.cend() ? entryStamp : clock->stamp);
        }
    }
    if (!last)
        return std::nullopt;
    return std::pair{last->at, last->by};
}

namespace {

// The size of a JSON value as text, about (a few bytes a member); stops
// counting past `limit`. `longest` learns the longest text met.
qsizetype measure(const QJsonValue &value, qsizetype limit, qsizetype &longest)
{
    if (value.isString()) {
        const qsizetype bytes = value.toString().size();
        longest = std::max(longest, bytes);
        return bytes + 2;
    }
    qsizetype size = 8;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            size += measure(element, limit, longest) + 1;
            if (size > limit)
                break;
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end() && size <= limit; ++it) {
            longest = std::max(longest, it.key().size());
            size += it.key().size() + measure(it.value(), limit, longest) + 4;
        }
    }
    return size;
}

QString tooLongId()
{
    return QStringLiteral("معرّف أطول من %1 حرفًا؛ لم يُقبل.").arg(SyncMerge::maxIdLength);
}

QString tooLargeField()
{
    return QStringLiteral("حقل أكبر من %1 كيلوبايت؛ لم يُقبل.").arg(SyncMerge::maxFieldBytes / 1024);
}

QString tooLargeRecord()
{
    return QStringLiteral("سجل أكبر من %1 ميغابايت؛ لم يُقبل.").arg(SyncMerge::maxRecordBytes / (1024 * 1024));
}

} // namespace

namespace {

// Whether a key of a clock names an item within the bounds: a member's name,
// or a member's name, "/" and an entry's id.
bool keyWithinBounds(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return key.size() <= SyncMerge::maxIdLength;
    return slash <= SyncMerge::maxIdLength && key.size() - slash - 1 <= SyncMerge::maxIdLength;
}

} // namespace

std::optional<QString> SyncMerge::beyondBounds(const std::optional<SyncMergeRule> &rule, const QString &entityId,
                                               const QString &deviceId, const QJsonObject &payload, QString *entry)
{
    if (entry)
        entry->clear();
    if (entityId.size() > maxIdLength || deviceId.size() > maxIdLength)
        return tooLongId();
    // The clock: every item it names and every text of its stamps (times and
    // devices) is bounded as an id is. What it holds of an entry counts with
    // the entry; the rest with the rest of the record.
    QHash<QString, qsizetype> entryClocks;
    qsizetype restClock = 0;
    if (const QJsonValue clock = payload.value(clockKey); clock.isObject()) {
        const QJsonObject parts = clock.toObject();
        for (auto part = parts.begin(); part != parts.end(); ++part) {
            if (part.key().size() > maxIdLength)
                return tooLongId();
            const QJsonObject items = part.value().toObject();
            if (!part.value().isObject()) {
                qsizetype ignored = 0;
                restClock += measure(part.value(), maxRecordBytes, ignored);
                continue;
            }
            for (auto item = items.begin(); item != items.end(); ++item) {
                if (!keyWithinBounds(item.key()))
                    return tooLongId();
                qsizetype longest = 0;
                const qsizetype size = item.key().size() + measure(item.value(), maxRecordBytes, longest) + 4;
                if (longest > maxIdLength)
                    return tooLongId();
                if (rule && collectionOf(*rule, item.key()))
                    entryClocks[item.key()] += size;
                else
                    restClock += size;
                if (restClock > maxRecordBytes)
                    return tooLargeRecord();
            }
        }
    }
    qsizetype longest = 0;
    if (!rule) {
        if (measure(payload, maxRecordBytes, longest) > maxRecordBytes)
            return tooLargeRecord();
        return std::nullopt;
    }
    // The record as a whole goes beyond: named by its own name members, if any.
    const auto wholeRecord = [&](QString reason) {
        if (entry)
            for (const QString &nameField : rule->nameFields) {
                *entry = jsonScalarText(payload.value(nameField)).trimmed();
                if (!entry->isEmpty())
                    break;
            }
        return reason;
    };
    using Kind = SyncMergeRule::Collection::Kind;
    QJsonObject plain = payload;
    plain.remove(clockKey);
    for (auto it = rule->collections.cbegin(); it != rule->collections.cend(); ++it) {
        QJsonValue value = plain.take(it.key());
        if (it->asText && value.isString()) {
            const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
            value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        }
        const auto check = [&](const QString &id, const QJsonValue &element) -> std::optional<QString> {
            std::optional<QString> reason;
            if (id.size() > maxIdLength)
                reason = tooLongId();
            else if (measure(element, maxRecordBytes, longest) + entryClocks.take(entryKey(it.key(), id)) >
                     maxRecordBytes)
                reason = tooLargeRecord();
            else if (longest > maxFieldBytes)
                reason = tooLargeField();
            if (reason && entry) {
                for (const QString &nameField : it->nameFields) {
                    *entry = jsonScalarText(element.toObject().value(nameField)).trimmed();
                    if (!entry->isEmpty())
                        break;
                }
                if (entry->isEmpty())
                    *entry = id.size() > maxIdLength ? id.left(64) + QStringLiteral("…") : id;
            }
            return reason;
        };
        if (value.isObject()) {
            const QJsonObject map = value.toObject();
            for (auto member = map.begin(); member != map.end(); ++member)
                if (auto reason = check(it->kind == Kind::map ? member.key() : QString(), member.value()))
                    return reason;
        } else if (value.isArray()) {
            for (const QJsonValue &element : value.toArray()) {
                const QString id = it->kind == Kind::list ? element.toObject().value(it->idField).toVariant().toString()
                                                          : (it->kind == Kind::set ? element.toString() : QString());
                if (auto reason = check(id, element))
                    return reason;
            }
        }
    }
    // What the clock holds of entries the record does not hold (tombstones)
    // is bounded one by one, as a field.
    for (auto it = entryClocks.cbegin(); it != entryClocks.cend(); ++it)
        if (it.value() > maxFieldBytes)
            return tooLargeField();
    // (A member of the record itself may be a long text: a preference holds
    // one value, whatever its size, which only the record's bound holds.)
    qsizetype plainLongest = 0;
    if (measure(plain, maxRecordBytes, plainLongest) + restClock > maxRecordBytes)
        return wholeRecord(tooLargeRecord());
    return std::nullopt;
}

bool SyncMerge::readable(const SyncMergeRule &rule, const QJsonObject &payload)
{
    return decode(rule, payload, {}).has_value();
}

namespace {

// `payload` with each [time, device] pair of its clock given the time
// `moved` gives for it (none: it stays); `changed` tells whether one moved.
QJsonObject withClockTimes(const QJsonObject &payload,
                           const std::function<std::optional<Timestamp>(Timestamp, const QString &)> &moved,
                           bool *clamped)
{
    if (clamped)
        *clamped = false;
    const QJsonValue clock = payload.value(SyncMerge::clockKey);
    if (!clock.isObject())
        return payload;
    // A clock entry ([time, device] pairs) with the times moved; none when
    // none moves. What moves nothing is only read: a long clock (one stamp
    // for each of a large list's entries) is not copied for it.
    const auto movedEntry = [&](const QJsonValue &value) -> std::optional<QJsonArray> {
        if (!value.isArray())
            return std::nullopt;
        QJsonArray entry = value.toArray();
        bool entryChanged = false;
        for (qsizetype i = 0; i < entry.size(); i += 2) {
            const auto at = Timestamp::parse(entry.at(i).toString());
            if (!at)
                continue;
            if (const auto to = moved(at->toUtc(), entry.at(i + 1).toString())) {
                entry[i] = to->toUtc().toIso8601();
                entryChanged = true;
            }
        }
        if (!entryChanged)
            return std::nullopt;
        return entry;
    };
    // `entries` with each entry's times moved; whether one was.
    const auto movedEntries = [&](QJsonObject &entries) {
        bool any = false;
        const QJsonObject read = entries;
        for (auto it = read.constBegin(); it != read.constEnd(); ++it)
            if (auto entry = movedEntry(it.value())) {
                entries.insert(it.key(), *entry);
                any = true;
            }
        return any;
    };
    bool changed = false;
    QJsonObject clockObject = clock.toObject();
    for (const QString &part : {itemsKey, removedKey}) {
        QJsonObject entries = clockObject.value(part).toObject();
        if (movedEntries(entries)) {
            clockObject.insert(part, entries);
            changed = true;
        }
    }
    const QJsonObject fields = clockObject.value(fieldsKey).toObject();
    QJsonObject movedFields = fields;
    bool fieldsChanged = false;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        QJsonObject members = it.value().toObject();
        if (movedEntries(members)) {
            movedFields.insert(it.key(), members);
            fieldsChanged = true;
        }
    }
    if (fieldsChanged) {
        clockObject.insert(fieldsKey, movedFields);
        changed = true;
    }
    if (clamped)
        *clamped = changed;
    if (!changed)
        return payload;
    QJsonObject out = payload;
    out.insert(SyncMerge::clockKey, clockObject);
    return out;
}

} // namespace

QJsonObject SyncMerge::withTimesNotAfter(const QJsonObject &payload, Timestamp limit, Timestamp replacement,
                                         bool *clamped)
{
    return withClockTimes(
        payload,
        [&](Timestamp at, const QString &) -> std::optional<Timestamp> {
            if (limit < at)
                return replacement;
            return std::nullopt;
        },
        clamped);
}

QJsonObject SyncMerge::withItemStamps(const SyncMergeRule &rule, const QJsonObject &payload, Timestamp time,
                                      const QString &deviceId)
{
    const QJsonValue clock = payload.value(clockKey);
    if (!clock.isObject())
        return payload;
    const Stamp row{time.toUtc(), deviceId};
    const auto side = decode(rule, payload, row);
    if (!side)
        return payload;
    QJsonObject clockObject = clock.toObject();
    QJsonObject items = clockObject.value(itemsKey).toObject();
    bool named = false;
    for (auto it = side->live.cbegin(); it != side->live.cend(); ++it) {
        if (items.contains(it.key()))
            continue;
        items.insert(it.key(), writeStamp(row, {}));
        named = true;
    }
    if (!named)
        return payload;
    clockObject.insert(itemsKey, items);
    QJsonObject out = payload;
    out.insert(clockKey, clockObject);
    return out;
}

QJsonObject SyncMerge::withOwnTimesShifted(const QJsonObject &payload, const QString &deviceId, qint64 shiftMs,
                                           Timestamp limit, Timestamp replacement, bool *changed)
{
    return withClockTimes(
        payload,
        [&](Timestamp at, const QString &by) -> std::optional<Timestamp> {
            if (by != deviceId || !(limit < at))
                return std::nullopt;
            const Timestamp shifted = at.addMilliseconds(shiftMs);
            return limit < shifted ? replacement : shifted;
        },
        changed);
}

std::optional<SyncMerge::Merged> SyncMerge::merge(const SyncMergeRule &rule, const SyncEntity &local,
                                                  const SyncEntity &remote)
{
    const auto mine = decode(rule, local.payload, {local.updatedAt.toUtc(), local.deviceId});
    const auto theirs = decode(rule, remote.payload, {remote.updatedAt.toUtc(), remote.deviceId});
    if (!mine || !theirs)
        return std::nullopt;
    const bool remotePrimary = remoteWins(remote, local);
    const Side &primary = remotePrimary ? *theirs : *mine;
    const Side &secondary = remotePrimary ? *mine : *theirs;

    auto state = std::make_shared<Merged::State>();
    state->rule = rule;
    state->pruneRef = std::max(local.updatedAt.toUtc(), remote.updatedAt.toUtc());
    Side &merged = state->side;
    merged.clocked = true;

    QSet<QString> keySet;
    for (const Side *side : {&*mine, &*theirs}) {
        for (auto it = side->live.cbegin(); it != side->live.cend(); ++it)
            keySet.insert(it.key());
        for (auto it = side->removed.cbegin(); it != side->removed.cend(); ++it)
            keySet.insert(it.key());
    }
    QStringList keys(keySet.begin(), keySet.end());
    std::sort(keys.begin(), keys.end());

    QString record = rule.label;
    if (record.isEmpty())
        record = jsonScalarText(primary.live.value(QStringLiteral("name"))).trimmed();
    if (record.isEmpty())
        record = local.entityId;

    QList<SyncConflict> conflicts;
    for (const QString &key : std::as_const(keys)) {
        const ItemState a = stateOf(*mine, key);
        const ItemState b = stateOf(*theirs, key);
        const bool localWins = beats(a, b);
        const ItemState &winner = localWins ? a : b;
        const ItemState &loser = localWins ? b : a;
        const Side &winnerSide = localWins ? *mine : *theirs;
        const Side &loserSide = localWins ? *theirs : *mine;
        if (winner.kind == ItemState::Kind::live) {
            merged.live.insert(key, winner.value);
            merged.stamps.insert(key, winner.stamp);
            // An entry the other side lacks keeps its members' clocks: a
            // later merge must still see which member changed when.
            if (const auto fields = winnerSide.fields.constFind(key);
                fields != winnerSide.fields.cend() && !fields->isEmpty())
                merged.fields.insert(key, *fields);
        } else if (winner.kind == ItemState::Kind::removed) {
            merged.removed.insert(key, winner.stamp);
        }
        if (!winner.based.isEmpty())
            merged.based.insert(key, winner.based);

        // An entry both keep: member by member, the later change of each.
        const SyncMergeRule::Collection *entryRule = collectionOf(rule, key);
        if (entryRule && a.kind == ItemState::Kind::live && b.kind == ItemState::Kind::live && a.value.isObject() &&
            b.value.isObject()) {
            const bool concurrent = mine->clocked && theirs->clocked && !madeOver(winner, loser);
            const MergedEntry entry =
                mergeEntry(*entryRule, winner, loser, winnerSide.fields.value(key), loserSide.fields.value(key),
                           concurrent, concurrent && madeApart(a, b));
            merged.live.insert(key, entry.value);
            merged.fields.remove(key);
            if (!entry.fields.isEmpty())
                merged.fields.insert(key, entry.fields);
            for (const EntryConflict &lost : entry.conflicts) {
                if (copiesAnother(*entryRule, a, b))
                    break;
                const ItemState kept{ItemState::Kind::live, entry.value, lost.keptAt, {}};
                const ItemState &replaced = lost.keptByWinner ? loser : winner;
                conflicts.append(entryConflict(local, record, *entryRule, key, kept, replaced, lost));
            }
            continue;
        }

        // Both devices changed this item apart. A version without a clock
        // cannot tell what it was made over.
        if (a.kind == ItemState::Kind::unknown || b.kind == ItemState::Kind::unknown || !mine->clocked ||
            !theirs->clocked || madeOver(winner, loser))
            continue;
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        const auto collection = slash > 0 ? rule.collections.constFind(key.left(slash)) : rule.collections.constEnd();
        const bool entry = collection != rule.collections.constEnd();
        const QStringList &quiet = entry ? collection->quietFields : rule.quietFields;
        QStringList fields;
        if (entry && copiesAnother(*collection, a, b))
            continue;
        if (a.kind != b.kind) {
            // One removed it, the other changed it: what it holds.
            const ItemState &live = a.kind == ItemState::Kind::live ? a : b;
            if (live.value.isObject())
                fields = filledFields(live.value.toObject(), quiet);
        } else if (a.kind == ItemState::Kind::removed) {
            continue;
        } else if (a.value.isObject() && b.value.isObject()) {
            fields = differingFields(a.value.toObject(), b.value.toObject(), quiet);
            if (fields.isEmpty())
                continue;
        } else if (a.value == b.value || (!entry && quiet.contains(key))) {
            continue;
        }
        SyncConflict conflict;
        conflict.entityType = local.entityType;
        conflict.entityId = local.entityId;
        conflict.record = record;
        conflict.item = entry ? entryName(*collection, key, winner, loser) : key;
        const bool setEntry = entry && collection->kind == SyncMergeRule::Collection::Kind::set;
        conflict.fields = fields;
        const QString member = entry ? QString() : key;
        conflict.keptValue = describe(winner, fields, setEntry, member);
        conflict.replacedValue = describe(loser, fields, setEntry, member);
        conflict.keptAt = winner.stamp.at;
        conflict.replacedAt = loser.stamp.at;
        conflict.keptBy = winner.stamp.by;
        conflict.replacedBy = loser.stamp.by;
        conflicts.append(conflict);
    }

    // A version that held one id twice (written by a faulty or hostile peer)
    // keeps the later entry; the one given up is recorded.
    for (const Side *side : {&*mine, &*theirs}) {
        for (const auto &[key, value] : side->repeated) {
            const SyncMergeRule::Collection *collection = collectionOf(rule, key);
            if (!collection)
                continue;
            const Stamp at = side->stamps.value(key, side->row);
            const ItemState kept{ItemState::Kind::live, side->live.value(key), at, {}};
            const ItemState dropped{ItemState::Kind::live, value, at, {}};
            SyncConflict conflict;
            conflict.entityType = local.entityType;
            conflict.entityId = local.entityId;
            conflict.record = record;
            conflict.item = entryName(*collection, key, kept, dropped);
            QStringList fields = filledFields(value.toObject(), collection->quietFields);
            if (const QJsonObject object = kept.value.toObject(); object != value.toObject())
                fields = differingFields(object, value.toObject(), collection->quietFields);
            conflict.fields = fields;
            conflict.keptValue = describe(kept, fields, false);
            conflict.replacedValue = describe(dropped, fields, false);
            conflict.keptAt = conflict.replacedAt = at.at;
            conflict.keptBy = conflict.replacedBy = at.by;
            conflicts.append(conflict);
        }
    }

    for (auto it = rule.collections.cbegin(); it != rule.collections.cend(); ++it) {
        if (it->kind != SyncMergeRule::Collection::Kind::list)
            continue;
        const QString &field = it.key();
        merged.order.insert(field,
                            interleave(primary.order.value(field), secondary.order.value(field),
                                       [&](const QString &id) { return merged.live.contains(entryKey(field, id)); }));
    }
    merged.unkeyed = primary.unkeyed;
    merged.present = primary.present;
    merged.present.unite(secondary.present);

    Merged result;
    result.conflicts = conflicts;
    result.state = std::move(state);
    return result;
}

std::optional<SyncConflict> SyncMerge::recordConflict(const SyncMergeRule &rule, const SyncEntity &local,
                                                      const SyncEntity &remote)
{
    if (!local.dirty || local.deleted == remote.deleted)
        return std::nullopt;
    SyncConflict conflict;
    conflict.entityType = local.entityType;
    conflict.entityId = local.entityId;
    conflict.record = rule.label;
    if (conflict.record.isEmpty())
        conflict.record = jsonScalarText(local.payload.value(QStringLiteral("name"))).trimmed();
    if (conflict.record.isEmpty())
        conflict.record = local.entityId;
    conflict.item = QStringLiteral("(السجل كاملًا)");
    conflict.keptValue = remote.deleted ? removedText : presentText;
    conflict.replacedValue = local.deleted ? removedText : QStringLiteral("(تعديل لم يُرفع)");
    conflict.keptAt = remote.updatedAt;
    conflict.replacedAt = local.updatedAt;
    conflict.keptBy = remote.deviceId;
    conflict.replacedBy = local.deviceId;
    return conflict;
}

QJsonObject SyncMerge::Merged::payload(Timestamp time, const QString &deviceId, qsizetype *droppedTombstones) const
{
    return encode(state->rule, state->side, Stamp{time.toUtc(), deviceId}, state->pruneRef, droppedTombstones);
}

QJsonObject SyncConflict::details(const std::function<QString(const QString &)> &deviceName) const
{
    QJsonObject out{
        {QStringLiteral("record"), record},
        {QStringLiteral("item"), item},
        {QStringLiteral("keptValue"), keptValue},
        {QStringLiteral("replacedValue"), replacedValue},
        {QStringLiteral("keptBy"), deviceName ? deviceName(keptBy) : keptBy},
        {QStringLiteral("replacedBy"), deviceName ? deviceName(replacedBy) : replacedBy},
    };
    // (A change whose time is not known, as one an editor met, has none.)
    if (keptAt.millisecondsSinceEpoch() != 0)
        out.insert(QStringLiteral("keptAt"), keptAt.toUtc().toIso8601());
    if (replacedAt.millisecondsSinceEpoch() != 0)
        out.insert(QStringLiteral("replacedAt"), replacedAt.toUtc().toIso8601());
    if (!fields.isEmpty())
        out.insert(QStringLiteral("fields"), fields.join(QStringLiteral("، ")));
    return out;
}

} // namespace corvane
