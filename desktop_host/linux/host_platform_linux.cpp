#include "desktop_host/host_platform.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::host {

namespace {
int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void closeOnTerminationRequest(QWidget &window)
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void attachParentConsole()
{
    // A program started from a terminal already writes to it.
}

void initialiseComApartment() {}
void shutdownComApartment() {}

void applyDarkTitleBar(QWidget &window, bool dark)
{
    // The window manager draws the frame; the window's own background follows
    // the scheme so that nothing light flashes before the app paints.
    QPalette palette = window.palette();
    const QColor background = dark ? QColor(0x19, 0x1C, 0x1E) : QColor(0xFB, 0xFC, 0xFE);
    palette.setColor(QPalette::Window, background);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

} // namespace corvane::host
