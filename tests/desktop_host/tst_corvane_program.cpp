#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.host.info=true"));
    return env;
}

// The program on its own data folder (and documents) under `home`.
QProcessEnvironment environmentIn(const QString &home)
{
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return env;
}

// Starts the program and waits until its window is shown.
bool startShown(QProcess &program, const QString &home, QByteArray *err)
{
    program.setProcessEnvironment(environmentIn(home));
    program.start(corvane::test::binDir() + QStringLiteral("/Corvane"), {});
    if (!program.waitForStarted())
        return false;
    return QTest::qWaitFor(
               [&] {
                   *err += program.readAllStandardError();
                   return err->contains("window shown") || program.state() == QProcess::NotRunning;
               },
               60000) &&
           err->contains("window shown");
}

void closeProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    program.waitForFinished(60000);
}

} // namespace

class TestCorvaneProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensItsWindowAndClosesWithZero()
    {
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(environmentIn(home.path()));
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

    // A second start on the same data folder opens no window of its own: it
    // asks the running program to bring its window to the front and ends.
    // A start on another data folder is a program of its own.
    void aSecondStartRaisesTheFirstWindow()
    {
        QTemporaryDir home;
        QProcess first;
        QByteArray firstErr;
        QVERIFY2(startShown(first, home.path(), &firstErr), firstErr.constData());

        QProcess second;
        second.setProcessEnvironment(environmentIn(home.path()));
        second.start(corvane::test::binDir() + QStringLiteral("/Corvane"), {});
        QVERIFY(second.waitForFinished(60000));
        const QByteArray secondErr = second.readAllStandardError();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, secondErr.constData());
        QVERIFY2(!secondErr.contains("window shown"), secondErr.constData());
        QVERIFY2(secondErr.contains("brought to the front"), secondErr.constData());
        QTRY_VERIFY_WITH_TIMEOUT((firstErr += first.readAllStandardError()).contains("asked for the window"), 20000);
        QCOMPARE(first.state(), QProcess::Running);

        QTemporaryDir otherHome;
        QProcess other;
        QByteArray otherErr;
        QVERIFY2(startShown(other, otherHome.path(), &otherErr), otherErr.constData());
        closeProgram(other);
        closeProgram(first);
        QCOMPARE(first.exitCode(), 0);
    }

    // A program killed while it held its data folder does not keep the next
    // start from opening its window there.
    void aKilledProgramDoesNotBlockTheNextStart()
    {
        QTemporaryDir home;
        QProcess killed;
        QByteArray killedErr;
        QVERIFY2(startShown(killed, home.path(), &killedErr), killedErr.constData());
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(60000));

        QProcess next;
        QByteArray nextErr;
        QVERIFY2(startShown(next, home.path(), &nextErr), nextErr.constData());
        // And the start after it finds the new one.
        QProcess third;
        third.setProcessEnvironment(environmentIn(home.path()));
        third.start(corvane::test::binDir() + QStringLiteral("/Corvane"), {});
        QVERIFY(third.waitForFinished(60000));
        QCOMPARE(third.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT((nextErr += next.readAllStandardError()).contains("asked for the window"), 20000);
        closeProgram(next);
        QCOMPARE(next.exitCode(), 0);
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
