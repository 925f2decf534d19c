// The system the program runs on, as texts name it: this build is not
// Windows, so nothing it names as "this device" says Windows.
#include "platform/host_system.h"

#include <QSysInfo>
#include <QtTest>

using namespace corvane::platform;

class TestHostSystem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesTheSystemItRunsOn()
    {
        QVERIFY(!hostIsWindows());
        QCOMPARE(hostSystemName(), QStringLiteral("Linux"));
        const QString name = defaultDeviceName(QStringLiteral("3f2a9c"));
        QVERIFY2(!name.contains(QLatin1String("Windows")), qPrintable(name));
        QVERIFY(name.endsWith(QLatin1String("-3f2a9c")));
        // The system's own device name leads, when it has a real one.
        const QString host = QSysInfo::machineHostName().trimmed();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            QCOMPARE(name, host + QStringLiteral("-3f2a9c"));
        else
            QCOMPARE(name, QStringLiteral("Linux-3f2a9c"));
    }
};

QTEST_GUILESS_MAIN(TestHostSystem)
#include "tst_host_system.moc"
