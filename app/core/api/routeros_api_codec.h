#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvane::routerapi {

// The RouterOS API wire format: a word is its byte length (1 to 5 bytes,
// big-endian, the high bits of the first byte saying how many) and its UTF-8
// bytes; a sentence is words ended by an empty word.

void appendLength(QByteArray &out, quint32 length);
QByteArray encodeLength(quint32 length);
void appendWord(QByteArray &out, QByteArrayView word);
// One buffer for the whole sentence, the closing empty word included.
QByteArray encodeSentence(const QStringList &words);

// ".tag=" + tag.
QString tagWord(const QString &tag);

// A received sentence split into its reply type ("!re", "!done", "!trap",
// "!fatal", "!empty"), its attributes and its tag (taken out of the attributes).
struct ApiSentence
{
    QString type;
    QVariantMap attributes;
    QString tag;
};

// Words are decoded as UTF-8, malformed sequences replaced. "=name=value"
// gives name -> value (split at the first "=" after the leading one); a word
// without "=" gives its text with an empty value. The tag is ".tag", else "tag".
ApiSentence parseSentence(const QList<QByteArrayView> &words);

// Reads sentences from a byte stream that arrives in arbitrary pieces (a
// length prefix may be split across reads). Throws RouterApiFailure
// "API-FRAME" for a length whose first byte is above 0xF0.
class SentenceDecoder
{
public:
    void feed(QByteArrayView bytes);
    // The next complete sentence's words (views into the decoder's buffer,
    // valid until the next call of feed or next), or nothing while more bytes
    // are needed. Empty sentences are skipped.
    std::optional<QList<QByteArrayView>> next();
    qsizetype bufferedBytes() const { return m_buffer.size() - m_pos; }
    // The largest word accepted; a longer length is treated as a broken frame.
    static constexpr quint32 maxWordLength = 64u * 1024u * 1024u;

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QList<QByteArrayView> m_words;
};

// The frame failure for a bad first length byte (text in Arabic, code API-FRAME).
[[noreturn]] void throwFrameError(quint8 byte);

} // namespace corvane::routerapi
