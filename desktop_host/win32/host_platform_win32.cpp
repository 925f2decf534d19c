// Windows build only: the console, COM and title-bar steps of the host.
#include "desktop_host/host_platform.h"

#include <QWidget>

#include <cstdio>
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <windows.h>

namespace corvane::host {

namespace {
void attachDebugConsole()
{
    if (!::AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}
} // namespace

void attachParentConsole()
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        attachDebugConsole();
}

void initialiseComApartment()
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void shutdownComApartment()
{
    ::CoUninitialize();
}

void applyDarkTitleBar(QWidget &window, bool /*dark*/)
{
    // The title bar follows the user's own setting, read where Windows keeps it.
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL useDark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window.winId()), 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &useDark,
                            sizeof(useDark));
}

void closeOnTerminationRequest(QWidget &)
{
    // Windows ends a GUI program through WM_CLOSE / WM_ENDSESSION, which the window already handles.
}

} // namespace corvane::host
