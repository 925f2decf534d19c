/*
 * Runs the backup, restore and deletion flows as coroutines over a backend that forwards to the
 * sync controller. Each flow packs its work into a step and hands it to `run`, which counts it as
 * running, turns an exception into a failed outcome and emits `changed` at both ends. Overlapping
 * flows share one running count, one cancel flag and one progress value, cleared when the count
 * leaves or returns to zero. The sync and the cloud list reload call the backend directly, so they
 * don't count as busy. Because the workflow object can be destroyed during an await, code that
 * resumes afterwards checks a `QPointer` before touching it.
 */
#include "features/account/sync_centre_workflow.h"

#include "core/failure_messages.h"
#include "core/sync/sync_controller.h"

#include <QPointer>

namespace corvane {

namespace {

// Each override returns the controller's own task without being a coroutine itself, so awaiting
// the result awaits the controller directly and its exceptions reach the caller unchanged.
class ControllerBackend : public SyncCentreBackend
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
    QCoro::Task<void> loadCloudData() override { return m_controller->loadCloudData(); }

private:
    // Shared ownership keeps the controller alive for as long as a workflow or a step still holds
    // this backend.
    std::shared_ptr<SyncController> m_controller;
};

// The braces fill the outcome in declaration order: kind, error, package, cloud entry, restored. A
// field added to the struct has to keep that order.
SyncCentreOutcome cancelled()
{
    return {SyncCentreOutcome::Kind::cancelled, {}, {}, {}, {}};
}

} // namespace

std::shared_ptr<SyncCentreBackend> SyncCentreBackend::of(std::shared_ptr<SyncController> controller)
{
    return std::make_shared<ControllerBackend>(std::move(controller));
}

SyncCentreWorkflow::SyncCentreWorkflow(std::shared_ptr<SyncCentreBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

// Only raises a flag and interrupts nothing by itself: a step notices it after its next await, a
// restore when it polls its observer. A repeated call, or one while nothing runs, emits no signal.
void SyncCentreWorkflow::cancel()
{
    if (m_running == 0 || m_cancelRequested)
        return;
    m_cancelRequested = true;
    Q_EMIT changed();
}

// `step` is taken by value because a lambda coroutine reads its captures from the closure object.
// This frame keeps that closure alive until the step has finished.
QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::run(Step step)
{
    QPointer<SyncCentreWorkflow> self(this);
    // Only the first of overlapping flows resets the shared state. If a second starts while one
    // runs, the count goes from 1 to 2 and a cancel already requested stays in force for both.
    if (m_running++ == 0) {
        m_cancelRequested = false;
        m_progress.reset();
    }
    Q_EMIT changed();
    SyncCentreOutcome outcome;
    // `outcome` starts as done, so a step that returns normally needs to set only what it made,
    // and any exception becomes the failed kind with a readable text.
    try {
        outcome = co_await step();
    } catch (...) {
        outcome.kind = SyncCentreOutcome::Kind::failed;
        outcome.error = failureText(std::current_exception());
    }
    // The count drops on success, cancel and failure alike, since the catch above lets nothing
    // through. With two flows running, the first to end takes it from 2 to 1 and leaves flag and
    // progress to the other.
    if (self) {
        if (--m_running == 0) {
            m_cancelRequested = false;
            m_progress.reset();
        }
        Q_EMIT changed();
    }
    co_return outcome;
}

BackupRestoreObserver SyncCentreWorkflow::observer()
{
    QPointer<SyncCentreWorkflow> self(this);
    BackupRestoreObserver observer;
    observer.progress = [self](const BackupRestoreProgress &progress) {
        if (!self)
            return;
        self->m_progress = progress;
        Q_EMIT self->changed();
    };
    // A destroyed workflow also reads as cancelled, so a restore still polling is told to stop
    // once its screen is gone.
    observer.cancelled = [self] { return !self || self->m_cancelRequested; };
    return observer;
}

void SyncCentreWorkflow::startRestore()
{
    m_progress = BackupRestoreProgress{};
    Q_EMIT changed();
}

QCoro::Task<void> SyncCentreWorkflow::syncNow()
{
    co_await m_backend->syncNow(QStringLiteral("manual"));
}

QCoro::Task<void> SyncCentreWorkflow::loadCloudData()
{
    // The lists keep what they had when the reload fails; the screen does not report it.
    try {
        co_await m_backend->loadCloudData();
    } catch (...) {
    }
}

QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::createLocalBackup(bool includePdfArchive, ChooseSavePath choosePath)
{
    // The step holds its own share of the backend, so it can go on using it after the workflow is
    // destroyed.
    auto backend = m_backend;
    QPointer<SyncCentreWorkflow> self(this);
    Step step = [backend, self, includePdfArchive, choosePath]() -> QCoro::Task<SyncCentreOutcome> {
        // The package is built before the path is asked because the proposed file name comes from
        // it. Nothing is saved until both checks below have passed.
        auto package = co_await backend->createLocalBackup(includePdfArchive);
        if (!self || self->m_cancelRequested)
            co_return cancelled();
        // Without a chooser the path stays empty and is passed on that way.
        QString path;
        if (choosePath)
            path = co_await choosePath(package.fileName);
        if (!self || self->m_cancelRequested)
            co_return cancelled();
        co_await backend->saveLocalBackup(package, path);
        SyncCentreOutcome outcome;
        outcome.package = std::move(package);
        co_return outcome;
    };
    co_return co_await run(step);
}

QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::createCloudBackup(bool includePdfArchive)
{
    auto backend = m_backend;
    Step step = [backend, includePdfArchive]() -> QCoro::Task<SyncCentreOutcome> {
        SyncCentreOutcome outcome;
        outcome.cloudEntry = co_await backend->createCloudBackup(includePdfArchive);
        co_return outcome;
    };
    co_return co_await run(step);
}

QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::restoreLocalBackup(bool replace, PickArchive pick,
                                                                      BackupRestoreConfirmation confirm)
{
    co_return co_await restore(std::move(pick), std::nullopt, replace, std::move(confirm));
}

QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                      BackupRestoreConfirmation confirm)
{
    co_return co_await restore({}, std::move(entry), replace, std::move(confirm));
}

QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::restore(PickArchive pick, std::optional<CloudBackupEntry> entry,
                                                           bool replace, BackupRestoreConfirmation confirm)
{
    auto backend = m_backend;
    QPointer<SyncCentreWorkflow> self(this);
    const auto follow = observer();
    Step step = [backend, self, pick, entry, replace, confirm, follow]() -> QCoro::Task<SyncCentreOutcome> {
        // A file's bytes are picked first; a cloud copy is fetched by the restore itself.
        std::optional<QByteArray> bytes;
        // `entry` decides the source: when it is set, `pick` is not called. A missing `pick`
        // without an entry leaves `bytes` empty and ends as cancelled.
        if (!entry) {
            if (pick)
                bytes = co_await pick();
            if (!bytes || !self || self->m_cancelRequested)
                co_return cancelled();
        }
        // Called after the picker has closed, so no progress shows while the operator is still
        // choosing a file.
        if (self)
            self->startRestore();
        std::optional<BackupRestoreResult> result;
        if (entry)
            result = co_await backend->restoreCloudBackup(*entry, replace, confirm, follow);
        else
            result = co_await backend->restoreLocalBackup(*bytes, replace, confirm, follow);
        // An empty result is how the backend reports a restore that did not go ahead, as opposed
        // to one that threw.
        if (!result)
            co_return cancelled();
        SyncCentreOutcome outcome;
        outcome.restored = *result;
        outcome.cloudEntry = entry;
        co_return outcome;
    };
    co_return co_await run(step);
}

QCoro::Task<SyncCentreOutcome> SyncCentreWorkflow::deleteCloudBackup(CloudBackupEntry entry)
{
    auto backend = m_backend;
    Step step = [backend, entry]() -> QCoro::Task<SyncCentreOutcome> {
        co_await backend->deleteCloudBackup(entry);
        SyncCentreOutcome outcome;
        outcome.cloudEntry = entry;
        co_return outcome;
    };
    co_return co_await run(step);
}

} // namespace corvane
