/*
 * Starts a testbed with its relay enabled, checks the environment and description it hands out,
 * then checks that a malformed route makes startup fail with a relay error.
 */
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/testbed.h"

#include <QFile>
#include <QtTest>

using namespace corvane::testbed;

// The testbed runs the relay and tells the application how to reach and trust it.
class TestTestbedRelay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exportsTheRelay()
    {
        Testbed::Options options;
        // Port 0 lets the system pick a free port, so the expected value below is read back from
        // the running relay.
        options.relayPort = 0;
        options.relayRoutes = {QStringLiteral("real-router:8728=192.0.2.1:8728")};
        Testbed testbed(options);
        QVERIFY2(testbed.start(), qPrintable(testbed.errorString()));
        QVERIFY(testbed.relay()->isListening());
        const QStringList env = testbed.environment();
        QVERIFY(env.contains(QStringLiteral("CORVANE_RELAY_HOST=127.0.0.1")));
        QVERIFY(env.contains(QStringLiteral("CORVANE_RELAY_PORT=%1").arg(testbed.relay()->port())));
        // With no matching entry, value(0) yields an empty string and the existence check fails
        // cleanly. Taking everything after the first '=' keeps paths that contain '=' whole.
        const QString caLine = env.filter(QStringLiteral("CORVANE_EXTRA_CA_FILE=")).value(0);
        QVERIFY(QFile::exists(caLine.section(QLatin1Char('='), 1)));
        // What a person needs to use it by hand: the account and both routers' logins.
        const QString described = testbed.describe().join(QLatin1Char('\n'));
        for (const QString &needed : {QString::fromLatin1(Testbed::demoEmail), QStringLiteral("RouterOS v6"),
                                      QStringLiteral("RouterOS v7"), testbed.apiRouter()->password()})
            QVERIFY2(described.contains(needed), qPrintable(needed));

        // Only the route differs, and port 0 avoids a clash with the first testbed, which is still
        // alive.
        Testbed::Options bad = options;
        bad.relayRoutes = {QStringLiteral("nonsense")};
        Testbed refused(bad);
        QVERIFY(!refused.start());
        QVERIFY(refused.errorString().startsWith(QStringLiteral("relay:")));
    }
};

QTEST_GUILESS_MAIN(TestTestbedRelay)
#include "tst_testbed_relay.moc"
