/*
 * Resolves the data, documents and temporary folders from Qt's standard locations and asks for
 * each to be created before returning its path, parents included.
 */
#include "platform/linux/standard_app_directories.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane::platform {

namespace {
QString ensured(const QString &path)
{
    QDir().mkpath(path);
    return path;
}
} // namespace

QString StandardAppDirectories::applicationSupportDir() const
{
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane"));
}

QString StandardAppDirectories::documentsDir() const
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath() + QStringLiteral("/Documents");
    return ensured(docs);
}

QString StandardAppDirectories::temporaryDir() const
{
    // With USER set to "ops" the folder is corvane-ops; with USER unset it is corvane-user.
    return ensured(QDir::tempPath() + QStringLiteral("/corvane-") +
                   qEnvironmentVariable("USER", QStringLiteral("user")));
}

} // namespace corvane::platform
