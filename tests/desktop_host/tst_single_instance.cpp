#include "desktop_host/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using corvane::host::SingleInstance;

namespace {

// Sets an environment variable (or removes it, for a null value) until the end of the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A folder of the test's own on a short path, whatever the temporary folder
// is: a socket's path holds at most 107 bytes.
std::unique_ptr<QTemporaryDir> shortFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/corvane-test-XXXXXX"));
    return folder->isValid() ? std::move(folder) : nullptr;
}

bool isPrivateFolder(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The socket goes in the session's runtime folder when it is this user's
    // alone and short, else in a short private folder of the user's; never
    // under the temporary folder, whose path may be too long for a socket.
    void theSocketLivesOnAShortPrivatePath_data()
    {
        QTest::addColumn<QString>("runtime"); // "": none; "private", "shared", "long"
        QTest::addColumn<bool>("usesRuntime");
        QTest::newRow("no runtime folder") << QString() << false;
        QTest::newRow("a private runtime folder") << QStringLiteral("private") << true;
        QTest::newRow("a runtime folder others may enter") << QStringLiteral("shared") << false;
        QTest::newRow("a long runtime folder") << QStringLiteral("long") << false;
    }
    void theSocketLivesOnAShortPrivatePath()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, usesRuntime);
        QTemporaryDir dir;
        const auto shortDir = shortFolder();
        QVERIFY(shortDir);
        const QString longTemp = dir.path() + QLatin1Char('/') + QString(100, QLatin1Char('t'));
        QVERIFY(QDir().mkpath(longTemp));
        QString runtimeFolder;
        if (runtime == QLatin1String("long")) {
            runtimeFolder = longTemp;
        } else if (!runtime.isEmpty()) {
            runtimeFolder = shortDir->filePath(QStringLiteral("run"));
            QVERIFY(QDir().mkpath(runtimeFolder));
            QCOMPARE(
                ::chmod(QFile::encodeName(runtimeFolder).constData(), runtime == QLatin1String("shared") ? 0755 : 0700),
                0);
        }
        QVERIFY(::chmod(QFile::encodeName(longTemp).constData(), 0700) == 0);
        const ScopedEnv temp("TMPDIR", QFile::encodeName(longTemp));
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR",
                                   runtimeFolder.isEmpty() ? QByteArray() : QFile::encodeName(runtimeFolder));

        const QString folder = SingleInstance::defaultSocketFolder();
        QVERIFY(!folder.isEmpty());
        QCOMPARE(folder == runtimeFolder, usesRuntime);
        QVERIFY2(isPrivateFolder(folder), qPrintable(folder));
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString socket = SingleInstance::socketPath(folder, data);
        QVERIFY2(QFile::encodeName(socket).size() < 100, qPrintable(socket));
        QVERIFY(socket.startsWith(folder + QLatin1Char('/')));

        // And the program listens there.
        SingleInstance instance(data);
        QCOMPARE(instance.claim(), SingleInstance::Role::first);
        QVERIFY(QFileInfo::exists(socket));
        QSignalSpy raised(&instance, &SingleInstance::raiseRequested);
        QLocalSocket client;
        client.connectToServer(socket);
        QVERIFY(client.waitForConnected(5000));
        client.write("raise\n");
        QTRY_COMPARE(raised.count(), 1);
        QByteArray answer;
        QTRY_COMPARE(answer += client.readAll(), QByteArray("raised\n"));
    }

    // The folder's socket takes one short line: a connection that sends more
    // without ending its line, or nothing at all, is closed; connections that
    // stay do not keep a later start from being answered.
    void theSocketTakesOneShortLine()
    {
        QTemporaryDir dir;
        const auto run = shortFolder();
        QVERIFY(run);
        SingleInstance instance(dir.filePath(QStringLiteral("data")), run->path());
        QCOMPARE(instance.claim(), SingleInstance::Role::first);
        const QString socket = SingleInstance::socketPath(run->path(), dir.filePath(QStringLiteral("data")));

        QLocalSocket flood;
        flood.connectToServer(socket);
        QVERIFY(flood.waitForConnected(5000));
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 16 && flood.state() == QLocalSocket::ConnectedState; ++i) {
            flood.write(chunk);
            QTest::qWait(0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QLocalSocket::UnconnectedState, 2000);

        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 3 * SingleInstance::maxConnections; ++i) {
            auto client = std::make_unique<QLocalSocket>();
            client->connectToServer(socket);
            QVERIFY(client->waitForConnected(5000));
            idle.push_back(std::move(client));
        }
        QSignalSpy raised(&instance, &SingleInstance::raiseRequested);
        QLocalSocket asking;
        asking.connectToServer(socket);
        QVERIFY(asking.waitForConnected(5000));
        asking.write("raise\n");
        QTRY_COMPARE(raised.count(), 1);
        QByteArray answer;
        QTRY_COMPARE(answer += asking.readAll(), QByteArray("raised\n"));
        // The silent ones are all closed in time.
        for (const auto &client : idle)
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), QLocalSocket::UnconnectedState,
                                      SingleInstance::idleConnectionMs + 5000);
    }

    // Where neither the data folder nor the socket's folder can hold a lock,
    // the program does not run, and says why in a window, in Arabic; the
    // window closes with its button or Esc.
    void whereNoLockCanBeHeldTheProgramSaysSo()
    {
        QTemporaryDir dir;
        // A file where a folder should be: nothing can be written under it.
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString data = dir.filePath(QStringLiteral("blocked/data"));
        SingleInstance instance(data, dir.filePath(QStringLiteral("blocked/run")));
        QCOMPARE(instance.claim(), SingleInstance::Role::cannotRun);
        QVERIFY(instance.errorString().contains(QStringLiteral("لا يمكن الكتابة في مجلد البيانات")));

        for (const bool escape : {false, true}) {
            std::unique_ptr<QMessageBox> box(corvane::host::cannotRunMessage(data, instance.errorString()));
            box->show();
            QVERIFY(QTest::qWaitForWindowExposed(box.get()));
            QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
            QVERIFY(box->text().contains(QStringLiteral("لا يمكن تشغيل Corvane")));
            QVERIFY(box->text().contains(data));
            QVERIFY(box->informativeText().contains(instance.errorString()));
            QCOMPARE(box->button(QMessageBox::Close)->text(), QStringLiteral("إغلاق"));
            if (escape)
                QTest::keyClick(box.get(), Qt::Key_Escape);
            else
                box->button(QMessageBox::Close)->click();
            QTRY_VERIFY(!box->isVisible());
        }
    }

    // Where only the data folder cannot be locked, the lock goes beside the
    // socket: the first start runs, a later one is second.
    void aFolderThatCannotBeLockedIsGuardedBesideItsSocket()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString data = dir.filePath(QStringLiteral("blocked/data"));
        const auto run = shortFolder();
        QVERIFY(run);
        SingleInstance first(data, run->path());
        QCOMPARE(first.claim(), SingleInstance::Role::first);
        SingleInstance second(data, run->path());
        QCOMPARE(second.claim(200), SingleInstance::Role::second);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
