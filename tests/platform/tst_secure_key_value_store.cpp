/*
 * Checks the file-backed secure store and the store that picks its backend at run time, driving
 * their asynchronous calls through run(). Tests share no state: each has its own temporary
 * directory, and the checks look at both the store's answers and the file on disk, including its
 * permission bits, raw bytes or absence.
 */
#include "platform/auto_secure_store.h"
#include "platform/secure_key_value_store.h"

#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace corvane::platform;
using corvane::test::run;

class TestSecureKeyValueStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileStoreIsPrivateAndRoundTrips()
    {
        QTemporaryDir dir;
        // The subdirectory "s" does not exist yet, so the first write has to create it, and the
        // read before that write has to treat a missing file as an empty store.
        const QString path = dir.filePath(QStringLiteral("s/secure_store.json"));
        FileSecureStore store(path);
        QCOMPARE(run(store.read(QStringLiteral("missing"))), std::nullopt);
        run(store.write(QStringLiteral("cv_router_password_r1"), QStringLiteral("p@ss كلمة")));
        run(store.write(QStringLiteral("other"), QStringLiteral("2")));

        // The mask drops the file type bits that stat also reports: a regular file with mode
        // 0100600 compares as 0600, read and write for the owner alone.
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));

        // A second store on the same path has nothing cached from the first, so what it reads must
        // have come from disk.
        FileSecureStore again(path);
        QCOMPARE(run(again.read(QStringLiteral("cv_router_password_r1"))),
                 std::optional<QString>(QStringLiteral("p@ss كلمة")));
        QCOMPARE(run(again.readAll()).size(), 2);
        run(again.remove(QStringLiteral("other")));
        QCOMPARE(run(again.readAll()).keys(), QStringList{QStringLiteral("cv_router_password_r1")});
        run(again.removeAll());
        QVERIFY(run(again.readAll()).isEmpty());
        // removeAll() empties the store but leaves the file in place, so stat still succeeds and
        // the mode must still be 0600 after the rewrite.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // A missing file means an empty store, but a file that cannot be parsed must raise an error on
    // read and on write, and its bytes must stay as they were.
    void damagedFileIsAnErrorNotAnEmptyStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secure_store.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("garbage");
        file.close();
        FileSecureStore store(path);
        CORVANE_VERIFY_THROWS(run(store.read(QStringLiteral("k"))), SecureStorageError);
        // A write must not silently replace the secrets it could not read.
        CORVANE_VERIFY_THROWS(run(store.write(QStringLiteral("k"), QStringLiteral("v"))), SecureStorageError);
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("garbage"));
    }

    void autoStoreFallsBackToFileWithANotice()
    {
        QTemporaryDir dir;
        // A factory that yields a null pointer means there is no preferred backend, which sends
        // the store to the file path given as second argument.
        AutoSecureStore store(
            []() -> QCoro::Task<std::unique_ptr<SecureKeyValueStore>> {
                co_return std::unique_ptr<SecureKeyValueStore>{};
            },
            dir.filePath(QStringLiteral("secure_store.json")));
        // The backend is chosen by the first operation, not by the constructor, so the name
        // changes only after the write.
        QCOMPARE(store.backendName(), QStringLiteral("undecided"));
        run(store.write(QStringLiteral("a"), QStringLiteral("1")));
        QCOMPARE(store.backendName(), QStringLiteral("file"));
        QVERIFY(!store.fallbackNotice().isEmpty());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("secure_store.json"))));

        // When the factory does yield a store, that store is used, no notice is set and the
        // fallback file is never created.
        AutoSecureStore preferred(
            []() -> QCoro::Task<std::unique_ptr<SecureKeyValueStore>> {
                co_return std::make_unique<MemorySecureStore>();
            },
            dir.filePath(QStringLiteral("unused.json")));
        run(preferred.write(QStringLiteral("a"), QStringLiteral("1")));
        QCOMPARE(preferred.backendName(), QStringLiteral("memory"));
        QVERIFY(preferred.fallbackNotice().isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("unused.json"))));
    }
};

QTEST_GUILESS_MAIN(TestSecureKeyValueStore)
#include "tst_secure_key_value_store.moc"
