/*
 * Runs the sync center's backups, restores and deletions as flows that can be cancelled, and words
 * their results for the operator. These flows go through run(), which counts them in m_running;
 * the first one in and the last one out clear the shared progress and cancel flag. A flow awaits
 * dialogs and backend calls through the scope's step, so a cancel or a failure leaves the body at
 * that point. The restore entry points meet in restore(), which hands the controller an observer
 * and a guarded question, both tied to the scope's token because the controller outlives the
 * screen. Plain syncing, list loading and dismissing notices stay outside that count.
 */
#include "features/account/sync_center_workflow.h"

#include "core/database/local_app_database.h"
#include "core/presentation/plural_text.h"
#include "core/failure_messages.h"
#include "core/presentation/byte_size_text.h"
#include "core/presentation/display_text.h"
#include "core/sync/sync_controller.h"

#include <QFileInfo>

namespace corvane {

namespace {

// The records a restore changed, counted.
const PluralForms &records()
{
    // The forms stand in the order one, two, few, many, none. They are static, so the returned
    // reference stays valid.
    static const PluralForms forms{QStringLiteral("سجل واحد"), QStringLiteral("سجلان"), QStringLiteral("%1 سجلات"),
                                   QStringLiteral("%1 سجل"), QStringLiteral("لا سجلات")};
    return forms;
}

class ControllerBackend : public SyncCenterBackend
{
public:
    explicit ControllerBackend(std::shared_ptr<SyncController> controller)
        : m_controller(std::move(controller))
    {}
    QCoro::Task<void> syncNow(QString reason) override { return m_controller->syncNow(std::move(reason)); }
    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive) override
    {
        return m_controller->createLocalBackup(includePdfArchive);
    }
    QCoro::Task<QString> saveLocalBackup(BackupPackage package, QString path) override
    {
        return m_controller->saveLocalBackup(std::move(package), std::move(path));
    }
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive) override
    {
        return m_controller->createCloudBackup(includePdfArchive);
    }
    QCoro::Task<std::optional<BackupRestoreResult>> restoreLocalBackup(QByteArray bytes, bool replace,
                                                                       BackupRestoreConfirmation confirm,
                                                                       BackupRestoreObserver observer) override
    {
        return m_controller->restoreLocalBackup(std::move(bytes), replace, std::move(confirm), std::move(observer));
    }
    QCoro::Task<std::optional<BackupRestoreResult>> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                       BackupRestoreConfirmation confirm,
                                                                       BackupRestoreObserver observer) override
    {
        return m_controller->restoreCloudBackup(std::move(entry), replace, std::move(confirm), std::move(observer));
    }
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry) override
    {
        return m_controller->deleteCloudBackup(std::move(entry));
    }
    QCoro::Task<void> loadCloudData(bool quiet) override { return m_controller->loadCloudData(quiet); }
    QCoro::Task<QString> ownDeviceId() override
    {
        // Without a database the id is an empty string and not a failure.
        const auto database = co_await m_controller->database();
        co_return database ? database->deviceId() : QString();
    }
    QCoro::Task<void> dismissNotices() override { return m_controller->dismissNotices(); }

private:
    std::shared_ptr<SyncController> m_controller;
};

} // namespace

std::shared_ptr<SyncCenterBackend> SyncCenterBackend::of(std::shared_ptr<SyncController> controller)
{
    return std::make_shared<ControllerBackend>(std::move(controller));
}

SyncCenterWorkflow::SyncCenterWorkflow(std::shared_ptr<SyncCenterBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

void SyncCenterWorkflow::cancel()
{
    // With no flow running there is nothing to cancel, and a second click during the same cancel
    // neither cancels nor signals again.
    if (m_running == 0 || m_cancelRequested)
        return;
    m_cancelRequested = true;
    m_scope.cancel();
    Q_EMIT changed();
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::run(Step step)
{
    // The count is read before it is raised. The first flow sees 0, clears what an earlier one
    // left and makes it 1; a flow starting beside it sees 1, leaves the progress and cancel flag
    // alone and makes it 2.
    if (m_running++ == 0) {
        m_cancelRequested = false;
        m_progress.reset();
    }
    Q_EMIT changed();
    // settle() is the counterpart of the increment above and must run once for each flow,
    // otherwise m_running never returns to 0 and cancel() keeps taking a flow for running.
    co_return co_await m_scope.run(std::move(step), [this] { settle(); });
}

void SyncCenterWorkflow::settle()
{
    // With two flows under way the first to end brings the count from 2 to 1 and keeps the shared
    // state; the second brings it to 0 and clears it.
    if (--m_running == 0) {
        m_cancelRequested = false;
        m_progress.reset();
    }
    Q_EMIT changed();
}

BackupRestoreObserver SyncCenterWorkflow::observer()
{
    // Both callbacks carry their own copy of the token, since the restore may call them after this
    // workflow is gone.
    const LifetimeScope::Token token = m_scope.token();
    BackupRestoreObserver observer;
    // The token is asked before a member is touched: once the owner is gone, the captured this
    // points to nothing.
    observer.progress = [this, token](const BackupRestoreProgress &progress) {
        if (token.ownerGone())
            return;
        m_progress = progress;
        Q_EMIT changed();
    };
    // Captures the token alone and no this, so the restore can ask it at any time.
    observer.cancelled = [token] { return token.ended(); };
    return observer;
}

void SyncCenterWorkflow::startRestore()
{
    // Puts an empty progress in place, so the screen can show a restore under way before the first
    // report arrives.
    m_progress = BackupRestoreProgress{};
    Q_EMIT changed();
}

QCoro::Task<void> SyncCenterWorkflow::syncNow()
{
    // Not wrapped in run(): it does not raise m_running, and a failure goes straight to the
    // caller.
    co_await m_backend->syncNow(QStringLiteral("manual"));
}

QCoro::Task<void> SyncCenterWorkflow::loadCloudData(bool quiet)
{
    // The lists keep what they had when the reload fails, and the reason is
    // kept: an empty list that could not be read is no empty list.
    const LifetimeScope::Token token = m_scope.token();
    std::optional<QString> failure;
    try {
        co_await m_backend->loadCloudData(quiet);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // The owner is checked first, because m_listError is a member. A reload that ends as the last
    // one did, with the same failure text or again with none, changes nothing and sends no signal.
    if (token.ownerGone() || failure == m_listError)
        co_return;
    // After a successful reload failure is empty, so this also clears the error of an earlier one.
    m_listError = failure;
    Q_EMIT changed();
}

QCoro::Task<void> SyncCenterWorkflow::loadOwnDeviceId()
{
    // Ends quietly when the screen went meanwhile.
    co_await m_scope.run([this]() -> QCoro::Task<WorkflowOutcome> {
        // step hands back the bare value, so the assignment and the signal are reached when the id
        // was really read.
        m_ownDeviceId = co_await m_scope.step([&] { return m_backend->ownDeviceId(); });
        Q_EMIT changed();
        co_return WorkflowOutcome::done();
    });
}

QCoro::Task<void> SyncCenterWorkflow::dismissNotices()
{
    return m_backend->dismissNotices();
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::createLocalBackup(bool includePdfArchive, ChooseSavePath choosePath)
{
    return run([this, includePdfArchive, choosePath]() -> QCoro::Task<SyncCenterOutcome> {
        BackupPackage package = co_await m_scope.step([&] { return m_backend->createLocalBackup(includePdfArchive); });
        // An empty string and no value mean different things here. Without a dialog the empty
        // string stays and goes to the backend as the path; a dialog that returns no value was
        // declined.
        std::optional<QString> chosen = QString();
        // A cancel or the screen closing while the operator is asked ends the flow here.
        if (choosePath)
            chosen = co_await m_scope.step([&] { return choosePath(package.fileName); });
        // A declined dialog writes nothing.
        if (!chosen)
            co_return SyncCenterOutcome(WorkflowOutcome::cancelled());
        const QString path = withArchiveExtension(*chosen);
        // The package is passed as a copy, because its name and size are still needed for the text
        // and the package itself for the outcome.
        const QString written = co_await m_scope.step([&] { return m_backend->saveLocalBackup(package, path); });
        // The file as written: the name chosen in the dialog, else the proposed one.
        const QString name = written.isEmpty() ? package.fileName : QFileInfo(written).fileName();
        const QString text = QStringLiteral("تم إنشاء %1 بحجم %2.")
                                 .arg(leftToRightRun(name), quantityText(byteSizeText(package.bytes.size())));
        // The text is complete before the package is moved out. The braces hold the package, the
        // cloud entry and the restore result in that order, the latter two empty here.
        co_return SyncCenterOutcome(WorkflowOutcome::done(text), {std::move(package), {}, {}});
    });
}

QString SyncCenterWorkflow::kindsText(const QMap<QString, int> &counts)
{
    // "عملاء VIP: 2، نقاط البيع: 1", the kinds in the operator's words; a
    // line breaks between two kinds, never inside one ("عكس مبيعات الكروت: 3"
    // stays whole).
    QStringList parts;
    // QMap gives its keys in sorted order, so the same counts always read the same. Kinds with a
    // count of 0 are left out, and when no kind has a positive count the text is empty.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (*it > 0)
            // (Isolated: "VIP: 2" would otherwise read as a left-to-right run.)
            parts.append(
                QStringLiteral("%1: %2").arg(displayText(it.key())).arg(*it).replace(QLatin1Char(' '), QChar::Nbsp));
    return parts.join(QStringLiteral("، "));
}

// Names the kinds in the order given, without counts, for the end of the restore's text.
QString SyncCenterWorkflow::kindNames(const QStringList &kinds)
{
    QStringList parts;
    for (const QString &kind : kinds)
        parts.append(displayText(kind));
    return parts.join(QStringLiteral("، "));
}

QString SyncCenterWorkflow::withArchiveExtension(const QString &path)
{
    // A name typed without an extension would not be offered by the restore's picker.
    const QString trimmed = path.trimmed();
    // "July" becomes "July.cvbackup" and "July.txt" becomes "July.txt.cvbackup", while "July.ZIP"
    // stays because case is ignored. An empty path must stay empty: with an extension added, "no
    // path chosen" would turn into a file called ".cvbackup".
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1String(".cvbackup"), Qt::CaseInsensitive) ||
        trimmed.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return trimmed;
    return trimmed + QStringLiteral(".cvbackup");
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::createCloudBackup(bool includePdfArchive)
{
    return run([this, includePdfArchive]() -> QCoro::Task<SyncCenterOutcome> {
        CloudBackupEntry entry = co_await m_scope.step([&] { return m_backend->createCloudBackup(includePdfArchive); });
        // The text takes the file name before the entry is moved into the outcome on the next
        // line.
        const QString text = QStringLiteral("تم حفظ %1 في Supabase.").arg(entry.fileName);
        co_return SyncCenterOutcome(WorkflowOutcome::done(text), {{}, std::move(entry), {}});
    });
}

QString SyncCenterWorkflow::unchangedNotice()
{
    // A merge that took nothing: what is here is newer or the same.
    return QStringLiteral("لم تغيّر الاستعادة أي سجل: البيانات الحالية أحدث من النسخة أو مطابقة لها.");
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::restoreLocalBackup(bool replace, PickArchive pick,
                                                                      BackupRestoreConfirmation confirm)
{
    // The empty question tells restore() that the mode is settled and replace is to be used as
    // given.
    return restore(std::move(pick), std::nullopt, replace, {}, std::move(confirm));
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::restoreLocalBackup(AskRestoreMode askMode, PickArchive pick,
                                                                      BackupRestoreConfirmation confirm)
{
    // The false is just a start value: the answer to askMode overwrites it. With an empty askMode
    // no question is asked and it stays false.
    return restore(std::move(pick), std::nullopt, false, std::move(askMode), std::move(confirm));
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::restoreCloudBackup(CloudBackupEntry entry, AskRestoreMode askMode,
                                                                      BackupRestoreConfirmation confirm)
{
    // No picker is passed, since the entry itself tells restore() where the bytes come from.
    return restore({}, std::move(entry), false, std::move(askMode), std::move(confirm));
}

// Answers with the chosen mode, or with no value, which restore() takes as a cancel. The flag
// guards the question alone, so it is raised and lowered here and not in run().
QCoro::Task<std::optional<bool>> SyncCenterWorkflow::askRestoreModeOnce(AskRestoreMode ask)
{
    // A second click while the question is open starts nothing.
    if (m_askingRestoreMode)
        co_return std::nullopt;
    m_askingRestoreMode = true;
    Q_EMIT changed();
    // Asked to its end while the workflow is there, cancelled or not: the
    // question is over either way.
    const auto asked = co_await m_scope.attemptWhileOwned([&] { return ask(); });
    // Lowered before the failure is rethrown below; otherwise a dialog that failed once would
    // block the question for good.
    m_askingRestoreMode = false;
    Q_EMIT changed();
    if (!asked)
        std::rethrow_exception(asked.failure());
    co_return *asked;
}

namespace {

// A free coroutine with parameters by value: token, question and preview are kept in its own
// frame. As a coroutine lambda it would read its captures from the closure, which may be gone by
// the time the answer comes.
QCoro::Task<bool> confirmWhileRunning(LifetimeScope::Token token, BackupRestoreConfirmation confirm,
                                      BackupRestorePreview preview)
{
    if (token.ended())
        co_return false;
    const bool yes = co_await confirm(std::move(preview));
    // Checked again after the wait: a yes given when the flow has already ended counts as a no.
    co_return yes && !token.ended();
}

} // namespace

BackupRestoreConfirmation SyncCenterWorkflow::whileRunning(BackupRestoreConfirmation confirm) const
{
    // An empty question is passed on empty, so the controller can still tell that there is none.
    // Wrapped, it would look like a question and fail when called.
    if (!confirm)
        return confirm;
    // The restore runs in the sync controller, which outlives the screen:
    // a question it asks after the flow ended is answered no without asking.
    return [token = m_scope.token(), confirm](BackupRestorePreview preview) {
        return confirmWhileRunning(token, confirm, std::move(preview));
    };
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                      BackupRestoreConfirmation confirm)
{
    return restore({}, std::move(entry), replace, {}, std::move(confirm));
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::restore(PickArchive pick, std::optional<CloudBackupEntry> entry,
                                                           bool replace, AskRestoreMode askMode,
                                                           BackupRestoreConfirmation confirm)
{
    // The lambda is mutable because replace and confirm, both captured by value, are reassigned in
    // the body.
    return run([this, pick, entry, replace, askMode, confirm]() mutable -> QCoro::Task<SyncCenterOutcome> {
        if (askMode) {
            // A no-value answer means the question was closed or is already open elsewhere; the
            // flow then ends before a file is picked.
            const std::optional<bool> mode = co_await m_scope.step([&] { return askRestoreModeOnce(askMode); });
            if (!mode)
                co_return SyncCenterOutcome(WorkflowOutcome::cancelled());
            replace = *mode;
        }
        confirm = whileRunning(std::move(confirm));
        // A file's bytes are picked first; a cloud copy is fetched by the restore itself.
        std::optional<QByteArray> bytes;
        // Without an entry the bytes must come from the picker. A missing picker and a picker that
        // returns nothing both leave bytes empty and end the flow as cancelled.
        if (!entry) {
            if (pick)
                bytes = co_await m_scope.step([&] { return pick(); });
            if (!bytes)
                co_return SyncCenterOutcome(WorkflowOutcome::cancelled());
        }
        // Begins after the questions and the file dialog, so no progress shows while the operator
        // is still choosing.
        startRestore();
        const BackupRestoreObserver follow = observer();
        std::optional<BackupRestoreResult> result;
        if (entry)
            result =
                co_await m_scope.step([&] { return m_backend->restoreCloudBackup(*entry, replace, confirm, follow); });
        else
            result =
                co_await m_scope.step([&] { return m_backend->restoreLocalBackup(*bytes, replace, confirm, follow); });
        // No result means the restore ended without being carried out, which is shown as a cancel
        // and not as a failure.
        if (!result)
            co_return SyncCenterOutcome(WorkflowOutcome::cancelled());
        // The record count leaves out rows that merely carry settings. With 2 changed settings, 5
        // changed entities of which 2 are preference rows, and no files, the text says two
        // settings, 5 - 2 = 3 records and no files. The max keeps the count from going below 0
        // when there are more such rows than entities. Kinds follow in brackets when there are
        // some.
        QString text;
        if (result->changedEntities == 0 && result->files == 0 && result->changedPreferences == 0)
            text = unchangedNotice();
        else
            // What changed, each once: a setting is not counted again as the
            // record that carries it to the other devices.
            text = (entry ? QStringLiteral("تمت استعادة %1: ").arg(leftToRightRun(entry->fileName))
                          : QStringLiteral("تمت الاستعادة: ")) +
                   pluralText(result->changedPreferences,
                              {QStringLiteral("إعداد واحد"), QStringLiteral("إعدادان"), QStringLiteral("%1 إعدادات"),
                               QStringLiteral("%1 إعداد"), QStringLiteral("لا إعدادات")}) +
                   QStringLiteral("، ") +
                   pluralText(std::max(0, result->changedEntities - result->changedPreferenceRows), records()) +
                   QStringLiteral("، ") +
                   pluralText(result->files,
                              {QStringLiteral("ملف واحد"), QStringLiteral("ملفان"), QStringLiteral("%1 ملفات"),
                               QStringLiteral("%1 ملف"), QStringLiteral("لا ملفات")}) +
                   // Which records they were, in the operator's kinds.
                   (result->changedKinds.isEmpty()
                        ? QString()
                        : QStringLiteral(" (") + kindNames(result->changedKinds) + QStringLiteral(")")) +
                   QStringLiteral(".");
        // The entry is empty after a restore from a file and set after one from the cloud.
        co_return SyncCenterOutcome(WorkflowOutcome::done(text), {{}, entry, *result});
    });
}

QCoro::Task<SyncCenterOutcome> SyncCenterWorkflow::deleteCloudBackup(CloudBackupEntry entry, Confirm confirm)
{
    return run([this, entry, confirm]() -> QCoro::Task<SyncCenterOutcome> {
        // Without a question the copy is deleted at once. A no ends the flow before the backend is
        // called.
        if (confirm && !co_await m_scope.step([&] { return confirm(); }))
            co_return SyncCenterOutcome(WorkflowOutcome::cancelled());
        co_await m_scope.step([&] { return m_backend->deleteCloudBackup(entry); });
        // The deleted entry goes back with the outcome, so the caller can tell which copy it was.
        co_return SyncCenterOutcome(WorkflowOutcome::done(QStringLiteral("تم حذف النسخة السحابية.")), {{}, entry, {}});
    });
}

} // namespace corvane
