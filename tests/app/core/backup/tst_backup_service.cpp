#include "core/backup/backup_service.h"
#include "core/clock.h"
#include "core/database/local_app_database.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace corvane;
using corvane::test::run;

namespace {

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

void writeFile(const QString &path, const QByteArray &bytes)
{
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
    std::shared_ptr<ManualTime> m_time;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::RootedAppDirectories> m_directories;
    std::shared_ptr<LocalAppDatabase> m_database;

    BackupPackage create(bool pdfs)
    {
        BackupService service(*m_database, m_preferences, m_directories, m_time);
        return run(service.createPackage(pdfs));
    }

private Q_SLOTS:
    // The features' preference keys, as the application registers them.
    void initTestCase() { registerFeatures(); }

    void init()
    {
        static int serial = 0;
        const auto root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        m_time = std::make_shared<ManualTime>(Timestamp::parse(QStringLiteral("2026-03-04T05:06:07.250Z")).value());
        m_preferences = std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json"));
        m_directories = std::make_shared<platform::RootedAppDirectories>(root);
        m_database = LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), m_time);
    }

    void cleanup() { m_database.reset(); }

    void archiveBeforeSignIn()
    {
        m_preferences->setBool(QStringLiteral("appearance_compact_v6_local"), true);
        m_preferences->setString(QStringLiteral("vip_customers_v1"), QStringLiteral("[]"));
        m_preferences->setStringList(QStringLiteral("voucher_printed_users_v4_local_r1"), {QStringLiteral("u1")});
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
        QFile::link(documents + QStringLiteral("/voucher_pdfs/local/2026-03/a.pdf"),
                    documents + QStringLiteral("/voucher_templates/local/link.pdf"));

        const auto package = create(false);
        QStringList order;
        const auto members = unzip(package.bytes, &order);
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
        QVERIFY(preferences.value(QStringLiteral("appearance_compact_v6_local")).isBool());
        QVERIFY(preferences.value(QStringLiteral("voucher_printed_users_v4_local_r1")).isArray());

        const auto database = QJsonDocument::fromJson(members.value(QStringLiteral("database.json"))).object();
        QCOMPARE(database.value(QStringLiteral("entities")).toArray().size(), 1);

        QCOMPARE(package.checksum,
                 QString::fromLatin1(QCryptographicHash::hash(package.bytes, QCryptographicHash::Sha256).toHex()));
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
};

QTEST_GUILESS_MAIN(TestBackupService)
#include "tst_backup_service.moc"
