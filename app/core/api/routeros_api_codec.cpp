#include "core/api/routeros_api_codec.h"

#include "core/errors.h"

#include <array>
#include <cstring>
#include <map>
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

QByteArray encodeSentence(const QStringList &words)
{
    QByteArray out;
    out.reserve(64 * words.size());
    for (const QString &word : words)
        appendWord(out, word.toUtf8());
    out.append('\0');
    return out;
}

QString tagWord(const QString &tag)
{
    return QStringLiteral(".tag=") + tag;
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
    enum class Found { fresh, remembered, repeated };

    QString text(qsizetype position, QByteArrayView bytes, Found *found = nullptr)
    {
        Found ignored;
        Found &how = found ? *found : ignored;
        how = Found::fresh;
        if (bytes.isEmpty())
            return QString();
        if (position >= slotCount || bytes.size() > maxCachedBytes)
            return QString::fromUtf8(bytes);
        Slot &slot = m_slots[std::size_t(position)];
        if (slot.size == bytes.size() && std::memcmp(slot.bytes.data(), bytes.data(), std::size_t(bytes.size())) == 0) {
            how = Found::repeated;
            return slot.text;
        }
        if (!isAscii(bytes))
            return QString::fromUtf8(bytes);
        slot.size = bytes.size();
        std::memcpy(slot.bytes.data(), bytes.data(), std::size_t(bytes.size()));
        slot.text = QString::fromLatin1(bytes);
        how = Found::remembered;
        return slot.text;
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

// Parses sentences, keeping what the next sentence of the same shape can
// reuse: the texts and the sorted order of the names, so that the rows of a
// listing fill their maps in key order without comparing names again.
class SentenceParser
{
public:
    ApiSentence parse(const QList<QByteArrayView> &words)
    {
        ApiSentence sentence;
        if (words.isEmpty())
            return sentence;
        sentence.type = m_names.text(0, words.first());
        const std::size_t count = std::size_t(words.size() - 1);
        bool sameShape = m_shapeKnown && count == m_order.size();
        bool allRemembered = true;
        m_entries.clear();
        for (qsizetype i = 1; i < words.size(); ++i) {
            QByteArrayView word = words[i];
            const bool named = word.startsWith('=');
            if (named)
                word = word.sliced(1);
            const qsizetype eq = word.indexOf('=');
            PositionalTexts::Found found;
            QString name = m_names.text(i, eq < 0 ? word : word.first(eq), &found);
            if (!named && eq < 0)
                sentence.bareWords.append(name);
            sameShape = sameShape && found == PositionalTexts::Found::repeated;
            allRemembered = allRemembered && found != PositionalTexts::Found::fresh;
            m_entries.emplace_back(std::move(name), eq < 0 ? QString() : m_values.text(i, word.sliced(eq + 1)));
        }
        if (!sameShape) {
            m_order.resize(count);
            std::iota(m_order.begin(), m_order.end(), std::size_t(0));
            std::stable_sort(m_order.begin(), m_order.end(),
                             [this](std::size_t a, std::size_t b) { return m_entries[a].first < m_entries[b].first; });
        }
        m_shapeKnown = allRemembered;

        // In key order each insertion goes at the end; a repeated name keeps its last value.
        std::map<QString, QVariant> attributes;
        for (const std::size_t i : m_order)
            attributes.insert_or_assign(attributes.end(), std::move(m_entries[i].first), QVariant(m_entries[i].second));
        m_entries.clear();

        auto tagIt = attributes.find(QStringLiteral(".tag"));
        if (tagIt == attributes.end())
            tagIt = attributes.find(QStringLiteral("tag"));
        if (tagIt != attributes.end()) {
            sentence.tag = tagIt->second.toString();
            attributes.erase(tagIt);
        }
        sentence.attributes = QVariantMap(std::move(attributes));
        return sentence;
    }

private:
    PositionalTexts m_names;
    PositionalTexts m_values;
    std::vector<std::pair<QString, QString>> m_entries;
    std::vector<std::size_t> m_order; // positions of the last sentence's names, sorted by name
    bool m_shapeKnown = false;        // its names are all remembered at their positions
};

} // namespace

ApiSentence parseSentence(const QList<QByteArrayView> &words)
{
    thread_local SentenceParser parser;
    return parser.parse(words);
}

void throwFrameError(quint8 byte)
{
    const QString hex = QStringLiteral("0x") + QString::number(byte, 16).toUpper();
    if (byte >= 0xF8)
        throw RouterApiFailure(QStringLiteral("API-FRAME"),
                               QStringLiteral("استقبل التطبيق بايت تحكم محجوزًا مكان طول كلمة API: ") + hex);
    throw RouterApiFailure(QStringLiteral("API-FRAME"),
                           QStringLiteral("استقبل التطبيق بداية طول كلمة API غير صالحة: ") + hex);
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
