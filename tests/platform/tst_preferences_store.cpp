#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

using corvane::platform::PreferencesStore;

namespace {
const QString kChildFlag = QStringLiteral("--child-write");
}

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
    QCoreApplication app(argc, argv);
    TestPreferencesStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_store.moc"
