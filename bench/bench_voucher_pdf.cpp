#include "bench/bench_neighbour.h"
#include "core/pdf/pdf_fonts.h"
#include "features/vouchers/voucher_pdf_service.h"
#include "platform/process_memory.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

// 1,000 cards with QR codes on a background image to PDF in under 0.5 s of
// CPU, alone and beside a busy second process (this program started again
// with --busy, spinning two threads), each with the machine's load average;
// the first build in the process (cold caches) is reported apart as
// `firstCpuMs`. The file grows far less than linearly in the background
// image (embedded once).

namespace {

using namespace corvane;

QTemporaryDir *g_docs = nullptr;

QString writeBackground(int width, int height, const char *format = "PNG")
{
    // A photo-like image that compresses poorly, so its size shows in the file.
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] =
                qRgb(120 + (x * 90 / width) + int(seed >> 28), 150 + int((seed >> 20) & 15), 200 - (y * 60 / height));
        }
    }
    const QString folder = g_docs->path() + QStringLiteral("/voucher_templates/local");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/custom-bench.") + QString::fromLatin1(format).toLower();
    image.save(path, format, qstrcmp(format, "JPG") == 0 ? 90 : -1);
    return path;
}

VoucherPdfRequest request(int cards, const QString &background)
{
    VoucherPdfRequest r;
    r.tpl = VoucherTemplate::builtIns().first();
    r.tpl.id = QStringLiteral("custom-bench");
    r.tpl.filePath = background;
    r.options = VoucherPrintOptions::fromTemplate(r.tpl);
    r.options.enabledFields.insert(VoucherFieldKey::qr);
    r.options.enabledFields.insert(VoucherFieldKey::serial);
    r.loginUrl = QStringLiteral("http://hotspot.lan/login");
    r.routerHost = QStringLiteral("10.0.0.1");
    for (int i = 0; i < cards; ++i) {
        VoucherCredential c;
        c.username = QStringLiteral("u%1k9").arg(i, 5, 10, QLatin1Char('0'));
        c.password = QStringLiteral("Pw%1").arg(i * 7919 % 100000);
        c.profile = QStringLiteral("باقة يوم كامل");
        c.price = QStringLiteral("1.000 OMR");
        c.validity = QStringLiteral("24h");
        c.dataLimit = QStringLiteral("10 GB");
        r.vouchers.append(c);
    }
    return r;
}

void BM_ThousandCardsWithQrAndBackground(benchmark::State &state)
{
    const QString background = writeBackground(1200, 686);
    const VoucherPdfRequest r = request(1000, background);
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(0) != 0, neighbour, state))
        return;
    static bool built = false;
    qint64 size = 0;
    double cpu = 0;
    double slowest = 0;
    double load = 0;
    int runs = 0;
    for (auto _ : state) {
        load += bench::loadAverage();
        const double before = bench::threadCpuMs();
        const QByteArray pdf = VoucherPdfService::build(r, g_docs->path());
        const double spent = bench::threadCpuMs() - before;
        if (!built) {
            built = true;
            state.counters["firstCpuMs"] = spent;
        }
        cpu += spent;
        slowest = std::max(slowest, spent);
        ++runs;
        size = pdf.size();
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["pdfBytes"] = double(size);
    state.counters["backgroundBytes"] = double(QFileInfo(background).size());
    state.counters["cpuMs"] = runs ? cpu / runs : 0;
    state.counters["slowestCpuMs"] = slowest;
    state.counters["load1"] = runs ? load / runs : 0;
    state.counters["busyNeighbour"] = double(state.range(0));
}
BENCHMARK(BM_ThousandCardsWithQrAndBackground)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);

// The file size for 20 and 1,000 cards with and without the background: the
// image's share stays that of one copy. A JPEG background is stored as its
// own bytes (its share is the file's size); a PNG one losslessly, at most at
// 300 pixels per inch of the card.
void BM_FileSizeAgainstCards(benchmark::State &state)
{
    const QString png = writeBackground(1200, 686);
    const QString jpeg = writeBackground(1200, 686, "JPG");
    const int cards = int(state.range(0));
    VoucherPdfRequest withPng = request(cards, png);
    VoucherPdfRequest withJpeg = request(cards, jpeg);
    VoucherPdfRequest without = withPng;
    without.tpl.filePath.reset();
    without.tpl.assetPath.reset();
    qint64 a = 0, b = 0, j = 0;
    for (auto _ : state) {
        a = VoucherPdfService::build(withPng, g_docs->path()).size();
        j = VoucherPdfService::build(withJpeg, g_docs->path()).size();
        b = VoucherPdfService::build(without, g_docs->path()).size();
    }
    state.counters["withImage"] = double(a);
    state.counters["withoutImage"] = double(b);
    state.counters["imageShare"] = double(a - b);
    state.counters["pngFile"] = double(QFileInfo(png).size());
    state.counters["withJpeg"] = double(j);
    state.counters["jpegShare"] = double(j - b);
    state.counters["jpegFile"] = double(QFileInfo(jpeg).size());
}
BENCHMARK(BM_FileSizeAgainstCards)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    bench::runBusyNeighbourIfAsked(argc, argv);
    // As the program's own main does.
    platform::returnFreedMemoryPromptly();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PdfFonts::ensureRegistered();
    QTemporaryDir docs;
    g_docs = &docs;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
