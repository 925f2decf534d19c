/*
 * Reads a listing reply, one flat JSON object or an array of them, into rows in a single forward
 * pass, without building a JSON document first. `scan` runs one Scanner over the bytes: each
 * object's fields are gathered as entries, its names in the order sent select a remembered layout,
 * and the layout feeds the values to the row builder sorted by name. Texts, booleans and short
 * integers are taken; any other value, a repeated name or malformed JSON makes the whole scan
 * return nullopt, never a partial list. Names and plain values are views into the input, so the
 * bytes must outlive the call.
 */
#include "core/api/rest_row_scanner.h"
#include "core/api/row_layouts.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace corvane {

namespace {

// A cursor over one reply, used for one scan. The readers return false at the first thing they
// can't take and may leave m_at in the middle of it, so a failure has to end the scan: there is no
// way back to try another form.
class Scanner
{
public:
    Scanner(QByteArrayView bytes, qint64 maxDecodedBytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
        , m_budget(maxDecodedBytes)
    {}

    bool overBudget() const { return m_overBudget; }

    // Returns nullopt both for input it can't take and for rows over the budget; only overBudget()
    // tells the two apart. Empty or blank input is a failure, not an empty list.
    std::optional<QList<RouterRow>> rows()
    {
        QList<RouterRow> out;
        skipBlanks();
        if (m_at == m_end)
            return std::nullopt;
        // A lone object counts as a list of one row. It is not charged to the budget.
        if (*m_at == '{') {
            RouterRow row;
            if (!object(&row))
                return std::nullopt;
            out.append(std::move(row));
        } else if (*m_at == '[') {
            ++m_at;
            skipBlanks();
            // The empty array is settled before the loop, because the loop demands an object on
            // each pass. That demand is also what refuses a trailing comma, as in `[{},]`.
            if (m_at < m_end && *m_at == ']') {
                ++m_at;
            } else {
                for (;;) {
                    skipBlanks();
                    RouterRow row;
                    if (!object(&row))
                        return std::nullopt;
                    // Each row is charged before it is kept, and a negative budget at the start
                    // means no limit. With 1000 bytes allowed and rows of 400, the budget goes
                    // 600, 200, -200, so the third row ends the scan.
                    if (m_budget >= 0) {
                        m_budget -= row.memoryBytes();
                        if (m_budget < 0) {
                            m_overBudget = true;
                            return std::nullopt;
                        }
                    }
                    out.append(std::move(row));
                    skipBlanks();
                    if (m_at == m_end)
                        return std::nullopt;
                    const char c = *m_at++;
                    if (c == ']')
                        break;
                    if (c != ',')
                        return std::nullopt;
                }
            }
        } else {
            return std::nullopt;
        }
        // Only blanks may follow the closing bracket or brace; `[] x` fails.
        skipBlanks();
        if (m_at != m_end)
            return std::nullopt;
        return out;
    }

private:
    // One field of the object being read, in the order sent.
    struct Entry
    {
        QString name;
        QByteArrayView plain; // the value as sent, when it is plain ASCII
        QString text;         // otherwise the value decoded
        bool isPlain = true;
        RouterValueKind kind = RouterValueKind::text;
    };

    // How an object's field names, in the order sent, become a row's.
    struct Layout
    {
        std::vector<QString> names; // holds the key's texts
        QList<QString> rowNames;    // sorted
        // Indexes into m_entries, parallel to rowNames. Fields sent as `name`, `comment` give
        // rowNames `comment`, `name` and rowEntries 1, 0.
        std::vector<std::size_t> rowEntries;
        bool repeated = false; // a field named twice: left to the general reader
    };

    void skipBlanks()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // Reads one object with m_at on its brace. Entries and key are emptied first, since they are
    // shared by all rows and would otherwise carry over the last one's fields.
    bool object(RouterRow *row)
    {
        if (m_at == m_end || *m_at != '{')
            return false;
        ++m_at;
        m_entries.clear();
        m_key.clear();
        skipBlanks();
        if (m_at < m_end && *m_at == '}') {
            ++m_at;
            return makeRow(row);
        }
        for (;;) {
            skipBlanks();
            Entry entry;
            if (!fieldName(&entry.name))
                return false;
            skipBlanks();
            if (m_at == m_end || *m_at++ != ':')
                return false;
            skipBlanks();
            if (!scalar(&entry))
                return false;
            // The key takes the address of the name's characters, not a copy of them, so it has to
            // be taken before the entry is moved away.
            m_key.push_back(entry.name.constData());
            m_entries.push_back(std::move(entry));
            skipBlanks();
            if (m_at == m_end)
                return false;
            const char c = *m_at++;
            if (c == '}')
                return makeRow(row);
            if (c != ',')
                return false;
        }
    }

    // Sorts the names only when this sequence of names is new; later rows with the same fields in
    // the same order reuse the result.
    const Layout &layoutFor()
    {
        if (const Layout *known = m_layouts.find(m_key))
            return *known;
        Layout layout;
        std::vector<std::size_t> order(m_entries.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::sort(order.begin(), order.end(),
                  [this](std::size_t a, std::size_t b) { return m_entries[a].name < m_entries[b].name; });
        for (const std::size_t i : order) {
            const QString &name = m_entries[i].name;
            // Keeping the string here keeps its characters allocated, so the address in the key
            // can't come to stand for another name while the layout is held.
            layout.names.push_back(name);
            // Sorting puts equal names side by side, so comparing with the last one finds every
            // repeat, even when one spelling used an escape and the other did not.
            if (!layout.rowNames.isEmpty() && layout.rowNames.constLast() == name)
                layout.repeated = true;
            layout.rowNames.append(name);
            layout.rowEntries.push_back(i);
        }
        return m_layouts.insert(m_key, std::move(layout));
    }

    bool makeRow(RouterRow *row)
    {
        const Layout &layout = layoutFor();
        if (layout.repeated)
            return false;
        // Total length of the values for the builder, in UTF-16 units. A plain value is ASCII, so
        // its byte count is the same number.
        qsizetype characters = 0;
        bool typed = false;
        for (const std::size_t i : layout.rowEntries) {
            const Entry &entry = m_entries[i];
            characters += entry.isPlain ? entry.plain.size() : entry.text.size();
            typed = typed || entry.kind != RouterValueKind::text;
        }
        // Left empty when all values are text; otherwise it holds one kind per field, in the
        // sorted order of rowNames.
        m_kinds.clear();
        if (typed) {
            for (const std::size_t i : layout.rowEntries)
                m_kinds.push_back(m_entries[i].kind);
        }
        // When the builder declines the row, the same values go into an ordinary map, with
        // booleans and integers turned back from their text into typed values.
        if (!m_builder.begin(layout.rowNames, characters, m_kinds)) {
            QVariantMap map;
            for (const std::size_t i : layout.rowEntries) {
                const Entry &entry = m_entries[i];
                const QString text = entry.isPlain ? QString::fromLatin1(entry.plain) : entry.text;
                switch (entry.kind) {
                case RouterValueKind::boolean: map.insert(entry.name, text == QLatin1String("true")); break;
                case RouterValueKind::integer: map.insert(entry.name, text.toLongLong()); break;
                default: map.insert(entry.name, text); break;
                }
            }
            *row = RouterRow(std::move(map));
            return true;
        }
        // Values must be added in the order of the names given to begin(), which is the sorted
        // order and not the order sent.
        for (const std::size_t i : layout.rowEntries) {
            const Entry &entry = m_entries[i];
            if (entry.isPlain)
                m_builder.addAscii(entry.plain);
            else
                m_builder.addText(entry.text);
        }
        *row = m_builder.finish();
        return true;
    }

    // A field name; plain ones are shared from row to row.
    bool fieldName(QString *key)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        const char *start = m_at + 1;
        const char *stop = plainRunEnd(start);
        if (stop < m_end && *stop == '"') {
            const QByteArrayView raw(start, stop - start);
            m_at = stop + 1;
            // The lookup uses the raw bytes, so a known name costs no new string, and its copies
            // share one address, which is what lets the layout key match from row to row.
            auto it = m_names.constFind(raw);
            if (it == m_names.constEnd())
                it = m_names.insert(raw, QString::fromLatin1(raw));
            *key = *it;
            return true;
        }
        // A name with an escape or non-ASCII text is built anew each time and is not shared
        // through m_names.
        return text(key);
    }

    // Reads one value and sets its kind. A quoted "true" stays text; only the bare word becomes a
    // boolean.
    bool scalar(Entry *entry)
    {
        if (m_at == m_end)
            return false;
        if (*m_at == '"') {
            // A plain text is kept as the bytes sent.
            const char *start = m_at + 1;
            const char *stop = plainRunEnd(start);
            if (stop < m_end && *stop == '"') {
                entry->plain = QByteArrayView(start, stop - start);
                m_at = stop + 1;
                return true;
            }
            entry->isPlain = false;
            return text(&entry->text);
        }
        // What follows the word isn't checked here: `truex` matches, then fails in object(), which
        // wants a comma or closing brace next.
        if (match("true", 4)) {
            entry->plain = QByteArrayView("true", 4);
            entry->kind = RouterValueKind::boolean;
            return true;
        }
        if (match("false", 5)) {
            entry->plain = QByteArrayView("false", 5);
            entry->kind = RouterValueKind::boolean;
            return true;
        }
        return integer(entry);
    }

    // An integer the general reader reads exactly (no fraction or exponent,
    // at most 15 digits); other numbers, null, arrays and objects are its own.
    bool integer(Entry *entry)
    {
        const char *p = m_at;
        if (p < m_end && *p == '-')
            ++p;
        const char *digits = p;
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
        const qsizetype count = p - digits;
        // `0` passes and `007` does not. Fifteen digits stay below 2^53 (9007199254740992), so a
        // double also holds each such value exactly.
        if (count == 0 || count > 15 || (count > 1 && *digits == '0'))
            return false;
        if (p < m_end && (*p == '.' || *p == 'e' || *p == 'E'))
            return false;
        bool ok = false;
        const qlonglong value = QByteArrayView(m_at, p - m_at).toLongLong(&ok);
        if (!ok)
            return false;
        m_at = p;
        // The text is written again from the number, so `-0` becomes `0`.
        entry->isPlain = false;
        entry->text = QString::number(value);
        entry->kind = RouterValueKind::integer;
        return true;
    }

    bool match(const char *literal, qsizetype length)
    {
        // The length is compared first, so memcmp can't read past the end of the reply.
        if (m_end - m_at < length || std::memcmp(m_at, literal, size_t(length)) != 0)
            return false;
        m_at += length;
        return true;
    }

    // The end of a run of printable ASCII without quote or backslash.
    const char *plainRunEnd(const char *from) const
    {
        while (from < m_end) {
            const auto c = static_cast<unsigned char>(*from);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++from;
        }
        return from;
    }

    // A JSON string at m_at; control characters, bad escapes and bad UTF-8 fail.
    bool text(QString *out)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        ++m_at;
        const char *stop = plainRunEnd(m_at);
        if (stop < m_end && *stop == '"') {
            *out = QString::fromLatin1(m_at, stop - m_at);
            m_at = stop + 1;
            return true;
        }
        QString s;
        s.reserve(stop - m_at + 16);
        // Each pass takes a plain run, then deals with the byte that stopped it. For `café` the
        // run is `caf`, the two bytes of é are decoded together, and the next pass meets the
        // closing quote.
        for (;;) {
            stop = plainRunEnd(m_at);
            s.append(QLatin1String(m_at, stop - m_at));
            m_at = stop;
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                *out = std::move(s);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape(&s))
                    return false;
                continue;
            }
            // Non-ASCII: the run up to the next ASCII byte, decoded strictly.
            const char *from = m_at;
            // Every byte of a multi-byte UTF-8 character is 0x80 or above, so this run never
            // splits a valid one.
            while (m_at < m_end && static_cast<unsigned char>(*m_at) >= 0x80)
                ++m_at;
            // Stateless makes a sequence cut off at the run's end an error. ConvertInitialBom
            // keeps a leading byte order mark in the output; without it the check below would miss
            // that mark.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString part = decoder.decode(QByteArrayView(from, m_at - from));
            // The general reader drops a byte order mark inside a text.
            if (decoder.hasError() || part.contains(QChar(0xFEFF)))
                return false;
            s.append(part);
        }
    }

    bool escape(QString *s)
    {
        ++m_at;
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c) {
        case '"': s->append(QLatin1Char('"')); return true;
        case '\\': s->append(QLatin1Char('\\')); return true;
        case '/': s->append(QLatin1Char('/')); return true;
        case 'b': s->append(QLatin1Char('\b')); return true;
        case 'f': s->append(QLatin1Char('\f')); return true;
        case 'n': s->append(QLatin1Char('\n')); return true;
        case 'r': s->append(QLatin1Char('\r')); return true;
        case 't': s->append(QLatin1Char('\t')); return true;
        case 'u': break;
        default: return false;
        }
        if (m_end - m_at < 4)
            return false;
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_at++;
            int digit = 0;
            if (h >= '0' && h <= '9')
                digit = h - '0';
            else if (h >= 'a' && h <= 'f')
                digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                digit = h - 'A' + 10;
            else
                return false;
            // Hex digits, highest first: `00e9` gives 0, 0, 14, then 14 * 16 + 9 = 233, which is
            // é. Four digits can't exceed 16 bits.
            unit = char16_t(unit * 16 + digit);
        }
        if (unit == 0xFEFF)
            return false;
        s->append(QChar(unit));
        return true;
    }

    const char *m_at;
    const char *m_end;
    // Keyed by views into the reply, valid only while its bytes are.
    QHash<QByteArrayView, QString> m_names;
    std::vector<Entry> m_entries;
    RowLayoutKey m_key;
    std::vector<RouterValueKind> m_kinds;
    RowLayoutTable<Layout> m_layouts;
    RouterRow::Builder m_builder;
    qint64 m_budget = -1;
    bool m_overBudget = false;
};

} // namespace

// overBudget may be null; otherwise it is set on every outcome. nullopt with true means the rows
// need too much memory, nullopt with false that this scanner can't take the input.
std::optional<QList<RouterRow>> RestRowScanner::scan(QByteArrayView bytes, qint64 maxDecodedBytes, bool *overBudget)
{
    Scanner scanner(bytes, maxDecodedBytes);
    std::optional<QList<RouterRow>> rows = scanner.rows();
    if (overBudget)
        *overBudget = scanner.overBudget();
    return rows;
}

} // namespace corvane
