/*
 * Maps one root to three folders, making each on request: root "/r" gives "/r/support".
 */
#include "platform/app_directories.h"

#include <QDir>

namespace corvane::platform {

namespace {
QString ensured(const QString &path)
{
    // Makes missing parents too and accepts an existing folder; the path is returned whatever the
    // result.
    QDir().mkpath(path);
    return path;
}
} // namespace

RootedAppDirectories::RootedAppDirectories(QString root)
    : m_root(std::move(root))
{}

QString RootedAppDirectories::applicationSupportDir() const
{
    return ensured(m_root + QStringLiteral("/support"));
}

QString RootedAppDirectories::documentsDir() const
{
    return ensured(m_root + QStringLiteral("/documents"));
}

QString RootedAppDirectories::temporaryDir() const
{
    return ensured(m_root + QStringLiteral("/tmp"));
}

} // namespace corvane::platform
