#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_center_work.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_print_output.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/voucher_template_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;
class VoucherBackgroundCache;

// What the voucher screens need of the studio: its state (the templates, the
// print log, the created batches) and its steps, and the router steps of the
// voucher centre. The application's backend reads the studio of the active
// workspace and router from the container at each call; tests give a fake.
// Each step throws the failure that ends it.
class VoucherStudioBackend
{
public:
    virtual ~VoucherStudioBackend() = default;

    virtual bool loading() const = 0;
    virtual const QList<VoucherTemplate> &templates() const = 0;
    virtual VoucherTemplate selectedTemplate() const = 0;
    virtual const QString &selectedTemplateId() const = 0;
    virtual std::optional<VoucherTemplate> templateForProfile(const std::optional<QString> &profile) const = 0;
    virtual const QHash<QString, QString> &profileTemplates() const = 0;
    virtual const QList<VoucherPrintLogEntry> &printLogs() const = 0;
    virtual const QList<VoucherCreatedBatch> &createdBatches() const = 0;
    virtual const QString &documentsDir() const = 0;
    virtual VoucherBackgroundCache &backgrounds() const = 0;
    // Calls `changed`, while `context` lives, whenever the studio changed or
    // another (a new workspace or router) took its place.
    virtual void watch(QObject *context, std::function<void()> changed) = 0;
    // An object that lives as long as the studio does.
    virtual QObject *lifetime() const = 0;

    virtual QCoro::Task<VoucherTemplate> saveTemplate(VoucherTemplate tpl) = 0;
    // The editor's save; a field another change reached meanwhile is recorded as a conflict too.
    virtual QCoro::Task<VoucherStudioController::EditedSave> saveEdited(VoucherTemplate opened,
                                                                        VoucherTemplate edited) = 0;
    virtual QCoro::Task<void> selectTemplate(QString id) = 0;
    virtual QCoro::Task<VoucherTemplate> duplicateTemplate(VoucherTemplate source, QString name) = 0;
    virtual QCoro::Task<void> deleteTemplate(VoucherTemplate tpl) = 0;
    // A new template over the image file at `path`, or `current` with it as its background.
    virtual QCoro::Task<VoucherTemplate> importTemplateImage(QString path, QString name) = 0;
    virtual QCoro::Task<VoucherTemplate> replaceTemplateImage(QString path, VoucherTemplate current) = 0;
    virtual QCoro::Task<void> assignTemplateToProfile(QString profile, std::optional<QString> templateId) = 0;
    virtual QCoro::Task<void> deletePrintLog(QString id) = 0;
    virtual QCoro::Task<void> clearSavedPdfArchive() = 0;
    virtual QCoro::Task<void> clearPrintHistory() = 0;
    // The saved PDF of a log entry, read off the GUI thread.
    virtual QCoro::Task<SavedVoucherPdf> openSavedPdf(VoucherPrintLogEntry entry) = 0;
    // The path and the bytes of a log entry's saved file, read now.
    virtual QString savedFilePath(const VoucherPrintLogEntry &entry) const = 0;
    virtual QByteArray savedFileBytes(const VoucherPrintLogEntry &entry) const = 0;
    // Never throws (see VoucherPrintOutput).
    virtual QCoro::Task<VoucherPrintOutput::Outcome> output(VoucherPdfRequest request, std::optional<QString> batchTag,
                                                            VoucherPrintOutput::HandOn handOn) = 0;
    virtual QCoro::Task<VoucherCenterReferences> loadReferences() = 0;
    virtual QCoro::Task<void> editCreatedVoucher(QString batchId, VoucherCredential card, QString password,
                                                 QString comment) = 0;

    // The application's backend over the container's studio and router.
    static std::shared_ptr<VoucherStudioBackend> of(ProviderContainer &container);
};

// A template the studio made, and the template selected before it.
struct VoucherTemplateMade
{
    VoucherTemplate tpl;
    QString selectedBefore;
};

// The voucher studio's workflows, without widgets: the templates chosen,
// made, copied, edited and deleted, the print sheet's choices and outputs,
// the archive's files opened, handed on and deleted, the print log cleared,
// and the centre's router references and card edits. The screens ask their
// questions through the callbacks they hand in and show each outcome; a
// question goes unanswered when the screen closes, and the flow ends there.
// Cancelled: the operator said no or picked nothing, nothing changed.
// `changed` tells that the studio's state or `busy`/`asking` changed.
class VoucherStudioWorkflow : public QObject
{
    Q_OBJECT
public:
    // The operator's yes to a step that cannot be undone.
    using Confirm = std::function<QCoro::Task<bool>()>;
    // A name typed, or a file picked; empty when the operator gave none.
    using AskText = std::function<QCoro::Task<QString>()>;
    // The platform's hands: the folder of a file opened, a PDF printed (true)
    // or its dialog cancelled (false). Both throw the platform's failure.
    using SharePath = std::function<void(const QString &path)>;
    using PrintPdf = std::function<bool(const QByteArray &pdf, const QString &jobName)>;

    explicit VoucherStudioWorkflow(std::shared_ptr<VoucherStudioBackend> backend, QObject *parent = nullptr);

    // The studio as it stands.
    bool loading() const { return m_backend->loading(); }
    const QList<VoucherTemplate> &templates() const { return m_backend->templates(); }
    VoucherTemplate selectedTemplate() const { return m_backend->selectedTemplate(); }
    const QString &selectedTemplateId() const { return m_backend->selectedTemplateId(); }
    std::optional<VoucherTemplate> templateForProfile(const std::optional<QString> &profile) const
    {
        return m_backend->templateForProfile(profile);
    }
    const QHash<QString, QString> &profileTemplates() const { return m_backend->profileTemplates(); }
    const QList<VoucherPrintLogEntry> &printLogs() const { return m_backend->printLogs(); }
    const QList<VoucherCreatedBatch> &createdBatches() const { return m_backend->createdBatches(); }
    const QString &documentsDir() const { return m_backend->documentsDir(); }
    VoucherBackgroundCache &backgrounds() const { return m_backend->backgrounds(); }

    // A flow runs its steps (not while it only asks).
    bool busy() const { return m_running > 0; }
    // A name or a file is being asked for: an import or copy asked for meanwhile starts nothing.
    bool asking() const { return m_asking; }

    QCoro::Task<WorkflowOutcome> selectTemplate(QString id);
    // The page layout kept in the template; a built-in one becomes the operator's own copy.
    QCoro::Task<WorkflowResult<VoucherTemplate>> saveLayout(VoucherTemplate tpl);
    // The profile prints with `templateId` from now on; none: with the selected template.
    QCoro::Task<WorkflowOutcome> assignTemplateToProfile(QString profile, std::optional<QString> templateId);
    // A template over an image file picked and named by the operator.
    QCoro::Task<WorkflowResult<VoucherTemplateMade>> importImage(AskText pickFile, AskText askName);
    // A copy of `source` under a name the operator types; the copy is selected.
    QCoro::Task<WorkflowResult<VoucherTemplateMade>> duplicate(VoucherTemplate source, AskText askName);
    QCoro::Task<WorkflowOutcome> deleteTemplate(VoucherTemplate tpl, Confirm confirm = {});
    // The editor's save over the template as stored now; `value.overwritten`
    // is what another change had set, now recorded as a conflict.
    QCoro::Task<WorkflowResult<VoucherStudioController::EditedSave>> saveEdited(VoucherTemplate opened,
                                                                                VoucherTemplate edited);
    // `current` over an image file the operator picks; nothing when none is
    // picked or another flow began meanwhile.
    QCoro::Task<WorkflowResult<VoucherTemplate>> replaceBackground(AskText pickFile, VoucherTemplate current);
    // When `page` goes while `saved` is still false, the selection goes back
    // to `earlier` if the copy `copyId` is still the selected template (also
    // after this workflow went).
    void revertSelectionWhenGone(QObject *page, std::shared_ptr<bool> saved, QString copyId, QString earlier);

    // One output of the print sheet (see VoucherPrintOutput); failed with its text.
    QCoro::Task<WorkflowResult<VoucherPrintOutput::Outcome>>
    output(VoucherPdfRequest request, std::optional<QString> batchTag, VoucherPrintOutput::HandOn handOn = {});

    // The archive and the print log.
    QCoro::Task<WorkflowResult<SavedVoucherPdf>> openSaved(VoucherPrintLogEntry entry);
    QCoro::Task<WorkflowOutcome> share(VoucherPrintLogEntry entry, SharePath openFolder);
    QCoro::Task<WorkflowOutcome> print(VoucherPrintLogEntry entry, PrintPdf printer);
    // A PDF already read (the preview page's).
    QCoro::Task<WorkflowOutcome> sharePdf(QString path, SharePath openFolder);
    QCoro::Task<WorkflowOutcome> printPdf(QByteArray pdf, QString jobName, PrintPdf printer);
    QCoro::Task<WorkflowOutcome> deletePrintLog(QString id, Confirm confirm = {});
    QCoro::Task<WorkflowOutcome> clearSavedPdfArchive(Confirm confirm = {});
    QCoro::Task<WorkflowOutcome> clearPrintHistory(Confirm confirm = {});

    // The voucher centre.
    QCoro::Task<WorkflowResult<VoucherCenterReferences>> loadReferences();
    QCoro::Task<WorkflowOutcome> editCreatedVoucher(QString batchId, VoucherCredential card, QString password,
                                                    QString comment);

Q_SIGNALS:
    void changed();

private:
    template<typename Outcome>
    QCoro::Task<Outcome> run(std::function<QCoro::Task<Outcome>()> body);
    // Asks through `ask` with `asking` set; empty when the operator gave nothing.
    QCoro::Task<QString> askOnce(AskText ask);
    // One step of the studio once `confirm` (when given) says yes.
    QCoro::Task<WorkflowOutcome> change(Confirm confirm, std::function<QCoro::Task<void>()> step);
    // A template made by `step`, with the one selected before it.
    QCoro::Task<WorkflowResult<VoucherTemplateMade>> make(std::function<QCoro::Task<VoucherTemplate>()> step);
    // A platform step (a file handed on) as a flow.
    QCoro::Task<WorkflowOutcome> hand(std::function<void()> handOn);
    void settle();

    std::shared_ptr<VoucherStudioBackend> m_backend;
    int m_running = 0;
    bool m_asking = false;
    LifetimeScope m_scope;
};

} // namespace corvane
