// The cloud account's screens through the real window over the in-process
// testbed: the sync centre opened from the More tab, a local and a cloud
// backup with their restore, the account settings, the audit log and the
// router password vault recovery; each rendered light and dark, wide and
// narrow.
#include "core/database/local_app_database.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "features/account/ui/audit_log_screen.h"
#include "features/account/ui/supabase_settings_screen.h"
#include "features/account/ui/sync_center_screen.h"
#include "features/account/ui/vault_recovery_screen.h"
#include "features/account/vault_recovery_controller.h"
#include "features/settings/ui/more_screen.h"
#include "main/ui/corvane_app.h"
#include "platform/app_directories.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/testbed.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/toast.h"

#include "support/account_fixture.h"
#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using namespace corvane;

namespace {

const QString email = QStringLiteral("sync@corvane.test");
const QString password = QStringLiteral("sync-secret-1");
constexpr int slow = test::roadTimeout;

using test::child;

bool noticeShown(const QString &start)
{
    // As read: without the marks that keep a file name or a size in its own direction.
    for (const QString &text : test::AccountFixture::notices())
        if (withoutDirectionMarks(text).startsWith(start))
            return true;
    return false;
}

bool errorShown(const QString &text)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        for (Toast *toast : window->findChildren<Toast *>())
            if (toast->message() == text && toast->tone() == AppStatusTone::danger)
                return true;
    return false;
}

// A backup made while signed out: restoring it into a workspace asks first.
QByteArray outsideWorkspaceArchive()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    QuaZipFile member(&zip);
    member.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("manifest.json")));
    member.write(R"({"format": "corvane-backup", "formatVersion": 1, "workspaceId": "local"})");
    member.close();
    zip.close();
    return buffer.data();
}

template<typename T>
T *topPage(QWidget &window)
{
    for (PageNavigator *navigator : window.findChildren<PageNavigator *>())
        if (auto *page = qobject_cast<T *>(navigator->top()))
            if (page->isVisible())
                return page;
    return nullptr;
}

void renderFour(QWidget &window, const QString &name)
{
    for (bool dark : {false, true}) {
        test::useTheme(dark);
        const QString theme = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        test::renderScreen(window, QSize(1280, 720), name + QStringLiteral("_wide") + theme);
        test::renderScreen(window, QSize(480, 800), name + QStringLiteral("_narrow") + theme);
    }
    test::useTheme(false);
    window.resize(1280, 720);
}

} // namespace

class TestSyncCenterScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void cleanup() { ConfirmDialog::setAnswerer({}); }

    void backupsSettingsAuditAndVault()
    {
        test::AppRoad road;
        QVERIFY(road.signUp(email, password));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("برج المزامنة")));
        auto sync = road.container().read(syncControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(sync->connected() && !sync->syncRunning(), slow);

        // From the More tab.
        auto *more = road.openTab<MoreScreen>();
        QVERIFY(more);
        QVERIFY(more->openTile(QStringLiteral("Supabase والمزامنة بين الأجهزة")));
        SyncCenterScreen *center = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((center = topPage<SyncCenterScreen>(road.window())), slow);

        // The answers of the file dialogs and the questions.
        QString savedPath;
        QByteArray picked;
        std::optional<bool> mode = false;
        auto &dialogs = SyncCenterScreen::dialogs();
        const auto originalDialogs = dialogs;
        dialogs.chooseSavePath = [](QWidget *, const QString &) { return QString(); };
        dialogs.pickArchive = [&](QWidget *) -> std::optional<QByteArray> { return picked; };
        dialogs.askRestoreMode = [&](QWidget *) { return mode; };

        // A local backup goes to the documents' backups folder when no path is chosen.
        QVERIFY(test::clickButton(center, "localBackupCard"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("تم إنشاء Corvane_Backup_")), slow);
        QTRY_VERIFY(!center->busy());
        const QDir backups(road.platform().get<platform::AppDirectories>()->documentsDir() +
                           QStringLiteral("/backups"));
        const QStringList files = backups.entryList({QStringLiteral("*.cvbackup")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(backups.filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        picked = file.readAll();

        // A cloud backup shows up in the list.
        QVERIFY(test::clickButton(center, "cloudBackupCard"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("تم حفظ Corvane_Backup_")), slow);
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(center, "cloudBackupTile"), slow);
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(center, "deviceTile"), slow);

        // The restore question on the window's sheet: a second click while it
        // is open asks nothing more and starts nothing.
        dialogs.askRestoreMode = nullptr;
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        int questions = 0;
        for (ModalSheet *sheet : road.window().findChildren<ModalSheet *>(QStringLiteral("choicePrompt")))
            questions += sheet->isOpen() ? 1 : 0;
        QCOMPARE(questions, 1);
        QVERIFY(center->askingRestoreMode());
        QVERIFY(!center->busy());
        QVERIFY(ModalSheet::openOver(center)->dismiss());
        QTRY_VERIFY(!center->askingRestoreMode());
        QVERIFY(!ModalSheet::openOver(center));
        QVERIFY(!center->busy());
        dialogs.askRestoreMode = [&](QWidget *) { return mode; };

        // Restoring the file: cancelled, then merged.
        mode = std::nullopt;
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QVERIFY(!center->busy());
        mode = false;
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("تمت الاستعادة: ")), slow);
        QTRY_VERIFY(!center->busy());
        // And the cloud copy, replacing.
        mode = true;
        QTRY_VERIFY_WITH_TIMEOUT(!sync->cloudBackups().isEmpty(), slow);
        test::run(center->restoreCloudBackup(sync->cloudBackups().first()));
        QVERIFY(noticeShown(QStringLiteral("تمت استعادة Corvane_Backup_")));
        QTRY_VERIFY_WITH_TIMEOUT(!sync->syncRunning() && !sync->loadingCloudData(), slow);
        QVERIFY(center->statusLine().size() > 0);
        renderFour(road.window(), QStringLiteral("sync_center"));

        // A restore shows where it stands: a backup made outside any workspace
        // is read and checked, then asked about.
        picked = outsideWorkspaceArchive();
        // The restore's line stands behind the question, saying where the restore is.
        QString askedText;
        bool lineShownWhileAsked = false;
        ConfirmDialog::setAnswerer([&](const QString &, const QString &text) {
            askedText = text;
            lineShownWhileAsked = child<QWidget>(center, "restoreProgress")->isVisible() &&
                                  !child<QLabel>(center, "restoreProgressText")->text().isEmpty();
            return false;
        });
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QTRY_VERIFY_WITH_TIMEOUT(!askedText.isEmpty() && !center->busy(), slow);
        QVERIFY(lineShownWhileAsked);
        QTRY_VERIFY(!child<QWidget>(center, "restoreProgress")->isVisible());
        // A file that is no backup fails in the error tone.
        picked = "not a backup";
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QTRY_VERIFY_WITH_TIMEOUT(errorShown(QStringLiteral("الملف ليس نسخة Corvane صالحة.")), slow);
        QTRY_VERIFY(!center->busy());
        ConfirmDialog::setAnswerer({});

        // The account settings: the interval row follows the switch; saving stores the three values.
        QVERIFY(test::clickButton(center, "openCloudSettings"));
        SupabaseSettingsScreen *settings = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((settings = topPage<SupabaseSettingsScreen>(road.window())), slow);
        QVERIFY(child<QWidget>(settings, "intervalBox")->isVisible());
        settings->setInterval(72);
        settings->setAutoBackup(false);
        QVERIFY(!child<QWidget>(settings, "intervalBox")->isVisible());
        renderFour(road.window(), QStringLiteral("cloud_settings"));
        QVERIFY(test::clickButton(settings, "saveSettings"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("تم حفظ إعدادات المزامنة.")), slow);
        QCOMPARE(sync->settings().autoCloudBackup, false);
        QCOMPARE(sync->settings().autoBackupEveryHours, 72);
        settings->setAutoBackup(true);
        QCOMPARE(static_cast<QComboBox *>(child<QWidget>(settings, "intervalBox"))->currentData().toInt(), 72);
        PageNavigator::of(settings)->pop();

        // The audit log shows the backups with their readable texts.
        QTRY_VERIFY(topPage<SyncCenterScreen>(road.window()));
        QVERIFY(test::clickButton(center, "openAuditLog"));
        AuditLogScreen *audit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((audit = topPage<AuditLogScreen>(road.window())), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!audit->loading(), slow);
        QStringList labels;
        for (const auto &event : audit->shown())
            labels.append(event.actionLabel);
        QVERIFY2(labels.contains(QStringLiteral("تم إنشاء نسخة احتياطية")), qPrintable(labels.join(',')));
        QVERIFY(labels.contains(QStringLiteral("تمت استعادة نسخة احتياطية")));
        // A card opens to its details.
        auto *firstCard = child<QWidget>(audit, "auditEventCard");
        QVERIFY(firstCard);
        QTest::mouseClick(firstCard, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(child<QWidget>(audit, "auditDetailTile"));
        renderFour(road.window(), QStringLiteral("audit_log"));
        audit->setCategory(AuditEventCategory::vip);
        QCOMPARE(audit->shown().size(), 0);
        QVERIFY(child<QWidget>(audit, "auditNoMatch"));
        audit->setCategory(AuditEventCategory::all);
        audit->setQuery(QStringLiteral("RESTORED"));
        QVERIFY(!audit->shown().isEmpty());
        for (const auto &event : audit->shown())
            QCOMPARE(event.action, QStringLiteral("backup_restored"));
        PageNavigator::of(audit)->pop();

        // The vault recovery: nothing unreadable here.
        auto *navigator = PageNavigator::of(center);
        navigator->push(ScreenRegistry::make(QStringLiteral("VaultRecoveryScreen"), road.container(), QString()));
        VaultRecoveryScreen *vault = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((vault = topPage<VaultRecoveryScreen>(road.window())), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!vault->controller().busy() && vault->controller().records().isEmpty(), slow);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(vault, "vaultCount")->text(),
                                  QStringLiteral("السجلات التي تحتاج استردادًا: 0"), slow);
        QVERIFY(!child<QPushButton>(vault, "replaceButton")->isEnabled());
        QVERIFY(child<QPushButton>(vault, "refreshButton")->isEnabled());
        renderFour(road.window(), QStringLiteral("vault_recovery"));
        // The cloud refusing writes blocks every action.
        road.bed().cloud()->setRpcOverride(QStringLiteral("can_write_workspace"), [](const QJsonObject &) {
            return testbed::HttpResponse::json(200, "false");
        });
        QTRY_VERIFY_WITH_TIMEOUT(!vault->controller().busy(), slow);
        QVERIFY(!test::run(vault->controller().refresh()));
        QCOMPARE(vault->message(), QStringLiteral("يلزم اتصال وجلسة موثّقة وصلاحية كتابة لاسترداد الخزنة."));
        road.bed().cloud()->clearRpcOverride(QStringLiteral("can_write_workspace"));
        navigator->pop();
        dialogs = originalDialogs;
    }
};

QTEST_MAIN(TestSyncCenterScreen)
#include "tst_sync_center_screen.moc"
