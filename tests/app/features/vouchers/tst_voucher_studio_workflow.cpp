// The voucher studio's workflows without widgets, against a scripted backend:
// each flow's failing step comes back as its outcome, a question answered no
// or left empty changes nothing, and a workflow that goes midway ends its flow
// quietly while the step under way finishes.
#include "features/vouchers/voucher_studio_workflow.h"

#include "support/fake_voucher_studio_backend.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

using Flow = std::function<QCoro::Task<WorkflowOutcome>(VoucherStudioWorkflow &)>;

// A flow whose outcome is a `WorkflowResult`, seen as its outcome.
template<typename T>
QCoro::Task<WorkflowOutcome> outcomeOf(QCoro::Task<WorkflowResult<T>> task)
{
    // The cast keeps kind and text and drops the flow's own value, so flows with different result
    // types fit the one Flow signature. The task is taken by value because the coroutine has to
    // own it until it is awaited.
    co_return static_cast<WorkflowOutcome>(co_await task);
}

// The body awaits nothing and QCoro starts a task at once, so the answer is ready when the call
// returns, and the captured text is not read after that.
VoucherStudioWorkflow::AskText answering(QString text)
{
    return [text]() -> QCoro::Task<QString> { co_return text; };
}

VoucherStudioWorkflow::Confirm saying(bool yes)
{
    return [yes]() -> QCoro::Task<bool> { co_return yes; };
}

// The two values set here come back in different places: share() is expected to hand on a path
// ending in the id, print() to name its job after the file name.
VoucherPrintLogEntry logEntry(QString id)
{
    VoucherPrintLogEntry entry;
    entry.id = std::move(id);
    entry.fileName = QStringLiteral("b.pdf");
    return entry;
}

// The id matters to the tests: it shows up in recorded steps such as "save-edited:mine", and the
// outcome texts differ when it is swapped for "builtin-sky".
VoucherTemplate customTemplate()
{
    VoucherTemplate tpl;
    tpl.id = QStringLiteral("mine");
    tpl.name = QStringLiteral("قالبي");
    return tpl;
}

// Every flow of the workflow, by the backend step it takes.
QList<std::pair<QString, Flow>> flows()
{
    // The names also serve as failingStep and holdingStep, and a recorded step has to start with
    // its name, as "save-edited:mine" does. The questions are answered with yes or with text,
    // since any other answer would end the flow before its step is reached.
    return {
        {QStringLiteral("select"), [](auto &w) { return w.selectTemplate(QStringLiteral("mine")); }},
        {QStringLiteral("save"), [](auto &w) { return outcomeOf(w.saveLayout(customTemplate())); }},
        {QStringLiteral("assign"),
         [](auto &w) { return w.assignTemplateToProfile(QStringLiteral("1d"), QStringLiteral("mine")); }},
        {QStringLiteral("import"),
         [](auto &w) {
             return outcomeOf(w.importImage(answering(QStringLiteral("/p.png")), answering(QStringLiteral("n"))));
         }},
        {QStringLiteral("duplicate"),
         [](auto &w) { return outcomeOf(w.duplicate(customTemplate(), answering(QStringLiteral("n")))); }},
        {QStringLiteral("delete"), [](auto &w) { return w.deleteTemplate(customTemplate(), saying(true)); }},
        {QStringLiteral("save-edited"),
         [](auto &w) { return outcomeOf(w.saveEdited(customTemplate(), customTemplate())); }},
        {QStringLiteral("replace"),
         [](auto &w) { return outcomeOf(w.replaceBackground(answering(QStringLiteral("/p.png")), customTemplate())); }},
        {QStringLiteral("output"), [](auto &w) { return outcomeOf(w.output({}, QStringLiteral("B-1"))); }},
        {QStringLiteral("open"), [](auto &w) { return outcomeOf(w.openSaved(logEntry(QStringLiteral("l1")))); }},
        {QStringLiteral("delete-log"), [](auto &w) { return w.deletePrintLog(QStringLiteral("l1"), saying(true)); }},
        {QStringLiteral("clear-archive"), [](auto &w) { return w.clearSavedPdfArchive(saying(true)); }},
        {QStringLiteral("clear-history"), [](auto &w) { return w.clearPrintHistory(saying(true)); }},
        {QStringLiteral("references"), [](auto &w) { return outcomeOf(w.loadReferences()); }},
        {QStringLiteral("edit-card"),
         [](auto &w) {
             VoucherCredential card;
             card.username = QStringLiteral("c1");
             return w.editCreatedVoucher(QStringLiteral("b1"), card, QStringLiteral("p"), QString());
         }},
    };
}

Flow flowNamed(const QString &name)
{
    // The list is a temporary that ends with the loop, so the flow found is returned as a copy.
    for (const auto &[step, flow] : flows())
        if (step == name)
            return flow;
    // An unknown name gives an empty function. Calling it throws std::bad_function_call, so a
    // mistyped row cannot pass unnoticed.
    return {};
}

} // namespace

// Each test drives the workflow and then reads the backend's recorded steps. The workflow has a
// single owner so that a test can destroy it midway; the backend is shared, so it is still there
// to release a held step and to show what was done.
class TestVoucherStudioWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeVoucherStudioBackend> m_backend;
    // Resetting this stands for the screen being closed. It is null afterwards, so init() has to
    // run before the workflow is used again.
    std::unique_ptr<VoucherStudioWorkflow> m_workflow;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a failing or held step
    // and the recorded steps do not carry over. Two tests also call it by hand to go on with a new
    // pair after a reset.
    void init()
    {
        m_backend = std::make_shared<test::FakeVoucherStudioBackend>();
        m_workflow = std::make_unique<VoucherStudioWorkflow>(m_backend);
    }

    void aFailingStepComesBackAsItsFlowsOutcome_data()
    {
        // The rows come from flows(), so a flow added there is tested here without a further
        // change.
        QTest::addColumn<QString>("step");
        for (const auto &[step, flow] : flows())
            QTest::newRow(qPrintable(step)) << step;
    }
    // The flow runs twice on the same workflow, first with its step set to fail and then with
    // none. The second run shows that a failure leaves nothing behind that would keep the flow
    // from starting again.
    void aFailingStepComesBackAsItsFlowsOutcome()
    {
        QFETCH(QString, step);
        m_backend->failingStep = step;
        QSignalSpy changed(m_workflow.get(), &VoucherStudioWorkflow::changed);
        const WorkflowOutcome outcome = run(flowNamed(step)(*m_workflow));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, QStringLiteral("تعذر تنفيذ الخطوة."));
        QVERIFY(!m_workflow->busy());
        QVERIFY(!m_workflow->asking());
        QVERIFY(changed.size() >= 2); // busy, then idle again
        // The same flow goes through once the step does.
        m_backend->failingStep.clear();
        QVERIFY(run(flowNamed(step)(*m_workflow)).isDone());
    }

    // The archive's platform hands: reading the saved file or the platform
    // failing comes back as the outcome; a file read is handed on.
    void handingASavedFileOnFailsAsAnOutcome()
    {
        QString sharedPath;
        QVERIFY(run(m_workflow->share(logEntry(QStringLiteral("l1")), [&](const QString &path) {
                    sharedPath = path;
                })).isDone());
        // The path comes from the id l1, not from the file name b.pdf, which only names the print
        // job below.
        QCOMPARE(sharedPath, QStringLiteral("/documents/l1"));
        QString job;
        QVERIFY(run(m_workflow->print(logEntry(QStringLiteral("l1")), [&](const QByteArray &, const QString &name) {
                    job = name;
                    return true;
                })).isDone());
        QCOMPARE(job, QStringLiteral("b.pdf"));

        // This step is not among the names in flows(): it is the reading that share() and print()
        // both do before they hand anything on. One flag is enough for both, as neither callback
        // may run.
        m_backend->failingStep = QStringLiteral("read");
        bool handed = false;
        auto outcome = run(m_workflow->share(logEntry(QStringLiteral("l1")), [&](const QString &) { handed = true; }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, QStringLiteral("تعذر تنفيذ الخطوة."));
        outcome = run(m_workflow->print(logEntry(QStringLiteral("l1")), [&](const QByteArray &, const QString &) {
            handed = true;
            return true;
        }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QVERIFY(!handed);

        // The open parameter list lets the lambda stand in for any printing callback. The return
        // type must be spelled out, because a body that only throws would be deduced as void.
        const auto refused = [](const auto &...) -> bool { throw StateError(QStringLiteral("لا توجد طابعة.")); };
        // The backend is still set to fail on "read", yet the text expected is the one thrown by
        // the callback. This shows that printPdf() and sharePdf() go straight to the platform with
        // what they are given, without reading the saved file first.
        outcome = run(m_workflow->printPdf(QByteArray("%PDF"), QStringLiteral("b.pdf"), refused));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, QStringLiteral("لا توجد طابعة."));
        outcome = run(m_workflow->sharePdf(QStringLiteral("/documents/l1"), [](const QString &) {
            throw StateError(QStringLiteral("لا مدير ملفات."));
        }));
        QCOMPARE(outcome.text, QStringLiteral("لا مدير ملفات."));
        QVERIFY(!m_workflow->busy());
    }

    void anOutputThatFailedIsAFailedOutcomeWithItsText()
    {
        // No step is set to fail here; the backend's answer itself carries a failure text. The
        // flow has to turn that into a failed kind and still pass the whole answer on as its
        // value.
        m_backend->outputOutcome.failure = QStringLiteral("تعذر حفظ ملف PDF.");
        const auto outcome = run(m_workflow->output({}, std::nullopt));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, QStringLiteral("تعذر حفظ ملف PDF."));
        QCOMPARE(outcome.value.failure, m_backend->outputOutcome.failure);
    }

    // "No" (and Esc or a closed question, which answer no) or an empty
    // answer ends the flow before any step.
    void aQuestionAnsweredNoOrLeftEmptyChangesNothing_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::newRow("delete a template") << "delete";
        QTest::newRow("delete a PDF") << "delete-log";
        QTest::newRow("clear the archive") << "clear-archive";
        QTest::newRow("clear the print log") << "clear-history";
        QTest::newRow("import: no file") << "import-no-file";
        QTest::newRow("import: no name") << "import-no-name";
        QTest::newRow("copy: no name") << "duplicate-no-name";
        QTest::newRow("background: no file") << "replace-no-file";
    }
    // For "import-no-name" the name is a single space, not an empty string, so a blank name has to
    // count as no name.
    void aQuestionAnsweredNoOrLeftEmptyChangesNothing()
    {
        QFETCH(QString, flow);
        const VoucherTemplate tpl = customTemplate();
        WorkflowOutcome outcome;
        // These flows need other answers than those in flows(), so they are picked by hand. A row
        // without a branch of its own would fall through to replaceBackground() and could pass for
        // the wrong reason.
        if (flow == QLatin1String("delete"))
            outcome = run(m_workflow->deleteTemplate(tpl, saying(false)));
        else if (flow == QLatin1String("delete-log"))
            outcome = run(m_workflow->deletePrintLog(QStringLiteral("l1"), saying(false)));
        else if (flow == QLatin1String("clear-archive"))
            outcome = run(m_workflow->clearSavedPdfArchive(saying(false)));
        else if (flow == QLatin1String("clear-history"))
            outcome = run(m_workflow->clearPrintHistory(saying(false)));
        else if (flow == QLatin1String("import-no-file"))
            outcome = run(m_workflow->importImage(answering({}), answering(QStringLiteral("n"))));
        else if (flow == QLatin1String("import-no-name"))
            outcome = run(m_workflow->importImage(answering(QStringLiteral("/p.png")), answering(QStringLiteral(" "))));
        else if (flow == QLatin1String("duplicate-no-name"))
            outcome = run(m_workflow->duplicate(tpl, answering({})));
        else
            outcome = run(m_workflow->replaceBackground(answering({}), tpl));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QVERIFY(outcome.text.isEmpty());
        // The empty list is the real proof, because a flow that stopped after its step could also
        // report cancelled.
        QCOMPARE(m_backend->steps, QStringList());
        QVERIFY(!m_workflow->busy());
        QVERIFY(!m_workflow->asking());
    }

    // While a name or file is asked for, a second import or copy starts
    // nothing, and the page is not busy.
    void aSecondAskingFlowWhileOneAsksStartsNothing()
    {
        QList<bool> busyWhileAsked;
        QList<bool> askingWhileAsked;
        WorkflowOutcome second;
        const auto first = run(m_workflow->importImage(
            [&]() -> QCoro::Task<QString> {
                busyWhileAsked.append(m_workflow->busy());
                askingWhileAsked.append(m_workflow->asking());
                // The copy starts inside the import's question, while asking() is true. It is
                // given a usable name, so an empty answer cannot be what cancels it.
                second = run(m_workflow->duplicate(customTemplate(), answering(QStringLiteral("n"))));
                co_return QStringLiteral("/p.png");
            },
            answering(QStringLiteral("قالب"))));
        QCOMPARE(second.kind, WorkflowOutcome::Kind::cancelled);
        QVERIFY(first.isDone());
        QCOMPARE(first.value.tpl.id, QStringLiteral("imported"));
        // The file comes before the name in the recorded step, so a mix-up of the two answers
        // would show, as would a step from the copy.
        QCOMPARE(m_backend->steps, QStringList{QStringLiteral("import:/p.png>قالب")});
        // One entry in each list also means that the file was asked for just once.
        QCOMPARE(busyWhileAsked, QList<bool>{false});
        QCOMPARE(askingWhileAsked, QList<bool>{true});
    }

    // A save that began while the file was picked goes first: the picked
    // background is let go.
    void aBackgroundPickedWhileASaveRunsIsLetGo()
    {
        // The held step stays unfinished until release() is called, which keeps the workflow busy
        // while the background is picked.
        m_backend->holdingStep = QStringLiteral("save-edited");
        // QCoro runs a task up to its first suspension when it is created, so busy() is already
        // true on the next line. The task is kept in a variable to be awaited later.
        QCoro::Task<WorkflowResult<VoucherStudioController::EditedSave>> saving =
            m_workflow->saveEdited(customTemplate(), customTemplate());
        QVERIFY(m_workflow->busy());
        const auto replaced = run(m_workflow->replaceBackground(answering(QStringLiteral("/p.png")), customTemplate()));
        QCOMPARE(replaced.kind, WorkflowOutcome::Kind::cancelled);
        // The release has to come before the wait below; otherwise run() would wait for a step
        // that cannot finish.
        m_backend->release();
        QVERIFY(run(std::move(saving)).isDone());
        QCOMPARE(m_backend->steps, QStringList{QStringLiteral("save-edited:mine")});
    }

    void theOutcomesSayWhatWasDone()
    {
        // Only the id differs from the custom template, and isBuiltIn is not set. The id is enough
        // to bring up the text about a private copy instead of the one about the template's
        // default.
        VoucherTemplate builtIn = customTemplate();
        builtIn.id = QStringLiteral("builtin-sky");
        QCOMPARE(run(m_workflow->saveLayout(builtIn)).text,
                 QStringLiteral("تم حفظ إعدادات الصفحة في نسخة خاصة من القالب."));
        QCOMPARE(run(m_workflow->saveLayout(customTemplate())).text,
                 QStringLiteral("تم حفظ إعدادات الصفحة كإعداد افتراضي لهذا القالب."));
        // The copy takes over the selection, and the result carries the id selected before it.
        // revertSelectionWhenGone() takes such an id to go back to.
        const auto copy = run(m_workflow->duplicate(builtIn, answering(QStringLiteral("نسخة"))));
        QCOMPARE(copy.value.tpl.id, QStringLiteral("copy"));
        QCOMPARE(copy.value.selectedBefore, QStringLiteral("builtin-sky"));
        QCOMPARE(m_workflow->selectedTemplateId(), QStringLiteral("copy"));
        // An empty conflict will do, because the check is only that its presence reaches the
        // result.
        m_backend->overwritten = SyncConflict{};
        QVERIFY(run(m_workflow->saveEdited(customTemplate(), customTemplate())).value.overwritten);
    }

    // The screen closes while a step runs: the workflow goes with it, the
    // step finishes and the flow ends cancelled without a further step or a
    // word of the workflow.
    void theWorkflowGoingMidwayEndsItsFlowQuietly_data()
    {
        // Each step named here must exist in flows(), because flowNamed() looks it up there.
        QTest::addColumn<QString>("step");
        QTest::newRow("a template deleted") << "delete";
        QTest::newRow("an editor's save") << "save-edited";
        QTest::newRow("a card edited on the router") << "edit-card";
        QTest::newRow("a saved PDF opened") << "open";
    }
    void theWorkflowGoingMidwayEndsItsFlowQuietly()
    {
        QFETCH(QString, step);
        m_backend->holdingStep = step;
        // The function returned by flowNamed() is gone after this line. That does no harm, because
        // its lambdas are not coroutines themselves: they only pass on the task, which then lives
        // on its own.
        QCoro::Task<WorkflowOutcome> running = flowNamed(step)(*m_workflow);
        QVERIFY(m_workflow->busy());
        m_workflow.reset();
        // Releasing after the reset makes the flow resume with its workflow already destroyed.
        // Code after the awaited step that touched a member without checking would use freed
        // memory here.
        m_backend->release();
        const WorkflowOutcome outcome = run(std::move(running));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        // The one entry is the held step itself; a flow that carried on would have added another.
        QCOMPARE(m_backend->steps.size(), 1);
        QVERIFY(m_backend->steps.constFirst().startsWith(step));
    }

    // The screen closes while the operator is asked: the answer that comes
    // after changes nothing.
    void anAnswerAfterTheWorkflowWentChangesNothing()
    {
        // The answer is yes, so the vanished workflow is the only thing left that can cancel the
        // flow.
        const auto outcome = run(m_workflow->deletePrintLog(QStringLiteral("l1"), [&]() -> QCoro::Task<bool> {
            m_workflow.reset();
            co_return true;
        }));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QVERIFY(m_backend->steps.isEmpty());
        // The reset above left no workflow, so a new pair is needed for the second case.
        init();
        const auto imported = run(m_workflow->importImage(
            [&]() -> QCoro::Task<QString> {
                m_workflow.reset();
                co_return QStringLiteral("/p.png");
            },
            answering(QStringLiteral("n"))));
        QCOMPARE(imported.kind, WorkflowOutcome::Kind::cancelled);
        QVERIFY(m_backend->steps.isEmpty());
    }

    // A fresh copy left without a save gives the selection back, also when
    // the screen that opened the editor went first; a saved one keeps it.
    void aCopyLeftUnsavedGivesTheSelectionBack()
    {
        m_backend->selectedId = QStringLiteral("copy");
        auto page = std::make_unique<QObject>();
        auto saved = std::make_shared<bool>(false);
        m_workflow->revertSelectionWhenGone(page.get(), saved, QStringLiteral("copy"), QStringLiteral("builtin-sky"));
        // The workflow goes before the page, so the watch on the page has to work without it and
        // still reach the backend.
        m_workflow.reset();
        page.reset();
        // The selection is given back after the page's destruction, not during it, so the check
        // has to let the event loop run.
        QTRY_COMPARE(m_backend->steps, QStringList{QStringLiteral("select:builtin-sky")});
        QCOMPARE(m_backend->selectedId, QStringLiteral("builtin-sky"));

        init();
        m_backend->steps.clear();
        m_backend->selectedId = QStringLiteral("copy");
        page = std::make_unique<QObject>();
        // The flag is still false when it is handed over and turns true afterwards, so it must be
        // read when the page goes, not at this call.
        m_workflow->revertSelectionWhenGone(page.get(), saved, QStringLiteral("copy"), QStringLiteral("builtin-sky"));
        *saved = true;
        page.reset();
        // The check runs once the page went.
        QCoreApplication::sendPostedEvents();
        // Had the posted events not been handled first, these checks would pass even with a revert
        // still waiting.
        QCOMPARE(m_backend->selectedId, QStringLiteral("copy"));
        QVERIFY(m_backend->steps.isEmpty());
    }

    // The studio's changes reach the screen through the workflow.
    void theStudiosChangesAreTold()
    {
        QSignalSpy changed(m_workflow.get(), &VoucherStudioWorkflow::changed);
        // The signal is emitted without a flow running, so no change of busy adds to the count and
        // exactly one is expected.
        Q_EMIT m_backend->studioChanged();
        QCOMPARE(changed.size(), 1);
    }
};

// QTEST_MAIN creates the application object that the event loop needs. The .moc file is included
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestVoucherStudioWorkflow)
#include "tst_voucher_studio_workflow.moc"
