#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.host.info=true"));
    return env;
}

} // namespace

class TestCorvaneProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensItsWindowAndClosesWithZero()
    {
        QProcess program;
        program.setProcessEnvironment(programEnvironment());
        // Started from another folder, with arguments Qt would otherwise take for itself.
        program.setWorkingDirectory(QDir::tempPath());
        program.start(corvane::test::binDir() + QStringLiteral("/Corvane"),
                      {QStringLiteral("-platform"), QStringLiteral("nonexistent"), QStringLiteral("an argument")});
        QVERIFY(program.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("window shown"), 60000);
        static const QRegularExpression shown(
            QStringLiteral("window shown: title=\"([^\"]*)\" x=(\\d+) y=(\\d+) width=(\\d+) height=(\\d+)"));
        const auto match = shown.match(QString::fromUtf8(err));
        QVERIFY2(match.hasMatch(), err.constData());
        QCOMPARE(match.captured(1), QStringLiteral("Corvane"));
        QCOMPARE(match.captured(2).toInt(), 10);
        QCOMPARE(match.captured(3).toInt(), 10);
        QCOMPARE(match.captured(4).toInt(), 1280);
        QCOMPARE(match.captured(5).toInt(), 720);

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM); // closes the window
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void exitsWithOneWithoutTheAppLibrary()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
        for (const char *name : {"Corvane", "libcorvane_platform.so"})
            QVERIFY(QFile::copy(corvane::test::binDir() + QLatin1Char('/') + QLatin1String(name),
                                dir.filePath(QLatin1String(name))));
        QFile::setPermissions(dir.filePath(QStringLiteral("Corvane")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess program;
        program.setProcessEnvironment(programEnvironment());
        // The real app library sits in the working directory's data folder: it must not be used.
        program.setWorkingDirectory(corvane::test::binDir());
        program.start(dir.filePath(QStringLiteral("Corvane")), {});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAllStandardError().contains("app library is missing"));
    }
};

QTEST_GUILESS_MAIN(TestCorvaneProgram)
#include "tst_corvane_program.moc"
