#include "core/api/routeros_api_codec.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <malloc.h>

// Decoding the reply of a /print of 10,000 RouterOS v6 users as it arrives
// from the socket, in 64 KiB reads: framing the words alone, and framing plus
// parsing each sentence into its row as the API channel does.
// Target: at least 200 MB/s on one core for the decoding, and a time that
// grows linearly with the size of a sentence that arrives in many reads.

namespace {

using namespace corvane::routerapi;
using corvane::RouterRow;

constexpr int rowCount = 10000;
constexpr qsizetype readSize = 64 * 1024;

QByteArray printReply()
{
    QRandomGenerator random(20240601);
    const QString tag = QStringLiteral(".tag=command-1717262530123456-7");
    const QStringList profiles{QStringLiteral("Basic"), QStringLiteral("Gold"), QStringLiteral("Silver"),
                               QStringLiteral("Weekly"), QStringLiteral("Monthly")};
    QByteArray reply;
    for (int i = 0; i < rowCount; ++i) {
        reply += encodeSentence({
            QStringLiteral("!re"),
            QStringLiteral("=.id=*") + QString::number(0x100 + i, 16).toUpper(),
            QStringLiteral("=customer=admin"),
            QStringLiteral("=username=") + QString::number(100000 + 7 * i + int(random.bounded(7))),
            QStringLiteral("=password=") + QString::number(1000 + random.bounded(9000)),
            QStringLiteral("=shared-users=1"),
            QStringLiteral("=caller-id="),
            QStringLiteral("=comment=") + (i % 5 == 0 ? QStringLiteral("batch-%1").arg(i / 50) : QString()),
            QStringLiteral("=actual-profile=") + profiles.at(int(random.bounded(profiles.size()))),
            QStringLiteral("=uptime-used=") + QString::number(random.bounded(10)) + QStringLiteral("h") +
                QString::number(random.bounded(60)) + QStringLiteral("m2s"),
            QStringLiteral("=download-used=") + QString::number(random.bounded(2000000000)),
            QStringLiteral("=upload-used=") + QString::number(random.bounded(200000000)),
            QStringLiteral("=last-seen=") + (i % 3 ? QStringLiteral("jun/01/2024 18:22:10") : QStringLiteral("never")),
            QStringLiteral("=active=false"),
            QStringLiteral("=disabled=") + (random.bounded(20) == 0 ? QStringLiteral("true") : QStringLiteral("false")),
            tag,
        });
    }
    reply += encodeSentence({QStringLiteral("!done"), tag});
    return reply;
}

const QByteArray &reply()
{
    static const QByteArray bytes = printReply();
    return bytes;
}

template<typename OnSentence>
int decodeInReads(const QByteArray &bytes, OnSentence onSentence)
{
    SentenceDecoder decoder;
    int sentences = 0;
    for (qsizetype at = 0; at < bytes.size(); at += readSize) {
        decoder.feed(QByteArrayView(bytes).sliced(at, std::min(readSize, bytes.size() - at)));
        while (auto words = decoder.next()) {
            onSentence(*words);
            ++sentences;
        }
    }
    return sentences;
}

void BM_FrameUserPrintReply(benchmark::State &state)
{
    const QByteArray &bytes = reply();
    for (auto _ : state) {
        qsizetype words = 0;
        const int sentences = decodeInReads(bytes, [&](const QList<QByteArrayView> &w) { words += w.size(); });
        if (sentences != rowCount + 1)
            state.SkipWithError("wrong sentence count");
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["replyBytes"] = double(bytes.size());
}
BENCHMARK(BM_FrameUserPrintReply)->Unit(benchmark::kMillisecond);

// The rows go to the caller, which frees them when it is done with them:
// with argument 0 that freeing is left out of the time, with 1 it counts.
void BM_DecodeUserPrintReply(benchmark::State &state)
{
    const bool countFreeing = state.range(0) != 0;
    const QByteArray &bytes = reply();
    for (auto _ : state) {
        QList<RouterRow> rows;
        rows.reserve(rowCount);
        decodeInReads(bytes, [&](const QList<QByteArrayView> &words) {
            ApiSentence sentence = parseSentence(words);
            if (sentence.type == QLatin1String("!re"))
                rows.append(std::move(sentence.attributes));
        });
        if (rows.size() != rowCount)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
        if (!countFreeing)
            state.PauseTiming();
        rows = {};
        if (!countFreeing)
            state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeUserPrintReply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A field router's users do not share one shape: some have a comment, a
// caller id, a profile or limits, others not, so neighbouring rows mostly
// differ. Rows of 2 to 64 attribute sets drawn at random (each of six
// optional pairs of fields present or not, apart from the others: the
// shape's number in binary), decoded and freed as in
// BM_DecodeUserPrintReply/1. Targets: at least 200 MB/s (MBps) and at most
// 400 bytes held per decoded row (bytesPerRow), for any number of shapes.
QByteArray mixedShapesReply(int shapes)
{
    QRandomGenerator random(20240602);
    const QString tag = QStringLiteral(".tag=command-1717262530123456-8");
    QByteArray reply;
    for (int i = 0; i < rowCount; ++i) {
        const int shape = int(random.bounded(shapes));
        QStringList words{
            QStringLiteral("!re"),
            QStringLiteral("=.id=*") + QString::number(0x100 + i, 16).toUpper(),
            QStringLiteral("=customer=admin"),
            QStringLiteral("=username=") + QString::number(100000 + 7 * i + int(random.bounded(7))),
            QStringLiteral("=password=") + QString::number(1000 + random.bounded(9000)),
            QStringLiteral("=shared-users=1"),
            QStringLiteral("=uptime-used=") + QString::number(random.bounded(10)) + QStringLiteral("h2s"),
            QStringLiteral("=download-used=") + QString::number(random.bounded(2000000000)),
            QStringLiteral("=upload-used=") + QString::number(random.bounded(200000000)),
            QStringLiteral("=last-seen=") + (i % 3 ? QStringLiteral("jun/01/2024 18:22:10") : QStringLiteral("never")),
            QStringLiteral("=active=false"),
            QStringLiteral("=disabled=false"),
        };
        if (shape & 1)
            words += {QStringLiteral("=actual-profile=Gold"), QStringLiteral("=comment=batch-%1").arg(i / 50)};
        if (shape & 2)
            words += {QStringLiteral("=caller-id=AA:BB:CC:%1").arg(i % 256), QStringLiteral("=phone=0770%1").arg(i)};
        if (shape & 4)
            words += {QStringLiteral("=uptime-limit=1d"), QStringLiteral("=download-limit=5368709120")};
        if (shape & 8)
            words += {QStringLiteral("=email=u%1@example.net").arg(i), QStringLiteral("=location=north")};
        if (shape & 16)
            words += {QStringLiteral("=first-name=Ali"), QStringLiteral("=last-name=Hassan")};
        if (shape & 32)
            words += {QStringLiteral("=transfer-limit=10737418240"), QStringLiteral("=upload-limit=1073741824")};
        words.append(tag);
        reply += encodeSentence(words);
    }
    reply += encodeSentence({QStringLiteral("!done"), tag});
    return reply;
}

QList<RouterRow> decodeRows(const QByteArray &bytes)
{
    QList<RouterRow> rows;
    rows.reserve(rowCount);
    decodeInReads(bytes, [&](const QList<QByteArrayView> &words) {
        ApiSentence sentence = parseSentence(words);
        if (sentence.type == QLatin1String("!re"))
            rows.append(std::move(sentence.attributes));
    });
    return rows;
}

void BM_DecodeMixedShapes(benchmark::State &state)
{
    const QByteArray bytes = mixedShapesReply(int(state.range(0)));
    for (auto _ : state) {
        QList<RouterRow> rows = decodeRows(bytes);
        if (rows.size() != rowCount)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
        rows = {};
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // What the rows hold, measured once outside the timing.
    const size_t before = mallinfo2().uordblks;
    QList<RouterRow> held = decodeRows(bytes);
    const size_t after = mallinfo2().uordblks;
    state.counters["bytesPerRow"] = double(after - before) / double(held.size());
    state.counters["MBps"] =
        benchmark::Counter(double(bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeMixedShapes)->Arg(2)->Arg(3)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// One long sentence (many words) arriving in 64 KiB reads, with a look for a
// complete sentence after each read, as the channel does. The decoder keeps
// the words it has read, so the time grows with the size alone (linear: the
// reported complexity is O(N)); rescanning from the sentence's start on every
// read would make it quadratic.
void BM_DecodeLongSentenceInReads(benchmark::State &state)
{
    const qsizetype target = state.range(0);
    QByteArray bytes;
    appendWord(bytes, "!re");
    const QByteArray value(1000, 'v');
    for (int i = 0; bytes.size() < target; ++i)
        appendWord(bytes, "=k" + QByteArray::number(i) + "=" + value);
    bytes.append('\0');
    for (auto _ : state) {
        const int sentences =
            decodeInReads(bytes, [](const QList<QByteArrayView> &words) { benchmark::DoNotOptimize(words.size()); });
        if (sentences != 1)
            state.SkipWithError("wrong sentence count");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetComplexityN(bytes.size());
}
BENCHMARK(BM_DecodeLongSentenceInReads)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 15 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
