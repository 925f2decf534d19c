#pragma once

#include "core/api/router_row.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QHash>
#include <QSet>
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
// Text as a RouterOS v6 router holds it is bytes: UTF-8 when they are valid
// UTF-8, else Windows-1256, the code page older Windows tools on Arabic
// systems wrote (every byte has a character there, so nothing is replaced).
// `fallback` tells which reading was taken. A leading byte order mark is
// kept (U+FEFF), so that the text goes back as the bytes it came as.
QString decodeRouterText(QByteArrayView bytes, bool *fallback = nullptr);
bool isValidUtf8(QByteArrayView bytes);
// The Windows-1256 bytes of a text read through that fallback.
QByteArray encodeWindows1256(const QString &text);
// Whether the text has characters beyond ASCII and Windows-1256 holds them
// all: a router may hold such a text in either form.
bool hasWindows1256Form(QStringView text);

// A field of a row read through the Windows-1256 fallback.
struct LegacyText
{
    QString name;
    QString text;
};

// The fields a router's connections read through the Windows-1256 fallback,
// by the row's ".id" and the field's name, so that an edit can tell a text it
// leaves as it was from one it changes. A short text (a name, a comment) is
// kept as it is; a longer one by a digest of its characters, so that a long
// note is known as well at a small, fixed cost. Only so many characters are
// kept in all: past that bound what is kept is forgotten and read again with
// the next listing.
class LegacyTexts
{
public:
    // Keeps the fields of row `id`; gives the characters taken for them.
    qint64 remember(const QString &id, const QList<LegacyText> &fields);
    bool isField(const QString &id, const QString &name, const QString &text) const;
    bool isEmpty() const { return m_fields.isEmpty(); }
    qint64 characters() const { return m_characters; }
    // What keeping these fields of row `id` takes, in characters (0 for none
    // that would be kept).
    static qint64 charactersFor(const QString &id, const QList<LegacyText> &fields);

    // Texts up to this many characters are kept whole, longer ones by digest.
    static constexpr qsizetype maxTextCharacters = 256;
    static constexpr qint64 maxCharacters = 2'000'000;

private:
    static QString key(const QString &id, const QString &name);
    // What is kept of `text`: the text itself when short, else U+0000 and
    // its digest (no text read from a router holds U+0000).
    static QString kept(const QString &text);
    QHash<QString, QString> m_fields; // id + U+001F + name -> kept(text)
    qint64 m_characters = 0;
};

// One buffer for the whole sentence, the closing empty word included. With
// `legacy`: an attribute word of the row the sentence names by "=.id=" whose
// value is remembered for that row goes in Windows-1256. A query word whose
// value has a Windows-1256 form asks for either form ("?k=<UTF-8>",
// "?k=<1256>", "?#|"), whatever is remembered.
QByteArray encodeSentence(const QStringList &words, const LegacyTexts *legacy = nullptr);

// ".tag=" + tag.
QString tagWord(const QString &tag);

// The "=response=" value of the challenge login routers before 6.43 ask for:
// "00" and the hex MD5 of a zero byte, the password and the challenge (the
// hex "ret" of the first /login).
QString challengeResponse(const QString &password, QString challengeHex);

// A received sentence split into its reply type ("!re", "!done", "!trap",
// "!fatal", "!empty"), its attributes and its tag (taken out of the attributes).
struct ApiSentence
{
    QString type;
    RouterRow attributes;
    QString tag;
    // The words that are no attribute (neither a leading "=" nor any "="), in
    // order: "!fatal" gives its reason this way ("session terminated on request").
    QStringList bareWords;
    // The attributes whose values were read through the Windows-1256 fallback.
    QList<LegacyText> legacyFields;
};

// Words are decoded by decodeRouterText; the attributes read through its
// fallback are listed in `legacyFields`. "=name=value"
// gives name -> value (split at the first "=" after the leading one); a word
// without "=" gives its text with an empty value, and is among the bare
// words too. The tag is ".tag", else "tag".
ApiSentence parseSentence(const QList<QByteArrayView> &words);

// Reads sentences from a byte stream that arrives in arbitrary pieces (a
// length prefix may be split across reads). Decoding resumes where the last
// call stopped: the words of an unfinished sentence are read once, so a long
// sentence arriving in many reads costs time in proportion to its size.
// Throws RouterApiFailure: "API-FRAME" for a length whose first byte is above
// 0xF0 (0xF1 to 0xF7 are no length, 0xF8 and above are control bytes),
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
