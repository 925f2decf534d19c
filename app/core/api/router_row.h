#pragma once

#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include <unordered_map>
#include <vector>

namespace corvane {

class RouterRow;
using RouterRowAliases = QList<std::pair<QString, QString>>;

// What a compact row's value is read as: a text (as every RouterOS API value
// is), or a JSON boolean or number that a REST reply gave as such.
enum class RouterValueKind : quint8 { text, boolean, integer, real };

// The names of compact rows, sorted, and for each the value it reads and,
// when not every value is a text, the kind of each value.
struct RouterRowShape : QSharedData
{
    QList<QString> names;
    std::vector<quint16> valueIndex;
    std::vector<RouterValueKind> kinds; // by value; empty: all texts
    qsizetype valueCount = 0;
};

// One row of a router menu: attribute names to values, read like a
// QVariantMap. A listing of thousands of rows is what a router sends most,
// so a row read off the wire is compact: the rows of one listing share one
// list of names, and a row's values (texts, as a router gives them) sit in
// one block of its own, handed out on access without copying. Building and
// releasing such a row costs one allocation instead of a map node, a variant
// and a text for every attribute. A row made from a map, or changed after it
// was read, holds that map instead; both forms read and compare alike.
class RouterRow
{
public:
    RouterRow() = default;
    explicit RouterRow(QVariantMap map);
    static QList<RouterRow> fromMaps(const QList<QVariantMap> &maps);

    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    // Names are looked up as given: a text is not copied for a row that is
    // a map, a Latin-1 name not converted for a compact one.
    bool contains(const QString &name) const;
    bool contains(QLatin1String name) const;
    // The value of `name`, or `fallback` when the row has no such attribute.
    QVariant value(const QString &name, const QVariant &fallback = QVariant()) const;
    QVariant value(QLatin1String name, const QVariant &fallback = QVariant()) const;
    // The value of `name` as a text (empty when it is absent), without a variant.
    QString text(const QString &name) const;
    QString text(QLatin1String name) const;
    // The names in order (as a QVariantMap orders its keys).
    QStringList keys() const;

    // Sets `name` to `value`. A compact row becomes a map first.
    void insert(const QString &name, const QVariant &value);

    QVariantMap toMap() const;

    bool isCompact() const { return bool(m_shape); }
    // The memory the row takes: its own few words, its block of values and,
    // for a map row, the map's nodes, variants and texts (an estimate). The
    // shared names of compact rows are not counted.
    qint64 memoryBytes() const;
    // A map row's estimate for `attributes` attributes whose texts are
    // `characters` long in all.
    static qint64 mapRowBytes(qsizetype attributes, qsizetype characters)
    {
        return qint64(sizeof(RouterRow)) + 64 + 144 * qint64(attributes) + 2 * qint64(characters);
    }

    // Builds compact rows. The shapes met are kept in a hashed table, so rows
    // of many alternating shapes (users with and without a comment, a
    // profile, a caller id, limits, in any mix) share theirs; values are
    // added in the order of `names`.
    class Builder
    {
    public:
        // Begins a row with these names (sorted, no repeats) and, when not
        // all are texts, the kind of each value; returns false when the row
        // is too large to be compact (the caller then makes a map).
        bool begin(const QList<QString> &names, qsizetype valueCharacters,
                   const std::vector<RouterValueKind> &kinds = {});
        void addAscii(QByteArrayView bytes);
        void addText(QStringView text);
        RouterRow finish();
        // The shape of the row begun last.
        const QExplicitlySharedDataPointer<const RouterRowShape> &shape() const { return m_shape; }

    private:
        void endValue();
        void useShape(const QList<QString> &names, const std::vector<RouterValueKind> &kinds);

        // Far more than the shapes of one listing; past it the tables start again.
        static constexpr std::size_t maxShapes = 1024;
        QExplicitlySharedDataPointer<const RouterRowShape> m_shape;
        // The shapes by their names and kinds (a hash of the texts), and by
        // the list of names a caller handed (a hash of its address: a parser
        // hands the same list for the rows of a shape), which is held so that
        // its address stays its own.
        struct ListEntry
        {
            QList<QString> names;
            QExplicitlySharedDataPointer<const RouterRowShape> shape;
        };
        std::unordered_multimap<std::size_t, QExplicitlySharedDataPointer<const RouterRowShape>> m_byNames;
        std::unordered_multimap<std::size_t, ListEntry> m_byList;
        QString m_block;
        char16_t *m_out = nullptr;
        qsizetype m_index = 0;
    };

private:
    friend bool operator==(const RouterRow &a, const RouterRow &b);
    friend void addAliases(QList<RouterRow> &rows, const RouterRowAliases &aliases);
    // The lookups for either kind of name.
    template<typename Name>
    qsizetype find(const Name &name) const;
    template<typename Name>
    bool has(const Name &name) const;
    template<typename Name>
    QVariant valueOf(const Name &name, const QVariant &fallback) const;
    template<typename Name>
    QString textOf(const Name &name) const;
    QString valueAt(qsizetype index) const;
    QVariant variantAt(qsizetype index) const;

    QExplicitlySharedDataPointer<const RouterRowShape> m_shape;
    // The values, each followed by a zero; in front of them, one character
    // per value giving where that value ends.
    QString m_block;
    QVariantMap m_map;
};

} // namespace corvane

// A row is moved as its bytes (each of its members is): a listing of many
// rows grows by reallocating its block instead of moving row after row.
Q_DECLARE_TYPEINFO(corvane::RouterRow, Q_RELOCATABLE_TYPE);

namespace corvane {

bool operator==(const RouterRow &a, const RouterRow &b);
inline bool operator==(const RouterRow &a, const QVariantMap &b)
{
    return a.toMap() == b;
}

QList<QVariantMap> toMaps(const QList<RouterRow> &rows);

// Each (alias, name) pair: every row that has `name` answers to `alias` too,
// with the value of `name` (replacing a value `alias` had). Compact rows that
// share their names share the extended names too (for every shape of the
// listing), so this costs a listing next to nothing per row.
void addAliases(QList<RouterRow> &rows, const RouterRowAliases &aliases);

} // namespace corvane

Q_DECLARE_METATYPE(corvane::RouterRow)
