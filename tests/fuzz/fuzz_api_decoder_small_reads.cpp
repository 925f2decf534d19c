// Feeds the RouterOS API decoder in small reads of random sizes (the sizes
// drawn from the input's first bytes), as a slow or fragmenting connection
// delivers a reply, with empty reads and repeated looks in between.
//
// The decoder resumes an unfinished sentence where the last read stopped;
// this checks that the words, the failures and the bytes left waiting are
// the same as when the whole input arrives at once, and that what waits
// never exceeds one sentence's limit.

#include "core/api/routeros_api_codec.h"
#include "core/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace corvane;
using namespace corvane::routerapi;

namespace {

struct Decoded
{
    QList<QList<QByteArray>> sentences;
    QString failure; // the failure's code, empty when there was none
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

void take(SentenceDecoder &decoder, Decoded &result)
{
    while (auto words = decoder.next()) {
        require(!words->isEmpty(), "an empty sentence was returned");
        QList<QByteArray> copies;
        for (QByteArrayView word : *words)
            copies.append(word.toByteArray());
        result.sentences.append(copies);
    }
}

template<typename NextSize>
Decoded decode(QByteArrayView bytes, NextSize nextSize)
{
    Decoded result;
    SentenceDecoder decoder;
    try {
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = std::min(nextSize(), bytes.size() - at);
            decoder.feed(bytes.sliced(at, n));
            at += n;
            take(decoder, result);
            require(decoder.bufferedBytes() <= SentenceDecoder::maxSentenceBytes + 5,
                    "more than one sentence's limit is waiting");
            if (n == 0)
                take(decoder, result); // a look without new bytes changes nothing
        }
        result.waiting = decoder.bufferedBytes();
    } catch (const RouterApiFailure &failure) {
        require(failure.code() == QLatin1String("API-FRAME") || failure.code() == QLatin1String("API-WORD-TOO-LARGE") ||
                    failure.code() == QLatin1String("API-SENTENCE-TOO-LARGE"),
                "an unexpected failure code");
        result.failure = failure.code();
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the reads: a seed and the largest read size.
    std::minstd_rand random(data[0] + 1u);
    const int largest = 1 + data[1] % 32;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const Decoded whole = decode(input, [&] { return std::max<qsizetype>(input.size(), 1); });
    const Decoded pieces = decode(input, [&] { return qsizetype(random() % (largest + 1)); });
    require(whole == pieces, "the result depends on how the reads split the bytes");
    return 0;
}
