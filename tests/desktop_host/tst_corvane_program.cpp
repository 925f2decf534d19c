#include "desktop_host/single_instance.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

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

// The folder the program keeps its data in, under `home`.
QString dataFolderIn(const QString &home)
{
    return home + QStringLiteral("/data/Corvane");
}

// The program itself, or `command` (another program that runs it, and its arguments).
void startProgram(QProcess &program, const QStringList &command)
{
    if (command.isEmpty())
        program.start(corvane::test::binDir() + QStringLiteral("/Corvane"), {});
    else
        program.start(command.first(), command.mid(1));
}

// Starts the program and waits until its window is shown.
bool startShown(QProcess &program, const QProcessEnvironment &env, QByteArray *err, const QStringList &command = {})
{
    program.setProcessEnvironment(env);
    startProgram(program, command);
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

bool startShown(QProcess &program, const QString &home, QByteArray *err)
{
    return startShown(program, environmentIn(home), err);
}

// A second start with `env`: it brings the first program's window to the
// front and ends with 0 without a window of its own.
QByteArray raiseAgain(const QProcessEnvironment &env, const QStringList &command = {})
{
    QProcess second;
    second.setProcessEnvironment(env);
    startProgram(second, command);
    QByteArray err;
    // A start that opens a window of its own does not end.
    const bool ended = QTest::qWaitFor(
        [&] {
            err += second.readAllStandardError();
            return second.state() == QProcess::NotRunning || err.contains("window shown");
        },
        60000);
    err += second.readAllStandardError();
    if (second.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(second.processId()), SIGKILL);
        second.waitForFinished(60000);
        return QByteArray("a second program ran: ") + err;
    }
    if (!ended || second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0 ||
        !err.contains("brought to the front"))
        return QByteArray("the second start ended with ") + QByteArray::number(second.exitCode()) + ": " + err;
    return {};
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

    // Starts on one data folder from environments whose runtime folders
    // differ (a shell opened with su, a scheduled job, a remote session): a
    // later start still finds the running program and raises its window,
    // whichever environment came first.
    void aStartFromAnotherEnvironmentRaisesTheFirstWindow_data()
    {
        QTest::addColumn<QString>("firstRuntime"); // "": none; "a", "b": a private runtime folder
        QTest::addColumn<QString>("secondRuntime");
        QTest::newRow("first with a runtime folder, second without") << QStringLiteral("a") << QString();
        QTest::newRow("first without a runtime folder, second with") << QString() << QStringLiteral("a");
        QTest::newRow("two runtime folders") << QStringLiteral("a") << QStringLiteral("b");
    }
    void aStartFromAnotherEnvironmentRaisesTheFirstWindow()
    {
        QFETCH(QString, firstRuntime);
        QFETCH(QString, secondRuntime);
        QTemporaryDir home;
        // Runtime folders are short and private, as a session's are.
        QTemporaryDir runtimes(QStringLiteral("/tmp/corvane-test-XXXXXX"));
        QVERIFY(runtimes.isValid());
        const auto environment = [&](const QString &runtime) {
            QProcessEnvironment env = environmentIn(home.path());
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            if (!runtime.isEmpty()) {
                const QString folder = runtimes.filePath(runtime);
                QDir().mkpath(folder);
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
            }
            return env;
        };

        QProcess first;
        QByteArray err;
        QVERIFY2(startShown(first, environment(firstRuntime), &err), err.constData());
        const QByteArray second = raiseAgain(environment(secondRuntime));
        QVERIFY2(second.isEmpty(), second.constData());
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("asked for the window"), 20000);
        // And again from the first one's own environment: the lock was left alone.
        const QByteArray third = raiseAgain(environment(firstRuntime));
        QVERIFY2(third.isEmpty(), third.constData());
        closeProgram(first);
        QCOMPARE(first.exitCode(), 0);
    }

    // A living program that holds the folder is never taken over, even when
    // a later start cannot reach it (its socket was removed): the later start
    // says so in a window and runs no second program.
    void aLivingProgramIsNeverTakenOver()
    {
        QTemporaryDir home;
        QProcessEnvironment env = environmentIn(home.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess first;
        QByteArray err;
        QVERIFY2(startShown(first, env, &err), err.constData());
        const QString socket = corvane::host::SingleInstance::socketPath(
            QStringLiteral("/tmp/corvane-%1").arg(::geteuid()), dataFolderIn(home.path()));
        QVERIFY2(QFile::remove(socket), qPrintable(socket));
        const QString lock = dataFolderIn(home.path()) + QStringLiteral("/Corvane.lock");

        QProcess second;
        second.setProcessEnvironment(env);
        startProgram(second, {});
        QByteArray secondErr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                secondErr += second.readAllStandardError();
                return secondErr.contains("window") || second.state() == QProcess::NotRunning;
            },
            60000));
        QVERIFY2(secondErr.contains("the cannot-run window is shown"), secondErr.constData());
        closeProgram(second);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(QFileInfo::exists(lock));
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

    // A lock in the data folder that no program answers for does not keep
    // the program from opening: one that names no one (left empty, cut short
    // or damaged by a crash, or a folder in its place), one of another
    // computer's, and one copied with the folder from a running program (its
    // holder is alive, but on another folder). The lock is taken over and
    // guards the folder again.
    void aLockWithoutALivingHolderIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("copied");
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 16) << false << false;
        QTest::newRow("cut short") << QByteArray("4242\n") << false << false;
        QTest::newRow("a folder") << QByteArray() << true << false;
        QTest::newRow("another computer") << QByteArray("1\nCorvane\nanother-computer.example\n") << false << false;
        QTest::newRow("copied from a running program") << QByteArray() << false << true;
    }
    void aLockWithoutALivingHolderIsTakenOver()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        QFETCH(bool, copied);
        QTemporaryDir home;
        const QString lockPath = dataFolderIn(home.path()) + QStringLiteral("/Corvane.lock");
        QVERIFY(QDir().mkpath(dataFolderIn(home.path())));
        QTemporaryDir originalHome;
        QProcess original;
        if (copied) {
            QByteArray originalErr;
            QVERIFY2(startShown(original, originalHome.path(), &originalErr), originalErr.constData());
            QVERIFY(QFile::copy(dataFolderIn(originalHome.path()) + QStringLiteral("/Corvane.lock"), lockPath));
        } else if (folder) {
            QVERIFY(QDir().mkpath(lockPath));
        } else {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(content);
        }

        QProcess program;
        QByteArray err;
        QVERIFY2(startShown(program, home.path(), &err), err.constData());
        const QByteArray second = raiseAgain(environmentIn(home.path()));
        QVERIFY2(second.isEmpty(), second.constData());
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("asked for the window"), 20000);
        closeProgram(program);
        QCOMPARE(program.exitCode(), 0);
        if (copied) {
            // The program the lock was copied from was left alone.
            QCOMPARE(original.state(), QProcess::Running);
            closeProgram(original);
            QCOMPARE(original.exitCode(), 0);
        }
    }

    // However long the temporary folder's path (and the session's runtime
    // folder's), the folder's socket is made where a second start finds it.
    void aLongTemporaryPathKeepsTheGuard_data()
    {
        QTest::addColumn<bool>("longRuntimeFolder");
        QTest::newRow("long temporary folder") << false;
        QTest::newRow("long temporary and runtime folders") << true;
    }
    void aLongTemporaryPathKeepsTheGuard()
    {
        QFETCH(bool, longRuntimeFolder);
        QTemporaryDir home;
        const QString longPath = home.path() + QLatin1Char('/') + QString(100, QLatin1Char('t'));
        QVERIFY(QDir().mkpath(longPath));
        QVERIFY(
            QFile::setPermissions(longPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment env = environmentIn(home.path());
        env.insert(QStringLiteral("TMPDIR"), longPath);
        if (longRuntimeFolder)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), longPath);
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        QProcess first;
        QByteArray err;
        QVERIFY2(startShown(first, env, &err), err.constData());
        QVERIFY2(!err.contains("cannot reach"), err.constData());
        const QByteArray second = raiseAgain(env);
        QVERIFY2(second.isEmpty(), second.constData());
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("asked for the window"), 20000);
        closeProgram(first);
        QCOMPARE(first.exitCode(), 0);
    }

    // A data folder the operator may not write holds no lock: the folder's
    // socket still makes a second start raise the first program's window
    // instead of running a second program on the folder, from the first
    // one's environment or from one with a runtime folder of its own.
    void aFolderThatCannotBeWrittenKeepsTheGuard_data()
    {
        QTest::addColumn<bool>("secondHasRuntime");
        QTest::newRow("same environment") << false;
        QTest::newRow("second start with a runtime folder") << true;
    }
    void aFolderThatCannotBeWrittenKeepsTheGuard()
    {
        QFETCH(bool, secondHasRuntime);
        QTemporaryDir home;
        QTemporaryDir runtime(QStringLiteral("/tmp/corvane-test-XXXXXX"));
        QVERIFY(runtime.isValid());
        const QString data = dataFolderIn(home.path());
        // What the app writes has folders of its own, made beforehand: only
        // the data folder itself may not be written.
        const QStringList writable{QStringLiteral("config"), QStringLiteral("documents"), QStringLiteral("cache"),
                                   QStringLiteral("data/Corvane/database"), QStringLiteral("data/Corvane/diagnostics")};
        for (const QString &folder : writable)
            QVERIFY(QDir().mkpath(home.filePath(folder)));
        QProcessEnvironment env = environmentIn(home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                              QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QStringList asOperator;
        if (::geteuid() == 0) {
            // The administrator writes any folder: the programs run as an
            // ordinary user, whose folders are all but the data folder.
            const QString runAs = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (runAs.isEmpty())
                QSKIP("setpriv is needed to run the program as an ordinary user");
            const QStringList asNobody{runAs, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                       QStringLiteral("--clear-groups")};
            for (const QString &folder : {home.path(), home.filePath(QStringLiteral("data")), data})
                QVERIFY(QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner));
            QString program = corvane::test::binDir() + QStringLiteral("/Corvane");
            const auto canRun = [&] {
                QProcess probe;
                probe.start(runAs,
                            asNobody.mid(1) + QStringList{QStringLiteral("test"), QStringLiteral("-x"), program});
                return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
                       probe.exitCode() == 0;
            };
            if (!canRun()) {
                // A build folder the user may not enter: the program goes
                // where he may (linked where the disk allows, else copied).
                const QString copy = home.filePath(QStringLiteral("program"));
                QVERIFY(QDir().mkpath(copy + QStringLiteral("/data")));
                for (const QString &folder : {copy, copy + QStringLiteral("/data")})
                    QVERIFY(QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner));
                for (const char *name : {"Corvane", "libcorvane_platform.so", "data/libapp.so"}) {
                    const QString from = corvane::test::binDir() + QLatin1Char('/') + QLatin1String(name);
                    const QString to = copy + QLatin1Char('/') + QLatin1String(name);
                    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                        QVERIFY(QFile::copy(from, to));
                    QVERIFY(QFile::setPermissions(to, readOnly | QFileDevice::WriteOwner));
                }
                program = copy + QStringLiteral("/Corvane");
                QVERIFY2(canRun(), "an ordinary user cannot run the program");
            }
            asOperator = asNobody + QStringList{program};
            for (const QString &folder : writable)
                QCOMPARE(::chown(QFile::encodeName(home.filePath(folder)).constData(), 65534, 65534), 0);
            QCOMPARE(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
        } else {
            QVERIFY(QFile::setPermissions(data, readOnly));
        }
        const auto writableAgain =
            qScopeGuard([&] { QFile::setPermissions(data, readOnly | QFileDevice::WriteOwner); });

        QProcess first;
        QByteArray err;
        QVERIFY2(startShown(first, env, &err, asOperator), err.constData());
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Corvane.lock")));
        QProcessEnvironment secondEnv = env;
        if (secondHasRuntime)
            secondEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QByteArray second = raiseAgain(secondEnv, asOperator);
        QVERIFY2(second.isEmpty(), second.constData());
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("asked for the window"), 20000);
        closeProgram(first);
        QCOMPARE(first.exitCode(), 0);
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
