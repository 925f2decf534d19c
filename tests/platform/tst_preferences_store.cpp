#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <csignal>
#include <cstdio>
#include <utime.h>

using corvane::platform::PreferencesStore;

namespace {
const QString kChildFlag = QStringLiteral("--child-write");
const QString kKeysFlag = QStringLiteral("--child-keys");
constexpr int kChildKeys = 300;
} // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsKinds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs/shared_preferences.json"));
        {
            PreferencesStore store(path);
            QVERIFY(store.setBool(QStringLiteral("b"), true));
            QVERIFY(store.setInt(QStringLiteral("i"), 9007199254740993LL)); // beyond a double's exact range
            QVERIFY(store.setDouble(QStringLiteral("d"), 2.5));
            QVERIFY(store.setString(QStringLiteral("s"), QStringLiteral("12")));
            QVERIFY(store.setStringList(QStringLiteral("l"), {QStringLiteral("أ"), QString()}));
        }
        PreferencesStore store(path);
        QCOMPARE(store.getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(store.getInt(QStringLiteral("i")), std::optional<qint64>(9007199254740993LL));
        QCOMPARE(store.getDouble(QStringLiteral("d")), std::optional<double>(2.5));
        QCOMPARE(store.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(store.getStringList(QStringLiteral("l")),
                 std::optional<QStringList>({QStringLiteral("أ"), QString()}));
        // A value is read back only as the kind it was stored as.
        QVERIFY(!store.getInt(QStringLiteral("s")));
        QVERIFY(!store.getString(QStringLiteral("i")));
        QVERIFY(!store.getDouble(QStringLiteral("i")));
        QCOMPARE(store.kindOf(QStringLiteral("l")), std::optional(PreferencesStore::Kind::StringList));
        // Storing another kind under the key replaces it.
        QVERIFY(store.setString(QStringLiteral("i"), QStringLiteral("now text")));
        QVERIFY(!store.getInt(QStringLiteral("i")));
    }

    void listsAndRemovesByPrefix()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("p.json")));
        for (const char *key : {"vip_customers_v2_a", "vip_customers_v2_b", "vip_other", "cv_x"})
            store.setString(QString::fromLatin1(key), QStringLiteral("1"));
        QCOMPARE(store.keysWithPrefix(QStringLiteral("vip_customers_v2_")),
                 QStringList({QStringLiteral("vip_customers_v2_a"), QStringLiteral("vip_customers_v2_b")}));
        QVERIFY(store.removeWithPrefix(QStringLiteral("vip_")));
        QCOMPARE(store.keys(), QStringList{QStringLiteral("cv_x")});
        PreferencesStore reread(store.filePath());
        QCOMPARE(reread.keys(), QStringList{QStringLiteral("cv_x")});
    }

    void damagedFileIsSetAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        PreferencesStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(!store.lastError().isEmpty());
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
        QVERIFY(store.setBool(QStringLiteral("ok"), true));
    }

    // The file holds card passwords: only its owner reads it, a new one and
    // one left readable by an earlier version alike.
    void fileIsPrivateToItsOwner()
    {
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("fresh.json"));
        const QString earlier = dir.filePath(QStringLiteral("earlier.json"));
        QFile old(earlier);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"version":1,"values":{}})");
        old.close();
        QVERIFY(QFile::setPermissions(earlier, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &path : {fresh, earlier}) {
            PreferencesStore store(path);
            QVERIFY(store.setString(QStringLiteral("voucher_created_batches_v1_x"), QStringLiteral("[]")));
            const auto mode = QFile::permissions(path);
            QVERIFY2(!(mode & others), qPrintable(path));
            QVERIFY(mode & QFileDevice::ReadOwner);
        }
    }

    // A writer killed in the middle of a write leaves either the old file or
    // the new one whole, never a torn file.
    void interruptedWriteKeepsAWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        {
            PreferencesStore store(path);
            QVERIFY(store.setString(QStringLiteral("keep"), QStringLiteral("old")));
        }
        // Killed before its first write, and after 1, 3 and 10 of its writes
        // (it says so after each): in the middle of the next one.
        for (int writes : {0, 1, 3, 10}) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {kChildFlag, path});
            QVERIFY(child.waitForStarted());
            for (qsizetype said = 0; said < writes; said += child.readAllStandardOutput().count('\n'))
                QVERIFY(child.bytesAvailable() > 0 || child.waitForReadyRead(20000));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            child.waitForFinished();
            PreferencesStore store(path);
            QVERIFY2(store.lastError().isEmpty(), qPrintable(store.lastError()));
            const auto value = store.getString(QStringLiteral("keep"));
            QVERIFY(value == QStringLiteral("old") || value == QStringLiteral("new"));
            if (value == QStringLiteral("new"))
                QCOMPARE(store.getString(QStringLiteral("big"))->size(), 8 * 1024 * 1024);
        }
    }

    // A write changes only what this store changed: the keys another writer
    // saved or removed since this one read the file stay as it left them, and
    // for the keys both changed, the later write wins.
    void writeKeepsAnotherWritersChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        PreferencesStore first(path);
        for (const char *key : {"a", "b", "c"})
            QVERIFY(first.setString(QString::fromLatin1(key), QStringLiteral("first")));
        PreferencesStore second(path);
        QVERIFY(second.setString(QStringLiteral("b"), QStringLiteral("second")));
        QVERIFY(second.remove(QStringLiteral("c")));
        QVERIFY(second.setString(QStringLiteral("d"), QStringLiteral("second")));
        QVERIFY(second.setString(QStringLiteral("e"), QStringLiteral("second")));

        QVERIFY(first.setString(QStringLiteral("a"), QStringLiteral("first again")));
        QVERIFY(first.applyChanges(
            {{QStringLiteral("e"), std::nullopt, {}}, {QStringLiteral("f"), PreferencesStore::Kind::Int, 7}}));
        // This store's own reads stay what it wrote.
        QCOMPARE(first.getString(QStringLiteral("c")), std::optional<QString>(QStringLiteral("first")));

        PreferencesStore reread(path);
        QCOMPARE(reread.keys(),
                 QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("f")}));
        QCOMPARE(reread.getString(QStringLiteral("a")), std::optional<QString>(QStringLiteral("first again")));
        QCOMPARE(reread.getString(QStringLiteral("b")), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(reread.getString(QStringLiteral("d")), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(reread.getInt(QStringLiteral("f")), std::optional<qint64>(7));
    }

    // Two programs on one file, each saving its own keys one by one as fast as
    // it can: neither loses a key of the other, whether each write is made at
    // once or by the worker.
    void twoProgramsSavingAtOnceKeepEveryKey_data()
    {
        QTest::addColumn<qint64>("backgroundBytes");
        QTest::newRow("written at once") << (qint64(1) << 40);
        QTest::newRow("written by the worker") << qint64(0);
    }
    void twoProgramsSavingAtOnceKeepEveryKey()
    {
        QFETCH(qint64, backgroundBytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        std::array<QProcess, 2> children;
        const QStringList prefixes{QStringLiteral("one_"), QStringLiteral("two_")};
        for (int i = 0; i < 2; ++i)
            children[i].start(QCoreApplication::applicationFilePath(),
                              {kKeysFlag, path, prefixes[i], QString::number(backgroundBytes)});
        // Both have read the file before either saves.
        for (QProcess &child : children) {
            while (!child.canReadLine())
                QVERIFY(child.waitForReadyRead(60000));
            QCOMPARE(child.readLine(), QByteArray("ready\n"));
        }
        for (QProcess &child : children)
            child.write("go\n");
        for (QProcess &child : children) {
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitCode(), 0);
        }
        PreferencesStore store(path);
        for (const QString &prefix : prefixes) {
            QCOMPARE(store.keysWithPrefix(prefix).size(), kChildKeys);
            QCOMPARE(store.getInt(prefix + QString::number(kChildKeys - 1)), std::optional<qint64>(kChildKeys - 1));
        }
    }

    // A lock beside the file that names no living holder here (empty, cut
    // short, garbage, a folder, a holder on another computer) does not keep a
    // save from the file: it is taken over, and the value is kept.
    void aLockWithoutAHolderIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("old");
        QTest::newRow("empty") << QByteArray() << false << true;
        QTest::newRow("cut short") << QByteArray("4242\n") << false << true;
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage") << false << true;
        QTest::newRow("garbage just written") << QByteArray("garbage") << false << false;
        QTest::newRow("a folder") << QByteArray("left inside") << true << true;
        QTest::newRow("another computer") << QByteArray("1\nCorvane\nanother-computer.example\n") << false << true;
    }
    void aLockWithoutAHolderIsTakenOver()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        QFETCH(bool, old);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
        PreferencesStore store(path);
        QVERIFY(store.setString(QStringLiteral("before"), QStringLiteral("1")));

        const QString lockPath = path + QStringLiteral(".lock");
        if (folder) {
            QVERIFY(QDir().mkpath(lockPath));
            QFile inside(lockPath + QStringLiteral("/note"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.write(content);
        } else {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(content);
        }
        if (old) {
            // Left by a program that crashed an hour ago.
            const qint64 then = QDateTime::currentSecsSinceEpoch() - 3600;
            const struct utimbuf times
            {
                static_cast<time_t>(then), static_cast<time_t>(then)
            };
            QCOMPARE(::utime(QFile::encodeName(lockPath).constData(), &times), 0);
        }

        QVERIFY2(store.setString(QStringLiteral("after"), QStringLiteral("2")), qPrintable(store.lastError()));
        QVERIFY(store.setInt(QStringLiteral("again"), 3));
        PreferencesStore reread(path);
        QCOMPARE(reread.getString(QStringLiteral("before")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(reread.getString(QStringLiteral("after")), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(reread.getInt(QStringLiteral("again")), std::optional<qint64>(3));
        // The writer's own lock is gone again; a folder with something in it is set aside.
        QVERIFY(!QFileInfo::exists(lockPath));
        QCOMPARE(QFileInfo::exists(lockPath + QStringLiteral(".stale/note")), folder);
    }

    // Changes made while the file is large are read back at once and written
    // by the worker; a write that fails is reported, kept, and written with
    // the next one.
    void workerWritesAreReportedAndRetried()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("support"));
        const QString path = folder + QStringLiteral("/p.json");
        PreferencesStore store(path);
        store.setBackgroundWriteBytes(0);
        QStringList failures;
        store.setWriteFailureHandler([&failures](const QString &error) { failures.append(error); });
        QVERIFY(store.setString(QStringLiteral("kept"), QStringLiteral("1")));
        QVERIFY(store.flush());

        // The folder is taken by a file: nothing can be written there.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        for (int i = 0; i < 50; ++i)
            QVERIFY(store.setInt(QStringLiteral("n"), i));
        QVERIFY(store.remove(QStringLiteral("kept")));
        QCOMPARE(store.getInt(QStringLiteral("n")), std::optional<qint64>(49));
        QVERIFY(!store.contains(QStringLiteral("kept")));
        QVERIFY(!store.flush());
        QVERIFY(!store.lastError().isEmpty());
        QTRY_VERIFY(!failures.isEmpty());

        QVERIFY(QFile::remove(folder));
        QVERIFY(store.flush());
        QVERIFY(store.lastError().isEmpty());
        PreferencesStore reread(path);
        QCOMPARE(reread.keys(), QStringList{QStringLiteral("n")});
        QCOMPARE(reread.getInt(QStringLiteral("n")), std::optional<qint64>(49));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == kChildFlag) {
        // Child: rewrite the file with a large value, slowly enough to be killed mid-way.
        PreferencesStore store(QString::fromLocal8Bit(argv[2]));
        for (int round = 0; round < 50; ++round) {
            store.setString(QStringLiteral("big"), QString(8 * 1024 * 1024, QLatin1Char('x')));
            std::fputs("written\n", stdout);
            std::fflush(stdout);
            store.setString(QStringLiteral("keep"), QStringLiteral("new"));
            std::fputs("written\n", stdout);
            std::fflush(stdout);
        }
        return 0;
    }
    if (argc == 5 && QString::fromLocal8Bit(argv[1]) == kKeysFlag) {
        // Child: saves its own keys one by one.
        QCoreApplication app(argc, argv);
        PreferencesStore store(QString::fromLocal8Bit(argv[2]));
        store.setBackgroundWriteBytes(QByteArray(argv[4]).toLongLong());
        const QString prefix = QString::fromLocal8Bit(argv[3]);
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        char go[8] = {};
        if (!std::fgets(go, sizeof go, stdin))
            return 4;
        for (int i = 0; i < kChildKeys; ++i) {
            if (!store.setInt(prefix + QString::number(i), i))
                return 2;
        }
        return store.flush() ? 0 : 3;
    }
    QCoreApplication app(argc, argv);
    TestPreferencesStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_store.moc"
