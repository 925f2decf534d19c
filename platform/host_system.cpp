/*
 * Turns what QSysInfo reports about the running system into names, ids and device labels. The
 * functions for the name, the id and the default label ask hostIsWindows() first and tell other
 * systems apart by kernel type or host name. The remaining two work on a platform id passed in,
 * which may describe another device.
 */
#include "platform/host_system.h"

#include <QHash>
#include <QSysInfo>

namespace corvane::platform {

bool hostIsWindows()
{
    return QSysInfo::productType() == QLatin1String("windows");
}

QString hostSystemName()
{
    if (hostIsWindows())
        return QStringLiteral("Windows");
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("macOS");
    const QString product = QSysInfo::prettyProductName().trimmed();
    return product.isEmpty() ? kernel : product;
}

QString hostPlatformId()
{
    if (hostIsWindows())
        return QStringLiteral("windows");
    const QString kernel = QSysInfo::kernelType();
    // The id must be "macos" here, since isDesktopPlatform() does not list the kernel's name.
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("macos");
    return kernel.toLower();
}

QString platformDisplayName(const QString &platformId)
{
    const QString id = platformId.trimmed();
    static const QHash<QString, QString> names{
        {QStringLiteral("windows"), QStringLiteral("Windows")}, {QStringLiteral("linux"), QStringLiteral("Linux")},
        {QStringLiteral("macos"), QStringLiteral("macOS")},     {QStringLiteral("darwin"), QStringLiteral("macOS")},
        {QStringLiteral("android"), QStringLiteral("Android")}, {QStringLiteral("ios"), QStringLiteral("iOS")},
        {QStringLiteral("freebsd"), QStringLiteral("FreeBSD")}, {QStringLiteral("openbsd"), QStringLiteral("OpenBSD")},
        {QStringLiteral("netbsd"), QStringLiteral("NetBSD")},
    };
    // The lookup ignores case, while the fallback keeps the caller's spelling: " LINUX " gives
    // Linux, " Haiku " gives Haiku.
    return names.value(id.toLower(), id);
}

bool isDesktopPlatform(const QString &platformId)
{
    const QString id = platformId.trimmed().toLower();
    // The suffix test covers freebsd, openbsd and netbsd alike; android and ios give false.
    return id == QLatin1String("windows") || id == QLatin1String("linux") || id == QLatin1String("macos") ||
           id.endsWith(QLatin1String("bsd"));
}

QString hostDeviceName()
{
    QString name = QSysInfo::machineHostName().trimmed();
    // A loopback name tells devices apart no better than none. "localhost.localdomain" is dropped,
    // while "localhost2" is kept.
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        name.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive))
        return {};
    return name;
}

QString defaultDeviceName(const QString &shortId)
{
    if (hostIsWindows())
        return QStringLiteral("Windows 11-") + shortId;
    const QString device = hostDeviceName();
    // With the id "a1", a host called "desk" gives "desk-a1"; a Linux host without a usable name
    // gives "Linux-a1".
    return (device.isEmpty() ? hostSystemName() : device) + QLatin1Char('-') + shortId;
}

} // namespace corvane::platform
