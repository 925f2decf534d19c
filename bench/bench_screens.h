#pragma once

#include "bench/bench_support.h"
#include "main/ui/corvane_app.h"

#include <QApplication>
#include <QSize>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace corvane::bench {

// The whole program of a screen benchmark: the application on the offscreen
// platform with its fonts, direction and theme, then the world the screens
// stand on, built once before the first benchmark and dropped after the last
// while the application still runs.
template<typename World>
int runScreenBenchmarks(int argc, char **argv, std::unique_ptr<World> &world)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initialiseApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    world = std::make_unique<World>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.reset();
    return 0;
}

// Shows a screen at the given size and lets it lay out.
inline void showScreen(QWidget &screen, QSize size)
{
    screen.resize(size);
    screen.show();
    QCoreApplication::processEvents();
}

} // namespace corvane::bench
