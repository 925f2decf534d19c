/*
 * Carries the voucher pages' actions from a click to a stored result. A backend passes each call
 * on to the studio controller, or to helpers that work through the container. The workflow wraps
 * these calls as coroutines in its task scope, counts those under way, and turns what they give
 * into an outcome with an optional message and value. Actions that need a file or a name ask for
 * it first and start counting only when the work begins; confirmed actions count from the question
 * on. Pages follow one signal, `changed`, for the controller's data, the count and the open
 * question alike.
 */
#include "features/vouchers/voucher_studio_workflow.h"

#include "core/detached_task.h"
#include "core/providers/edit_conflicts.h"
#include "core/providers/provider_container.h"
#include "features/vouchers/voucher_pdf_service.h"
#include "features/vouchers/vouchers_providers.h"

namespace corvane {

namespace {

// The editor's save and the record of what it overwrote hold what they need:
// they finish after a page (and its workflow) that went.
QCoro::Task<VoucherStudioController::EditedSave> saveAndRecord(std::shared_ptr<VoucherStudioController> studio,
                                                               EditConflictRecorder record, EditConflictReader read,
                                                               VoucherTemplate opened, VoucherTemplate edited)
{
    // The parameters are taken by value, so the controller and both callbacks live in the
    // coroutine's frame until the record is written. A save that throws leaves here, and nothing
    // is recorded.
    VoucherStudioController::EditedSave saved =
        co_await studio->saveEdited(std::move(opened), std::move(edited), std::move(read));
    // Two things can be absent: a save that replaced nobody's change has no conflict, and an empty
    // recorder cannot be called.
    if (saved.overwritten && record)
        co_await record(*saved.overwritten);
    co_return saved;
}

// Keeps no controller of its own: each call reads the provider again through studio(), so two
// calls can reach different controllers if the provider's value changed between them.
class ContainerBackend : public VoucherStudioBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
    {}

    bool loading() const override { return studio()->loading(); }
    // The shared_ptr from studio() is gone once this returns. The reference points into the
    // controller, so it holds only while something else keeps that controller; copy what must last
    // across a co_await. The same goes for the other getters that return a reference.
    const QList<VoucherTemplate> &templates() const override { return studio()->templates(); }
    VoucherTemplate selectedTemplate() const override { return studio()->selectedTemplate(); }
    const QString &selectedTemplateId() const override { return studio()->selectedTemplateId(); }
    std::optional<VoucherTemplate> templateForProfile(const std::optional<QString> &profile) const override
    {
        return studio()->templateForProfile(profile);
    }
    const QHash<QString, QString> &profileTemplates() const override { return studio()->profileTemplates(); }
    const QList<VoucherPrintLogEntry> &printLogs() const override { return studio()->printLogs(); }
    const QList<VoucherCreatedBatch> &createdBatches() const override { return studio()->createdBatches(); }
    const QString &documentsDir() const override { return studio()->documentsDir(); }
    VoucherBackgroundCache &backgrounds() const override { return studio()->backgrounds(); }
    void watch(QObject *context, std::function<void()> changed) override
    {
        m_container.watch(voucherStudioProvider, context, std::move(changed));
    }
    // A plain pointer that keeps nothing alive. It serves as the context of a connection, which
    // then ends with the controller.
    QObject *lifetime() const override { return studio().get(); }

    QCoro::Task<VoucherTemplate> saveTemplate(VoucherTemplate tpl) override
    {
        return studio()->saveTemplate(std::move(tpl));
    }
    QCoro::Task<VoucherStudioController::EditedSave> saveEdited(VoucherTemplate opened, VoucherTemplate edited) override
    {
        // Recorder and reader are fetched before the coroutine starts, so saveAndRecord has no
        // need of this backend, which may go while the save is still running.
        return saveAndRecord(studio(), editConflictRecorder(m_container), editConflictReader(m_container),
                             std::move(opened), std::move(edited));
    }
    QCoro::Task<void> selectTemplate(QString id) override { return studio()->selectTemplate(std::move(id)); }
    QCoro::Task<VoucherTemplate> duplicateTemplate(VoucherTemplate source, QString name) override
    {
        return studio()->duplicateTemplate(std::move(source), std::move(name));
    }
    QCoro::Task<void> deleteTemplate(VoucherTemplate tpl) override { return studio()->deleteTemplate(std::move(tpl)); }
    QCoro::Task<VoucherTemplate> importTemplateImage(QString path, QString name) override
    {
        // The controller's own import takes the image's bytes. The page has only a path, so the
        // call goes through VoucherCenterWork with the container; replacing an image takes the
        // same way.
        return VoucherCenterWork::importTemplateImage(m_container, std::move(path), std::move(name));
    }
    QCoro::Task<VoucherTemplate> replaceTemplateImage(QString path, VoucherTemplate current) override
    {
        return VoucherCenterWork::replaceTemplateImage(m_container, std::move(path), std::move(current));
    }
    QCoro::Task<void> assignTemplateToProfile(QString profile, std::optional<QString> templateId) override
    {
        return studio()->assignTemplateToProfile(std::move(profile), std::move(templateId));
    }
    QCoro::Task<void> deletePrintLog(QString id) override { return studio()->deletePrintLog(std::move(id)); }
    QCoro::Task<void> clearSavedPdfArchive() override { return studio()->clearSavedPdfArchive(); }
    QCoro::Task<void> clearPrintHistory() override { return studio()->clearPrintHistory(); }
    QCoro::Task<SavedVoucherPdf> openSavedPdf(VoucherPrintLogEntry entry) override
    {
        return VoucherCenterWork::openSavedPdf(m_container, std::move(entry));
    }
    QString savedFilePath(const VoucherPrintLogEntry &entry) const override
    {
        // An entry need not name a file. A missing path is passed on as an empty string, and the
        // service's answer for that is what the caller gets.
        return VoucherPdfService::loadSavedFile(documentsDir(), entry.filePath.value_or(QString())).path;
    }
    QByteArray savedFileBytes(const VoucherPrintLogEntry &entry) const override
    {
        return VoucherPdfService::readSavedFile(documentsDir(), entry.filePath.value_or(QString()));
    }
    QCoro::Task<VoucherPrintOutput::Outcome> output(VoucherPdfRequest request, std::optional<QString> batchTag,
                                                    VoucherPrintOutput::HandOn handOn) override
    {
        return VoucherPrintOutput::run(studio(), std::move(request), std::move(batchTag), std::move(handOn));
    }
    QCoro::Task<VoucherCenterReferences> loadReferences() override
    {
        return VoucherCenterWork::loadReferences(m_container);
    }
    QCoro::Task<void> editCreatedVoucher(QString batchId, VoucherCredential card, QString password,
                                         QString comment) override
    {
        return VoucherCenterWork::editCreatedVoucher(m_container, std::move(batchId), std::move(card),
                                                     std::move(password), std::move(comment));
    }

private:
    std::shared_ptr<VoucherStudioController> studio() const { return m_container.read(voucherStudioProvider); }

    // Not owned: the container must outlive this backend and every shared_ptr to it, including the
    // one held by the connection in revertSelectionWhenGone.
    ProviderContainer &m_container;
};

} // namespace

std::shared_ptr<VoucherStudioBackend> VoucherStudioBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

VoucherStudioWorkflow::VoucherStudioWorkflow(std::shared_ptr<VoucherStudioBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    // Passes the controller's changes on as the workflow's own signal, so a page needs one
    // connection for both the data and the running state.
    m_backend->watch(this, [this] { Q_EMIT changed(); });
}

// The common frame of the counted actions. The template is defined in this source file, so it can
// be instantiated only for the outcome types used here.
template<typename Outcome>
QCoro::Task<Outcome> VoucherStudioWorkflow::run(std::function<QCoro::Task<Outcome>()> body)
{
    // A count and not a flag, because runs may overlap: with two under way it goes 1, 2, 1, 0, and
    // the first to end does not make the page look idle. QCoro starts a task at once, so the count
    // is already raised when the call returns.
    ++m_running;
    Q_EMIT changed();
    // settle() goes to the scope as a callback; written as a statement after the await, it would
    // be skipped by a body that throws. The body is moved along because a lambda coroutine reads
    // its captures from the closure, which must live as long as the coroutine.
    co_return co_await m_scope.run(std::move(body), [this] { settle(); });
}

void VoucherStudioWorkflow::settle()
{
    // The counterpart of the increment in run(). It comes before the signal so that listeners read
    // the lowered count.
    --m_running;
    Q_EMIT changed();
}

// Puts one question and returns the answer, or an empty string for a blank one, which the callers
// take as cancelled. It does not test m_asking itself: importImage, duplicate and
// replaceBackground do so before they begin.
QCoro::Task<QString> VoucherStudioWorkflow::askOnce(AskText ask)
{
    m_asking = true;
    Q_EMIT changed();
    // Asked to its end while the workflow is there: the question is over either way.
    const Attempt<QString> asked = co_await m_scope.attemptWhileOwned([&] { return ask(); });
    // Cleared before a failure is thrown on, which is why the answer is held as an attempt. If the
    // flag stayed set, every later import, duplicate and background change would be cancelled at
    // its first line.
    m_asking = false;
    Q_EMIT changed();
    if (!asked)
        std::rethrow_exception(asked.failure());
    // Trimming only decides whether the answer is blank: "   " becomes empty, while " Sky " is
    // returned with its spaces.
    co_return asked->trimmed().isEmpty() ? QString() : *asked;
}

// The course of the actions that give no value: ask, then do. The question is put inside run(), so
// the workflow already counts as running while it is open, unlike the questions of askOnce.
QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::change(Confirm confirm, std::function<QCoro::Task<void>()> step)
{
    return run<WorkflowOutcome>([this, confirm, step]() -> QCoro::Task<WorkflowOutcome> {
        // An empty Confirm means there is nothing to ask and the step runs at once; selectTemplate
        // and assignTemplateToProfile pass one. A refusal ends here, before the step is called.
        if (confirm && !co_await m_scope.step([&] { return confirm(); }))
            co_return WorkflowOutcome::cancelled();
        co_await m_scope.step([&] { return step(); });
        co_return WorkflowOutcome::done();
    });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::selectTemplate(QString id)
{
    return change({}, [this, id] { return m_backend->selectTemplate(id); });
}

QCoro::Task<WorkflowResult<VoucherTemplate>> VoucherStudioWorkflow::saveLayout(VoucherTemplate tpl)
{
    using Result = WorkflowResult<VoucherTemplate>;
    return run<Result>([this, tpl]() -> QCoro::Task<Result> {
        // Read from the id as given. Saving a built-in returns a copy under a new id, so asking
        // the saved template would pick the wrong message.
        const bool builtIn = VoucherTemplate::isBuiltInId(tpl.id);
        VoucherTemplate saved = co_await m_scope.step([&] { return m_backend->saveTemplate(tpl); });
        co_return Result(
            WorkflowOutcome::done(builtIn ? QStringLiteral("تم حفظ إعدادات الصفحة في نسخة خاصة من القالب.")
                                          : QStringLiteral("تم حفظ إعدادات الصفحة كإعداد افتراضي لهذا القالب.")),
            std::move(saved));
    });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::assignTemplateToProfile(QString profile,
                                                                            std::optional<QString> templateId)
{
    return change({}, [this, profile, templateId] { return m_backend->assignTemplateToProfile(profile, templateId); });
}

QCoro::Task<WorkflowResult<VoucherTemplateMade>>
VoucherStudioWorkflow::make(std::function<QCoro::Task<VoucherTemplate>()> step)
{
    using Result = WorkflowResult<VoucherTemplateMade>;
    return run<Result>([this, step]() -> QCoro::Task<Result> {
        // Copied before the step, because making a template can change the selection and the
        // backend returns a reference. It travels with the new template, so the caller knows which
        // selection to go back to.
        const QString before = m_backend->selectedTemplateId();
        VoucherTemplate made = co_await m_scope.step([&] { return step(); });
        co_return Result(WorkflowOutcome::done(), {std::move(made), before});
    });
}

QCoro::Task<WorkflowResult<VoucherTemplateMade>> VoucherStudioWorkflow::importImage(AskText pickFile, AskText askName)
{
    using Result = WorkflowResult<VoucherTemplateMade>;
    // A second click while a question is open starts nothing.
    if (m_asking)
        co_return Result(WorkflowOutcome::cancelled());
    // The questions leave the page as it is; the import runs busy.
    co_return co_await m_scope.run([this, pickFile, askName]() -> QCoro::Task<Result> {
        // The file is asked for before the name; without a file the second question is never put.
        const QString path = co_await m_scope.step([&] { return askOnce(pickFile); });
        if (path.isEmpty())
            co_return Result(WorkflowOutcome::cancelled());
        const QString name = co_await m_scope.step([&] { return askOnce(askName); });
        if (name.isEmpty())
            co_return Result(WorkflowOutcome::cancelled());
        // make() goes through run(), so the count rises only here, once both answers are in.
        co_return co_await make([this, path, name] { return m_backend->importTemplateImage(path, name); });
    });
}

QCoro::Task<WorkflowResult<VoucherTemplateMade>> VoucherStudioWorkflow::duplicate(VoucherTemplate source,
                                                                                  AskText askName)
{
    using Result = WorkflowResult<VoucherTemplateMade>;
    // m_asking is shared, so an open file pick for an import or a background also turns a
    // duplicate away.
    if (m_asking)
        co_return Result(WorkflowOutcome::cancelled());
    co_return co_await m_scope.run([this, source, askName]() -> QCoro::Task<Result> {
        const QString name = co_await m_scope.step([&] { return askOnce(askName); });
        if (name.isEmpty())
            co_return Result(WorkflowOutcome::cancelled());
        co_return co_await make([this, source, name] { return m_backend->duplicateTemplate(source, name); });
    });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::deleteTemplate(VoucherTemplate tpl, Confirm confirm)
{
    return change(std::move(confirm), [this, tpl] { return m_backend->deleteTemplate(tpl); });
}

QCoro::Task<WorkflowResult<VoucherStudioController::EditedSave>>
VoucherStudioWorkflow::saveEdited(VoucherTemplate opened, VoucherTemplate edited)
{
    using Result = WorkflowResult<VoucherStudioController::EditedSave>;
    return run<Result>([this, opened, edited]() -> QCoro::Task<Result> {
        // An overwritten field still ends as done, with no message in the outcome. The page has to
        // look at `overwritten` and `notice` in the returned value to tell the operator.
        VoucherStudioController::EditedSave saved =
            co_await m_scope.step([&] { return m_backend->saveEdited(opened, edited); });
        co_return Result(WorkflowOutcome::done(), std::move(saved));
    });
}

QCoro::Task<WorkflowResult<VoucherTemplate>> VoucherStudioWorkflow::replaceBackground(AskText pickFile,
                                                                                      VoucherTemplate current)
{
    using Result = WorkflowResult<VoucherTemplate>;
    if (m_asking)
        co_return Result(WorkflowOutcome::cancelled());
    // The pick leaves the page as it is: the page stays usable while the operator looks for a file.
    co_return co_await m_scope.run([this, pickFile, current]() -> QCoro::Task<Result> {
        const QString path = co_await m_scope.step([&] { return askOnce(pickFile); });
        // A save that began meanwhile goes first; the picked file is let go.
        if (path.isEmpty() || busy())
            co_return Result(WorkflowOutcome::cancelled());
        // Nested in the outer scope run, which does not count. The count rises here, after the
        // busy() test, which would otherwise see this very action and cancel it.
        co_return co_await run<Result>([this, path, current]() -> QCoro::Task<Result> {
            VoucherTemplate replaced =
                co_await m_scope.step([&] { return m_backend->replaceTemplateImage(path, current); });
            co_return Result(WorkflowOutcome::done(QStringLiteral("تم تغيير صورة الخلفية.")), std::move(replaced));
        });
    });
}

// Undoes the selection of a fresh copy when its page closes without a save. The flag is shared so
// that it can be read after the page is gone; the page's side must set it to true once the copy is
// saved. Only the selection goes back: the copy itself is not deleted here.
void VoucherStudioWorkflow::revertSelectionWhenGone(QObject *page, std::shared_ptr<bool> saved, QString copyId,
                                                    QString earlier)
{
    // Held by the connection, not by this workflow: the page may outlive it.
    // Queued: the page's own workflow, still there while the page is being
    // destroyed, does not hear of the change.
    connect(
        page, &QObject::destroyed, m_backend->lifetime(),
        [saved, backend = m_backend, copyId, earlier] {
            // Evaluated when the queued call runs, not when the page closes. With "builtin-sky"
            // selected earlier and the copy still selected, "builtin-sky" is selected again; if
            // the operator has chosen another template meanwhile, that choice stays. The task is
            // detached because no page is left to await it.
            if (!*saved && backend->selectedTemplateId() == copyId)
                runDetached(backend->selectTemplate(earlier));
        },
        Qt::QueuedConnection);
}

QCoro::Task<WorkflowResult<VoucherPrintOutput::Outcome>>
VoucherStudioWorkflow::output(VoucherPdfRequest request, std::optional<QString> batchTag,
                              VoucherPrintOutput::HandOn handOn)
{
    using Result = WorkflowResult<VoucherPrintOutput::Outcome>;
    return run<Result>([this, request, batchTag, handOn]() -> QCoro::Task<Result> {
        VoucherPrintOutput::Outcome made =
            co_await m_scope.step([&] { return m_backend->output(request, batchTag, handOn); });
        // A failed output comes back as a value together with what was made, so both reach the
        // page. The failure is copied into the outcome before `made` is moved from on the next
        // line.
        const WorkflowOutcome outcome = made.failure ? WorkflowOutcome::failed(*made.failure) : WorkflowOutcome::done();
        co_return Result(outcome, std::move(made));
    });
}

QCoro::Task<WorkflowResult<SavedVoucherPdf>> VoucherStudioWorkflow::openSaved(VoucherPrintLogEntry entry)
{
    using Result = WorkflowResult<SavedVoucherPdf>;
    return run<Result>([this, entry]() -> QCoro::Task<Result> {
        SavedVoucherPdf pdf = co_await m_scope.step([&] { return m_backend->openSavedPdf(entry); });
        co_return Result(WorkflowOutcome::done(), std::move(pdf));
    });
}

// For steps that have nothing to await. The body is a coroutine all the same, so an exception from
// handOn ends up in the task and does not leave the caller's plain call.
QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::hand(std::function<void()> handOn)
{
    // The platform's steps answer at once; their failure is the outcome.
    return run<WorkflowOutcome>([handOn]() -> QCoro::Task<WorkflowOutcome> {
        handOn();
        co_return WorkflowOutcome::done();
    });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::share(VoucherPrintLogEntry entry, SharePath openFolder)
{
    // The path is looked up inside the lambda, so a failure of the lookup takes the same way as a
    // failure to open the folder.
    return hand([this, entry, openFolder] { openFolder(m_backend->savedFilePath(entry)); });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::print(VoucherPrintLogEntry entry, PrintPdf printer)
{
    return hand([this, entry, printer] {
        // The bytes are read when the step runs, not kept in the entry. The fallback job name
        // applies only when the entry has no file name at all; a name that is present but empty is
        // passed on as it is.
        printer(m_backend->savedFileBytes(entry), entry.fileName.value_or(QStringLiteral("vouchers.pdf")));
    });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::sharePdf(QString path, SharePath openFolder)
{
    // For a PDF whose path the page already holds: no log entry and no backend are involved, so
    // the lambda does not capture the workflow. printPdf does the same with bytes in memory.
    return hand([path, openFolder] { openFolder(path); });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::printPdf(QByteArray pdf, QString jobName, PrintPdf printer)
{
    return hand([pdf, jobName, printer] { printer(pdf, jobName); });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::deletePrintLog(QString id, Confirm confirm)
{
    // The confirmation and the id are both fixed at the call; a refused question leaves the log
    // untouched.
    return change(std::move(confirm), [this, id] { return m_backend->deletePrintLog(id); });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::clearSavedPdfArchive(Confirm confirm)
{
    return change(std::move(confirm), [this] { return m_backend->clearSavedPdfArchive(); });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::clearPrintHistory(Confirm confirm)
{
    return change(std::move(confirm), [this] { return m_backend->clearPrintHistory(); });
}

QCoro::Task<WorkflowResult<VoucherCenterReferences>> VoucherStudioWorkflow::loadReferences()
{
    using Result = WorkflowResult<VoucherCenterReferences>;
    return run<Result>([this]() -> QCoro::Task<Result> {
        VoucherCenterReferences references = co_await m_scope.step([&] { return m_backend->loadReferences(); });
        co_return Result(WorkflowOutcome::done(), std::move(references));
    });
}

QCoro::Task<WorkflowOutcome> VoucherStudioWorkflow::editCreatedVoucher(QString batchId, VoucherCredential card,
                                                                       QString password, QString comment)
{
    return run<WorkflowOutcome>([this, batchId, card, password, comment]() -> QCoro::Task<WorkflowOutcome> {
        // The success text on the next line is reached only after the edit has ended without
        // throwing.
        co_await m_scope.step([&] { return m_backend->editCreatedVoucher(batchId, card, password, comment); });
        co_return WorkflowOutcome::done(QStringLiteral("تم تعديل الكرت دون تغيير إسناد الباقة."));
    });
}

} // namespace corvane
