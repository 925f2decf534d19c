#include "testbed/testbed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

// Runs every simulated peer until interrupted and prints where each listens,
// so that the application (./run.sh) or a person can use them.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption relayPort(QStringLiteral("relay-port"),
                                       QStringLiteral("TLS port of the relay service (default 9443, 0: any)."),
                                       QStringLiteral("port"), QStringLiteral("9443"));
    const QCommandLineOption relayRoute(
        QStringLiteral("relay-route"),
        QStringLiteral("Also route a router's port through the relay: routerId[@workspaceId]:targetPort=host:port."),
        QStringLiteral("route"));
    const QCommandLineOption users(QStringLiteral("users"),
                                   QStringLiteral("Users seeded on each simulated router (default 300)."),
                                   QStringLiteral("count"), QStringLiteral("300"));
    const QCommandLineOption customers(
        QStringLiteral("customers-per-minute"),
        QStringLiteral("Customers logging in on each simulated router a minute, on average (default 0: none)."),
        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the simulated customers' choices (default 1)."),
                                  QStringLiteral("number"), QStringLiteral("1"));
    parser.addOption(relayPort);
    parser.addOption(customers);
    parser.addOption(seed);
    parser.addOption(relayRoute);
    parser.addOption(users);
    parser.process(app);
    corvane::testbed::Testbed::Options options;
    bool portOk = false;
    const uint port = parser.value(relayPort).toUInt(&portOk);
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "corvane-testbed: --relay-port takes a port number" << Qt::endl;
        return 2;
    }
    options.relayPort = static_cast<quint16>(port);
    options.relayRoutes = parser.values(relayRoute);
    bool usersOk = false;
    const int userCount = parser.value(users).toInt(&usersOk);
    if (!usersOk || userCount < 0 || userCount > 1000000) {
        QTextStream(stderr) << "corvane-testbed: --users takes a number from 0 to 1000000" << Qt::endl;
        return 2;
    }
    options.routerUsers = userCount;
    bool rateOk = false;
    const double rate = parser.value(customers).toDouble(&rateOk);
    if (!rateOk || !(rate >= 0) || rate > 6000) {
        QTextStream(stderr) << "corvane-testbed: --customers-per-minute takes a number from 0 to 6000" << Qt::endl;
        return 2;
    }
    options.customersPerMinute = rate;
    bool seedOk = false;
    options.seed = parser.value(seed).toUInt(&seedOk);
    if (!seedOk) {
        QTextStream(stderr) << "corvane-testbed: --seed takes a whole number" << Qt::endl;
        return 2;
    }
    corvane::testbed::Testbed testbed(options);
    QTextStream out(stdout);
    QObject::connect(&testbed, &corvane::testbed::Testbed::notice, &app,
                     [&out](const QString &line) { out << line << Qt::endl; });
    if (!testbed.start()) {
        QTextStream(stderr) << "corvane-testbed: " << testbed.errorString() << Qt::endl;
        return 1;
    }
    for (const QString &line : testbed.describe())
        out << line << Qt::endl;
    for (const QString &line : testbed.environment())
        out << "export " << line << Qt::endl;
    out << "ready" << Qt::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
