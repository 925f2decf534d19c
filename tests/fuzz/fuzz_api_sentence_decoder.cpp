// Feeds arbitrary bytes to the RouterOS API word and sentence decoder, as a
// router (or anything at the other end of the bridge) could send them.
//
// Beyond memory errors it checks that the decoder's result depends only on
// the bytes, not on how the reads split them, that every decoded sentence
// parses to the attributes of a plain word-by-word reading, and that
// re-encoding its words decodes back to the same words.

#include "core/api/routeros_api_codec.h"
#include "core/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace corvane;
using namespace corvane::routerapi;

namespace {

// What a byte stream decodes to: its sentences, then either a frame failure
// or the number of bytes still waiting for the rest of a sentence.
struct Decoded
{
    QList<QList<QByteArray>> sentences;
    bool frameFailure = false;
    qsizetype waiting = 0;

    bool operator==(const Decoded &) const = default;
};

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "decoder check failed: %s\n", what);
        std::abort();
    }
}

QList<QByteArray> copies(const QList<QByteArrayView> &words)
{
    QList<QByteArray> out;
    out.reserve(words.size());
    for (QByteArrayView word : words)
        out.append(word.toByteArray());
    return out;
}

// Feeds the bytes in pieces of the given sizes (cycling through them) and
// takes every complete sentence after each piece.
Decoded decode(QByteArrayView bytes, std::initializer_list<qsizetype> pieces)
{
    Decoded result;
    SentenceDecoder decoder;
    const auto *piece = pieces.begin();
    try {
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = std::min(*piece, bytes.size() - at);
            decoder.feed(bytes.sliced(at, n));
            at += n;
            if (++piece == pieces.end())
                piece = pieces.begin();
            while (auto words = decoder.next()) {
                require(!words->isEmpty(), "an empty sentence was returned");
                result.sentences.append(copies(*words));
            }
        }
        result.waiting = decoder.bufferedBytes();
    } catch (const RouterApiFailure &failure) {
        require(failure.code() == QLatin1String("API-FRAME") || failure.code() == QLatin1String("API-WORD-TOO-LARGE") ||
                    failure.code() == QLatin1String("API-SENTENCE-TOO-LARGE"),
                "a failure other than the decoder's own");
        result.frameFailure = true;
    }
    return result;
}

// The attribute words read one by one into a map, the plain way.
QVariantMap plainAttributes(const QList<QByteArray> &words)
{
    QVariantMap attributes;
    for (qsizetype i = 1; i < words.size(); ++i) {
        QByteArrayView word = words[i];
        if (word.startsWith('='))
            word = word.sliced(1);
        const qsizetype eq = word.indexOf('=');
        // Router text: UTF-8, else the Windows-1256 fallback.
        attributes.insert(decodeRouterText(eq < 0 ? word : word.first(eq)),
                          eq < 0 ? QString() : decodeRouterText(word.sliced(eq + 1)));
    }
    if (!attributes.remove(QStringLiteral(".tag")))
        attributes.remove(QStringLiteral("tag"));
    return attributes;
}

void checkSentence(const QList<QByteArray> &words)
{
    QList<QByteArrayView> views(words.begin(), words.end());
    const ApiSentence sentence = parseSentence(views);
    require(!sentence.attributes.contains(QStringLiteral(".tag")), "the tag stayed among the attributes");
    require(sentence.type == decodeRouterText(words.first()), "the reply type is not the first word");
    // The parser reuses what it kept from the sentences before it.
    require(sentence.attributes == plainAttributes(words), "the attributes differ from a plain reading");

    QByteArray encoded;
    for (const QByteArray &word : words)
        appendWord(encoded, word);
    encoded.append('\0');
    SentenceDecoder decoder;
    decoder.feed(encoded);
    const auto decoded = decoder.next();
    require(decoded && copies(*decoded) == words, "re-encoded words decode differently");
    require(!decoder.next() && decoder.bufferedBytes() == 0, "bytes left after a re-encoded sentence");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Decoded whole = decode(input, {std::max<qsizetype>(input.size(), 1)});
    const Decoded split = decode(input, {1, 3, 2, 7, 5, 64});
    require(whole == split, "the result depends on how the reads split the bytes");
    for (const auto &words : whole.sentences)
        checkSentence(words);
    return 0;
}
