#include "core/api/routeros_api_codec.h"

#include "core/api/row_layouts.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace corvane::routerapi {

void appendLength(QByteArray &out, quint32 length)
{
    if (length < 0x80) {
        out.append(char(length));
    } else if (length < 0x4000) {
        const quint32 v = length | 0x8000;
        out.append(char(v >> 8)).append(char(v));
    } else if (length < 0x200000) {
        const quint32 v = length | 0xC00000;
        out.append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    } else if (length < 0x10000000) {
        const quint32 v = length | 0xE0000000;
        out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    } else {
        out.append(char(0xF0))
            .append(char(length >> 24))
            .append(char(length >> 16))
            .append(char(length >> 8))
            .append(char(length));
    }
}

QByteArray encodeLength(quint32 length)
{
    QByteArray out;
    appendLength(out, length);
    return out;
}

void appendWord(QByteArray &out, QByteArrayView word)
{
    appendLength(out, quint32(word.size()));
    out.append(word.data(), word.size());
}

namespace {

// Windows-1256, bytes 0x80 to 0xFF (below them it is ASCII).
constexpr char16_t kWindows1256High[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039, 0x0152,
    0x0686, 0x0698, 0x0688, 0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x06A9, 0x2122,
    0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA, 0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F, 0x06C1,
    0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D,
    0x062E, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639,
    0x063A, 0x0640, 0x0641, 0x0642, 0x0643, 0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF, 0x064B, 0x064C, 0x064D, 0x064E, 0x00F4,
    0x064F, 0x0650, 0x00F7, 0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

const QHash<char16_t, char> &windows1256Bytes()
{
    static const QHash<char16_t, char> bytes = [] {
        QHash<char16_t, char> map;
        for (int i = 0; i < 128; ++i)
            map.insert(kWindows1256High[i], char(0x80 + i));
        return map;
    }();
    return bytes;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const quint8 c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            const quint8 d = p[k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (more == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        p += more + 1;
    }
    return true;
}

QString decodeRouterText(QByteArrayView bytes, bool *fallback)
{
    if (fallback)
        *fallback = false;
    if (isValidUtf8(bytes)) {
        // fromUtf8 drops a leading byte order mark; the value keeps it.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            return decoder.decode(bytes);
        }
        return QString::fromUtf8(bytes);
    }
    if (fallback)
        *fallback = true;
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = quint8(b);
        *out++ = u < 0x80 ? QChar(u) : QChar(kWindows1256High[u - 0x80]);
    }
    return text;
}

QByteArray encodeWindows1256(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    const auto &bytes = windows1256Bytes();
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out.append(char(c.unicode()));
        else
            out.append(bytes.value(c.unicode(), '?'));
    }
    return out;
}

bool hasWindows1256Form(QStringView text)
{
    bool beyondAscii = false;
    const auto &bytes = windows1256Bytes();
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            continue;
        if (!bytes.contains(c.unicode()))
            return false;
        beyondAscii = true;
    }
    return beyondAscii;
}

QString LegacyTexts::key(const QString &id, const QString &name)
{
    return id + QChar(0x1F) + name;
}

QString LegacyTexts::kept(const QString &text)
{
    if (text.size() <= maxTextCharacters)
        return text;
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2), QCryptographicHash::Sha256);
    return QChar(0) + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

qint64 LegacyTexts::charactersFor(const QString &id, const QList<LegacyText> &fields)
{
    if (id.isEmpty())
        return 0;
    constexpr qsizetype digestCharacters = 44; // U+0000 and 43 base64 characters
    qint64 characters = 0;
    for (const LegacyText &field : fields)
        characters += id.size() + 1 + field.name.size() + std::min(field.text.size(), digestCharacters);
    return characters;
}

qint64 LegacyTexts::remember(const QString &id, const QList<LegacyText> &fields)
{
    const qint64 adding = charactersFor(id, fields);
    if (adding == 0)
        return 0;
    if (m_characters + adding > maxCharacters) {
        m_fields.clear();
        m_characters = 0;
    }
    for (const LegacyText &field : fields) {
        const QString k = key(id, field.name);
        const QString text = kept(field.text);
        const auto it = m_fields.constFind(k);
        if (it != m_fields.cend())
            m_characters -= k.size() + it->size();
        m_fields.insert(k, text);
        m_characters += k.size() + text.size();
    }
    return adding;
}

bool LegacyTexts::isField(const QString &id, const QString &name, const QString &text) const
{
    const auto it = m_fields.constFind(key(id, name));
    return it != m_fields.constEnd() && *it == kept(text);
}

QByteArray encodeSentence(const QStringList &words, const LegacyTexts *legacy)
{
    QByteArray out;
    out.reserve(64 * words.size());
    QString id;
    if (legacy && !legacy->isEmpty()) {
        for (const QString &word : words) {
            if (word.startsWith(QLatin1String("=.id=")))
                id = word.mid(5);
        }
    }
    for (const QString &word : words) {
        const bool attribute = word.startsWith(QLatin1Char('='));
        const bool query = word.startsWith(QLatin1Char('?'));
        if ((attribute && !id.isEmpty()) || query) {
            const qsizetype eq = word.indexOf(QLatin1Char('='), 1);
            if (eq > 0 && eq + 1 < word.size()) {
                const QString name = word.mid(1, eq - 1);
                const QString value = word.mid(eq + 1);
                const QByteArray head = word.left(eq + 1).toUtf8();
                if (attribute && legacy->isField(id, name, value)) {
                    appendWord(out, head + encodeWindows1256(value));
                    continue;
                }
                if (query && hasWindows1256Form(value)) {
                    appendWord(out, word.toUtf8());
                    appendWord(out, head + encodeWindows1256(value));
                    appendWord(out, "?#|");
                    continue;
                }
            }
        }
        appendWord(out, word.toUtf8());
    }
    out.append('\0');
    return out;
}

QString tagWord(const QString &tag)
{
    return QStringLiteral(".tag=") + tag;
}

QString challengeResponse(const QString &password, QString challengeHex)
{
    if (challengeHex.size() % 2 == 1)
        challengeHex.prepend(QLatin1Char('0'));
    QByteArray material(1, '\0');
    material += password.toUtf8();
    material += QByteArray::fromHex(challengeHex.toLatin1());
    return QStringLiteral("00") +
           QString::fromLatin1(QCryptographicHash::hash(material, QCryptographicHash::Md5).toHex());
}

namespace {

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (quint8(c) >= 0x80)
            return false;
    }
    return true;
}

// The rows of one reply repeat their attribute names, and many values, at
// the same positions. Remembering the text last decoded at each position lets
// a repeat share that text instead of allocating its own copy.
class PositionalTexts
{
public:
    // The text remembered at `position` when it is these bytes, else none.
    const QString *repeated(qsizetype position, QByteArrayView bytes) const
    {
        if (position >= slotCount || bytes.size() > maxCachedBytes)
            return nullptr;
        const Slot &slot = m_slots[std::size_t(position)];
        if (slot.size == bytes.size() && std::memcmp(slot.bytes.data(), bytes.data(), std::size_t(bytes.size())) == 0)
            return &slot.text;
        return nullptr;
    }
    // Remembers the text decoded from `bytes` at `position` (when it fits).
    void remember(qsizetype position, QByteArrayView bytes, const QString &text)
    {
        if (position >= slotCount || bytes.size() > maxCachedBytes)
            return;
        Slot &slot = m_slots[std::size_t(position)];
        slot.size = bytes.size();
        std::memcpy(slot.bytes.data(), bytes.data(), std::size_t(bytes.size()));
        slot.text = text;
    }

private:
    static constexpr qsizetype slotCount = 48;
    static constexpr qsizetype maxCachedBytes = 40;
    struct Slot
    {
        qsizetype size = -1;
        std::array<char, maxCachedBytes> bytes{};
        QString text;
    };
    std::array<Slot, slotCount> m_slots;
};

// The attribute names met so far, whatever their position: a reply's rows
// hold one text per name, however many rows there are. Bounded: a peer
// sending ever new names makes fresh texts past the bound.
class NameTable
{
public:
    QString name(QByteArrayView bytes, bool *fallback)
    {
        if (bytes.isEmpty())
            return QString();
        if (bytes.size() > maxNameBytes || !isAscii(bytes))
            return decodeRouterText(bytes, fallback);
        const auto it = m_names.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != m_names.constEnd())
            return *it;
        QString text = QString::fromLatin1(bytes);
        if (m_names.size() < maxNames)
            m_names.insert(bytes.toByteArray(), text);
        return text;
    }

private:
    static constexpr qsizetype maxNames = 4096;
    static constexpr qsizetype maxNameBytes = 64;
    QHash<QByteArray, QString> m_names;
};

// Parses sentences into compact rows, keeping what the next sentence can
// reuse: the texts of the names, and for each list of names met (a listing's
// rows come in a few shapes: with and without a comment, a profile, a caller
// id) their sorted order and the row's list of names, which the rows of that
// shape share.
class SentenceParser
{
public:
    ApiSentence parse(const QList<QByteArrayView> &words)
    {
        ApiSentence sentence;
        if (words.isEmpty())
            return sentence;
        bool ignored = false;
        if (const QString *type = m_names.repeated(0, words.first())) {
            sentence.type = *type;
        } else {
            sentence.type = m_nameTable.name(words.first(), &ignored);
            m_names.remember(0, words.first(), sentence.type);
        }
        bool anyFallback = false;
        m_entries.clear();
        m_key.clear();
        for (qsizetype i = 1; i < words.size(); ++i) {
            QByteArrayView word = words[i];
            const bool named = word.startsWith('=');
            if (named)
                word = word.sliced(1);
            const qsizetype eq = word.indexOf('=');
            const QByteArrayView nameBytes = eq < 0 ? word : word.first(eq);
            Entry entry;
            if (const QString *known = m_names.repeated(i, nameBytes)) {
                entry.name = *known;
            } else {
                entry.name = m_nameTable.name(nameBytes, &ignored);
                m_names.remember(i, nameBytes, entry.name);
            }
            if (!named && eq < 0)
                sentence.bareWords.append(entry.name);
            if (eq >= 0) {
                entry.bytes = word.sliced(eq + 1);
                if (!isAscii(entry.bytes)) {
                    entry.ascii = false;
                    entry.text = decodeRouterText(entry.bytes, &entry.fallback);
                    anyFallback = anyFallback || entry.fallback;
                }
            }
            // Names from the table are shared texts: their data tells them apart.
            m_key.push_back(entry.name.constData());
            m_entries.push_back(std::move(entry));
        }
        const Layout &layout = layoutFor();

        if (layout.tag >= 0)
            sentence.tag = tagOf(m_entries[std::size_t(layout.tag)]);
        if (anyFallback) {
            for (const Entry &entry : m_entries) {
                if (entry.fallback)
                    sentence.legacyFields.append({entry.name, entry.text});
            }
        }

        qsizetype characters = 0;
        for (const std::size_t i : layout.rowEntries)
            characters += m_entries[i].ascii ? m_entries[i].bytes.size() : m_entries[i].text.size();
        if (m_builder.begin(layout.rowNames, characters)) {
            for (const std::size_t i : layout.rowEntries) {
                const Entry &entry = m_entries[i];
                if (entry.ascii)
                    m_builder.addAscii(entry.bytes);
                else
                    m_builder.addText(entry.text);
            }
            sentence.attributes = m_builder.finish();
        } else {
            // Too large for a compact row (a script, a file's contents): a map.
            QVariantMap map;
            for (qsizetype n = 0; n < layout.rowNames.size(); ++n)
                map.insert(map.cend(), layout.rowNames.at(n), m_entries[layout.rowEntries[std::size_t(n)]].value());
            sentence.attributes = RouterRow(std::move(map));
        }
        return sentence;
    }

private:
    struct Entry
    {
        QString name;
        QByteArrayView bytes; // the value as sent
        QString text;         // the value decoded, when it is not ASCII
        bool ascii = true;
        bool fallback = false; // read as Windows-1256

        QString value() const { return ascii ? QString::fromLatin1(bytes) : text; }
    };

    // The rows of one answer carry one tag: its text is shared, not made again for each.
    QString tagOf(const Entry &entry)
    {
        if (!entry.ascii)
            return entry.text;
        if (m_tag.isNull() || entry.bytes != QByteArrayView(m_tagBytes)) {
            m_tagBytes = entry.bytes.toByteArray();
            m_tag = QString::fromLatin1(entry.bytes);
        }
        return m_tag;
    }

    // How the names of a sentence, in the order sent, become a row.
    struct Layout
    {
        std::vector<QString> names;          // holds the key's texts, so the key stays theirs
        qsizetype tag = -1;                  // the entry that is the tag, or -1
        QList<QString> rowNames;             // the row's names, sorted
        std::vector<std::size_t> rowEntries; // the entry of each
    };

    // The layout of the current entries: one met before, or worked out now.
    const Layout &layoutFor()
    {
        if (const Layout *known = m_layouts.find(m_key))
            return *known;
        Layout layout;
        for (const Entry &entry : m_entries)
            layout.names.push_back(entry.name);
        std::vector<std::size_t> order(m_entries.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return m_entries[a].name < m_entries[b].name; });
        // The tag: ".tag", else "tag" (the last one given); it is no attribute.
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const QString &name = m_entries[i].name;
            if (name == QLatin1String(".tag")) {
                layout.tag = qsizetype(i);
            } else if (name == QLatin1String("tag") &&
                       (layout.tag < 0 || m_entries[std::size_t(layout.tag)].name != QLatin1String(".tag"))) {
                layout.tag = qsizetype(i);
            }
        }
        // A repeated name keeps its last value.
        for (const std::size_t i : order) {
            const QString &name = m_entries[i].name;
            if (layout.tag >= 0 && name == m_entries[std::size_t(layout.tag)].name)
                continue;
            if (!layout.rowNames.isEmpty() && layout.rowNames.constLast() == name) {
                layout.rowEntries.back() = i;
                continue;
            }
            layout.rowNames.append(name);
            layout.rowEntries.push_back(i);
        }
        return m_layouts.insert(m_key, std::move(layout));
    }

    PositionalTexts m_names;
    NameTable m_nameTable;
    std::vector<Entry> m_entries;
    RowLayoutKey m_key;
    RowLayoutTable<Layout> m_layouts;
    RouterRow::Builder m_builder;
    QByteArray m_tagBytes;
    QString m_tag;
};

} // namespace

ApiSentence parseSentence(const QList<QByteArrayView> &words)
{
    thread_local SentenceParser parser;
    return parser.parse(words);
}

void throwFrameError(quint8 byte)
{
    throw RouterApiFailure(QStringLiteral("API-FRAME"),
                           QStringLiteral("استقبل التطبيق طول كلمة API غير صالح: ") + QString::number(byte));
}

namespace {

[[noreturn]] void throwWordTooLarge(quint32 length)
{
    throw RouterApiFailure(
        QStringLiteral("API-WORD-TOO-LARGE"),
        QStringLiteral("أعلن الطرف الآخر كلمة API طولها %1 بايت، وهذا أكبر من الحد المسموح (%2 بايت).")
            .arg(length)
            .arg(SentenceDecoder::maxWordLength),
        QVariantMap{{QStringLiteral("wordLength"), qint64(length)},
                    {QStringLiteral("maxWordLength"), qint64(SentenceDecoder::maxWordLength)}});
}

[[noreturn]] void throwSentenceTooLarge(qsizetype size)
{
    throw RouterApiFailure(
        QStringLiteral("API-SENTENCE-TOO-LARGE"),
        QStringLiteral("جملة API واحدة بلغت %1 بايت أو أكثر، وهذا أكبر من الحد المسموح (%2 بايت).")
            .arg(size)
            .arg(SentenceDecoder::maxSentenceBytes),
        QVariantMap{{QStringLiteral("sentenceBytes"), qint64(size)},
                    {QStringLiteral("maxSentenceBytes"), qint64(SentenceDecoder::maxSentenceBytes)}});
}

} // namespace

void SentenceDecoder::feed(QByteArrayView bytes)
{
    // Drop what was consumed before growing the buffer, so it holds at most
    // one partial sentence plus the new bytes. The partial sentence's words
    // are kept as offsets from its start, so they survive the move.
    if (m_pos > 0) {
        if (m_pos >= m_buffer.size())
            m_buffer.clear();
        else
            m_buffer.remove(0, m_pos);
        m_scan -= m_pos;
        m_pos = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<QList<QByteArrayView>> SentenceDecoder::next()
{
    const auto *data = reinterpret_cast<const quint8 *>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    for (;;) {
        bool complete = false;
        while (m_scan < size) {
            const qsizetype p = m_scan;
            const quint8 b = data[p];
            quint32 length = 0;
            qsizetype prefix = 0;
            if (b < 0x80) {
                length = b;
                prefix = 1;
            } else if ((b & 0xC0) == 0x80) {
                prefix = 2;
            } else if ((b & 0xE0) == 0xC0) {
                prefix = 3;
            } else if ((b & 0xF0) == 0xE0) {
                prefix = 4;
            } else if (b == 0xF0) {
                prefix = 5;
            } else {
                throwFrameError(b);
            }
            if (p + prefix > size)
                return std::nullopt;
            switch (prefix) {
            case 2: length = (quint32(b & 0x3F) << 8) | data[p + 1]; break;
            case 3: length = (quint32(b & 0x1F) << 16) | (quint32(data[p + 1]) << 8) | data[p + 2]; break;
            case 4:
                length = (quint32(b & 0x0F) << 24) | (quint32(data[p + 1]) << 16) | (quint32(data[p + 2]) << 8) |
                         data[p + 3];
                break;
            case 5:
                length = (quint32(data[p + 1]) << 24) | (quint32(data[p + 2]) << 16) | (quint32(data[p + 3]) << 8) |
                         data[p + 4];
                break;
            default: break;
            }
            if (length == 0) {
                m_scan = p + prefix;
                complete = true;
                break;
            }
            if (length > maxWordLength)
                throwWordTooLarge(length);
            const qsizetype sentenceSize = p - m_pos + prefix + qsizetype(length);
            if (sentenceSize > maxSentenceBytes)
                throwSentenceTooLarge(sentenceSize);
            // Waiting for the word's bytes: the next call starts again at its prefix.
            if (size - p - prefix < qsizetype(length))
                return std::nullopt;
            m_spans.append({p + prefix - m_pos, qsizetype(length)});
            m_scan = p + prefix + qsizetype(length);
        }
        if (!complete)
            return std::nullopt;
        m_words.clear();
        for (const auto &[offset, length] : std::as_const(m_spans))
            m_words.append(QByteArrayView(m_buffer.constData() + m_pos + offset, length));
        m_spans.clear();
        m_lastSentenceBytes = m_scan - m_pos;
        m_pos = m_scan;
        if (!m_words.isEmpty())
            return m_words;
    }
}

} // namespace corvane::routerapi
