/*
 * Starts the program in stages, each needing the one before: Qt, the claim on the data folder, the
 * plugins, the app library, then the window. The claim comes early so that a second start ends
 * before any plugin is registered or library loaded. Later starts reach this one through the
 * instance's signal, handled while the event loop runs. A return after the COM step shuts that
 * apartment down first.
 */
#include "desktop_host/app_library.h"
#include "desktop_host/host_platform.h"
#include "desktop_host/host_window.h"
#include "desktop_host/single_instance.h"

#include "platform/linux/standard_app_directories.h"
#include "platform/platform_plugins.h"
#include "platform/process_memory.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    corvane::platform::returnFreedMemoryPromptly();
    corvane::host::attachParentConsole();
    corvane::host::initialiseComApartment();

    // Qt parses no option of the user's: it sees the program path alone.
    int qtArgc = argc > 0 ? 1 : 0;
    // With argc 3, Qt is given a count of 1 and argv[0] alone. QApplication keeps referring to
    // both variables, so they must outlive it.
    char *qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    // Closing the window is what ends exec() below, also when a termination signal on Linux closes
    // it.
    QApplication::setQuitOnLastWindowClosed(true);

    // One window per data folder: a second start brings the first to the front.
    const QString dataDir = corvane::platform::StandardAppDirectories().applicationSupportDir();
    corvane::host::SingleInstance instance(dataDir);
    switch (instance.claim()) {
    case corvane::host::SingleInstance::Role::first: break;
    case corvane::host::SingleInstance::Role::second:
        std::fprintf(stderr, "Corvane: already open on %s; its window was brought to the front\n", qPrintable(dataDir));
        corvane::host::shutdownComApartment();
        return 0;
    case corvane::host::SingleInstance::Role::cannotRun: {
        std::fprintf(stderr, "Corvane: cannot run on %s: %s\n", qPrintable(dataDir),
                     qPrintable(instance.errorString()));
        // Said in a window too: a program started from a menu has no terminal.
        std::unique_ptr<QMessageBox> message(corvane::host::cannotRunMessage(dataDir, instance.errorString()));
        corvane::host::closeOnTerminationRequest(*message);
        // Fires only once exec() runs its event loop, so the line is printed after the box is
        // shown.
        QTimer::singleShot(0, message.get(), [] { std::fprintf(stderr, "Corvane: the cannot-run window is shown\n"); });
        message->exec();
        corvane::host::shutdownComApartment();
        return 1;
    }
    }

    corvane::platform::PluginRegistry plugins;
    corvane::platform::registerPlatformPlugins(plugins);

    corvane::host::AppLibrary library(QCoreApplication::applicationDirPath());
    if (!library.load()) {
        std::fprintf(stderr, "Corvane: %s\n", qPrintable(library.errorString()));
        corvane::host::shutdownComApartment();
        return 1;
    }

    // The inner block destroys the window, with the app's content, before COM is shut down and
    // while the library and plugins it uses still exist.
    int exitCode = 0;
    {
        corvane::host::HostWindow window(plugins, library.entry());
        if (!window.open(QStringLiteral("Corvane"), QPoint(10, 10), QSize(1280, 720))) {
            std::fprintf(stderr, "Corvane: the window could not be opened\n");
            exitCode = 1;
        } else {
            // With the window as context, the connection ends when it is destroyed, though the
            // instance lives on.
            QObject::connect(&instance, &corvane::host::SingleInstance::raiseRequested, &window, [&window] {
                // A window still being revealed comes up in front anyway.
                if (window.revealed())
                    window.restoreFocus();
            });
            corvane::host::closeOnTerminationRequest(window);
            QApplication::exec();
        }
    }
    corvane::host::shutdownComApartment();
    return exitCode;
}
