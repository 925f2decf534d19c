#include "core/errors.h"
#include "core/image_content.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// A progressive JPEG of a few hundred kilobytes with thousands of scans: what
// decoding it costs (the reader alone, as the image check did before it
// counted scans) and what the check costs to refuse it.

using namespace corvane;

namespace {

// A progressive JPEG whose last scan is repeated until it holds `scans`.
QByteArray manyScanJpeg(int scans)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = x % 40 < 12 ? qRgb(0xEE, 0xAA, 0x22) : qRgb(0x33, 0x66, 0x99);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    // Inside scan data 0xFF is followed by a zero or a restart marker: the
    // last FF DA starts the last scan.
    const qsizetype last = jpeg.lastIndexOf(QByteArrayLiteral("\xFF\xDA"));
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    QByteArray out = jpeg.left(jpeg.size() - 2);
    for (int n = int(jpeg.count(QByteArrayLiteral("\xFF\xDA"))); n < scans; ++n)
        out += scan;
    return out + QByteArrayLiteral("\xFF\xD9");
}

const QByteArray &hostileJpeg()
{
    static const QByteArray bytes = manyScanJpeg(10000);
    return bytes;
}

// The reader alone, as the check used it before scans were counted.
void BM_DecodeManyScanJpeg(benchmark::State &state)
{
    const QByteArray &bytes = hostileJpeg();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        const QImage image = reader.read();
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_KiB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_DecodeManyScanJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

// The image check of the app, from bytes to its answer.
void BM_CheckManyScanJpeg(benchmark::State &state)
{
    const QByteArray &bytes = hostileJpeg();
    bool refused = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ImageContent::decode(bytes));
        } catch (const ArgumentError &) {
            refused = true;
        }
    }
    if (!refused)
        state.SkipWithError("the JPEG of 10,000 scans was taken");
    state.counters["file_KiB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_CheckManyScanJpeg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each repeated scan draws a warning from the decoder.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
