#include "desktop_host/app_library.h"

#include <QDir>
#include <QFileInfo>

namespace corvane::host {

AppLibrary::AppLibrary(const QString &programDir)
{
    const QString data = QDir(programDir).absoluteFilePath(QStringLiteral("data"));
#if defined(Q_OS_WIN)
    m_library.setFileName(QDir(data).absoluteFilePath(QStringLiteral("app.dll")));
#else
    m_library.setFileName(QDir(data).absoluteFilePath(QStringLiteral("libapp.so")));
#endif
}

AppLibrary::~AppLibrary()
{
    // The library stays mapped until the process ends: objects it made may
    // still be torn down by Qt after this point.
}

bool AppLibrary::load()
{
    if (!QFileInfo::exists(m_library.fileName())) {
        m_error = QStringLiteral("The app library is missing: %1").arg(m_library.fileName());
        return false;
    }
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    m_entry = reinterpret_cast<CorvaneAppEntry>(m_library.resolve(CORVANE_APP_ENTRY_SYMBOL));
    if (!m_entry) {
        m_error = QStringLiteral("The app library has no entry: %1").arg(m_library.errorString());
        return false;
    }
    return true;
}

} // namespace corvane::host
