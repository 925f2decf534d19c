// The sync centre's workflows without widgets, against a scripted backend:
// each sequence in its order, a failure midway, a cancel, one at a time.
#include "core/errors.h"
#include "features/account/sync_centre_workflow.h"

#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// Records every call; each step does what the test scripted, or succeeds.
class FakeBackend : public SyncCentreBackend
{
public:
    // One text per step, in the order the calls arrive. Tests compare the whole list, so a
    // missing, extra or reordered backend call fails them.
    QStringList calls;
    // Must equal the recorded text exactly, arguments included: "create:0" fails a local backup
    // without the PDF archive, while "create:1" still succeeds. Empty matches no step, so clearing
    // it makes the backend succeed again.
    QString failingStep;
    // Runs inside a restore, after the call is recorded and before the result is chosen, so a test
    // can report progress or cancel while the workflow is still waiting.
    std::function<void(const BackupRestoreObserver &)> duringRestore;
    QByteArray restoredBytes;
    // Ends a restore with no result although nobody cancelled, which is how a refused confirmation
    // looks to the workflow.
    bool restoreGivesNone = false;

    void step(const QString &name)
    {
        // Recorded before the check below, so a step that fails still shows up in the list as
        // attempted.
        calls.append(name);
        if (name == failingStep)
            throw StateError(QStringLiteral("تعذر الاتصال بالخادم."));
    }

    QCoro::Task<void> syncNow(QString reason) override
    {
        // The step runs inside the coroutine body, so a thrown StateError is kept in the task and
        // reaches the workflow where it awaits that task, not where it makes the call.
        step(QStringLiteral("sync:") + reason);
        co_return;
    }
    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive) override
    {
        // The flag is formatted as a number: true gives "create:1" and false gives "create:0".
        step(QStringLiteral("create:%1").arg(includePdfArchive));
        co_return BackupPackage{QStringLiteral("id-1"), QStringLiteral("Corvane_Backup_x.cvbackup"), QByteArray("zip"),
                                QStringLiteral("sum")};
    }
    QCoro::Task<QString> saveLocalBackup(BackupPackage package, QString path) override
    {
        // Holds both the name and the target, as in "save:a>/b/a" for package a. With an empty
        // path the text ends at the ">".
        step(QStringLiteral("save:") + package.fileName + QLatin1Char('>') + path);
        co_return path;
    }
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive) override
    {
        step(QStringLiteral("cloud:%1").arg(includePdfArchive));
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("cloud.cvbackup");
        co_return entry;
    }
    // Both restores share this body. The name is a reference to a temporary of the caller, which
    // returns the task without awaiting it, so it may be read here only before any point where the
    // coroutine could suspend.
    QCoro::Task<std::optional<BackupRestoreResult>> restore(const QString &name, bool replace,
                                                            BackupRestoreObserver observer)
    {
        step(name + QStringLiteral(":%1").arg(replace));
        if (duringRestore)
            duringRestore(observer);
        // Asked after the hook, so a cancel made inside the hook counts for this same restore. The
        // callback may be empty and is tested before it is called.
        if (restoreGivesNone || (observer.cancelled && observer.cancelled()))
            co_return std::nullopt;
        co_return BackupRestoreResult{3, 2, 10, {}};
    }
    QCoro::Task<std::optional<BackupRestoreResult>> restoreLocalBackup(QByteArray bytes, bool replace,
                                                                       BackupRestoreConfirmation,
                                                                       BackupRestoreObserver observer) override
    {
        // Kept apart from the call list, whose entry holds just the replace flag, so a test can
        // check that the picked bytes arrive unchanged.
        restoredBytes = bytes;
        return restore(QStringLiteral("restoreLocal"), replace, std::move(observer));
    }
    QCoro::Task<std::optional<BackupRestoreResult>> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                       BackupRestoreConfirmation,
                                                                       BackupRestoreObserver observer) override
    {
        return restore(QStringLiteral("restoreCloud:") + entry.fileName, replace, std::move(observer));
    }
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry) override
    {
        step(QStringLiteral("delete:") + entry.fileName);
        co_return;
    }
    QCoro::Task<void> loadCloudData() override
    {
        step(QStringLiteral("load"));
        co_return;
    }
};

// Stands in for the file dialog: bytes mean a file was chosen, nullopt that the operator chose
// none.
SyncCentreWorkflow::PickArchive picking(std::optional<QByteArray> bytes)
{
    return [bytes]() -> QCoro::Task<std::optional<QByteArray>> { co_return bytes; };
}

} // namespace

class TestSyncCentreWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeBackend> m_backend;
    std::unique_ptr<SyncCentreWorkflow> m_workflow;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so recorded calls, hooks and
    // scripted failures don't carry over.
    void init()
    {
        m_backend = std::make_shared<FakeBackend>();
        m_workflow = std::make_unique<SyncCentreWorkflow>(m_backend);
    }

    void localBackupIsMadeThenSavedWhereChosen()
    {
        // Sampled inside the path callback, between making the package and saving it, since after
        // run() the workflow is idle again.
        QList<bool> busyWhileAsked;
        const auto outcome = run(m_workflow->createLocalBackup(true, [&](QString name) -> QCoro::Task<QString> {
            busyWhileAsked.append(m_workflow->busy());
            co_return QStringLiteral("/chosen/") + name;
        }));
        QVERIFY(outcome.done());
        QCOMPARE(outcome.package->fileName, QStringLiteral("Corvane_Backup_x.cvbackup"));
        // Proves the order and both hand-overs: the callback got the package's file name, and the
        // path it returned is the one that reached the save.
        QCOMPARE(m_backend->calls,
                 (QStringList{QStringLiteral("create:1"), QStringLiteral("save:Corvane_Backup_x.cvbackup>/chosen/"
                                                                         "Corvane_Backup_x.cvbackup")}));
        QCOMPARE(busyWhileAsked, QList<bool>{true});
        QVERIFY(!m_workflow->busy());
    }

    // One row fails at the first step and one at the second. The first expects no save at all; the
    // second expects both calls, as the failing save is recorded too.
    void aFailureMidwayEndsTheWorkflowWithItsText_data()
    {
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("making the package") << "create:0" << QStringList{QStringLiteral("create:0")};
        QTest::newRow("saving it") << "save:Corvane_Backup_x.cvbackup>"
                                   << QStringList{QStringLiteral("create:0"),
                                                  QStringLiteral("save:Corvane_Backup_x.cvbackup>")};
    }
    void aFailureMidwayEndsTheWorkflowWithItsText()
    {
        QFETCH(QString, failingStep);
        m_backend->failingStep = failingStep;
        QSignalSpy changed(m_workflow.get(), &SyncCentreWorkflow::changed);
        // No path callback is given, and the package still goes to the save with an empty path.
        // The second row's step text therefore ends at the ">".
        const auto outcome = run(m_workflow->createLocalBackup(false, {}));
        QCOMPARE(outcome.kind, SyncCentreOutcome::Kind::failed);
        // The text thrown by the backend must come back in the outcome unchanged, not as an
        // exception out of run().
        QCOMPARE(outcome.error, QStringLiteral("تعذر الاتصال بالخادم."));
        QTEST(m_backend->calls, "calls");
        QVERIFY(!m_workflow->busy());
        // A lower bound, so further notifications during the workflow don't break the test.
        QVERIFY(changed.size() >= 2); // busy, then idle again
        // The next workflow runs as usual.
        m_backend->failingStep.clear();
        QVERIFY(run(m_workflow->createCloudBackup(false)).done());
    }

    // The cancel is what stops the save here, not the empty path: busyUntilTheLastWorkflowEnds
    // also returns an empty path and its save goes ahead.
    void cancellingWhileAskedForThePathSavesNothing()
    {
        const auto outcome = run(m_workflow->createLocalBackup(false, [&](QString) -> QCoro::Task<QString> {
            m_workflow->cancel();
            co_return QString();
        }));
        QCOMPARE(outcome.kind, SyncCentreOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("create:0")});
        QVERIFY(!m_workflow->busy());
        // The request ends with the workflow it was meant for; left standing, it could cancel the
        // next one.
        QVERIFY(!m_workflow->cancelRequested());
    }

    void restoringAFileReportsItsProgress()
    {
        QList<BackupRestoreProgress::Stage> seen;
        // The signal also fires for changes other than a new stage, and progress is empty outside
        // a restore. Skipping empty values and repeats leaves just the sequence of stages.
        connect(m_workflow.get(), &SyncCentreWorkflow::changed, this, [&] {
            const auto &progress = m_workflow->restoreProgress();
            if (progress && (seen.isEmpty() || seen.last() != progress->stage))
                seen.append(progress->stage);
        });
        m_backend->duringRestore = [](const BackupRestoreObserver &observer) {
            observer.progress({BackupRestoreProgress::Stage::reading, 1, 4, {}});
            observer.progress({BackupRestoreProgress::Stage::checked, 0, 4, {}});
            observer.progress({BackupRestoreProgress::Stage::done, 4, 4, {}});
        };
        const auto outcome = run(m_workflow->restoreLocalBackup(true, picking(QByteArray("zip")), {}));
        QVERIFY(outcome.done());
        QCOMPARE(outcome.restored->entities, 10);
        QCOMPARE(m_backend->restoredBytes, QByteArray("zip"));
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("restoreLocal:1")});
        QCOMPARE(seen, (QList<BackupRestoreProgress::Stage>{BackupRestoreProgress::Stage::reading,
                                                            BackupRestoreProgress::Stage::checked,
                                                            BackupRestoreProgress::Stage::done}));
        // Progress is dropped once the restore ends, so a later workflow doesn't start out showing
        // the old "done" stage.
        QVERIFY(!m_workflow->restoreProgress());
    }

    // With no file picked the backend isn't reached, hence the empty list. The other two rows
    // reach it once and differ in who ends the restore: the workflow's cancel or the backend
    // itself.
    void restoresThatEndWithoutAResult_data()
    {
        QTest::addColumn<bool>("pickSomething");
        QTest::addColumn<bool>("cancelWhileReading");
        QTest::addColumn<bool>("operatorSaysNo");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("no file picked") << false << false << false << QStringList();
        QTest::newRow("cancelled while reading")
            << true << true << false << QStringList{QStringLiteral("restoreLocal:0")};
        QTest::newRow("the operator said no") << true << false << true << QStringList{QStringLiteral("restoreLocal:0")};
    }
    void restoresThatEndWithoutAResult()
    {
        QFETCH(bool, pickSomething);
        QFETCH(bool, cancelWhileReading);
        QFETCH(bool, operatorSaysNo);
        SyncCentreWorkflow *workflow = m_workflow.get();
        if (cancelWhileReading)
            m_backend->duringRestore = [workflow](const BackupRestoreObserver &observer) {
                observer.progress({BackupRestoreProgress::Stage::reading, 1, 4, {}});
                // The fake asks the observer's cancelled callback right after this hook, so the
                // row passes only if cancel() is visible through that callback.
                workflow->cancel();
            };
        m_backend->restoreGivesNone = operatorSaysNo;
        const auto outcome = run(m_workflow->restoreLocalBackup(
            false, picking(pickSomething ? std::optional<QByteArray>("zip") : std::nullopt), {}));
        // All three rows must end as cancelled rather than failed, so none of them is reported as
        // an error.
        QCOMPARE(outcome.kind, SyncCentreOutcome::Kind::cancelled);
        QTEST(m_backend->calls, "calls");
        QVERIFY(!m_workflow->busy());
    }

    void cloudCopiesAreRestoredAndDeleted()
    {
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("c1.cvbackup");
        auto restored = run(m_workflow->restoreCloudBackup(entry, false, {}));
        QVERIFY(restored.done());
        QCOMPARE(restored.cloudEntry->fileName, entry.fileName);
        // The same delete fails and then succeeds. As the failed try is recorded as well, the list
        // below holds the delete twice.
        m_backend->failingStep = QStringLiteral("delete:c1.cvbackup");
        QCOMPARE(run(m_workflow->deleteCloudBackup(entry)).kind, SyncCentreOutcome::Kind::failed);
        m_backend->failingStep.clear();
        QVERIFY(run(m_workflow->deleteCloudBackup(entry)).done());
        QCOMPARE(m_backend->calls,
                 (QStringList{QStringLiteral("restoreCloud:c1.cvbackup:0"), QStringLiteral("delete:c1.cvbackup"),
                              QStringLiteral("delete:c1.cvbackup")}));
    }

    // A cloud copy may be deleted while a backup runs: busy until both end.
    void busyUntilTheLastWorkflowEnds()
    {
        std::optional<SyncCentreOutcome> second;
        bool busyAfterSecond = false;
        const auto first = run(m_workflow->createLocalBackup(false, [&](QString) -> QCoro::Task<QString> {
            // Starts and finishes a second workflow while the first waits for its path, so the two
            // overlap completely.
            second = co_await m_workflow->deleteCloudBackup({});
            busyAfterSecond = m_workflow->busy();
            co_return QString();
        }));
        QVERIFY(first.done());
        QVERIFY(second->done());
        // A plain flag cleared by whichever workflow ends first would be false here, because the
        // backup still has its save to do.
        QVERIFY(busyAfterSecond);
        QVERIFY(!m_workflow->busy());
        // The create, the nested delete and the save: overlapping must not drop any of them.
        QCOMPARE(m_backend->calls.size(), 3);
    }

    void cloudListFailuresStayQuiet()
    {
        m_backend->failingStep = QStringLiteral("load");
        // A failed load must not throw out of run(), which would end the test before the sync. The
        // sync then runs with "manual", the reason used when the caller names none.
        run(m_workflow->loadCloudData());
        run(m_workflow->syncNow());
        QCOMPARE(m_backend->calls, (QStringList{QStringLiteral("load"), QStringLiteral("sync:manual")}));
    }
};

// Needs no GUI application, as nothing in these tests creates a widget.
QTEST_GUILESS_MAIN(TestSyncCentreWorkflow)
#include "tst_sync_centre_workflow.moc"
