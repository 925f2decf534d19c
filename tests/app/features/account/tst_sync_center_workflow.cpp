// The sync centre's workflows without widgets, against a scripted backend:
// each sequence in its order, a failure midway, a cancel, one at a time.
#include "core/presentation/display_text.h"
#include "features/account/sync_center_workflow.h"

#include "support/fake_sync_center_backend.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// The bytes are captured by value, so the picker can be called after this function has returned.
// std::nullopt is the operator picking no file, which the workflow must end as cancelled without
// reaching the backend.
SyncCenterWorkflow::PickArchive picking(std::optional<QByteArray> bytes)
{
    return [bytes]() -> QCoro::Task<std::optional<QByteArray>> { co_return bytes; };
}

// A free coroutine rather than a capturing lambda: its parameters are moved into the coroutine's
// own frame, so `meanwhile` and `mode` stay valid even when `meanwhile` destroys the workflow that
// asked. The answer comes after `meanwhile`, so the workflow sees a normal reply to a question
// during which something happened.
QCoro::Task<std::optional<bool>> answered(std::function<void()> meanwhile, std::optional<bool> mode)
{
    // Calling an empty std::function throws std::bad_function_call, and some tests pass {} because
    // nothing happens while they ask.
    if (meanwhile)
        meanwhile();
    co_return mode;
}

// The yes-or-no counterpart of `answered`, for questions that must be settled with a bool and have
// no "no answer" state.
QCoro::Task<bool> saying(std::function<void()> meanwhile, bool yes)
{
    if (meanwhile)
        meanwhile();
    co_return yes;
}

} // namespace

// Each test drives one flow to its end with `run`, then compares the outcome's kind or text and
// the backend's `calls`, a log of steps in the order they were asked for. Boolean arguments appear
// in that log as 0 or 1. The callbacks passed to a flow are where a test steps in midway: they
// read `busy`, cancel, start a second flow or destroy the workflow.
class TestSyncCenterWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeSyncCenterBackend> m_backend;
    // Held by pointer so that a test can reset it in the middle of a flow. The backend is shared
    // with the fixture, so its log can still be read afterwards; the workflow itself must not be
    // touched after a reset.
    std::unique_ptr<SyncCenterWorkflow> m_workflow;

    // The restore's result with the counts of the test's row (see
    // `theRestoreNoticeCountsWhatChanged_data`).
    void restoreGivesTheRowsCounts()
    {
        // QFETCH finds columns by name in the current data row, so this helper works only in a
        // test whose data function adds these five columns.
        QFETCH(int, settings);
        QFETCH(int, records);
        QFETCH(int, settingRecords);
        QFETCH(int, files);
        QFETCH(QStringList, kinds);
        // The archive holds more than changed: what it holds is not what the notice counts.
        m_backend->result = BackupRestoreResult{7, files, 12, records};
        // `records` includes the records that carry settings, and changedPreferenceRows says how
        // many of them do. With 5 records of which 2 carry settings, the notice must report 3.
        m_backend->result.changedKinds = kinds;
        m_backend->result.changedPreferenceRows = settingRecords;
        m_backend->result.changedPreferences = settings;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a failing
    // step, a logged call or a workflow reset by one row does not reach the next.
    void init()
    {
        m_backend = std::make_shared<test::FakeSyncCenterBackend>();
        m_workflow = std::make_unique<SyncCenterWorkflow>(m_backend);
    }

    void localBackupIsMadeThenSavedWhereChosen()
    {
        // One entry is expected: it shows both that the path was asked for once and that the
        // workflow was already busy at that moment.
        QList<bool> busyWhileAsked;
        // The picker is handed the package's proposed file name, so the package has to be made
        // before the path can be asked for. Returning that name under /chosen/ lets the save entry
        // show that both the name and the chosen path were passed on.
        const auto outcome =
            run(m_workflow->createLocalBackup(true, [&](QString name) -> QCoro::Task<std::optional<QString>> {
                busyWhileAsked.append(m_workflow->busy());
                co_return QStringLiteral("/chosen/") + name;
            }));
        QVERIFY(outcome.isDone());
        QCOMPARE(outcome.value.package->fileName, QStringLiteral("Corvane_Backup_x.cvbackup"));
        QCOMPARE(m_backend->calls,
                 (QStringList{QStringLiteral("create:1"), QStringLiteral("save:Corvane_Backup_x.cvbackup>/chosen/"
                                                                         "Corvane_Backup_x.cvbackup")}));
        QCOMPARE(busyWhileAsked, QList<bool>{true});
        QVERIFY(!m_workflow->busy());
    }

    // The notice names the file as written: the name chosen in the dialog
    // (with the archive's extension when it was typed without one), else the
    // proposed one in the backups folder.
    void theNoticeNamesTheFileWritten_data()
    {
        // `chosen` is what the dialog returns, `saved` the path that must reach the backend, and
        // `named` the bare file name expected in the notice.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("named");
        QTest::newRow("another name") << "/home/op/قبل التحديث.cvbackup"
                                      << "/home/op/قبل التحديث.cvbackup"
                                      << "قبل التحديث.cvbackup";
        // The extension is added before saving, not just in the notice: /home/op/monday reaches
        // the backend as /home/op/monday.cvbackup.
        QTest::newRow("typed without extension") << "/home/op/monday"
                                                 << "/home/op/monday.cvbackup"
                                                 << "monday.cvbackup";
        // An archive extension already typed is kept whatever its letter case, so a.ZIP does not
        // become a.ZIP.cvbackup.
        QTest::newRow("a zip") << "/home/op/a.ZIP"
                               << "/home/op/a.ZIP"
                               << "a.ZIP";
        QTest::newRow("cancelled: the backups folder") << ""
                                                       << ""
                                                       << "Corvane_Backup_x.cvbackup";
    }
    void theNoticeNamesTheFileWritten()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        QFETCH(QString, named);
        const auto outcome = run(m_workflow->createLocalBackup(
            false, [&](QString) -> QCoro::Task<std::optional<QString>> { co_return chosen; }));
        QVERIFY(outcome.isDone());
        QCOMPARE(m_backend->calls.last(), QStringLiteral("save:Corvane_Backup_x.cvbackup>") + saved);
        // Direction marks are stripped before comparing, so this checks the wording, the name and
        // the size but not how the name is isolated within the Arabic sentence.
        QCOMPARE(withoutDirectionMarks(outcome.text), QStringLiteral("تم إنشاء %1 بحجم 3 B.").arg(named));
    }

    void aFailureMidwayEndsTheWorkflowWithItsText_data()
    {
        // `failingStep` is matched against the text of a logged call. The failing call is logged
        // too, so the expected list ends with it and shows that no step followed.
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
        // The backend keeps failing this step until the field is cleared, which is why it is
        // cleared before the workflow is used again.
        m_backend->failingStep = failingStep;
        // The spy is set up before the flow starts, otherwise the change to busy would go
        // uncounted.
        QSignalSpy changed(m_workflow.get(), &SyncCenterWorkflow::changed);
        // No path picker is given here, and the flow then goes on to save without asking. That is
        // how the second row reaches its failing save.
        const auto outcome = run(m_workflow->createLocalBackup(false, {}));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, QStringLiteral("تعذر الاتصال بالخادم."));
        QTEST(m_backend->calls, "calls");
        QVERIFY(!m_workflow->busy());
        QVERIFY(changed.size() >= 2); // busy, then idle again
        // The next workflow runs as usual.
        m_backend->failingStep.clear();
        QVERIFY(run(m_workflow->createCloudBackup(false)).isDone());
    }

    // The save dialog declined (its cancel, Escape, its close button): no
    // file, no notice of one.
    void aDeclinedSaveDialogSavesNothing()
    {
        // std::nullopt is the declined dialog. A QString, even a default-constructed one, counts
        // as an answer and lets the save go ahead, so the two must not be merged into one case.
        const auto outcome = run(m_workflow->createLocalBackup(
            false, [&](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QVERIFY(outcome.text.isEmpty());
        // The package was already made when the dialog opened, so its step stays in the log; what
        // must be absent is a save.
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("create:0")});
        QVERIFY(!m_workflow->busy());
    }

    void cancellingWhileAskedForThePathSavesNothing()
    {
        // The picker still returns a usable answer after cancelling. The cancelled outcome can
        // therefore come only from the workflow checking for a cancel once the picker has
        // returned.
        const auto outcome =
            run(m_workflow->createLocalBackup(false, [&](QString) -> QCoro::Task<std::optional<QString>> {
                m_workflow->cancel();
                co_return QString();
            }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("create:0")});
        QVERIFY(!m_workflow->busy());
        // The request must be cleared when the flow ends, so that it does not carry over into the
        // next one.
        QVERIFY(!m_workflow->cancelRequested());
    }

    // The screen closes while the operator picks the path: the workflow goes
    // with it, and its task ends without a further step.
    void theWorkflowGoingAwayEndsItsTaskQuietly()
    {
        // The workflow is destroyed while its own coroutine is suspended on this picker. When the
        // flow resumes it must notice this before using any member, and still return an outcome to
        // its caller.
        const auto outcome =
            run(m_workflow->createLocalBackup(false, [&](QString) -> QCoro::Task<std::optional<QString>> {
                m_workflow.reset();
                co_return QString();
            }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("create:0")});
    }

    void restoringAFileReportsItsProgress()
    {
        // Holds the sequence of stages, not one entry per signal: `changed` is emitted for other
        // reasons too, so a stage equal to the last one is not added again.
        QList<BackupRestoreProgress::Stage> seen;
        connect(m_workflow.get(), &SyncCenterWorkflow::changed, this, [&] {
            const auto &progress = m_workflow->restoreProgress();
            // Progress is optional and empty outside a restore, so signals emitted then are passed
            // over.
            if (progress && (seen.isEmpty() || seen.last() != progress->stage))
                seen.append(progress->stage);
        });
        // The fake calls this hook during its restore with the observer the workflow gave it, so
        // the three reports take the same path as those of a real restore.
        m_backend->duringRestore = [](const BackupRestoreObserver &observer) {
            observer.progress({BackupRestoreProgress::Stage::reading, 1, 4, {}});
            observer.progress({BackupRestoreProgress::Stage::checked, 0, 4, {}});
            observer.progress({BackupRestoreProgress::Stage::done, 4, 4, {}});
        };
        const auto outcome = run(m_workflow->restoreLocalBackup(true, picking(QByteArray("zip")), {}));
        QVERIFY(outcome.isDone());
        QCOMPARE(outcome.value.restored->entities, 10);
        QCOMPARE(m_backend->restoredBytes, QByteArray("zip"));
        // The 1 is the replace flag passed to the flow; merging would log restoreLocal:0.
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("restoreLocal:1")});
        QCOMPARE(seen, (QList<BackupRestoreProgress::Stage>{BackupRestoreProgress::Stage::reading,
                                                            BackupRestoreProgress::Stage::checked,
                                                            BackupRestoreProgress::Stage::done}));
        // Progress must be gone once the flow ends, or the screen would go on showing a finished
        // restore as running.
        QVERIFY(!m_workflow->restoreProgress());
    }

    // The notice counts what the restore changed, each thing once: a setting
    // is not counted again as the record that carries it to other devices.
    void theRestoreNoticeCountsWhatChanged_data()
    {
        // `records` counts all changed records and `settingRecords` the part of them that carries
        // settings, so the text must show the first less the second.
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("settingRecords");
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QString>("text");
        // What changed is named by its kinds, each isolated from the sentence.
        const auto shown = [](const char *kind) { return displayText(QString::fromUtf8(kind)); };
        // Two settings use the Arabic dual, which has no digit. Records are 5 - 2 = 3, and zero
        // files is worded as "no files". The kinds follow in brackets.
        QTest::newRow("settings and records")
            << 2 << 5 << 2 << 0 << QStringList{QStringLiteral("الراوترات"), QStringLiteral("عملاء VIP")}
            << QStringLiteral("تمت الاستعادة: إعدادان، 3 سجلات، لا ملفات (%1، %2).")
                   .arg(shown("الراوترات"), shown("عملاء VIP"));
        // The one changed record is the one that carries the setting, so 1 - 1 leaves no records
        // to report.
        QTest::newRow("a setting only")
            << 1 << 1 << 1 << 0 << QStringList{QStringLiteral("مظهر التطبيق")}
            << QStringLiteral("تمت الاستعادة: إعداد واحد، لا سجلات، لا ملفات (%1).").arg(shown("مظهر التطبيق"));
        // A setting can change without any record for other devices. It still counts as one
        // setting, and with no kinds given the brackets are left out.
        QTest::newRow("a setting kept on this device")
            << 1 << 0 << 0 << 0 << QStringList() << QStringLiteral("تمت الاستعادة: إعداد واحد، لا سجلات، لا ملفات.");
        QTest::newRow("files") << 0 << 0 << 0 << 2 << QStringList()
                               << QStringLiteral("تمت الاستعادة: لا إعدادات، لا سجلات، ملفان.");
        // When nothing changed, the workflow's own unchanged notice replaces a sentence made of
        // zeros.
        QTest::newRow("nothing") << 0 << 0 << 0 << 0 << QStringList() << SyncCenterWorkflow::unchangedNotice();
    }
    void theRestoreNoticeCountsWhatChanged()
    {
        restoreGivesTheRowsCounts();
        const auto outcome = run(m_workflow->restoreLocalBackup(false, picking(QByteArray("zip")), {}));
        QVERIFY(outcome.isDone());
        // Compared with its direction marks in place, so this also checks that the kinds are
        // isolated as `displayText` does it.
        QTEST(outcome.text, "text");
    }

    // A cloud copy's notice counts alike, under the copy's name: a restore
    // that changed settings only never reads "0 سجل".
    void theCloudRestoreNoticeCountsWhatChanged_data() { theRestoreNoticeCountsWhatChanged_data(); }
    void theCloudRestoreNoticeCountsWhatChanged()
    {
        QFETCH(QString, text);
        restoreGivesTheRowsCounts();
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("Corvane_Backup_1.cvbackup");
        const auto outcome = run(m_workflow->restoreCloudBackup(entry, false, {}));
        QVERIFY(outcome.isDone());
        // The expected text is the file restore's text with its opening swapped for one that names
        // the copy. Marks are removed from both sides so that the plain file name can be compared;
        // a text without that opening is left as it is by the replace.
        QCOMPARE(withoutDirectionMarks(outcome.text),
                 withoutDirectionMarks(text).replace(QStringLiteral("تمت الاستعادة: "),
                                                     QStringLiteral("تمت استعادة Corvane_Backup_1.cvbackup: ")));
    }

    void restoresThatEndWithoutAResult_data()
    {
        // The three flags are three ways to end without a result, and all of them must come out as
        // cancelled, not failed.
        QTest::addColumn<bool>("pickSomething");
        QTest::addColumn<bool>("cancelWhileReading");
        QTest::addColumn<bool>("operatorSaysNo");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("no file picked") << false << false << false << QStringList();
        // The cancel arrives after the backend has started reading, so the restore call is in the
        // log, unlike in the row where no file was picked.
        QTest::newRow("cancelled while reading")
            << true << true << false << QStringList{QStringLiteral("restoreLocal:0")};
        QTest::newRow("the operator said no") << true << false << true << QStringList{QStringLiteral("restoreLocal:0")};
    }
    void restoresThatEndWithoutAResult()
    {
        QFETCH(bool, pickSomething);
        QFETCH(bool, cancelWhileReading);
        QFETCH(bool, operatorSaysNo);
        SyncCenterWorkflow *workflow = m_workflow.get();
        // The hook is stored in the backend and runs inside the restore, so the cancel lands
        // between a progress report and the result.
        if (cancelWhileReading)
            m_backend->duringRestore = [workflow](const BackupRestoreObserver &observer) {
                observer.progress({BackupRestoreProgress::Stage::reading, 1, 4, {}});
                workflow->cancel();
            };
        // This makes the backend finish without a result and without an error, which is how it
        // reports that the operator refused.
        m_backend->restoreGivesNone = operatorSaysNo;
        const auto outcome = run(m_workflow->restoreLocalBackup(
            false, picking(pickSomething ? std::optional<QByteArray>("zip") : std::nullopt), {}));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QTEST(m_backend->calls, "calls");
        QVERIFY(!m_workflow->busy());
    }

    void cloudCopiesAreRestoredAndDeleted()
    {
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("c1.cvbackup");
        auto restored = run(m_workflow->restoreCloudBackup(entry, false, {}));
        QVERIFY(restored.isDone());
        QCOMPARE(restored.value.cloudEntry->fileName, entry.fileName);
        // The step is matched with its file name, so just the deletion of this copy fails.
        m_backend->failingStep = QStringLiteral("delete:c1.cvbackup");
        QCOMPARE(run(m_workflow->deleteCloudBackup(entry)).kind, WorkflowOutcome::Kind::failed);
        m_backend->failingStep.clear();
        QVERIFY(run(m_workflow->deleteCloudBackup(entry)).isDone());
        // The deletion appears twice because the failed attempt is logged as well as the one that
        // succeeded.
        QCOMPARE(m_backend->calls,
                 (QStringList{QStringLiteral("restoreCloud:c1.cvbackup:0"), QStringLiteral("delete:c1.cvbackup"),
                              QStringLiteral("delete:c1.cvbackup")}));
    }

    // A cloud copy may be deleted while a backup runs: busy until both end.
    void busyUntilTheLastWorkflowEnds()
    {
        std::optional<SyncCenterOutcome> second;
        bool busyAfterSecond = false;
        // The deletion runs from start to end inside the backup's path picker, so the two flows
        // truly overlap.
        const auto first =
            run(m_workflow->createLocalBackup(false, [&](QString) -> QCoro::Task<std::optional<QString>> {
                second = co_await m_workflow->deleteCloudBackup({});
                // Read when the second flow has ended and the first has not. A plain flag cleared
                // by whichever flow ends first would already be false here.
                busyAfterSecond = m_workflow->busy();
                co_return QString();
            }));
        QVERIFY(first.isDone());
        QVERIFY(second->isDone());
        QVERIFY(busyAfterSecond);
        QVERIFY(!m_workflow->busy());
        // The three calls are the making of the package, the deletion, and the save that follows
        // once the picker returns.
        QCOMPARE(m_backend->calls.size(), 3);
    }

    // A listing that fails throws at nobody, but its reason is kept until a
    // listing goes through (the screen tells an empty list from one it could
    // not read); a refresh behind the lists shown is asked as such.
    void cloudListFailuresAreKeptNotThrown()
    {
        QSignalSpy changed(m_workflow.get(), &SyncCenterWorkflow::changed);
        m_backend->failingStep = QStringLiteral("load");
        run(m_workflow->loadCloudData());
        QCOMPARE(m_workflow->listError(), std::optional<QString>(QStringLiteral("تعذر الاتصال بالخادم.")));
        // A failed listing still has to signal once, because that is how the screen learns there
        // is an error to show.
        QCOMPARE(changed.size(), 1);
        // A sync in between must not pass for a successful listing: the error is cleared by the
        // load that follows.
        run(m_workflow->syncNow());
        m_backend->failingStep.clear();
        // The argument marks a refresh behind lists already shown, and the backend logs it as
        // "refresh" instead of "load".
        run(m_workflow->loadCloudData(true));
        QCOMPARE(m_workflow->listError(), std::nullopt);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(m_backend->calls,
                 (QStringList{QStringLiteral("load"), QStringLiteral("sync:manual"), QStringLiteral("refresh")}));
    }
    // Each flow returns its outcome for the screen to show. A flow that
    // ended with its workflow returns cancelled.
    void flowsReturnTheirOutcome()
    {
        QList<WorkflowOutcome::Kind> returned;
        returned.append(run(m_workflow->createCloudBackup(false)).kind);
        m_backend->failingStep = QStringLiteral("cloud:0");
        returned.append(run(m_workflow->createCloudBackup(false)).kind);
        QCOMPARE(returned, (QList<WorkflowOutcome::Kind>{WorkflowOutcome::Kind::done, WorkflowOutcome::Kind::failed}));
        // This case has to come last, since m_workflow is null afterwards.
        const auto outcome =
            run(m_workflow->createLocalBackup(false, [&](QString) -> QCoro::Task<std::optional<QString>> {
                m_workflow.reset();
                co_return QString();
            }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
    }

    // The way to restore is asked first, by the workflow: its answer decides
    // the restore; no answer, a cancel or the screen closing while it is
    // asked restores nothing.
    void theWayToRestoreIsAskedFirst_data()
    {
        QTest::addColumn<bool>("fromTheCloud");
        QTest::addColumn<int>("mode"); // -1: no answer, 0: merge, 1: replace
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("outcome");
        // QTEST needs the compared value to have the column's exact type, so the kinds are stored
        // as int here and cast to int again at the comparison.
        const int done = int(WorkflowOutcome::Kind::done);
        const int cancelled = int(WorkflowOutcome::Kind::cancelled);
        QTest::newRow("file, replace") << false << 1 << "" << QStringList{QStringLiteral("restoreLocal:1")} << done;
        QTest::newRow("file, merge") << false << 0 << "" << QStringList{QStringLiteral("restoreLocal:0")} << done;
        QTest::newRow("cloud, replace") << true << 1 << "" << QStringList{QStringLiteral("restoreCloud:c1.cvbackup:1")}
                                        << done;
        QTest::newRow("file, no answer") << false << -1 << "" << QStringList() << cancelled;
        QTest::newRow("cloud, no answer") << true << -1 << "" << QStringList() << cancelled;
        // In this row and the next the answer is still "replace", so the missing restore is due to
        // the cancel or the closed screen and not to the answer.
        QTest::newRow("cancelled while asked") << false << 1 << "cancel" << QStringList() << cancelled;
        QTest::newRow("the screen closed while asked") << true << 1 << "go" << QStringList() << cancelled;
    }
    void theWayToRestoreIsAskedFirst()
    {
        QFETCH(bool, fromTheCloud);
        QFETCH(int, mode);
        QFETCH(QString, meanwhile);
        QList<bool> askingWhileAsked;
        // The mode argument takes either a fixed bool, as in the tests above, or a function like
        // this one that the flow calls to find out.
        const SyncCenterWorkflow::AskRestoreMode ask = [&] {
            // The row's number becomes the optional answer: -1 gives std::nullopt, 0 gives false
            // for merge and 1 gives true for replace.
            return answered(
                [&] {
                    // Asked, and not yet busy: the screen stays as it is meanwhile.
                    askingWhileAsked.append(m_workflow->askingRestoreMode() && !m_workflow->busy());
                    if (meanwhile == QLatin1String("cancel"))
                        m_workflow->cancel();
                    else if (meanwhile == QLatin1String("go"))
                        m_workflow.reset();
                },
                mode < 0 ? std::nullopt : std::optional<bool>(mode == 1));
        };
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("c1.cvbackup");
        const auto outcome = fromTheCloud ? run(m_workflow->restoreCloudBackup(entry, ask, {}))
                                          : run(m_workflow->restoreLocalBackup(ask, picking(QByteArray("zip")), {}));
        QTEST(int(outcome.kind), "outcome");
        QTEST(m_backend->calls, "calls");
        // A single true means the question was put once, while the workflow reported that it was
        // asking and not that it was busy.
        QCOMPARE(askingWhileAsked, QList<bool>{true});
        // In the row where the screen closes the workflow no longer exists, so its state can be
        // checked in the other rows only.
        if (m_workflow) {
            QVERIFY(!m_workflow->askingRestoreMode());
            QVERIFY(!m_workflow->busy());
        }
    }

    // A second restore asked for while the way is being asked starts
    // nothing; once the question is over the next one asks again.
    void aRestoreIsAskedForOnceAtATime()
    {
        std::optional<SyncCenterOutcome> second;
        int secondAsked = 0;
        const SyncCenterWorkflow::AskRestoreMode askAgain = [&] {
            ++secondAsked;
            return answered({}, true);
        };
        // The first restore's question starts the second restore and waits for it. The second must
        // therefore be turned away at once: if it queued behind the first, each would wait for the
        // other.
        const auto first = run(m_workflow->restoreLocalBackup(
            [&]() -> QCoro::Task<std::optional<bool>> {
                second = co_await m_workflow->restoreCloudBackup({}, askAgain, {});
                co_return false;
            },
            picking(QByteArray("zip")), {}));
        QVERIFY(first.isDone());
        QCOMPARE(second->kind, WorkflowOutcome::Kind::cancelled);
        // The second flow is refused before its own question is put, so the operator does not face
        // two at a time.
        QCOMPARE(secondAsked, 0);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("restoreLocal:0")});
        // This succeeds only if the end of the first restore released the asking state; the count
        // then goes from 0 to 1.
        QVERIFY(run(m_workflow->restoreCloudBackup({}, askAgain, {})).isDone());
        QCOMPARE(secondAsked, 1);
    }

    // The restore's own question (asked by the sync controller, which
    // outlives the screen) reaches the screen only while the flow runs.
    void theRestoreQuestionIsAskedOnlyWhileTheFlowRuns_data()
    {
        QTest::addColumn<bool>("cancelBeforeAsked");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("outcome");
        QTest::newRow("yes") << false << true << 1 << int(WorkflowOutcome::Kind::done);
        QTest::newRow("no") << false << false << 1 << int(WorkflowOutcome::Kind::cancelled);
        QTest::newRow("cancelled before") << true << true << 0 << int(WorkflowOutcome::Kind::cancelled);
    }
    void theRestoreQuestionIsAskedOnlyWhileTheFlowRuns()
    {
        QFETCH(bool, cancelBeforeAsked);
        QFETCH(bool, yes);
        // Makes the fake put the confirmation question during its restore, as a backend may do
        // when it has a preview to show.
        m_backend->restoreAsks = true;
        SyncCenterWorkflow *workflow = m_workflow.get();
        // The cancel comes before the question, so the expected count is 0 even though the row's
        // answer would be yes.
        if (cancelBeforeAsked)
            m_backend->duringRestore = [workflow](const BackupRestoreObserver &) { workflow->cancel(); };
        int asked = 0;
        const BackupRestoreConfirmation confirm = [&](BackupRestorePreview preview) {
            ++asked;
            // Yes is given only if the preview says "replace". The flow is started with true, so
            // the first row also fails if that mode is lost on its way to the preview.
            return saying({}, yes && preview.replace);
        };
        const auto outcome = run(m_workflow->restoreLocalBackup(true, picking(QByteArray("zip")), confirm));
        QTEST(asked, "asked");
        QTEST(int(outcome.kind), "outcome");
    }

    // Deleting a cloud copy asks first: no, or the screen closing while it
    // is asked, deletes nothing.
    void aCloudCopyIsDeletedOnlyAfterAYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("screenGoes");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("yes") << true << false << QStringList{QStringLiteral("delete:c1.cvbackup")};
        QTest::newRow("no") << false << false << QStringList();
        // The answer here is yes, so an empty log shows that a yes arriving after the workflow has
        // gone is not acted on.
        QTest::newRow("the screen closed while asked") << true << true << QStringList();
    }
    void aCloudCopyIsDeletedOnlyAfterAYes()
    {
        QFETCH(bool, yes);
        QFETCH(bool, screenGoes);
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("c1.cvbackup");
        // Passing a confirmation makes the flow ask first; the earlier tests that call it with
        // just the entry are not asked anything.
        const auto outcome = run(m_workflow->deleteCloudBackup(entry, [&] {
            return saying(
                [&] {
                    if (screenGoes)
                        m_workflow.reset();
                },
                yes);
        }));
        QCOMPARE(outcome.isDone(), yes && !screenGoes);
        QTEST(m_backend->calls, "calls");
    }

    void thisComputersIdIsReadForTheDeviceList()
    {
        QSignalSpy changed(m_workflow.get(), &SyncCenterWorkflow::changed);
        run(m_workflow->loadOwnDeviceId());
        QCOMPARE(m_workflow->ownDeviceId(), QStringLiteral("device-1"));
        // One signal is enough for the device list to pick up the id, and it must be emitted even
        // though no list was loaded.
        QCOMPARE(changed.size(), 1);
        run(m_workflow->dismissNotices());
        QCOMPARE(m_backend->calls, (QStringList{QStringLiteral("deviceId"), QStringLiteral("dismiss")}));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The generated moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSyncCenterWorkflow)
#include "tst_sync_center_workflow.moc"
