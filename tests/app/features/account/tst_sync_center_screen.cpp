// The cloud account's screens through the real window over the in-process
// testbed: the sync centre opened from the More tab, a local and a cloud
// backup with their restore, the account settings, the audit log and the
// router password vault recovery; each rendered light and dark, wide and
// narrow.
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/database/local_app_database.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "features/account/ui/audit_log_screen.h"
#include "features/account/ui/supabase_settings_screen.h"
#include "features/account/ui/sync_center_screen.h"
#include "features/account/sync_center_workflow.h"
#include "features/account/ui/vault_recovery_screen.h"
#include "features/account/vault_recovery_workflow.h"
#include "features/settings/ui/more_screen.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "main/ui/corvane_app.h"
#include "platform/app_directories.h"
#include "platform/host_system.h"
#include "platform/preferences_store.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/testbed.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"

#include "support/account_fixture.h"
#include "support/app_road.h"
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/sync_installation.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "support/visual_text.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTextLayout>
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
        test::renderScreen(window, QSize(1366, 768), name + QStringLiteral("_wide") + theme);
        test::renderScreen(window, QSize(480, 800), name + QStringLiteral("_narrow") + theme);
    }
    test::useTheme(false);
    window.resize(1366, 768);
}

// The same with the page scrolled to its end (the devices and the cloud copies).
void renderFourScrolled(QWidget &window, const QString &name)
{
    for (bool dark : {false, true}) {
        test::useTheme(dark);
        const QString theme = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        for (const QSize size : {QSize(1366, 768), QSize(480, 800)}) {
            window.resize(size);
            QTest::qWait(20);
            for (QScrollArea *area : window.findChildren<QScrollArea *>())
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            test::renderScreen(window, size,
                               name + (size.width() > 480 ? QStringLiteral("_wide") : QStringLiteral("_narrow")) +
                                   theme);
        }
    }
    test::useTheme(false);
    for (QScrollArea *area : window.findChildren<QScrollArea *>())
        area->verticalScrollBar()->setValue(0);
    window.resize(1366, 768);
}

// The cloud taken down and brought back under the open screen: the badge
// follows the cloud, not the session, and the failure's text goes once a
// sync succeeds, without anyone pressing a button.
void cloudDownAndBack(test::AppRoad &road, SyncCenterScreen *center)
{
    auto sync = road.container().read(syncControllerProvider);
    QTRY_VERIFY_WITH_TIMEOUT(sync->connected() && !sync->syncRunning(), slow);
    auto *badge = child<StatusBadge>(center, "syncBadge");
    QTRY_COMPARE(badge->label(), QStringLiteral("متصل"));

    road.bed().cloud()->stop();
    QTRY_COMPARE_WITH_TIMEOUT(badge->label(), QStringLiteral("غير متصل"), slow);
    QVERIFY(test::clickButton(center, "syncNowCard"));
    QTRY_VERIFY_WITH_TIMEOUT(sync->status().phase == SyncPhase::failed, slow);
    QVERIFY(sync->status().error);
    QTRY_COMPARE(center->statusLine(), *sync->status().error);
    QCOMPARE(badge->label(), QStringLiteral("غير متصل"));
    renderFour(road.window(), QStringLiteral("sync_center_offline"));

    QVERIFY(road.bed().cloud()->start());
    QTRY_COMPARE_WITH_TIMEOUT(badge->label(), QStringLiteral("متصل"), slow);
    QTRY_VERIFY_WITH_TIMEOUT(sync->status().phase == SyncPhase::complete, slow);
    QTRY_COMPARE(center->statusLine(), QStringLiteral("تمت مزامنة هذا الجهاز مع السحابة."));
}

// A replace asks first. "No", Escape and closing the question all leave
// everything as it was; only yes replaces.
void replaceAsksFirst(test::AppRoad &road, SyncCenterScreen *center)
{
    auto sync = road.container().read(syncControllerProvider);
    QTRY_VERIFY_WITH_TIMEOUT(!sync->syncRunning() && !center->busy(), slow);
    const QByteArray archive = test::run(sync->createLocalBackup(false)).bytes;
    const auto db = test::run(sync->database());
    const QString probe = QStringLiteral("p2");
    db->captureEntityNow(QStringLiteral("probe_record"), probe, QJsonObject{{"note", "after the backup"}});
    auto &dialogs = SyncCenterScreen::dialogs();
    const auto originalDialogs = dialogs;
    dialogs.pickArchive = [&](QWidget *) -> std::optional<QByteArray> { return archive; };
    dialogs.askRestoreMode = [](QWidget *) -> std::optional<bool> { return true; };
    ConfirmDialog::setAnswerer({});
    const auto restores = [&] {
        int count = 0;
        for (const auto &event : db->loadAuditEvents())
            count += event.value(QStringLiteral("action")).toString() == QLatin1String("backup_restored");
        return count;
    };
    const int before = restores();

    for (const QString &way : {QStringLiteral("no"), QStringLiteral("escape"), QStringLiteral("closed")}) {
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        ModalSheet *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = ModalSheet::openOver(center)) && sheet->isOpen(), slow);
        if (way == QLatin1String("no")) {
            QPushButton *cancel = nullptr;
            for (QPushButton *button : sheet->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("إلغاء"))
                    cancel = button;
            QVERIFY(cancel);
            cancel->click();
        } else if (way == QLatin1String("escape")) {
            // (Under a real X server without a window manager nothing may hold the focus.)
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused && sheet->isAncestorOf(focused) ? focused : sheet, Qt::Key_Escape);
        } else {
            QVERIFY(sheet->dismiss());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!center->busy(), slow);
        QVERIFY2(!db->getEntity(QStringLiteral("probe_record"), probe)->deleted, qPrintable(way));
        QCOMPARE(restores(), before);
    }

    ConfirmDialog::setAnswerer([](const QString &, const QString &) { return true; });
    QVERIFY(test::clickButton(center, "restoreFileCard"));
    QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("تمت الاستعادة: ")), slow);
    QTRY_VERIFY(!center->busy());
    QVERIFY(db->getEntity(QStringLiteral("probe_record"), probe)->deleted);
    QCOMPARE(restores(), before + 1);
    ConfirmDialog::setAnswerer({});
    dialogs = originalDialogs;
}

// A replace counts what the operator knows: the customers the VIP list
// shows, not a copy kept out of sight in the list of no router in particular;
// and what the program writes by itself after a replace (an empty
// first-generation list and its messages) is not counted as the operator's
// change by the next one.
void aReplaceCountsWhatTheOperatorKnows(test::AppRoad &road)
{
    auto sync = road.container().read(syncControllerProvider);
    auto store = road.container().read(vipControllerProvider);
    QTRY_VERIFY_WITH_TIMEOUT(!store->loading() && !sync->syncRunning(), slow);
    VipCustomer kept;
    kept.id = QStringLiteral("c0");
    kept.cardNumber = QStringLiteral("vip-0");
    kept.customerName = QStringLiteral("عميل قبل الراوتر");
    test::run(store->upsert(kept));
    for (int i = 1; i <= 2; ++i) {
        VipCustomer customer;
        customer.id = QStringLiteral("c%1").arg(i);
        customer.cardNumber = QStringLiteral("vip-%1").arg(i);
        customer.customerName = QStringLiteral("عميل %1").arg(i);
        test::run(store->upsert(customer));
    }
    // The same first customer, as a list saved before any router was connected keeps it.
    const QString unassigned =
        VipController::customersPrefix +
        VipController::safeKeyPart(AppDataScope::router(sync->settings().workspaceId, AppDataScope::routerFallback));
    road.platform().get<platform::PreferencesStore>()->setString(
        unassigned, QString::fromUtf8(QJsonDocument(QJsonArray{kept.toJson()}).toJson(QJsonDocument::Compact)));
    road.container().read(appDataEventsProvider)->notifyLocalChanged();
    const int shown = int(store->customers().size());
    QCOMPARE(shown, 3);
    const auto db = test::run(sync->database());
    const auto settled = [&] {
        return !sync->syncRunning() && sync->status().phase == SyncPhase::complete && db->pendingCount() == 0 &&
               db->getEntity(QStringLiteral("preference"), unassigned);
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
    const QByteArray archive = test::run(sync->createLocalBackup(false)).bytes;

    QList<BackupRestorePreview> asked;
    bool yes = true;
    const BackupRestoreConfirmation confirm = [&](BackupRestorePreview preview) -> QCoro::Task<bool> {
        asked.append(preview);
        co_return yes;
    };
    QVERIFY(test::run(sync->restoreLocalBackup(archive, true, confirm)));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);
    store = road.container().read(vipControllerProvider);
    QTRY_VERIFY_WITH_TIMEOUT(!store->loading() && store->customers().size() == shown, slow);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), slow);

    // Nothing was touched since: the same replace changes nothing, and the
    // backup holds the customers the list shows.
    yes = false;
    QVERIFY(!test::run(sync->restoreLocalBackup(archive, true, confirm)));
    QCOMPARE(asked.size(), 2);
    for (const BackupRestorePreview &preview : std::as_const(asked))
        QVERIFY2(preview.kinds.value(QStringLiteral("عملاء VIP")) == shown,
                 qPrintable(SyncCenterWorkflow::kindsText(preview.kinds)));
    const BackupRestorePreview &again = asked.last();
    QVERIFY2(again.removed.isEmpty() && again.reverted.isEmpty() && again.returned.isEmpty(),
             qPrintable(SyncCenterWorkflow::kindsText(again.removed) + " | " +
                        SyncCenterWorkflow::kindsText(again.reverted) + " | " +
                        SyncCenterWorkflow::kindsText(again.returned)));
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
        // This computer is marked in the list.
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(center, "thisDeviceBadge"), slow);

        // The cloud's lists read again (as after a restore) with the page
        // scrolled to its copies: the page stays where the operator left it
        // while the copies' list stands as a loading bar.
        {
            // Two copies more: a list taller than what its loading bar takes.
            const auto copies = [center] {
                return center->findChildren<QWidget *>(QStringLiteral("cloudBackupTile")).size();
            };
            for (int i = 0; i < 2; ++i) {
                const qsizetype before = copies();
                QVERIFY(test::clickButton(center, "cloudBackupCard"));
                QTRY_VERIFY_WITH_TIMEOUT(copies() > before, slow);
                QTRY_VERIFY(!center->busy());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!sync->syncRunning() && !sync->loadingCloudData() && !center->busy(), slow);
            QScrollArea *page = nullptr;
            for (QScrollArea *area : center->findChildren<QScrollArea *>())
                if (area->widget() && area->widget()->isAncestorOf(child<QWidget>(center, "cloudBackupTile")))
                    page = area;
            QVERIFY(page);
            QScrollBar *bar = page->verticalScrollBar();
            QTRY_VERIFY(bar->maximum() > 0);
            bar->setValue(bar->maximum());
            const int left = bar->value();
            int lowest = left;
            const QMetaObject::Connection watch = connect(bar, &QScrollBar::valueChanged, this,
                                                          [&lowest](int value) { lowest = std::min(lowest, value); });
            test::run(sync->loadCloudData());
            QTRY_VERIFY(!sync->loadingCloudData());
            QTRY_VERIFY(child<QWidget>(center, "cloudBackupTile"));
            disconnect(watch);
            QCOMPARE(lowest, left);
            QCOMPARE(bar->value(), left);
            bar->setValue(0);
        }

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

        // Restoring the file: cancelled, then merged. The backup is what is
        // here already: the merge says it changed nothing.
        mode = std::nullopt;
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QVERIFY(!center->busy());
        mode = false;
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(SyncCenterWorkflow::unchangedNotice()), slow);
        QTRY_VERIFY(!center->busy());
        QVERIFY(!noticeShown(QStringLiteral("تمت الاستعادة: ")));
        // And the cloud copy, replacing, after a record was added here: the
        // question names what goes, and the notice what changed.
        const auto db = test::run(sync->database());
        // (A kind of record nothing here manages: no capture touches it.)
        db->captureEntityNow(QStringLiteral("probe_record"), QStringLiteral("p1"),
                             QJsonObject{{"note", "after the backup"}});
        mode = true;
        QString replaceQuestion;
        ConfirmDialog::setAnswerer([&](const QString &, const QString &text) {
            replaceQuestion = withoutDirectionMarks(text).replace(QChar::Nbsp, QLatin1Char(' '));
            return true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(!sync->cloudBackups().isEmpty(), slow);
        test::run(center->restoreCloudBackup(sync->cloudBackups().first()));
        ConfirmDialog::setAnswerer({});
        // A kind nothing registered is "other records", never its storage name.
        QVERIFY2(replaceQuestion.contains(QStringLiteral("سيُحذف ما أُضيف بعدها: سجلات أخرى: 1.")) &&
                     !replaceQuestion.contains(QStringLiteral("probe_record")),
                 qPrintable(replaceQuestion));
        QVERIFY(replaceQuestion.contains(QStringLiteral("يصل الاستبدال إلى كل أجهزة مساحة العمل")));
        QVERIFY(noticeShown(QStringLiteral("تمت استعادة Corvane_Backup_")));
        QVERIFY(db->getEntity(QStringLiteral("probe_record"), QStringLiteral("p1"))->deleted);
        QTRY_VERIFY_WITH_TIMEOUT(!sync->syncRunning() && !sync->loadingCloudData(), slow);
        QVERIFY(center->statusLine().size() > 0);
        renderFour(road.window(), QStringLiteral("sync_center"));
        renderFourScrolled(road.window(), QStringLiteral("sync_center_end"));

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
        QTRY_VERIFY_WITH_TIMEOUT(!vault->workflow().busy() && vault->workflow().records().isEmpty(), slow);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(vault, "vaultCount")->text(),
                                  QStringLiteral("السجلات التي تحتاج استردادًا: 0"), slow);
        QVERIFY(!child<QPushButton>(vault, "replaceButton")->isEnabled());
        QVERIFY(child<QPushButton>(vault, "refreshButton")->isEnabled());
        renderFour(road.window(), QStringLiteral("vault_recovery"));
        // The cloud refusing writes blocks every action.
        road.bed().cloud()->setRpcOverride(QStringLiteral("can_write_workspace"), [](const QJsonObject &) {
            return testbed::HttpResponse::json(200, "false");
        });
        QTRY_VERIFY_WITH_TIMEOUT(!vault->workflow().busy(), slow);
        QVERIFY(!test::run(vault->workflow().refresh()));
        QCOMPARE(vault->message(), QStringLiteral("يلزم اتصال وجلسة موثّقة وصلاحية كتابة لاسترداد الخزنة."));
        road.bed().cloud()->clearRpcOverride(QStringLiteral("can_write_workspace"));
        navigator->pop();
        QTRY_VERIFY(topPage<SyncCenterScreen>(road.window()) == center);
        replaceAsksFirst(road, center);
        if (QTest::currentTestFailed())
            return;
        cloudDownAndBack(road, center);
        if (QTest::currentTestFailed())
            return;
        dialogs = originalDialogs;
        aReplaceCountsWhatTheOperatorKnows(road);
    }

    void restoreQuestionText()
    {
        BackupRestorePreview preview;
        preview.replace = true;
        preview.createdAt = QStringLiteral("2026-03-01T09:30:00Z");
        preview.removed = {{QStringLiteral("عملاء VIP"), 2}, {QStringLiteral("الراوترات"), 1}};
        preview.reverted = {{QStringLiteral("نقاط البيع"), 4}};
        preview.returned = {{QStringLiteral("قوالب الكروت"), 1}};
        preview.kinds = {{QStringLiteral("عملاء VIP"), 7}, {QStringLiteral("نقاط البيع"), 4}};
        preview.files = 3;
        const QString asked = SyncCenterScreen::restoreQuestion(preview);
        const QString text = withoutDirectionMarks(asked).replace(QChar::Nbsp, QLatin1Char(' '));
        const QDateTime local = QDateTime(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc()).toLocalTime();
        const QString day = local.toString("yyyy-MM-dd");
        const QString hour = local.toString("HH:mm");
        const QString date = day + QStringLiteral(" الساعة ") + hour;
        // Read from the line's Arabic start: the date, then the hour.
        const QString firstLine = asked.section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(test::wordsLeftToRight(firstLine, {day, hour}, Qt::RightToLeft), (QStringList{hour, day}));
        QVERIFY2(text.contains(QStringLiteral("النسخة المحفوظة في %1.").arg(date)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("سيُحذف ما أُضيف بعدها: الراوترات: 1، عملاء VIP: 2.")));
        QVERIFY(text.contains(QStringLiteral("وتُلغى التعديلات التي جرت بعدها على: نقاط البيع: 4.")));
        QVERIFY(text.contains(QStringLiteral("ويعود ما ليس موجودًا الآن: قوالب الكروت: 1.")));
        QVERIFY(text.contains(QStringLiteral("يصل الاستبدال إلى كل أجهزة مساحة العمل")));
        QVERIFY(text.contains(
            QStringLiteral("في النسخة المحفوظة في %1: عملاء VIP: 7، نقاط البيع: 4، والملفات: 3.").arg(date)));
        QCOMPARE(SyncCenterScreen::restoreQuestionTitle(preview), QStringLiteral("استبدال كامل بالنسخة الاحتياطية"));

        // In a narrow question a line breaks between two kinds, never inside one.
        preview.reverted = {{QStringLiteral("عكس مبيعات الكروت"), 3},
                            {QStringLiteral("كروت المخزون"), 12},
                            {QStringLiteral("عكس تسويات نقاط البيع"), 1}};
        const QString list = SyncCenterWorkflow::kindsText(preview.reverted);
        for (const int width : {90, 140, 220}) {
            QTextLayout layout(withoutDirectionMarks(list), QGuiApplication::font());
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            QVERIFY2(lines.size() > 1, qPrintable(lines.join(" | ")));
            for (auto it = preview.reverted.cbegin(); it != preview.reverted.cend(); ++it) {
                const QString item = QStringLiteral("%1: %2").arg(it.key()).arg(*it);
                const bool whole = std::any_of(lines.cbegin(), lines.cend(), [&item](QString line) {
                    return line.replace(QChar::Nbsp, QLatin1Char(' ')).contains(item);
                });
                QVERIFY2(whole, qPrintable(item + " in " + lines.join(" | ")));
            }
        }

        // Nothing to remove or undo, and no date: said as such.
        preview.removed.clear();
        preview.reverted.clear();
        preview.returned.clear();
        preview.createdAt.clear();
        const QString nothing = SyncCenterScreen::restoreQuestion(preview);
        QVERIFY(nothing.contains(QStringLiteral("لن يُحذف شيء ولن يُلغى أي تعديل")));
        QVERIFY(nothing.contains(QStringLiteral("تاريخ غير معروف")));
        QVERIFY(!nothing.contains(QStringLiteral("وتُلغى")));
        // A merge asks only for its own reason, and says nothing of a replace.
        preview.replace = false;
        preview.reason = BackupRestorePreview::Reason::madeOutsideWorkspace;
        QVERIFY(!SyncCenterScreen::restoreQuestion(preview).contains(QStringLiteral("الاستبدال")));
        QCOMPARE(SyncCenterScreen::restoreQuestionTitle(preview), QStringLiteral("نسخة من خارج مساحة العمل"));
    }

    // Two computers on one workspace of the simulated cloud, the second
    // one's sync centre and the first one's audit log in a real window: a
    // replace made on the first stays on the second's screen through later
    // syncs until dismissed; a conflict reads as the operator knows the data
    // and stays inside its card, wide and narrow.
    void whatTheOtherComputerDidReadsInTheWindow()
    {
        QTemporaryDir dir;
        test::CloudFixture fixture;
        test::SyncPair pair(dir.path(), fixture, QStringLiteral("two@corvane.test"), password);
        test::SyncInstallation &a = pair.a;
        test::SyncInstallation &b = pair.b;
        const std::shared_ptr<test::ManualTime> time = pair.time;
        const QString workspace = pair.workspace;
        // The debounced syncs run as the clock moves on while the sockets
        // deliver, until `done` holds with both idle and nothing waiting.
        const auto syncUntil = [&](const std::function<bool()> &done) {
            return pair.runUntil(
                [&] { return done() && a.database->pendingCount() == 0 && b.database->pendingCount() == 0; });
        };
        // The customers of router r1, as the VIP screen stores them.
        const QString customers = VipController::customersPrefix +
                                  VipController::safeKeyPart(AppDataScope::router(workspace, QStringLiteral("r1")));
        // As long as a real one: the conflict stores a removed entry cut at 400 characters.
        const auto customer = [](const char *id, const char *name, const char *comment) {
            return QJsonObject{{"id", id},
                               {"address", "صنعاء - شارع الستين الشمالي - بجوار محطة الوقود - المبنى الثالث"},
                               {"customerName", name},
                               {"cardNumber", QString("70") + id},
                               {"comment", comment},
                               {"password", "s3cret"},
                               {"profile", "شهري 10 ميجا"},
                               {"whatsapp", "+967777000111"},
                               {"expiryAt", "2026-02-01T00:00:00.000Z"},
                               {"routerUserId", "*1A2B3C4D5E6F"},
                               {"routerWaitingProfile", "شهري 10 ميجا - انتظار الدخول الأول"},
                               {"syncStatus", "synced"},
                               {"currencyCode", "YER"}};
        };
        const auto list = [](const QList<QJsonObject> &items) {
            QJsonArray array;
            for (const auto &item : items)
                array.append(item);
            return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        };
        a.edit(customers, list({customer("1", "Ali", ""), customer("2", "سالم علي", "")}));
        QVERIFY(syncUntil([&] { return b.value(customers).contains(QStringLiteral("سالم علي")); }));

        // Apart: A notes both customers; B, later, notes the first and removes the second.
        a.edit(customers, list({customer("1", "Ali", "من A"), customer("2", "سالم علي", "اتصل قبل التجديد بيومين")}));
        time->advance(500);
        b.edit(customers, list({customer("1", "Ali", "من B")}));
        QVERIFY(syncUntil([&] {
            return a.value(customers) == b.value(customers) && !a.value(customers).contains(QStringLiteral("من A"));
        }));

        // The audit log of A, whose changes were given up.
        ProviderContainer containerA;
        containerA.overrideWithValue(syncControllerProvider,
                                     std::shared_ptr<SyncController>(a.controller.get(), [](SyncController *) {}));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *audit = new AuditLogScreen(containerA, &window);
        layout->addWidget(audit);
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!audit->loading(), slow);
        audit->setQuery(QStringLiteral("sync_conflict"));
        QCOMPARE(audit->shown().size(), 2);
        test::settle();
        QStringList read;
        for (const auto &event : audit->shown()) {
            // The list record by the name the operator knows it by.
            QCOMPARE(event.entityLabel, QStringLiteral("عملاء VIP"));
            for (const auto &row : event.details)
                read.append(row.label + QStringLiteral(": ") + withoutDirectionMarks(row.value));
        }
        const QString all = read.join(QStringLiteral(" | "));
        QVERIFY2(read.contains(QStringLiteral("القيمة المستبدلة: الملاحظة: من A")), qPrintable(all));
        QVERIFY2(read.contains(QStringLiteral("الحقول المختلفة: الملاحظة")), qPrintable(all));
        QVERIFY2(read.contains(QStringLiteral("العنصر: سالم علي")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("اسم العميل: سالم علي")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("s3cret")) && !all.contains(QLatin1Char('{')), qPrintable(all));
        // Each side by the device that made it.
        QVERIFY2(all.contains(QStringLiteral("التعديل المعتمد: ") + b.controller->settings().deviceName),
                 qPrintable(all));
        QVERIFY(!all.contains(b.database->deviceId()));
        // Both cards opened, one click each (a click rebuilds the list).
        const auto cards = [&](bool open) {
            QList<QWidget *> out;
            for (QWidget *card : audit->findChildren<QWidget *>(QStringLiteral("auditEventCard")))
                if (card->findChildren<QWidget *>(QStringLiteral("auditDetailValue")).isEmpty() != open)
                    out.append(card);
            return out;
        };
        for (int opened = 1; opened <= 2; ++opened) {
            test::settle(); // the cards a click replaced are gone
            QVERIFY(!cards(false).isEmpty());
            QTest::mouseClick(cards(false).first(), Qt::LeftButton, {}, QPoint(20, 20));
            QTRY_COMPARE(cards(true).size(), opened);
        }
        for (const QSize size : {QSize(1366, 768), QSize(480, 800)}) {
            window.resize(size);
            test::settle();
            for (QWidget *value : audit->findChildren<QWidget *>(QStringLiteral("auditDetailValue"))) {
                QWidget *card = value->parentWidget();
                while (card && card->objectName() != QLatin1String("auditEventCard"))
                    card = card->parentWidget();
                QVERIFY(card);
                const QRect inCard(value->mapTo(card, QPoint(0, 0)), value->size());
                QVERIFY2(card->rect().contains(inCard),
                         qPrintable(
                             QStringLiteral("%1 px: %2").arg(size.width()).arg(static_cast<QLabel *>(value)->text())));
            }
            // The search field's label is in sight over it, the text typed in the field or not.
            auto *search = audit->findChild<QLineEdit *>(QStringLiteral("auditSearch"));
            auto *label = audit->findChild<QLabel *>(QStringLiteral("auditSearchLabel"));
            QVERIFY(search && label && label->isVisible());
            QCOMPARE(label->text(), QStringLiteral("بحث في سجل العمليات"));
            QCOMPARE(label->buddy(), search);
            QVERIFY(label->mapTo(&window, QPoint(0, label->height())).y() <= search->mapTo(&window, QPoint()).y());
            auto *category = audit->findChild<QWidget *>(QStringLiteral("auditCategory"));
            if (size.width() > 720)
                QCOMPARE(category->mapTo(&window, QPoint(0, category->height())).y(),
                         search->mapTo(&window, QPoint(0, search->height())).y());
        }
        renderFourScrolled(window, QStringLiteral("audit_log_conflict"));

        // A replaces with a backup made before a customer was added; B says so.
        const QByteArray backup = test::run(a.controller->createLocalBackup(false)).bytes;
        a.edit(customers, list({customer("1", "Ali", "من B"), customer("3", "هدى", "")}));
        QVERIFY(syncUntil([&] { return b.value(customers).contains(QStringLiteral("هدى")); }));
        QVERIFY(test::run(a.controller->restoreLocalBackup(
            backup, true, [](BackupRestorePreview) -> QCoro::Task<bool> { co_return true; })));
        QVERIFY(syncUntil([&] {
            return !b.value(customers).contains(QStringLiteral("هدى")) && !b.controller->status().notices.isEmpty();
        }));

        ProviderContainer containerB;
        containerB.overrideWithValue(syncControllerProvider,
                                     std::shared_ptr<SyncController>(b.controller.get(), [](SyncController *) {}));
        layout->removeWidget(audit);
        delete audit;
        auto *center = new SyncCenterScreen(containerB, &window);
        layout->addWidget(center);
        window.resize(1366, 768);
        auto *notice = child<Notice>(center, "syncNotice");
        QTRY_VERIFY(notice->isVisible());
        QVERIFY2(withoutDirectionMarks(notice->message())
                     .startsWith(QStringLiteral("استبدل الجهاز ") + a.controller->settings().deviceName),
                 qPrintable(notice->message()));
        // The next syncs say this device is synced, and the notice stays.
        const QString theme = QStringLiteral("appearance_theme_v6_") + workspace;
        a.edit(theme, QStringLiteral("dark"));
        QVERIFY(syncUntil([&] { return b.value(theme) == QStringLiteral("dark"); }));
        QTRY_COMPARE(center->statusLine(), QStringLiteral("تمت مزامنة هذا الجهاز مع السحابة."));
        QVERIFY(notice->isVisible());
        renderFour(window, QStringLiteral("sync_center_notice"));
        QVERIFY(test::clickButton(center, "dismissNotice"));
        QTRY_VERIFY(!notice->isVisible());
        QVERIFY(b.controller->status().notices.isEmpty());
        // Gone for good: the next sync does not bring it back.
        test::run(b.controller->syncNow());
        QVERIFY(!notice->isVisible());

        // On B a customer is added; replacing with A's backup asks first, on
        // the window's sheet, naming what goes. Escape keeps everything.
        b.edit(customers, QString(b.value(customers))
                              .replace(QStringLiteral("]"),
                                       QStringLiteral(",") +
                                           QString::fromUtf8(
                                               QJsonDocument(customer("4", "نور", "")).toJson(QJsonDocument::Compact)) +
                                           QStringLiteral("]")));
        QVERIFY(syncUntil([&] { return a.value(customers).contains(QStringLiteral("نور")); }));
        auto &dialogs = SyncCenterScreen::dialogs();
        const auto originalDialogs = dialogs;
        dialogs.pickArchive = [&](QWidget *) -> std::optional<QByteArray> { return backup; };
        dialogs.askRestoreMode = [](QWidget *) -> std::optional<bool> { return true; };
        ConfirmDialog::setAnswerer({});
        QVERIFY(test::clickButton(center, "restoreFileCard"));
        ModalSheet *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = ModalSheet::openOver(center)) && sheet->isOpen(), slow);
        QStringList shown;
        for (QLabel *label : sheet->findChildren<QLabel *>())
            shown.append(withoutDirectionMarks(label->text()).replace(QChar::Nbsp, QLatin1Char(' ')));
        const QString question = shown.join(QLatin1Char('\n'));
        QVERIFY2(question.contains(QStringLiteral("سيُحذف ما أُضيف بعدها: ")) &&
                     question.contains(QStringLiteral("عملاء VIP: 1.")),
                 qPrintable(question));
        QVERIFY(question.contains(QStringLiteral("يصل الاستبدال إلى كل أجهزة مساحة العمل")));
        QVERIFY(!question.contains(QStringLiteral("إعداد:")) && !question.contains(QStringLiteral("vip_")));
        renderFour(window, QStringLiteral("sync_center_replace_question"));
        sheet = ModalSheet::openOver(center);
        QVERIFY(sheet && sheet->isOpen());
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused && sheet->isAncestorOf(focused) ? focused : sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!center->busy(), slow);
        QVERIFY(b.value(customers).contains(QStringLiteral("نور")));
        dialogs = originalDialogs;
    }

    // B's clock two hours ahead of the cloud's: its sync centre shows its
    // last sync and the devices on the cloud's time, so the other computer,
    // which synced a moment ago, reads as online, as B does.
    void oneTimeBesideTheCloudsWhateverThisClockSays()
    {
        QTemporaryDir dir;
        test::CloudFixture fixture;
        const QString owner = QStringLiteral("clock@corvane.test");
        auto time = std::make_shared<test::ManualTime>();
        fixture.tellTime(time);
        QString workspace;
        fixture.seedUser(owner, password, &workspace);
        test::SyncInstallation a(dir.path() + QStringLiteral("/a"), fixture, owner, time, time);
        test::SyncInstallation b(dir.path() + QStringLiteral("/b"), fixture, owner,
                                 std::make_shared<test::SkewedClock>(time, 2 * 3600 * 1000), time);
        a.signIn(fixture, password, workspace);
        b.signIn(fixture, password, workspace);
        test::run(a.controller->syncNow());
        test::run(b.controller->syncNow());
        QVERIFY(a.controller->status().lastSyncAt && b.controller->status().lastSyncAt);

        ProviderContainer container;
        container.overrideWithValue(syncControllerProvider,
                                    std::shared_ptr<SyncController>(b.controller.get(), [](SyncController *) {}));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *center = new SyncCenterScreen(container, &window);
        layout->addWidget(center);
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(center->findChildren<QWidget *>(QStringLiteral("deviceTile")).size(), 2);
        QTRY_COMPARE(center->findChildren<QWidget *>(QStringLiteral("deviceOnline")).size(), 2);
        const QString minute = time->now().toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(withoutDirectionMarks(child<QLabel>(center, "lastSyncChip")->text()),
                 QStringLiteral("آخر مزامنة ") + minute);
        // In the Arabic sentence the date still reads year first, then the hour.
        const QStringList parts{minute.left(4), minute.mid(4, 6), minute.right(5)};
        QCOMPARE(test::wordsLeftToRight(*child<QLabel>(center, "lastSyncChip"), parts), parts);
    }

    // Two computers of one workspace, each looking at its sync centre: the
    // devices with their systems and this computer marked, the last-seen
    // time of this computer moving as it syncs, the cloud copies made on the
    // other computer, and what waits counted as the operator changed it.
    void twoComputersReadOneWorkspace()
    {
        QTemporaryDir dir;
        test::CloudFixture fixture;
        test::SyncPair pair(dir.path(), fixture, QStringLiteral("pair@corvane.test"), password);
        test::SyncInstallation &a = pair.a;
        test::SyncInstallation &b = pair.b;
        const std::shared_ptr<test::ManualTime> time = pair.time;
        const QString workspace = pair.workspace;
        const auto syncUntil = [&](const std::function<bool()> &done) { return pair.runUntil(done); };
        QVERIFY(syncUntil([] { return true; }));

        ProviderContainer container;
        container.overrideWithValue(syncControllerProvider,
                                    std::shared_ptr<SyncController>(b.controller.get(), [](SyncController *) {}));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *center = new SyncCenterScreen(container, &window);
        layout->addWidget(center);
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto tiles = [&](const char *name) { return center->findChildren<QWidget *>(QLatin1String(name)); };
        QTRY_COMPARE(tiles("deviceTile").size(), 2);
        QTRY_COMPARE(tiles("thisDeviceBadge").size(), 1);

        // Each row names its system; this computer's is the one it runs on.
        const QString system = platform::platformDisplayName(platform::hostPlatformId());
        QVERIFY(!system.isEmpty());
        const auto seenText = [&](bool own) {
            for (QWidget *tile : tiles("deviceTile"))
                if (!tile->findChildren<QWidget *>(QStringLiteral("thisDeviceBadge")).isEmpty() == own)
                    return withoutDirectionMarks(child<QLabel>(tile, "deviceSeen")->text());
            return QString();
        };
        for (const bool own : {true, false})
            QVERIFY2(seenText(own).startsWith(system + QStringLiteral(" • آخر ظهور ")), qPrintable(seenText(own)));

        // B's last seen moves when B syncs, and reads as the cloud holds it.
        const auto ownEntry = [&](const QList<CloudDeviceEntry> &devices) {
            for (const auto &device : devices)
                if (device.deviceId == b.database->deviceId())
                    return device;
            return CloudDeviceEntry{};
        };
        const Timestamp seenBefore = ownEntry(b.controller->cloudDevices()).lastSeenAt;
        QVERIFY(seenBefore > Timestamp());
        const QString theme = QStringLiteral("appearance_theme_v6_") + workspace;
        b.edit(theme, QStringLiteral("dark"));
        QVERIFY(syncUntil([&] { return a.value(theme) == QStringLiteral("dark"); }));
        QTRY_VERIFY(ownEntry(b.controller->cloudDevices()).lastSeenAt > seenBefore);
        const CloudDeviceEntry inCloud = ownEntry(test::run(b.service->listDevices()));
        QCOMPARE(ownEntry(b.controller->cloudDevices()), inCloud);
        QTRY_COMPARE(seenText(true),
                     system + QStringLiteral(" • آخر ظهور ") +
                         inCloud.lastSeenAt.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));

        // A keeps two cloud copies (beside the automatic ones); B lists the
        // same once it has synced again.
        const qsizetype kept = test::run(a.service->listBackups()).size();
        test::run(a.controller->createCloudBackup(false));
        time->advance(1000);
        test::run(a.controller->createCloudBackup(false));
        QCOMPARE(a.controller->cloudBackups().size(), kept + 2);
        a.edit(theme, QStringLiteral("light"));
        QVERIFY(syncUntil([&] { return b.value(theme) == QStringLiteral("light"); }));
        QTRY_COMPARE(tiles("cloudBackupTile").size(), a.controller->cloudBackups().size());
        // Rendered from the devices down.
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : {QSize(1366, 768), QSize(480, 800)}) {
                window.resize(size);
                test::settle();
                for (QScrollArea *area : window.findChildren<QScrollArea *>())
                    area->ensureWidgetVisible(tiles("deviceTile").first(), 0, size.height() - 200);
                test::renderScreen(window, size,
                                   QStringLiteral("sync_center_two_devices_%1_%2")
                                       .arg(size.width() > 480 ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                            dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
        test::useTheme(false);
        window.resize(1366, 768);

        // Cut off, B saves a customer's note: the router's customer list and
        // the card's notes, one change. A second change a moment later
        // counts again; both go once the cloud is back.
        const QString customers = VipController::customersPrefix +
                                  VipController::safeKeyPart(AppDataScope::router(workspace, QStringLiteral("r1")));
        const QString notes = QStringLiteral("cv_local_user_metadata_v4_") + workspace + QStringLiteral("_cjE");
        fixture.cloud.stop();
        b.edit(customers, QStringLiteral(R"([{"id":"1","customerName":"Ali","comment":"اتصل مساءً"}])"));
        b.edit(notes, QStringLiteral(R"({"u1":{"localNote":"اتصل مساءً"}})"));
        QVERIFY(syncUntil([&] { return b.controller->status().phase == SyncPhase::failed; }));
        QCOMPARE(b.database->dirtyEntities().size(), 2);
        QCOMPARE(b.controller->status().pendingChanges, 1);
        QTRY_COMPARE(withoutDirectionMarks(child<QLabel>(center, "pendingChip")->text()),
                     QStringLiteral("تغيير واحد بانتظار الرفع"));
        time->advance(LocalAppDatabase::oneChangeMs + 50);
        b.edit(customers, QStringLiteral(R"([{"id":"1","customerName":"Ali","comment":"اتصل مساءً"},)"
                                         R"({"id":"2","customerName":"سالم علي"}])"));
        QVERIFY(syncUntil([&] {
            return b.controller->status().phase == SyncPhase::failed && b.controller->status().pendingChanges == 2;
        }));
        QVERIFY(fixture.cloud.start());
        QVERIFY(syncUntil([&] {
            return a.value(customers).contains(QStringLiteral("سالم علي")) &&
                   b.controller->status().pendingChanges == 0;
        }));
        QTRY_COMPARE(withoutDirectionMarks(child<QLabel>(center, "pendingChip")->text()),
                     QStringLiteral("لا تغييرات بانتظار الرفع"));
    }

    void backupTitles()
    {
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("Corvane_Backup_1.cvbackup");
        entry.label = CloudBackupEntry::automaticLabel;
        QCOMPARE(SyncCenterScreen::backupTitle(entry), QStringLiteral("نسخة تلقائية"));
        entry.label = QStringLiteral("  ");
        QCOMPARE(SyncCenterScreen::backupTitle(entry), entry.fileName);
        entry.label = QStringLiteral("قبل التحديث");
        QCOMPARE(SyncCenterScreen::backupTitle(entry), QStringLiteral("قبل التحديث"));
    }
};

QTEST_MAIN(TestSyncCenterScreen)
#include "tst_sync_center_screen.moc"
