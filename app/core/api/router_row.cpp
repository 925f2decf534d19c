/*
 * Holds a row either as a QVariantMap or in a compact form: one text block with the values, plus a
 * shape shared between rows that maps sorted names to value slots. Reads work on both forms, while
 * an insert turns a compact row into a map. The Builder makes compact rows: begin() sizes the
 * block, one add call per name fills it in the order of the names, and finish() hands the row
 * over. addAliases() gives values further names by swapping the shape, leaving the blocks
 * untouched.
 */
#include "core/api/router_row.h"

#include <QHash>

#include <algorithm>
#include <numeric>

// A row is declared relocatable: each of its members must be.
static_assert(bool(QTypeInfo<QExplicitlySharedDataPointer<const corvane::RouterRowShape>>::isRelocatable));
static_assert(bool(QTypeInfo<QString>::isRelocatable));
static_assert(bool(QTypeInfo<QVariantMap>::isRelocatable));

namespace corvane {

namespace {

// A block's value offsets are single characters.
constexpr qsizetype maxBlockCharacters = 0xFFFF;

} // namespace

RouterRow::RouterRow(QVariantMap map)
    : m_map(std::move(map))
{}

QList<RouterRow> RouterRow::fromMaps(const QList<QVariantMap> &maps)
{
    QList<RouterRow> rows;
    rows.reserve(maps.size());
    for (const QVariantMap &map : maps)
        rows.append(RouterRow(map));
    return rows;
}

qsizetype RouterRow::size() const
{
    return m_shape ? m_shape->names.size() : m_map.size();
}

// The block starts with one end offset per value, followed by the values, each closed by a zero.
// With the two values "ab" and "c" the offsets are 4 and 6: slot 0 begins at valueCount, 2, and
// has length 4 - 2 = 2; slot 1 begins one past the previous end, at 5, and has length 1.
QString RouterRow::valueAt(qsizetype index) const
{
    const qsizetype slot = m_shape->valueIndex[std::size_t(index)];
    const char16_t *base = reinterpret_cast<const char16_t *>(m_block.constData());
    const qsizetype begin = slot == 0 ? m_shape->valueCount : qsizetype(base[slot - 1]) + 1;
    const qsizetype length = qsizetype(base[slot]) - begin;
    // An empty value comes back as a null QString and holds no reference to the block.
    if (length == 0)
        return QString();
    // A text of its own that points into the block (which ends each value
    // with a zero, as every text is ended): no copy, one more reference.
    QString::DataPointer &block = const_cast<QString &>(m_block).data_ptr();
    // The DataPointer built below takes over a reference without counting it, so it is counted
    // here; otherwise the block would be freed while still in use. A returned text keeps the whole
    // block alive, even after its row is gone.
    block.d_ptr()->ref();
    return QString(QString::DataPointer(block.d_ptr(), const_cast<char16_t *>(base) + begin, length));
}

QVariant RouterRow::variantAt(qsizetype index) const
{
    const std::vector<RouterValueKind> &kinds = m_shape->kinds;
    if (kinds.empty())
        return QVariant(valueAt(index));
    // Kinds belong to slots, not to names, so an alias reads with the same kind as the name it
    // stands for.
    const qsizetype slot = m_shape->valueIndex[std::size_t(index)];
    switch (kinds[std::size_t(slot)]) {
    case RouterValueKind::text: break;
    // Typed values stay text in the block and are parsed on each read. Any text but "true" reads
    // as false, and a number that does not parse reads as 0.
    case RouterValueKind::boolean: return QVariant(valueAt(index) == QLatin1String("true"));
    case RouterValueKind::integer: return QVariant(valueAt(index).toLongLong());
    case RouterValueKind::real: return QVariant(valueAt(index).toDouble());
    }
    return QVariant(valueAt(index));
}

qint64 RouterRow::memoryBytes() const
{
    // The shape is left out of the estimate, as many rows can share it.
    if (m_shape) {
        // The block's allocation: its header, the allocator's own and the characters.
        return qint64(sizeof(RouterRow)) + 32 + 2 * (qint64(m_block.capacity()) + 1);
    }
    qsizetype characters = 0;
    // A value that is not a QString counts as 8 characters.
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it)
        characters += it.key().size() + (it->typeId() == QMetaType::QString ? it->toString().size() : 8);
    return mapRowBytes(m_map.size(), characters);
}

// The index of `name` in a compact row's names, or -1.
template<typename Name>
qsizetype RouterRow::find(const Name &name) const
{
    const QList<QString> &names = m_shape->names;
    // The binary search needs the names sorted by QString::compare. Builder keeps the order it is
    // given, so its caller must pass sorted names.
    const auto it = std::lower_bound(names.cbegin(), names.cend(), name,
                                     [](const QString &a, const Name &b) { return a.compare(b) < 0; });
    if (it == names.cend() || it->compare(name) != 0)
        return -1;
    return it - names.cbegin();
}

template<typename Name>
bool RouterRow::has(const Name &name) const
{
    return m_shape ? find(name) >= 0 : m_map.contains(name);
}

template<typename Name>
QVariant RouterRow::valueOf(const Name &name, const QVariant &fallback) const
{
    if (!m_shape)
        return m_map.value(name, fallback);
    const qsizetype index = find(name);
    return index < 0 ? fallback : variantAt(index);
}

template<typename Name>
QString RouterRow::textOf(const Name &name) const
{
    if (!m_shape)
        return m_map.value(name).toString();
    const qsizetype index = find(name);
    if (index < 0)
        return QString();
    // A typed value goes through its variant, so that the text matches what the map form would
    // give: a real stored as "1.50" reads as "1.5".
    if (!m_shape->kinds.empty() && m_shape->kinds[m_shape->valueIndex[std::size_t(index)]] != RouterValueKind::text)
        return variantAt(index).toString();
    return valueAt(index);
}

bool RouterRow::contains(const QString &name) const
{
    return has(name);
}

bool RouterRow::contains(QLatin1String name) const
{
    return has(name);
}

QVariant RouterRow::value(const QString &name, const QVariant &fallback) const
{
    return valueOf(name, fallback);
}

QVariant RouterRow::value(QLatin1String name, const QVariant &fallback) const
{
    return valueOf(name, fallback);
}

QString RouterRow::text(const QString &name) const
{
    return textOf(name);
}

QString RouterRow::text(QLatin1String name) const
{
    return textOf(name);
}

QStringList RouterRow::keys() const
{
    return m_shape ? m_shape->names : m_map.keys();
}

void RouterRow::insert(const QString &name, const QVariant &value)
{
    if (m_shape) {
        // toMap() reads the shape and the block, so both are dropped only afterwards.
        m_map = toMap();
        m_shape.reset();
        m_block.clear();
    }
    m_map.insert(name, value);
}

QVariantMap RouterRow::toMap() const
{
    if (!m_shape)
        return m_map;
    QVariantMap map;
    // The names are sorted, so the end is the right hint for each insert and no search is needed.
    for (qsizetype i = 0; i < m_shape->names.size(); ++i)
        map.insert(map.cend(), m_shape->names.at(i), variantAt(i));
    return map;
}

bool operator==(const RouterRow &a, const RouterRow &b)
{
    // Untyped rows with equal names are compared value by value without building maps. Other pairs
    // go through toMap(), so a compact row can equal a map row.
    if (a.m_shape && b.m_shape && a.m_shape->names == b.m_shape->names && a.m_shape->kinds.empty() &&
        b.m_shape->kinds.empty()) {
        for (qsizetype i = 0; i < a.m_shape->names.size(); ++i) {
            if (a.valueAt(i) != b.valueAt(i))
                return false;
        }
        return true;
    }
    return a.toMap() == b.toMap();
}

QList<QVariantMap> toMaps(const QList<RouterRow> &rows)
{
    QList<QVariantMap> maps;
    maps.reserve(rows.size());
    for (const RouterRow &row : rows)
        maps.append(row.toMap());
    return maps;
}

void addAliases(QList<RouterRow> &rows, const RouterRowAliases &aliases)
{
    // The rows of a listing share their names: the extended names are made
    // once for each shape met and kept for the rows of that shape that follow.
    QExplicitlySharedDataPointer<const RouterRowShape> from;
    QExplicitlySharedDataPointer<const RouterRowShape> to;
    // Each shape met (held here, so that its address stays its own) and its extended form.
    using ShapePointer = QExplicitlySharedDataPointer<const RouterRowShape>;
    QHash<const RouterRowShape *, std::pair<ShapePointer, ShapePointer>> extended;
    for (RouterRow &row : rows) {
        // A map row gets a copy of the value under the alias, replacing one already there; an
        // alias whose name is missing is skipped.
        if (!row.m_shape) {
            for (const auto &[alias, name] : aliases) {
                const auto it = row.m_map.constFind(name);
                if (it != row.m_map.cend())
                    row.m_map.insert(alias, *it);
            }
            continue;
        }
        // Shapes are compared by address, so a run of rows with one shape needs neither the lookup
        // nor the build below.
        if (row.m_shape != from) {
            from = row.m_shape;
            if (const auto known = extended.constFind(from.data()); known != extended.cend()) {
                to = known->second;
                row.m_shape = to;
                continue;
            }
            QList<std::pair<QString, quint16>> entries;
            for (qsizetype i = 0; i < from->names.size(); ++i)
                entries.append({from->names.at(i), from->valueIndex[std::size_t(i)]});
            for (const auto &[alias, name] : aliases) {
                const qsizetype index = row.find(name);
                if (index < 0)
                    continue;
                // The alias shares the slot of its name. With id in slot 0 and name in slot 1, the
                // alias title for name gives the names id, name, title and the slots 0, 1, 1.
                const quint16 slot = from->valueIndex[std::size_t(index)];
                const auto existing = std::find_if(entries.begin(), entries.end(),
                                                   [&wanted = alias](const auto &e) { return e.first == wanted; });
                // An alias equal to an existing name redirects that name; its former value stays
                // in the block.
                if (existing != entries.end())
                    existing->second = slot;
                else
                    entries.append({alias, slot});
            }
            // Restores the order that find() relies on; each slot moves with its name.
            std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            auto *shape = new RouterRowShape;
            // Counts values, not names, because valueAt() takes it as the start of the first
            // value. Aliases do not change it.
            shape->valueCount = from->valueCount;
            shape->kinds = from->kinds;
            for (const auto &[name, slot] : entries) {
                shape->names.append(name);
                shape->valueIndex.push_back(slot);
            }
            to.reset(shape);
            extended.insert(from.data(), {from, to});
        }
        row.m_shape = to;
    }
}

void RouterRow::Builder::useShape(const QList<QString> &names, const std::vector<RouterValueKind> &kinds)
{
    // Copies of one QList share their storage, so equal address and size mean equal names without
    // comparing texts. The cached copy keeps that storage alive, so its address cannot be reused
    // for another list.
    const auto sameList = [&](const QList<QString> &list) {
        return list.constData() == names.constData() && list.size() == names.size();
    };
    if (m_shape && sameList(m_shape->names) && m_shape->kinds == kinds)
        return;
    std::size_t kindsHash = 0;
    for (const RouterValueKind kind : kinds)
        kindsHash = qHashMulti(kindsHash, quint8(kind));
    const std::size_t listHash = qHashMulti(kindsHash, quintptr(names.constData()), names.size());
    for (auto [it, end] = m_byList.equal_range(listHash); it != end; ++it) {
        if (sameList(it->second.names) && it->second.shape->kinds == kinds) {
            m_shape = it->second.shape;
            return;
        }
    }
    // The list is new, but its names may equal those of a known shape, which is then shared.
    const std::size_t namesHash = qHashRange(names.cbegin(), names.cend(), kindsHash);
    QExplicitlySharedDataPointer<const RouterRowShape> found;
    for (auto [it, end] = m_byNames.equal_range(namesHash); it != end && !found; ++it) {
        if (it->second->kinds == kinds && it->second->names == names)
            found = it->second;
    }
    // Emptying the caches is harmless to existing rows, which hold their own references to their
    // shapes.
    if (m_byNames.size() >= maxShapes || m_byList.size() >= 4 * maxShapes) {
        m_byNames.clear();
        m_byList.clear();
    }
    if (!found) {
        auto *shape = new RouterRowShape;
        shape->names = names;
        shape->valueIndex.resize(std::size_t(names.size()));
        // A freshly built shape has no aliases: each name has the slot of its own position.
        std::iota(shape->valueIndex.begin(), shape->valueIndex.end(), quint16(0));
        shape->kinds = kinds;
        shape->valueCount = names.size();
        found.reset(shape);
        m_byNames.emplace(namesHash, found);
    }
    m_byList.emplace(listHash, ListEntry{names, found});
    m_shape = found;
}

bool RouterRow::Builder::begin(const QList<QString> &names, qsizetype valueCharacters,
                               const std::vector<RouterValueKind> &kinds)
{
    // Each name costs two characters besides its text: the end offset and the closing zero. With
    // 10 names, 65515 characters of values just fit; one more makes 65536 and gives false, with no
    // row begun. The add calls do not check for room, so valueCharacters must cover all the text
    // that follows.
    const qsizetype length = names.size() * 2 + valueCharacters;
    if (length > maxBlockCharacters)
        return false;
    // All-text rows name no kinds.
    if (std::all_of(kinds.begin(), kinds.end(), [](RouterValueKind k) { return k == RouterValueKind::text; }))
        useShape(names, {});
    else
        useShape(names, kinds);
    m_block = QString(length, Qt::Uninitialized);
    // Writing starts behind the offset table, which endValue() fills in.
    m_out = reinterpret_cast<char16_t *>(m_block.data()) + names.size();
    m_index = 0;
    return true;
}

void RouterRow::Builder::addAscii(QByteArrayView bytes)
{
    // The step through quint8 keeps a byte such as 0xE9 at 0x00E9; a signed char would be widened
    // to 0xFFE9.
    for (const char c : bytes)
        *m_out++ = char16_t(quint8(c));
    endValue();
}

void RouterRow::Builder::addText(QStringView text)
{
    m_out = std::copy(text.utf16(), text.utf16() + text.size(), m_out);
    endValue();
}

void RouterRow::Builder::endValue()
{
    *m_out = 0;
    // The offset stored is the position of the zero just written. The limit in begin() ensures
    // that it fits one character.
    char16_t *base = reinterpret_cast<char16_t *>(m_block.data());
    base[m_index++] = char16_t(m_out - base);
    ++m_out;
}

RouterRow RouterRow::Builder::finish()
{
    // Each slot needs its value, an empty one included, since an offset not written would be left
    // uninitialized.
    Q_ASSERT(m_index == m_shape->valueCount);
    RouterRow row;
    row.m_shape = m_shape;
    // The shape stays in the builder, so a following begin() with the same names can reuse it at
    // once.
    row.m_block = std::move(m_block);
    m_block = QString();
    m_out = nullptr;
    return row;
}

} // namespace corvane
