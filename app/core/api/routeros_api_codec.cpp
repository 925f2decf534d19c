#include "routeros_api_codec.h"

#include "core/errors.h"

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

ApiSentence parseSentence(const QList<QByteArrayView> &words)
{
    ApiSentence sentence;
    if (words.isEmpty())
        return sentence;
    sentence.type = QString::fromUtf8(words.first());
    for (qsizetype i = 1; i < words.size(); ++i) {
        QByteArrayView word = words[i];
        if (word.startsWith('='))
            word = word.sliced(1);
        const qsizetype eq = word.indexOf('=');
        if (eq < 0)
            sentence.attributes.insert(QString::fromUtf8(word), QString());
        else
            sentence.attributes.insert(QString::fromUtf8(word.first(eq)), QString::fromUtf8(word.sliced(eq + 1)));
    }
    auto tagIt = sentence.attributes.find(QStringLiteral(".tag"));
    if (tagIt == sentence.attributes.end())
        tagIt = sentence.attributes.find(QStringLiteral("tag"));
    if (tagIt != sentence.attributes.end()) {
        sentence.tag = tagIt->toString();
        sentence.attributes.erase(tagIt);
    }
    return sentence;
}

void throwFrameError(quint8 byte)
{
    throw RouterApiFailure(QStringLiteral("API-FRAME"),
                           QStringLiteral("استقبل التطبيق طول كلمة API غير صالح: ") + QString::number(byte));
}

void SentenceDecoder::feed(QByteArrayView bytes)
{
    // Drop what was consumed before growing the buffer, so it holds at most
    // one partial sentence plus the new bytes.
    if (m_pos > 0) {
        if (m_pos >= m_buffer.size()) {
            m_buffer.clear();
        } else {
            m_buffer.remove(0, m_pos);
        }
        m_pos = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<QList<QByteArrayView>> SentenceDecoder::next()
{
    const auto *data = reinterpret_cast<const quint8 *>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    for (;;) {
        qsizetype p = m_pos;
        m_words.clear();
        bool complete = false;
        while (p < size) {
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
            if (length > maxWordLength)
                throwFrameError(b);
            p += prefix;
            if (length == 0) {
                complete = true;
                break;
            }
            if (size - p < qsizetype(length))
                return std::nullopt;
            m_words.append(QByteArrayView(m_buffer.constData() + p, length));
            p += length;
        }
        if (!complete)
            return std::nullopt;
        m_pos = p;
        if (!m_words.isEmpty())
            return m_words;
    }
}

} // namespace corvane::routerapi
