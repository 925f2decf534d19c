/*
 * Checks backup packages from both ends: what the service puts into the zip, and what restoring an
 * archive does to a device. init() gives each test its own folder, clock, preferences and
 * database, and each BackupService works on those, so state passes between calls through them and
 * not through the service. Tests of refusals snapshot the device, run the restore and compare; the
 * others look up rows, files and settings afterwards. The database namespace has to be set before
 * data is captured or restored, because the backup's workspace is matched against it.
 */
#include "core/backup/backup_service.h"
#include "core/clock.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/zip.h>

#include <optional>

using namespace corvane;
using corvane::test::run;

namespace {

// Reads a zip into a map from member name to content. The map sorts by name, so the sequence
// inside the archive is available through order alone. If two members share a name the map keeps
// the later one, while order lists both. Bytes that do not open as a zip give an empty map.
QMap<QString, QByteArray> unzip(const QByteArray &bytes, QStringList *order = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QuaZip zip(&buffer);
    QMap<QString, QByteArray> members;
    if (!zip.open(QuaZip::mdUnzip))
        return members;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        members.insert(file.getActualFileName(), file.readAll());
        if (order)
            order->append(file.getActualFileName());
        file.close();
    }
    return members;
}

// One member of a hand-made archive: the raw name bytes as they go into the zip.
struct Entry
{
    QByteArray name;
    QByteArray bytes;
    // For a link, bytes holds the path it points to, which is how a zip stores a symbolic link.
    bool link = false;
};

// A zip written member by member with minizip itself, so that a test can
// put in what the application's writer never would.
QByteArray zipOf(const QList<Entry> &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const auto &entry : entries) {
        zip_fileinfo info{};
        uLong madeBy = 0;
        if (entry.link) {
            madeBy = 3u << 8; // Unix
            // A zip made on Unix carries the file mode in the upper 16 bits of the external
            // attributes. Octal 0120777 is the type for a symbolic link, 0120000, together with
            // permissions 0777. The reader can recognise the link from this and from the system
            // byte set above.
            info.external_fa = (0120777ul) << 16;
        }
        // The name goes in as raw bytes with no flags set, so it may break the rules for names or
        // for UTF-8. It is passed as a C string and ends at its first zero byte. Negative window
        // bits select bare deflate data without a zlib header, which is the form a zip member has.
        zipOpenNewFileInZip4_64(zip.getZipFile(), entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, madeBy, 0, 0);
        zipWriteInFileInZip(zip.getZipFile(), entry.bytes.constData(), static_cast<unsigned>(entry.bytes.size()));
        zipCloseFileInZip(zip.getZipFile());
    }
    // Closing writes the central directory. Without it the buffer would hold members but no
    // readable archive, so this has to come before data() is taken.
    zip.close();
    return buffer.data();
}

// Builds a manifest with the right format name. An undefined workspace or version leaves that
// member out, whereas a null value is written as null, so a test can ask for either case.
QByteArray manifestOf(const QJsonValue &workspaceId, const QJsonValue &version = 1)
{
    QJsonObject manifest{{QStringLiteral("format"), QStringLiteral("corvane-backup")}};
    if (!version.isUndefined())
        manifest.insert(QStringLiteral("formatVersion"), version);
    if (!workspaceId.isUndefined())
        manifest.insert(QStringLiteral("workspaceId"), workspaceId);
    return QJsonDocument(manifest).toJson();
}

QByteArray jsonOf(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

QByteArray databaseOf(const QJsonArray &entities)
{
    return jsonOf({{QStringLiteral("entities"), entities}});
}

QJsonObject row(const QString &type, const QString &id, const QJsonObject &payload,
                const std::optional<QString> &updatedAt = std::nullopt)
{
    QJsonObject object{
        {QStringLiteral("entityType"), type}, {QStringLiteral("entityId"), id}, {QStringLiteral("payload"), payload}};
    // Without a time the member is missing altogether, not null or empty; the merge tests depend
    // on that difference.
    if (updatedAt)
        object.insert(QStringLiteral("updatedAt"), *updatedAt);
    return object;
}

// Every file under `root` with its content.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden entries are included so that temporary files left behind by a restore show up in a
    // comparison. Names are stored relative to root, which makes two snapshots comparable.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing folders are created first, since opening a file for writing does not create them. An
    // existing file is truncated.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

} // namespace

class TestBackupService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Everything a BackupService is built from. The tests keep these beside the service so that
    // they can prepare data, move the clock and inspect the outcome without going through the
    // service under test.
    std::shared_ptr<test::ManualTime> m_time;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::RootedAppDirectories> m_directories;
    std::shared_ptr<LocalAppDatabase> m_database;

    BackupPackage create(bool pdfs)
    {
        // The service is given a reference to the database, so it must not outlive m_database.
        // Here it is gone as soon as the finished package is returned.
        BackupService service(*m_database, m_preferences, m_directories, m_time);
        return run(service.createPackage(pdfs));
    }

private Q_SLOTS:
    // The features' preference keys, as the application registers them.
    void initTestCase() { registerFeatures(); }

    void init()
    {
        // The counter is static and goes up for each test function and each data row, so every run
        // starts in a folder of its own, such as /1 or /2, with no files or preferences from an
        // earlier one.
        static int serial = 0;
        const auto root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        // The clock starts at a fixed moment with milliseconds and moves when a test moves it, so
        // the time in the manifest can be compared as exact text.
        m_time =
            std::make_shared<test::ManualTime>(Timestamp::parse(QStringLiteral("2026-03-04T05:06:07.250Z")).value());
        m_preferences = std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json"));
        m_directories = std::make_shared<platform::RootedAppDirectories>(root);
        m_database = LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), m_time);
    }

    // Lets go of the database after each test, before the next init() opens another one. The
    // folders themselves go away with m_dir.
    void cleanup() { m_database.reset(); }

    void archiveBeforeSignIn()
    {
        m_preferences->setBool(QStringLiteral("appearance_compact_v6_local"), true);
        m_preferences->setString(QStringLiteral("vip_customers_v1"), QStringLiteral("[]"));
        m_preferences->setStringList(QStringLiteral("voucher_printed_users_v4_local_r1"), {QStringLiteral("u1")});
        // This key and the next two are expected to be missing from the package, although they
        // belong to the same scope as the ones before them. A key has to be registered for
        // backups; carrying the scope in its name is not enough.
        m_preferences->setBool(QStringLiteral("cv_monitor_enabled_v1_local_r1"), true);
        m_preferences->setString(QStringLiteral("cv_notification_settings_v1_local_r1"), QStringLiteral("{}"));
        m_preferences->setString(QStringLiteral("cv_profiles_cache_v4_local_r1"), QStringLiteral("[]"));
        m_database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r1"),
                                     {{QStringLiteral("name"), QStringLiteral("R")}});
        const auto documents = m_directories->documentsDir();
        writeFile(documents + QStringLiteral("/voucher_templates/local/bg.png"), "png");
        writeFile(documents + QStringLiteral("/voucher_templates/local/sub/deep.jpg"), "jpg");
        writeFile(documents + QStringLiteral("/voucher_pdfs/local/2026-03/a.pdf"), "pdf");
        writeFile(documents + QStringLiteral("/voucher_templates/other/x.png"), "other scope");
        // The link sits in a folder that is packaged, but the list of members below does not
        // contain it: links are skipped and not followed.
        QFile::link(documents + QStringLiteral("/voucher_pdfs/local/2026-03/a.pdf"),
                    documents + QStringLiteral("/voucher_templates/local/link.pdf"));

        // No PDFs are asked for, so the existing PDF must be missing from the members and the
        // manifest must say so.
        const auto package = create(false);
        QStringList order;
        const auto members = unzip(package.bytes, &order);
        // The three JSON members come first and in this order, followed by the files. The other
        // scope's picture is absent because its folder is not the one of the current namespace.
        QCOMPARE(order,
                 (QStringList{QStringLiteral("manifest.json"), QStringLiteral("preferences.json"),
                              QStringLiteral("database.json"), QStringLiteral("files/voucher_templates/local/bg.png"),
                              QStringLiteral("files/voucher_templates/local/sub/deep.jpg")}));
        QCOMPARE(members.value(QStringLiteral("files/voucher_templates/local/sub/deep.jpg")), QByteArray("jpg"));

        const auto manifestText = members.value(QStringLiteral("manifest.json"));
        const auto manifest = QJsonDocument::fromJson(manifestText).object();
        QCOMPARE(manifest.value(QStringLiteral("format")).toString(), QStringLiteral("corvane-backup"));
        QCOMPARE(manifest.value(QStringLiteral("formatVersion")).toInt(), 1);
        QCOMPARE(manifest.value(QStringLiteral("appVersion")).toString(), QStringLiteral("11.2.0+54"));
        QCOMPARE(manifest.value(QStringLiteral("workspaceId")).toString(), QStringLiteral("local"));
        QCOMPARE(manifest.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-04T05:06:07.250Z"));
        QCOMPARE(manifest.value(QStringLiteral("deviceId")).toString(), m_database->deviceId());
        // The default is true on purpose: if the member were missing, toBool would return true and
        // the comparison with false would fail.
        QCOMPARE(manifest.value(QStringLiteral("includesPdfArchive")).toBool(true), false);
        QCOMPARE(manifest.value(QStringLiteral("security")).toObject(),
                 (QJsonObject{{QStringLiteral("routerCredentialsIncluded"), false},
                              {QStringLiteral("supabaseCredentialsIncluded"), false}}));
        // Members in their fixed order, two spaces per level.
        QVERIFY(
            manifestText.startsWith("{\n  \"format\": \"corvane-backup\",\n  \"formatVersion\": 1,\n  \"appVersion\""));
        QVERIFY(manifestText.contains("\"security\": {\n    \"routerCredentialsIncluded\": false,"));

        const auto preferences = QJsonDocument::fromJson(members.value(QStringLiteral("preferences.json"))).object();
        QCOMPARE(preferences.keys(),
                 (QStringList{QStringLiteral("appearance_compact_v6_local"), QStringLiteral("vip_customers_v1"),
                              QStringLiteral("voucher_printed_users_v4_local_r1")}));
        // The kind of a value has to survive as a JSON type, since the restore derives the
        // preference kind from it: a bool stays a bool and a string list becomes an array.
        QVERIFY(preferences.value(QStringLiteral("appearance_compact_v6_local")).isBool());
        QVERIFY(preferences.value(QStringLiteral("voucher_printed_users_v4_local_r1")).isArray());

        const auto database = QJsonDocument::fromJson(members.value(QStringLiteral("database.json"))).object();
        QCOMPARE(database.value(QStringLiteral("entities")).toArray().size(), 1);

        // The checksum is the SHA-256 of the complete zip bytes as lower-case hex, so it can be
        // verified from the saved file alone.
        QCOMPARE(package.checksum,
                 QString::fromLatin1(QCryptographicHash::hash(package.bytes, QCryptographicHash::Sha256).toHex()));
        // The pattern checks the shape of the name, date and time to the second, and not the
        // values.
        QVERIFY(
            QRegularExpression(QStringLiteral("^Corvane_Backup_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.cvbackup$"))
                .match(package.fileName)
                .hasMatch());

        // Same second: same name, another id.
        const auto again = create(true);
        QCOMPARE(again.fileName, package.fileName);
        QVERIFY(again.id != package.id);
        const auto withPdfs = unzip(again.bytes);
        QVERIFY(withPdfs.contains(QStringLiteral("files/voucher_pdfs/local/2026-03/a.pdf")));
        QCOMPARE(QJsonDocument::fromJson(withPdfs.value(QStringLiteral("manifest.json")))
                     .object()
                     .value(QStringLiteral("includesPdfArchive"))
                     .toBool(),
                 true);
    }

    void archiveOfAWorkspace()
    {
        // A slash in the workspace id would split the folder name in two, so files live under
        // ws_1. The manifest keeps the id as it is, because a restore compares it with the
        // namespace.
        m_database->setNamespace(QStringLiteral("ws/1"));
        writeFile(m_directories->documentsDir() + QStringLiteral("/voucher_templates/ws_1/bg.png"), "png");
        const auto members = unzip(create(false).bytes);
        QCOMPARE(QJsonDocument::fromJson(members.value(QStringLiteral("manifest.json")))
                     .object()
                     .value(QStringLiteral("workspaceId"))
                     .toString(),
                 QStringLiteral("ws/1"));
        QVERIFY(members.contains(QStringLiteral("files/voucher_templates/ws_1/bg.png")));
        for (const auto &name : members.keys())
            QVERIFY(!name.startsWith(QStringLiteral("files/voucher_pdfs/")));
    }
    // ---- restore

private:
    // Builds a new service over the shared members on each call. Limits and bounds set on one
    // instance do not carry over to the next.
    BackupService service() { return BackupService(*m_database, m_preferences, m_directories, m_time); }

    std::optional<BackupRestoreResult> restore(const QByteArray &bytes, bool replace,
                                               BackupRestoreConfirmation confirm = {})
    {
        auto writer = service();
        // The small limits let the tests cross each one with a few kilobytes. Tests that need a
        // larger archive create their own writer and call it directly.
        writer.setLimits(smallLimits());
        // run() returns once the restore has finished, so the local writer stays alive for as long
        // as the coroutine uses it. An empty result means that the restore was declined; refusals
        // come as exceptions.
        return run(writer.restoreBytes(bytes, replace, std::move(confirm)));
    }

    static BackupArchive::Limits smallLimits()
    {
        BackupArchive::Limits limits;
        // The limits are spaced so that one can be crossed without the others: a 9 KB member is
        // under the total, and five members of 8000 bytes are each under the entry limit but make
        // 40000 together, more than the 32768 allowed.
        limits.archiveBytes = 64 * 1024;
        limits.entries = 40;
        limits.entryBytes = 8 * 1024;
        limits.totalBytes = 32 * 1024;
        return limits;
    }

    static BackupRestoreConfirmation answer(bool yes, QList<BackupRestorePreview> *asked = nullptr)
    {
        // The coroutine reads its captures from the closure, not from its own frame. It contains
        // no co_await, so it finishes within the call and the closure does not have to live longer
        // than that. The list behind asked must outlive the restore.
        return [yes, asked](BackupRestorePreview preview) -> QCoro::Task<bool> {
            if (asked)
                asked->append(preview);
            co_return yes;
        };
    }

    // What a restore may change: the database's rows and audit log, the
    // preferences file and the documents folder.
    struct DeviceState
    {
        QList<SyncEntity> entities;
        // For the audit log a count is enough to notice an added event. The preferences are held
        // as the raw bytes of their file, so even a rewrite with the same settings in another form
        // would be noticed.
        int auditEvents = 0;
        QByteArray preferencesFile;
        QMap<QString, QByteArray> files;
        bool operator==(const DeviceState &) const = default;
    };
    DeviceState deviceState()
    {
        QFile prefs(m_preferences->filePath());
        // A preferences file that does not exist cannot be opened and reads as empty bytes, which
        // compares equal on both sides.
        prefs.open(QIODevice::ReadOnly);
        return {m_database->allEntities(), static_cast<int>(m_database->loadAuditEvents().size()), prefs.readAll(),
                tree(m_directories->documentsDir())};
    }

    // A device signed into a workspace, with some data of its own.
    void seedWorkspace(const QString &workspaceId)
    {
        // The namespace comes first so that the router row is captured into this workspace. The
        // setting of the workspace named other is there to show whether a restore reaches beyond
        // its own scope.
        m_database->setNamespace(workspaceId);
        m_preferences->setString(QStringLiteral("appearance_theme_v6_") + workspaceId, QStringLiteral("light"));
        m_preferences->setString(QStringLiteral("appearance_theme_v6_other"), QStringLiteral("other's"));
        m_database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r1"),
                                     {{QStringLiteral("name"), QStringLiteral("Local")}});
        writeFile(m_directories->documentsDir() + QStringLiteral("/voucher_templates/") + workspaceId +
                      QStringLiteral("/bg.png"),
                  "old");
    }

private Q_SLOTS:
    void hostileArchivesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("message");
        const auto good = manifestOf(QStringLiteral("ws1"));
        // The member under test comes last, behind valid preferences, a valid row and a valid
        // file. An implementation that wrote while it was still reading would leave some of these
        // behind, and the snapshot comparison would catch it.
        const auto withFile = [&](const QByteArray &name, const QByteArray &bytes = "x") {
            return zipOf({{"manifest.json", good},
                          {"preferences.json", jsonOf({{QStringLiteral("appearance_theme_v6_ws1"), "dark"}})},
                          {"database.json", databaseOf({row(QStringLiteral("router_profile"), QStringLiteral("r9"),
                                                            {{QStringLiteral("name"), QStringLiteral("Evil")}})})},
                          {"files/voucher_templates/ws1/ok.png", "fine"},
                          {name, bytes}});
        };
        const QString badPath = QStringLiteral("مسار ملف غير مقبول");
        // The data starts with a zip signature and then breaks off, so looking at the first bytes
        // is not enough to accept it.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 broken") << QStringLiteral("ليس نسخة Corvane");
        QTest::newRow("no manifest") << zipOf({{"database.json", databaseOf({})}})
                                     << QStringLiteral("الملف ليس نسخة Corvane صالحة.");
        QTest::newRow("other format") << zipOf({{"manifest.json",
                                                 jsonOf({{QStringLiteral("format"), QStringLiteral("zip")},
                                                         {QStringLiteral("formatVersion"), 1}})}})
                                      << QStringLiteral("تنسيق النسخة الاحتياطية غير معروف.");
        // The default QJsonValue is null, so the member is present with the value null. It is
        // reported like a version that is not stated at all.
        QTest::newRow("version missing") << zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"), QJsonValue())}})
                                         << QStringLiteral("لا تذكر إصدار تنسيقها");
        // The manifest is written by hand because QJsonDocument would print the number as 1.
        // Refusing 1.0 means the restore looks at how the number is written and not just at its
        // value.
        QTest::newRow("version 1.0") << zipOf({{"manifest.json", QByteArray(R"({"format": "corvane-backup", )"
                                                                            R"("formatVersion": 1.0})")}})
                                     << QStringLiteral("رقم إصدار تنسيق النسخة غير صالح (1.0)");
        QTest::newRow("version text 1.0") << zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"), "1.0")}})
                                          << QStringLiteral("رقم إصدار تنسيق النسخة غير صالح (1.0)");
        QTest::newRow("version words") << zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"), "one")}})
                                       << QStringLiteral("غير صالح (one)");
        QTest::newRow("newer version") << zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"), 2)}})
                                       << QStringLiteral("النسخة منشأة بإصدار أحدث من التطبيق.");
        // The archive is complete and well formed, and confirmation is given, yet a backup that
        // names a different workspace is refused outright and not offered as a question.
        QTest::newRow("other workspace")
            << zipOf({{"manifest.json", manifestOf(QStringLiteral("ws2"))},
                      {"database.json", databaseOf({row(QStringLiteral("router_profile"), QStringLiteral("r9"), {})})}})
            << QStringLiteral("هذه النسخة الاحتياطية تخص حسابًا أو مساحة عمل مختلفة.");
        // From ws1 the three steps up lead past voucher_templates and files, so the target would
        // lie above the folder that files are restored to.
        QTest::newRow("zip-slip") << withFile("files/voucher_templates/ws1/../../../escape.txt") << badPath;
        // This one resolves to voucher_templates/ws2/x.png. It stays inside the documents folder,
        // so a test for leaving that folder would miss it; the path has to be refused for its dots
        // or checked against the workspace.
        QTest::newRow("zip-slip inside") << withFile("files/voucher_templates/ws1/a/../../ws2/x.png") << badPath;
        // With the leading files/ taken off, what remains is /etc/passwd, an absolute path.
        QTest::newRow("absolute") << withFile("files//etc/passwd") << badPath;
        QTest::newRow("dot") << withFile("files/voucher_templates/ws1/./x.png") << badPath;
        QTest::newRow("empty component") << withFile("files/voucher_templates/ws1//x.png") << badPath;
        // Backslashes separate folders on Windows and are ordinary characters elsewhere. The name
        // is refused on both, so that an archive is judged the same on every platform.
        QTest::newRow("backslash") << withFile("files/voucher_templates\\ws1\\x.png") << badPath;
        QTest::newRow("drive") << withFile("files/C:/Windows/x.dll") << badPath;
        // On Windows c:x.png names a file relative to the current folder of drive C, even when it
        // appears as the last component of a path.
        QTest::newRow("drive-relative") << withFile("files/voucher_templates/ws1/c:x.png") << badPath;
        // CON is a device name on Windows, with an extension too. The trailing dot in the next row
        // would be dropped there, so the file would get a different name from the one that was
        // checked.
        QTest::newRow("reserved name") << withFile("files/voucher_templates/ws1/CON.png") << badPath;
        QTest::newRow("trailing dot") << withFile("files/voucher_templates/ws1/x.png.") << badPath;
        QTest::newRow("other folder") << withFile("files/backups/ws1/x.cvbackup") << badPath;
        QTest::newRow("other workspace's folder") << withFile("files/voucher_pdfs/ws2/x.pdf") << badPath;
        // The path names the workspace folder with nothing below it, so there is no file to write.
        QTest::newRow("folder itself") << withFile("files/voucher_templates/ws1") << badPath;
        QTest::newRow("link") << zipOf({{"manifest.json", good},
                                        {"files/voucher_templates/ws1/l.png", "/etc/passwd", true}})
                              << QStringLiteral("رابطًا رمزيًا");
        QTest::newRow("non-UTF-8 name") << withFile("files/voucher_templates/ws1/\xff\xfe.png")
                                        << QStringLiteral("اسم أحد ملفات النسخة غير صالح.");
        // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one. Reading it leniently
        // would put a replacement character into the setting, so the member is refused.
        QTest::newRow("non-UTF-8 preferences")
            << zipOf({{"manifest.json", good}, {"preferences.json", "{\"appearance_x\": \"\xc3\x28\"}"}})
            << QStringLiteral("ليس نصًا UTF-8 صالحًا");
        QTest::newRow("preferences not JSON")
            << zipOf({{"manifest.json", good}, {"preferences.json", "{nope"}}) << QStringLiteral("ليس JSON صالحًا");
        QTest::newRow("database not an object")
            << zipOf({{"manifest.json", good}, {"database.json", "[1]"}}) << QStringLiteral("بيانات النسخة تالفة.");
        QTest::newRow("database without a list")
            << zipOf({{"manifest.json", good}, {"database.json", R"({"entities": {}})"}}) << QStringLiteral("entities");
        QTest::newRow("huge entry") << withFile("files/voucher_templates/ws1/big.png", QByteArray(9 * 1024, 'a'))
                                    << QStringLiteral("أكبر من الحد المسموح");
        QList<Entry> many{{"manifest.json", good}};
        // 41 files and the manifest make 42 members, just over the 40 allowed, while the content
        // stays tiny.
        for (int i = 0; i < 41; ++i)
            many.append({QStringLiteral("files/voucher_templates/ws1/%1.png").arg(i).toUtf8(), "x"});
        QTest::newRow("too many entries") << zipOf(many) << QStringLiteral("عدد الملفات داخل النسخة يتجاوز");
        QList<Entry> heavy{{"manifest.json", good}};
        for (int i = 0; i < 5; ++i)
            heavy.append({QStringLiteral("files/voucher_templates/ws1/%1.png").arg(i).toUtf8(), QByteArray(8000, 'b')});
        QTest::newRow("too much content") << zipOf(heavy) << QStringLiteral("حجم محتوى النسخة يتجاوز");
        // The 70 KB are appended after a valid zip and exceed the archive limit of 64 KB by
        // themselves. No member is too large, so the size of the whole file is what gets refused.
        QByteArray noise(70 * 1024, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 7919) % 251);
        QTest::newRow("archive too large")
            << (zipOf({{"manifest.json", good}}) + noise) << QStringLiteral("حجم ملف النسخة يتجاوز");
    }

    void hostileArchivesChangeNothing()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, message);
        seedWorkspace(QStringLiteral("ws1"));
        const DeviceState before = deviceState();
        QString failure;
        // If nothing is thrown, failure stays empty and does not contain the expected text, so a
        // restore that goes through fails the test too.
        try {
            // Replace and a ready yes are the most permissive way to call a restore. The refusal
            // therefore comes from the checks on the archive and not from a missing answer.
            restore(archive, true, answer(true));
        } catch (const CorvaneError &error) {
            failure = error.message();
        }
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QVERIFY(deviceState() == before);
    }

    void formatVersionsThatAreAccepted_data()
    {
        QTest::addColumn<QJsonValue>("version");
        // Accepted is a whole number no greater than 1, as a number or as text with blanks around
        // it. Older and even negative versions pass; a newer one is refused in the test above.
        QTest::newRow("1") << QJsonValue(1);
        QTest::newRow("text 1") << QJsonValue(QStringLiteral(" 1 "));
        QTest::newRow("0") << QJsonValue(0);
        QTest::newRow("negative") << QJsonValue(-3);
    }

    void formatVersionsThatAreAccepted()
    {
        QFETCH(QJsonValue, version);
        const auto result = restore(zipOf({{"manifest.json", manifestOf(QStringLiteral("local"), version)}}), true);
        QVERIFY(result);
        // The archive holds nothing but its manifest and the device is empty, so even a replace
        // has nothing to change and each count stays at its default. No question is needed,
        // because the backup and the device are both outside a workspace.
        QCOMPARE(*result, BackupRestoreResult{});
    }

    // Only the runtime keys of the backup's own workspace (moved to this one)
    // and the device's unscoped ones are written, each under its own kind.
    void preferencesKeepTheirKeysAndKinds()
    {
        seedWorkspace(QStringLiteral("ws1"));
        // The device already has this counter as an integer, so the restored 7 must replace it
        // under the same kind.
        m_preferences->setInt(QStringLiteral("vip_counter"), 3);
        const QJsonObject values{
            {QStringLiteral("appearance_theme_v6_local"), QStringLiteral("dark")},
            {QStringLiteral("appearance_compact_v6_local"), true},
            {QStringLiteral("voucher_printed_users_v4_local_r1"),
             QJsonArray{QStringLiteral("u1"), QStringLiteral("u2")}},
            {QStringLiteral("vip_counter"), 7},
            {QStringLiteral("vip_ratio"), 1.5},
            {QStringLiteral("appearance_theme_v6_ws9"), QStringLiteral("foreign")},
            {QStringLiteral("mikrotik_connection_profile_v2"), QStringLiteral("{\"host\":\"evil\"}")},
            {QStringLiteral("vip_object"), QJsonObject{{QStringLiteral("a"), 1}}},
            {QStringLiteral("vip_mixed_list"), QJsonArray{1, QStringLiteral("b")}},
            {QStringLiteral("appearance_theme_v6_other_kind"), 5},
            {QStringLiteral("vip_nothing"), QJsonValue()},
        };
        // The device holds text under this key and the archive offers the number 5. The kinds
        // differ, so the value on the device stays and the key is reported as ignored.
        m_preferences->setString(QStringLiteral("appearance_theme_v6_other_kind"), QStringLiteral("text"));
        QList<BackupRestorePreview> asked;
        const auto result = restore(
            zipOf({{"manifest.json", manifestOf(QStringLiteral("local"))}, {"preferences.json", jsonOf(values)}}),
            false, answer(true, &asked));
        QVERIFY(result);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().reason, BackupRestorePreview::Reason::madeOutsideWorkspace);
        // Eleven is the number of settings in the archive, including those that will be ignored.
        // The result below counts the same way, so it is not the number of settings written.
        QCOMPARE(asked.first().preferences, 11);
        QCOMPARE(result->preferences, 11);
        auto ignored = result->ignoredPreferences;
        ignored.sort();
        // Five keys are refused: one of another kind than on the device, one of another workspace,
        // one that is not a runtime key, a mixed list and an object. The null value is neither
        // written nor listed. The list is sorted first, so the order in which keys are handled
        // does not matter.
        QCOMPARE(ignored, (QStringList{QStringLiteral("appearance_theme_v6_other_kind"),
                                       QStringLiteral("appearance_theme_v6_ws9"),
                                       QStringLiteral("mikrotik_connection_profile_v2"),
                                       QStringLiteral("vip_mixed_list"), QStringLiteral("vip_object")}));
        using Kind = platform::PreferencesStore::Kind;
        // The key arrived with the ending _local and is stored with _ws1. The loop below also
        // checks that no copy stays under the old name.
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_theme_v6_ws1")), QStringLiteral("dark"));
        QCOMPARE(m_preferences->kindOf(QStringLiteral("appearance_compact_v6_ws1")), Kind::Bool);
        QCOMPARE(m_preferences->getStringList(QStringLiteral("voucher_printed_users_v4_ws1_r1")),
                 (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
        QCOMPARE(m_preferences->getInt(QStringLiteral("vip_counter")), 7);
        QCOMPARE(m_preferences->getDouble(QStringLiteral("vip_ratio")), 1.5);
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_theme_v6_other_kind")), QStringLiteral("text"));
        for (const auto &key : {QStringLiteral("appearance_theme_v6_local"), QStringLiteral("appearance_theme_v6_ws9"),
                                QStringLiteral("mikrotik_connection_profile_v2"), QStringLiteral("vip_object"),
                                QStringLiteral("vip_mixed_list"), QStringLiteral("vip_nothing")})
            QVERIFY2(!m_preferences->contains(key), qPrintable(key));
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_theme_v6_other")), QStringLiteral("other's"));
    }

    void aBackupMadeOutsideAWorkspaceAsksFirst()
    {
        seedWorkspace(QStringLiteral("ws1"));
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QString())},
                   {"database.json", databaseOf({row(QStringLiteral("router_profile"), QStringLiteral("r2"),
                                                     {{QStringLiteral("name"), QStringLiteral("B")}})})},
                   {"files/voucher_templates/local/new.png", "new"}});
        const DeviceState before = deviceState();
        QList<BackupRestorePreview> asked;
        // A no gives an empty result and not an exception. The preview has been filled by then, so
        // the archive is read and counted before the question, and nothing is written until it is
        // answered.
        QVERIFY(!restore(archive, false, answer(false, &asked)));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().entities, 1);
        QCOMPARE(asked.first().files, 1);
        QCOMPARE(asked.first().entityTypes.value(QStringLiteral("router_profile")), 1);
        QVERIFY(deviceState() == before);
        // Without anyone to ask, it is refused.
        QVERIFY_THROWS_EXCEPTION(StateError, restore(archive, false));
        QVERIFY(deviceState() == before);

        // The same archive goes through after a yes, which shows that the two attempts before it
        // left nothing behind that stands in the way.
        const auto result = restore(archive, false, answer(true));
        QVERIFY(result);
        QCOMPARE(result->files, 1);
        QVERIFY(m_database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r2")));
        // The file lands in this workspace's folder.
        QCOMPARE(tree(m_directories->documentsDir()).value(QStringLiteral("voucher_templates/ws1/new.png")),
                 QByteArray("new"));
    }

    void replaceRemovesOnlyThisWorkspacesPreferences()
    {
        seedWorkspace(QStringLiteral("ws1"));
        m_preferences->setString(QStringLiteral("vip_customers_v2_ws1_r1"), QStringLiteral("[1]"));
        m_preferences->setString(QStringLiteral("vip_customers_v2_ws2_r1"), QStringLiteral("[2]"));
        m_preferences->setString(QStringLiteral("unrelated_key"), QStringLiteral("kept"));
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))},
                   {"preferences.json", jsonOf({{QStringLiteral("appearance_accent_v6_ws1"), "teal"}})}});
        // The workspace matches, so no confirmation is needed even for a replace. Keys of ws1 that
        // the archive does not hold are removed, the theme and the customer list here, while keys
        // of ws2, of other and without a known prefix stay.
        QVERIFY(restore(archive, true));
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_accent_v6_ws1")), QStringLiteral("teal"));
        QVERIFY(!m_preferences->contains(QStringLiteral("appearance_theme_v6_ws1")));
        QVERIFY(!m_preferences->contains(QStringLiteral("vip_customers_v2_ws1_r1")));
        QCOMPARE(m_preferences->getString(QStringLiteral("vip_customers_v2_ws2_r1")), QStringLiteral("[2]"));
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_theme_v6_other")), QStringLiteral("other's"));
        QCOMPARE(m_preferences->getString(QStringLiteral("unrelated_key")), QStringLiteral("kept"));
        // The writer packages only this workspace's keys too.
        const auto members = unzip(run(service().createPackage(false)).bytes);
        const auto packaged = QJsonDocument::fromJson(members.value(QStringLiteral("preferences.json"))).object();
        QVERIFY(packaged.contains(QStringLiteral("appearance_accent_v6_ws1")));
        QVERIFY(!packaged.contains(QStringLiteral("vip_customers_v2_ws2_r1")));
        QVERIFY(!packaged.contains(QStringLiteral("appearance_theme_v6_other")));
    }

    void aRowWithoutATimeLosesAMerge()
    {
        seedWorkspace(QStringLiteral("ws1"));
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))},
                   {"database.json",
                    databaseOf({row(QStringLiteral("router_profile"), QStringLiteral("r1"),
                                    {{QStringLiteral("name"), "Undated"}}),
                                row(QStringLiteral("router_profile"), QStringLiteral("r3"),
                                    {{QStringLiteral("name"), "Bad"}}, QStringLiteral("not a time")),
                                row(QStringLiteral("router_profile"), QStringLiteral("r4"),
                                    {{QStringLiteral("name"), "New"}}, QStringLiteral("2020-01-01T00:00:00Z"))})}});
        const auto result = restore(archive, false);
        QVERIFY(result);
        // Three is the number of rows in the archive. The undated r1 is counted although the local
        // record wins over it.
        QCOMPARE(result->entities, 3);
        QCOMPARE(m_database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r1"))
                     ->payload.value(QStringLiteral("name")),
                 QJsonValue(QStringLiteral("Local")));
        // Rows that are new here are written whatever their time.
        QVERIFY(m_database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r3")));
        QVERIFY(m_database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r4")));
        const auto events = m_database->loadAuditEvents();
        // The first audit event is the newest, so the restore records itself last.
        QCOMPARE(events.first().value(QStringLiteral("action")).toString(), QStringLiteral("backup_restored"));
    }

    // A backup made before lists kept a clock tells nothing of what was
    // removed: merged in, it adds and updates customers but never removes one
    // this device holds, however old that customer's last change is.
    void aMergeOfAListWithoutAClockRemovesNothing()
    {
        seedWorkspace(QStringLiteral("ws1"));
        const QString list = QStringLiteral("vip_customers_v2_ws1_r1");
        // A customer list is kept as compact JSON text inside a preference record, so it is text
        // here and an array again when the result is compared.
        const auto listText = [](const QJsonArray &customers) {
            return QString::fromUtf8(QJsonDocument(customers).toJson(QJsonDocument::Compact));
        };
        const QJsonObject ali{{QStringLiteral("id"), "1"}, {QStringLiteral("customerName"), "Ali"}};
        const QJsonObject salem{{QStringLiteral("id"), "2"}, {QStringLiteral("customerName"), "Salem"}};
        m_database->captureEntityNow(
            QStringLiteral("preference"), list,
            {{QStringLiteral("valueType"), "string"}, {QStringLiteral("value"), listText({ali, salem})}});
        // The backup's record is a day newer than both local customers and lacks Ali.
        const QJsonObject salemRenamed{{QStringLiteral("id"), "2"}, {QStringLiteral("customerName"), "Salem B"}};
        const QJsonObject huda{{QStringLiteral("id"), "3"}, {QStringLiteral("customerName"), "Huda"}};
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))},
                   {"database.json", databaseOf({row(QStringLiteral("preference"), list,
                                                     {{QStringLiteral("valueType"), "string"},
                                                      {QStringLiteral("value"), listText({salemRenamed, huda})}},
                                                     QStringLiteral("2026-03-05T05:06:07Z"))})}});
        // Customers are matched by id. Number 2 takes the newer name from the backup, number 3 is
        // added, and number 1, which the backup does not mention, stays. Read as one plain value,
        // the newer record would have replaced the whole list and dropped it.
        QVERIFY(restore(archive, false));
        const auto merged = m_database->getEntity(QStringLiteral("preference"), list);
        QVERIFY(merged);
        QCOMPARE(QJsonDocument::fromJson(merged->payload.value(QStringLiteral("value")).toString().toUtf8()).array(),
                 (QJsonArray{ali, salemRenamed, huda}));
    }

    // A failure in the last step (the preferences cannot be written) takes the
    // database rows and the files back with it.
    void aFailureMidwayLeavesTheDeviceAsItWas()
    {
        seedWorkspace(QStringLiteral("ws1"));
        // The archive overwrites one file and adds another, so taking back covers both cases: the
        // old content has to return and the new file has to disappear.
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))},
                   {"preferences.json", jsonOf({{QStringLiteral("appearance_theme_v6_ws1"), "dark"}})},
                   {"database.json", databaseOf({row(QStringLiteral("router_profile"), QStringLiteral("r7"), {})})},
                   {"files/voucher_templates/ws1/bg.png", "new"},
                   {"files/voucher_pdfs/ws1/2026/a.pdf", "pdf"}});
        const DeviceState before = deviceState();
        // The preferences file can no longer be written: a folder stands in its place.
        QFile::remove(m_preferences->filePath());
        // A folder with the name of the preferences file cannot be replaced by a file, so saving
        // fails after rows and files have been dealt with.
        QVERIFY(QDir().mkpath(m_preferences->filePath()));
        QVERIFY_THROWS_EXCEPTION(StateError, restore(archive, true));
        QDir(m_preferences->filePath()).removeRecursively();
        // The parts are compared one by one because this test removed the preferences file itself,
        // which would make the complete snapshot differ. The theme is read from the store in
        // memory instead, where the old value must be back.
        QCOMPARE(m_database->allEntities(), before.entities);
        QCOMPARE(static_cast<int>(m_database->loadAuditEvents().size()), before.auditEvents);
        QCOMPARE(tree(m_directories->documentsDir()), before.files);
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_theme_v6_ws1")), QStringLiteral("light"));
    }

    // Bounds of what a real workspace holds, each member against its own
    // from the archive's directory: refused before anything is inflated or
    // written, whatever the archive's own limits allow.
    void workspaceBoundsRefuseWithoutChanges_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("message");
        const auto good = manifestOf(QStringLiteral("ws1"));
        // 3000 zero bytes shrink to almost nothing in the zip. They exceed the template bound of
        // 2048 bytes, shown as 2.0 KB, but not the PDF bound, so each folder is measured against
        // its own value.
        QTest::newRow("template image larger than any")
            << zipOf({{"manifest.json", good}, {"files/voucher_templates/ws1/huge.png", QByteArray(3000, '\0')}})
            << QStringLiteral("أكبر مما تحمله مساحة عمل (2.0 KB)");
        QTest::newRow("voucher PDF larger than any")
            << zipOf({{"manifest.json", good}, {"files/voucher_pdfs/ws1/2026/a.pdf", QByteArray(5000, '\0')}})
            << QStringLiteral("files/voucher_pdfs/ws1/2026/a.pdf داخل النسخة أكبر مما تحمله مساحة عمل");
        QList<Entry> many{{"manifest.json", good}};
        // Each picture has 1500 bytes and stays under the 2048 for a single file, but six of them
        // make 9000, more than the 8192 allowed for all files.
        for (int i = 0; i < 6; ++i)
            many.append({QStringLiteral("files/voucher_templates/ws1/%1.png").arg(i).toUtf8(), QByteArray(1500, 'x')});
        QTest::newRow("files together") << zipOf(many) << QStringLiteral("ملفات النسخة أكبر مما تحمله مساحة عمل");
        QJsonArray rows;
        for (int i = 0; i < 11; ++i)
            rows.append(row(QStringLiteral("router_profile"), QStringLiteral("r%1").arg(i), {}));
        QTest::newRow("rows") << zipOf({{"manifest.json", good}, {"database.json", databaseOf(rows)}})
                              << QStringLiteral("سجلات أكثر مما تحمله مساحة عمل (10)");
        QJsonObject preferences;
        for (int i = 0; i < 6; ++i)
            preferences.insert(QStringLiteral("appearance_x%1_ws1").arg(i), i);
        QTest::newRow("preferences") << zipOf({{"manifest.json", good}, {"preferences.json", jsonOf(preferences)}})
                                     << QStringLiteral("إعدادات أكثر مما تحمله مساحة عمل (5)");
        // Blanks after the closing brace keep the JSON valid and the list empty. The size of the
        // text alone is over the 8192 bytes, so the refusal does not depend on parsing it.
        QTest::newRow("database text") << zipOf({{"manifest.json", good},
                                                 {"database.json", databaseOf({}) + QByteArray(9000, ' ')}})
                                       << QStringLiteral("database.json داخل النسخة أكبر مما تحمله مساحة عمل");
    }
    void workspaceBoundsRefuseWithoutChanges()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, message);
        seedWorkspace(QStringLiteral("ws1"));
        const DeviceState before = deviceState();
        // This writer keeps its default archive limits, so a refusal here comes from the bounds
        // set below.
        auto writer = service();
        BackupService::Bounds bounds;
        bounds.templateFileBytes = 2048;
        bounds.pdfFileBytes = 4096;
        bounds.filesBytes = 8192;
        bounds.databaseBytes = 8192;
        bounds.entities = 10;
        bounds.preferences = 5;
        writer.setBounds(bounds);
        // The same pattern as above: a restore that goes through leaves the text empty and fails
        // the check on the message.
        QString failure;
        try {
            run(writer.restoreBytes(archive, true, answer(true)));
        } catch (const CorvaneError &error) {
            failure = error.message();
        }
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QVERIFY(deviceState() == before);
    }

    // The archive is read and checked off the GUI thread: the call returns at
    // once and the event loop runs on; the size comes before any write, and a
    // cancel up to then changes nothing.
    void restoreRunsBesideTheEventLoopWithProgress()
    {
        seedWorkspace(QStringLiteral("ws1"));
        // Six megabytes give the reading enough to do to be seen at work. One byte in every 4096
        // is set, so the content can be compared but still packs small. It is far above the small
        // limits, which is why restore() is not used here.
        QByteArray image(6 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < image.size(); i += 4096)
            image[i] = static_cast<char>(i / 4096);
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))},
                   {"database.json", databaseOf({row(QStringLiteral("router_profile"), QStringLiteral("r7"), {})})},
                   {"files/voucher_templates/ws1/big.png", image}});
        const DeviceState before = deviceState();

        QList<BackupRestoreProgress> reports;
        bool cancel = true;
        // Both callbacks hold references to the locals above, so reports and cancel must live
        // until the restore has ended. Flipping cancel later changes the answer of the same
        // observer.
        BackupRestoreObserver observer{[&](const BackupRestoreProgress &p) { reports.append(p); },
                                       [&] { return cancel; }};
        auto writer = service();
        auto cancelled = writer.restoreBytes(archive, false, {}, observer);
        // The call has returned while the task is still unfinished. If the archive were read
        // inside the call, the task would be ready here.
        QVERIFY(!cancelled.isReady());
        QVERIFY(!run(std::move(cancelled)));
        QVERIFY(deviceState() == before);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.first().stage, BackupRestoreProgress::Stage::reading);
        // A cancelled restore reports reading and nothing more. Not even the checked stage is
        // reached, so no write can have begun.
        for (const auto &report : reports)
            QCOMPARE(report.stage, BackupRestoreProgress::Stage::reading);

        reports.clear();
        cancel = false;
        const auto result = run(writer.restoreBytes(archive, false, {}, observer));
        QVERIFY(result);
        QCOMPARE(result->files, 1);
        // Repeated reports of one stage are folded into a single entry, because how many come
        // depends on the size of the archive. What counts is the sequence of stages.
        QList<BackupRestoreProgress::Stage> stages;
        for (const auto &report : reports)
            if (stages.isEmpty() || stages.last() != report.stage)
                stages.append(report.stage);
        using Stage = BackupRestoreProgress::Stage;
        QCOMPARE(stages,
                 (QList<Stage>{Stage::reading, Stage::checked, Stage::writingFiles, Stage::importing, Stage::done}));
        const auto checked = std::find_if(reports.begin(), reports.end(),
                                          [](const auto &report) { return report.stage == Stage::checked; });
        // fileBytes covers the restored files alone, here the one picture. bytes also includes the
        // JSON members and is therefore larger.
        QCOMPARE(checked->preview.fileBytes, image.size());
        QVERIFY(checked->preview.bytes > image.size());
        QCOMPARE(checked->preview.entities, 1);
        QCOMPARE(tree(m_directories->documentsDir()).value(QStringLiteral("voucher_templates/ws1/big.png")), image);
    }

    // The rows are written beside the GUI thread, which hears how far the
    // import is and reads the device as it was until the restore commits;
    // the clock of local changes goes on after the restored rows.
    void rowsAreImportedBesideTheGuiThread()
    {
        seedWorkspace(QStringLiteral("ws1"));
        const int before = int(m_database->allEntities().size());
        QJsonArray rows;
        for (int i = 0; i < 5000; ++i)
            rows.append(row(QStringLiteral("voucher_sale"), QStringLiteral("s%1").arg(i), {{QStringLiteral("n"), i}}));
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))}, {"database.json", databaseOf(rows)}});
        auto writer = service();
        // Told when the rows are written, before they are committed.
        QList<qint64> importing;
        QList<int> seen;
        BackupRestoreObserver observer;
        observer.progress = [&](const BackupRestoreProgress &report) {
            // The import also reports when it starts, with nothing done yet. That report is
            // skipped, so the lists hold just those that come after rows were written.
            if (report.stage != BackupRestoreProgress::Stage::importing || report.done == 0)
                return;
            importing.append(report.done);
            // The database is read from inside the report. It still shows the old number of rows,
            // because the imported ones are not committed yet.
            seen.append(int(m_database->allEntities().size()));
        };
        const auto result = run(writer.restoreBytes(archive, false, {}, observer));
        QVERIFY(result);
        QCOMPARE(result->changedEntities, 5000);
        // All 5000 rows are announced in one report, and the row count seen at that moment is the
        // one from before the restore.
        QCOMPARE(importing, (QList<qint64>{5000}));
        QCOMPARE(seen, (QList<int>{before}));
        QCOMPARE(int(m_database->allEntities().size()), before + 5000);
        QCOMPARE(m_database->loadAuditEvents().first().value(QStringLiteral("action")).toString(),
                 QStringLiteral("backup_restored"));
        // A local write after the restore must get a time later than each restored row, or it
        // would lose a merge against them. The loop finds the newest of the 5000 and leaves out
        // the new row itself.
        QVERIFY(m_database->captureEntityNow(QStringLiteral("voucher_sale"), QStringLiteral("later"), {}));
        Timestamp newest;
        for (const SyncEntity &entity : m_database->entitiesByType(QStringLiteral("voucher_sale")))
            if (entity.entityId != QLatin1String("later"))
                newest = std::max(newest, entity.updatedAt);
        QVERIFY(m_database->getEntity(QStringLiteral("voucher_sale"), QStringLiteral("later"))->updatedAt > newest);
    }

    // The program goes on writing while a restore runs (a capture, a sale):
    // each write is done at once, none waits for the restore to end, and
    // the restore still brings every row back. A record the device did not
    // hold when the restore took its copy, first written meanwhile (saved
    // here, or brought by a sync), meets the backup's version as another
    // computer's would: what both hold stays, and what an item of another
    // computer's lost is recorded. The restore's rows are stamped no later
    // than it began, however many there are: a write made a moment after
    // (well before the last of 3,000 rows is written) is the later one.
    void writesDuringARestoreAreDone_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("fromElsewhere");
        QTest::newRow("merge, a save here") << false << false;
        QTest::newRow("merge, a sync merge") << false << true;
        QTest::newRow("replace, a save here") << true << false;
        QTest::newRow("replace, a sync merge") << true << true;
    }
    void writesDuringARestoreAreDone()
    {
        QFETCH(bool, replace);
        QFETCH(bool, fromElsewhere);
        seedWorkspace(QStringLiteral("ws1"));
        // Settings this device never saved: their first save comes while the restore runs.
        const QString settings = QStringLiteral("whatsapp_business_settings");
        const QString first = QStringLiteral("account");
        // The case depends on this record being unknown to the device when the restore takes its
        // copy, so that is checked first.
        QVERIFY(!m_database->getEntity(settings, first));
        const auto sender = [](const char *id, const char *label) {
            return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("label"), label}};
        };
        // (In the order of an export: by type, then id.)
        const int sales = 3000;
        const QString sale = QStringLiteral("voucher_sale");
        const QString lastSale = QStringLiteral("s%1").arg(sales - 1);
        QJsonArray rows;
        // The sales carry their own number as content. A row the restore brought can then be told
        // from one written meanwhile, which has a negative number.
        for (int i = 0; i < sales; ++i)
            rows.append(row(sale, QStringLiteral("s%1").arg(i), {{QStringLiteral("n"), i}}));
        rows.append(
            row(settings, first,
                {{QStringLiteral("senders"), QJsonArray{sender("s1", "From the backup"), sender("s2", "Second")}}}));
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))}, {"database.json", databaseOf(rows)}});
        auto writer = service();
        bool firstWritten = false;
        QStringList written;
        QStringList failed;
        const auto write = [&] {
            // Successes and failures both count towards the number, so each attempt has an id of
            // its own and a failed one is not tried again under the same name.
            const QString id = QStringLiteral("during-%1").arg(written.size() + failed.size());
            try {
                m_database->captureEntityNow(QStringLiteral("voucher_sale"), id, {{QStringLiteral("n"), -1}});
                written.append(id);
            } catch (const DatabaseError &error) {
                failed.append(error.message());
            }
        };
        // One write once the rows are imported, before they are in; more
        // while they go in.
        QTimer writes;
        // The timer fires when the event loop turns. Its writes therefore show that the loop keeps
        // running while the rows go in.
        writes.setInterval(1);
        connect(&writes, &QTimer::timeout, this, write);
        BackupRestoreObserver observer;
        observer.progress = [&](const BackupRestoreProgress &report) {
            if (report.stage == BackupRestoreProgress::Stage::importing && report.done > 0) {
                // A moment after the restore began (the time moved without
                // turning the event loop: the restore waits meanwhile).
                m_time->setNow(m_time->now().addMilliseconds(100));
                const QJsonObject made{
                    {QStringLiteral("senders"), QJsonArray{sender("s1", "Made meanwhile"), sender("s3", "Third")}}};
                if (fromElsewhere) {
                    const QString other = QStringLiteral("ffff-elsewhere");
                    const auto rule = SyncKeyRegistry::mergeRuleFor(settings, first);
                    // The settings need a merge rule, since without one the record would be taken
                    // as a whole and there would be no senders to combine.
                    QVERIFY(rule);
                    // Builds the record as a sync would deliver it: stamped with the clock of
                    // another device and neither deleted nor waiting to be sent. The time lies
                    // after the start of the restore, so it is newer than the backup's rows.
                    const SyncEntity pulled{
                        settings,      first, SyncMerge::stamp(*rule, made, std::nullopt, m_time->now(), other),
                        m_time->now(), false, false,
                        other};
                    firstWritten = m_database->mergeRemoteEntities({pulled}) == 1;
                } else {
                    firstWritten = m_database->captureEntityNow(settings, first, made);
                }
                // A sale the backup holds too, first written here meanwhile.
                QVERIFY(m_database->captureEntityNow(sale, lastSale, {{QStringLiteral("n"), -2}}));
                // One write is made right here, before the rows are in, and the timer takes over
                // for the rest of the restore.
                write();
                writes.start();
            }
        };
        // A merge into the same workspace needs no answer, so it gets no confirmation. The replace
        // rows say yes.
        const auto result = run(writer.restoreBytes(archive, replace, replace ? answer(true) : nullptr, observer));
        writes.stop();
        QVERIFY(result);
        QCOMPARE(failed, QStringList());
        // More than one means that the timer wrote at least once besides the direct call, so
        // writing did go on during the restore.
        QVERIFY(written.size() > 1);
        for (const QString &id : std::as_const(written)) {
            const auto entity = m_database->getEntity(QStringLiteral("voucher_sale"), id);
            QVERIFY2(entity && !entity->deleted, qPrintable(id));
        }
        // The sale next to the last was not touched meanwhile, so it must come from the backup
        // unchanged, here with the number 2998.
        QCOMPARE(m_database->getEntity(sale, QStringLiteral("s%1").arg(sales - 2))->payload,
                 (QJsonObject{{QStringLiteral("n"), sales - 2}}));
        QCOMPARE(m_database->loadAuditEvents().first().value(QStringLiteral("action")).toString(),
                 QStringLiteral("backup_restored"));

        QVERIFY(firstWritten);
        const auto merged = m_database->getEntity(settings, first);
        // The merged record differs from what either side had and is marked dirty, which leaves it
        // waiting to be sent to the other devices.
        QVERIFY(merged && !merged->deleted && merged->dirty);
        // Senders are merged by id: s1 exists on both sides and the later text wins, s2 comes from
        // the backup and s3 from the write made meanwhile. The clock is taken off before
        // comparing. The outcome is the same for a merge and a replace.
        QCOMPARE(SyncMerge::withoutClock(merged->payload),
                 (QJsonObject{{QStringLiteral("senders"), QJsonArray{sender("s1", "Made meanwhile"),
                                                                     sender("s2", "Second"), sender("s3", "Third")}}}));
        // Collects what the merge recorded as replaced for this one record. Conflicts of other
        // records, such as the sale, are left out.
        QStringList replaced;
        for (const QJsonObject &event : m_database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == SyncMerge::conflictAction &&
                event.value(QStringLiteral("entityId")).toString() == first)
                replaced.append(event.value(QStringLiteral("details"))
                                    .toObject()
                                    .value(QStringLiteral("replacedValue"))
                                    .toString());
        // (This device's own save follows the restore's version, stamped as this device's.)
        if (fromElsewhere) {
            QCOMPARE(replaced.size(), 1);
            QVERIFY2(replaced.first().contains(QStringLiteral("From the backup")), qPrintable(replaced.first()));
        }
        // A whole record the backup holds too, first written here meanwhile: the later write.
        QCOMPARE(m_database->getEntity(sale, lastSale)->payload, (QJsonObject{{QStringLiteral("n"), -2}}));
    }

    // A folder on the way that is a link on this device is not followed.
    void linkedFoldersAreNotFollowed()
    {
        seedWorkspace(QStringLiteral("ws1"));
        const QString outside = m_dir.path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        const QString pdfs = m_directories->documentsDir() + QStringLiteral("/voucher_pdfs");
        QDir().mkpath(pdfs);
        // The workspace folder itself is the link, so the path in the archive looks ordinary and
        // would still lead out of the documents folder. The restore refuses with an error, and the
        // folder outside stays empty.
        QVERIFY(QFile::link(outside, pdfs + QStringLiteral("/ws1")));
        const auto archive =
            zipOf({{"manifest.json", manifestOf(QStringLiteral("ws1"))}, {"files/voucher_pdfs/ws1/a.pdf", "pdf"}});
        QVERIFY_THROWS_EXCEPTION(ArgumentError, restore(archive, false));
        QVERIFY(QDir(outside).isEmpty());
    }

    void savingWithoutAChosenPathGoesToTheBackupsFolder()
    {
        auto writer = service();
        const auto package = run(writer.createPackage(false));
        // Without a second argument the service picks the backups folder and the proposed file
        // name, and returns the path it used.
        const QString path = writer.savePackage(package);
        QCOMPARE(path, m_directories->documentsDir() + QStringLiteral("/backups/") + package.fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), package.bytes);
        // A backup carries card passwords: readable by the user alone, also
        // where it replaces a file others could read.
        const auto othersAndGroup = QFileDevice::Permissions(0x0077);
        QCOMPARE(QFileInfo(path).permissions() & othersAndGroup, QFileDevice::Permissions());
        const QString chosen = m_dir.path() + QStringLiteral("/chosen.cvbackup");
        writeFile(chosen, "old");
        QVERIFY(QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QCOMPARE(writer.savePackage(package, chosen), chosen);
        QCOMPARE(QFileInfo(chosen).permissions() & othersAndGroup, QFileDevice::Permissions());
        // There have been two saves by now. The first event in the list is the newest, which
        // belongs to the chosen file.
        const auto event = m_database->loadAuditEvents().first();
        QCOMPARE(event.value(QStringLiteral("action")).toString(), QStringLiteral("backup_created"));
        QCOMPARE(event.value(QStringLiteral("entityId")).toString(), package.id);
        // The audit log names the file the operator chose, not the proposed one.
        QCOMPARE(event.value(QStringLiteral("details")).toObject().value(QStringLiteral("fileName")).toString(),
                 QStringLiteral("chosen.cvbackup"));
    }

    // The question before a replace counts what the operator would
    // recognise: a router that only connected again since is not a change,
    // a customer also kept in the list of no router in particular (an older
    // copy, out of sight) is one customer, and so is the copy a card keeps
    // of it. A merge of what is already here changes nothing, its files
    // included.
    void aRestoreCountsWhatTheOperatorWouldSee()
    {
        seedWorkspace(QStringLiteral("ws1"));
        // Wraps a customer list the way a preference record stores it: a value type and the list
        // as JSON text.
        const auto listOf = [](const QJsonArray &customers) {
            return QJsonObject{
                {QStringLiteral("valueType"), QStringLiteral("string")},
                {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(customers).toJson(QJsonDocument::Compact))}};
        };
        const auto customer = [](int n, const QString &name) {
            return QJsonObject{{QStringLiteral("id"), QStringLiteral("c%1").arg(n)},
                               {QStringLiteral("cardNumber"), QStringLiteral("vip-%1").arg(n)},
                               {QStringLiteral("customerName"), name}};
        };
        QJsonArray listed;
        for (int n = 1; n <= 4; ++n)
            listed.append(customer(n, QStringLiteral("عميل %1").arg(n)));
        m_database->captureEntityNow(QStringLiteral("preference"), QStringLiteral("vip_customers_v2_ws1_r1"),
                                     listOf(listed));
        // Customer 1 appears a second time here, with the name it had before an edit. It must
        // neither raise the count to five nor show up as a change.
        m_database->captureEntityNow(QStringLiteral("preference"), QStringLiteral("vip_customers_v2_ws1_unassigned"),
                                     listOf({customer(1, QStringLiteral("الاسم قبل التعديل"))}));
        // The card's copy of a customer, kept beside the router's users.
        QJsonObject cards{{QStringLiteral("vip-2"),
                           QJsonObject{{QStringLiteral("isVip"), true}, {QStringLiteral("customerName"), "عميل 2"}}}};
        m_database->captureEntityNow(
            QStringLiteral("preference"), QStringLiteral("cv_local_user_metadata_v4_ws1_r1"),
            {{QStringLiteral("valueType"), QStringLiteral("string")},
             {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(cards).toJson(QJsonDocument::Compact))}});
        const auto router = [](const char *connected) {
            return QJsonObject{{QStringLiteral("name"), QStringLiteral("Local")},
                               {QStringLiteral("lastConnectedAt"), QLatin1String(connected)}};
        };
        m_database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r1"),
                                     router("2026-03-04T05:00:00Z"));
        const auto package = run(service().createPackage(false));
        // The other computer only connected to the router again.
        m_time->advance(60'000);
        m_database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r1"),
                                     router("2026-03-04T06:00:00Z"));

        QList<BackupRestorePreview> asked;
        // Replace is asked for and then declined, so the preview can be examined while the device
        // stays as it is for the steps below.
        QVERIFY(!restore(package.bytes, true, answer(false, &asked)));
        QCOMPARE(asked.size(), 1);
        const BackupRestorePreview &preview = asked.first();
        // Four customers are counted from six places that mention them: four in the list, one in
        // the unassigned list and one on a card.
        QCOMPARE(preview.kinds.value(QStringLiteral("عملاء VIP")), 4);
        QCOMPARE(preview.kinds.value(QStringLiteral("الراوترات")), 1);
        QVERIFY2(!preview.kinds.contains(QStringLiteral("بيانات مستخدمي الراوتر")),
                 qPrintable(QStringList(preview.kinds.keys()).join(QLatin1Char(','))));
        // The router's record does differ, but in its last connection time alone, so nothing is
        // shown as removed, reverted or returned.
        for (const auto *counts : {&preview.removed, &preview.reverted, &preview.returned})
            QVERIFY2(counts->isEmpty(), qPrintable(QStringList(counts->keys()).join(QLatin1Char(','))));

        // The local router row is newer and the rest is equal, so a merge has nothing to write.
        // The picture is already there with the same content and is not counted as a restored
        // file.
        const auto merged = restore(package.bytes, false);
        QVERIFY(merged);
        QCOMPARE(merged->changedEntities, 0);
        QCOMPARE(merged->changedPreferences, 0);
        QCOMPARE(merged->files, 0);
        QVERIFY(merged->changedKinds.isEmpty());

        // A replace names what it changed by the kinds the preview used.
        m_time->advance(60'000);
        listed[0] = customer(1, QStringLiteral("اسم جديد"));
        m_database->captureEntityNow(QStringLiteral("preference"), QStringLiteral("vip_customers_v2_ws1_r1"),
                                     listOf(listed));
        // The replace puts the old name of customer 1 back. The router is named as well, because
        // its record returns to the earlier connection time.
        const auto replaced = restore(package.bytes, true, answer(true));
        QVERIFY(replaced);
        QCOMPARE(replaced->changedKinds, (QStringList{QStringLiteral("الراوترات"), QStringLiteral("عملاء VIP")}));
    }

    // What one device saves, another restores: rows, files and preferences.
    void restoringAPackageBringsItAllBack()
    {
        seedWorkspace(QStringLiteral("ws1"));
        // The theme also as the record that carries it to the other devices.
        const QString theme = QStringLiteral("appearance_theme_v6_ws1");
        const auto themeRow = [](const char *value) {
            return QJsonObject{{QStringLiteral("valueType"), QStringLiteral("string")},
                               {QStringLiteral("value"), QLatin1String(value)}};
        };
        // The theme now exists twice, as a preference and as the record that syncs it. Both are
        // changed below, so both have to come back.
        m_database->captureEntityNow(QStringLiteral("preference"), theme, themeRow("light"));
        writeFile(m_directories->documentsDir() + QStringLiteral("/voucher_pdfs/ws1/2026/a.pdf"), "pdf");
        const auto package = run(service().createPackage(true));
        // Everything changes afterwards ...
        m_preferences->setString(theme, QStringLiteral("dark"));
        m_database->captureEntityNow(QStringLiteral("preference"), theme, themeRow("dark"));
        // r2 is created after the package was made. A replace has to remove it, while the changed
        // r1 has to be put back.
        m_database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r2"), {});
        m_database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r1"),
                                     {{QStringLiteral("name"), QStringLiteral("Renamed")}});
        writeFile(m_directories->documentsDir() + QStringLiteral("/voucher_templates/ws1/bg.png"), "changed");
        QFile::remove(m_directories->documentsDir() + QStringLiteral("/voucher_pdfs/ws1/2026/a.pdf"));
        // ... and the replace restore brings the saved state back.
        const auto result = restore(package.bytes, true);
        QVERIFY(result);
        // Two files are written: the changed picture gets its old content back, and the removed
        // PDF is created again.
        QCOMPARE(result->files, 2);
        // What changed, each once: the theme as a setting (its row is the
        // same setting), the two routers as records; the settings the
        // archive holds unchanged are not counted.
        QCOMPARE(result->changedPreferences, 1);
        // The three rows are the theme's record, r1 and r2. One of them is a preference row and is
        // counted again separately below, so three less one leaves the two routers as records to
        // report.
        QCOMPARE(result->changedEntities, 3);
        QCOMPARE(result->changedPreferenceRows, 1);
        QCOMPARE(m_preferences->getString(QStringLiteral("appearance_theme_v6_ws1")), QStringLiteral("light"));
        QCOMPARE(m_database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r1"))
                     ->payload.value(QStringLiteral("name")),
                 QJsonValue(QStringLiteral("Local")));
        // The row is still there but marked deleted. A removal is kept as a tombstone, which is
        // why getEntity finds it and the test can look at the flag.
        QVERIFY(m_database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r2"))->deleted);
        const auto files = tree(m_directories->documentsDir());
        QCOMPARE(files.value(QStringLiteral("voucher_templates/ws1/bg.png")), QByteArray("old"));
        QCOMPARE(files.value(QStringLiteral("voucher_pdfs/ws1/2026/a.pdf")), QByteArray("pdf"));
        // Checks that the restore left no dot file or dot folder at the top of the documents
        // folder, where working copies could have stayed behind.
        for (const auto &name : files.keys())
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestBackupService)
#include "tst_backup_service.moc"
