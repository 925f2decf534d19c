#pragma once

class QWidget;

namespace corvane::host {

// The operating system's own steps around the window. On Windows: attach to
// the parent console (or make one under a debugger), a single-threaded COM
// apartment, and the title bar's dark mode from the user's theme setting.
// Elsewhere the console is inherited, there is no COM, and the window manager
// draws the title bar; the dark scheme reaches the window through its palette.
void attachParentConsole();
void initialiseComApartment();
void shutdownComApartment();
void applyDarkTitleBar(QWidget &window, bool dark);
// A request to end the program from outside (log-out, `kill`) closes the
// window as its close button would, so that the app shuts down in order.
void closeOnTerminationRequest(QWidget &window);

} // namespace corvane::host
