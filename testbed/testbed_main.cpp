#include "testbed.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

// Runs every simulated peer until interrupted and prints where each listens,
// so that the application (./run.sh) or a person can use them.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    corvane::testbed::Testbed testbed;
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
