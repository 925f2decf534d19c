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
    // The words that are no attribute (neither a leading "=" nor any "="), in
    // order: "!fatal" gives its reason this way ("session terminated on request").
    QStringList bareWords;
};

// Words are decoded as UTF-8, malformed sequences replaced. "=name=value"
// gives name -> value (split at the first "=" after the leading one); a word
// without "=" gives its text with an empty value, and is among the bare
// words too. The tag is ".tag", else "tag".
ApiSentence parseSentence(const QList<QByteArrayView> &words);

// Reads sentences from a byte stream that arrives in arbitrary pieces (a
// length prefix may be split across reads). Decoding resumes where the last
// call stopped: the words of an unfinished sentence are read once, so a long
// sentence arriving in many reads costs time in proportion to its size.
// Throws RouterApiFailure: "API-FRAME" for a length whose first byte is a
// reserved control byte (0xF8 and above) or otherwise invalid (0xF1 to 0xF7),
// "API-WORD-TOO-LARGE" for a word longer than maxWordLength and
// "API-SENTENCE-TOO-LARGE" for a sentence longer than maxSentenceBytes, both
// as soon as the length prefix says so, before the bytes arrive.
class SentenceDecoder
{
public:
    void feed(QByteArrayView bytes);
    // The next complete sentence's words (views into the decoder's buffer,
    // valid until the next call of feed or next), or nothing while more bytes
    // are needed. Empty sentences are skipped.
    std::optional<QList<QByteArrayView>> next();
    qsizetype bufferedBytes() const { return m_buffer.size() - m_pos; }
    // The size of the last sentence `next` returned, its length prefixes included.
    qsizetype lastSentenceBytes() const { return m_lastSentenceBytes; }

    // The largest word and sentence accepted (a user row is a few hundred
    // bytes; the largest RouterOS values, scripts and file contents, are far
    // below these).
    static constexpr quint32 maxWordLength = 8u * 1024u * 1024u;
    static constexpr qsizetype maxSentenceBytes = 16 * 1024 * 1024;

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;                        // where the sentence being read begins
    qsizetype m_scan = 0;                       // where its next word's length prefix begins
    QList<QPair<qsizetype, qsizetype>> m_spans; // its words so far: offset from m_pos, size
    QList<QByteArrayView> m_words;
    qsizetype m_lastSentenceBytes = 0;
};

// The frame failure for a bad first length byte (text in Arabic, code API-FRAME).
[[noreturn]] void throwFrameError(quint8 byte);

} // namespace corvane::routerapi
