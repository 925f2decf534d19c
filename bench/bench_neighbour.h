#pragma once

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <unistd.h>

namespace corvane::bench {

// The machine's one-minute load average when a figure was taken, reported
// beside it (-1 when it cannot be read).
inline double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// CPU time this thread has used, in milliseconds.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The benchmark program started again with --busy, spinning two threads on
// the same cores until it is ended (or its parent ends), so a figure can be
// taken beside other work as well as alone. A benchmark's main starts with
// `bench::runBusyNeighbourIfAsked(argc, argv);`.
class BusyNeighbour
{
public:
    BusyNeighbour()
    {
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--busy")});
        m_process.waitForStarted();
    }
    ~BusyNeighbour()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    BusyNeighbour(const BusyNeighbour &) = delete;
    BusyNeighbour &operator=(const BusyNeighbour &) = delete;
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// Starts the busy neighbour in `neighbour` when `wanted`; false, with the
// benchmark skipped, when it did not start.
inline bool startNeighbourIf(bool wanted, std::optional<BusyNeighbour> &neighbour, benchmark::State &state)
{
    if (!wanted)
        return true;
    neighbour.emplace();
    if (neighbour->running())
        return true;
    state.SkipWithError("the busy process did not start");
    return false;
}

// In the process started as a busy neighbour: spins until its parent ends and
// never returns. Elsewhere does nothing.
inline void runBusyNeighbourIfAsked(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--busy") != 0)
        return;
    std::atomic<bool> stop = false;
    auto spin = [&stop] {
        volatile unsigned long x = 0;
        while (!stop.load(std::memory_order_relaxed))
            x = x + 1;
    };
    std::thread a(spin), b(spin);
    const pid_t parent = getppid();
    while (getppid() == parent)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    a.join();
    b.join();
    std::_Exit(0);
}

} // namespace corvane::bench
