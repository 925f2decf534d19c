/*
 * Plays the voucher studio's backend from plain fields that a test fills in, so a workflow can be
 * driven by hand. Each coroutine action passes through one private helper, which logs it, may wait
 * and may throw; what follows the await, such as a changed selection, happens only if the step got
 * through. The getters answer straight from the fields. Two signals steer the timing: one tells
 * watchers of a new selection, the other resumes a held step.
 */
#pragma once

#include "core/errors.h"
#include "features/vouchers/voucher_background_cache.h"
#include "features/vouchers/voucher_studio_workflow.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

namespace corvane::test {

// Stands in for the voucher studio and the centre's router: records the steps
// it was asked for ("select:<id>", "delete-log:<id>" ...), fails the step
// named in `failingStep` with a state error, and holds the step named in
// `holdingStep` until the test calls release().
class FakeVoucherStudioBackend : public QObject, public VoucherStudioBackend
{
    Q_OBJECT
public:
    // selectedTemplate() searches this by id; saving, duplicating, importing and deleting leave
    // the list as the test set it.
    QList<VoucherTemplate> templateList;
    QString selectedId = QStringLiteral("builtin-sky");
    QHash<QString, QString> profileTemplateMap;
    QList<VoucherPrintLogEntry> logs;
    QList<VoucherCreatedBatch> batches;
    QString documents = QStringLiteral("/documents");
    // Compared with the bare step name, without the detail: "select", not "select:builtin-sky".
    QString failingStep;
    QString holdingStep;
    QStringList steps;
    // saveEdited() hands this and the notice back as set, but only when its step does not fail.
    std::optional<SyncConflict> overwritten;
    QString overwrittenNotice; // what the editor tells of it
    VoucherPrintOutput::Outcome outputOutcome;

    bool loading() const override { return false; }
    const QList<VoucherTemplate> &templates() const override { return templateList; }
    VoucherTemplate selectedTemplate() const override { return templateById(selectedId); }
    const QString &selectedTemplateId() const override { return selectedId; }
    std::optional<VoucherTemplate> templateForProfile(const std::optional<QString> &) const override
    {
        // The profile is not looked up, so the answer is the same whatever profileTemplateMap
        // holds.
        return std::nullopt;
    }
    const QHash<QString, QString> &profileTemplates() const override { return profileTemplateMap; }
    const QList<VoucherPrintLogEntry> &printLogs() const override { return logs; }
    const QList<VoucherCreatedBatch> &createdBatches() const override { return batches; }
    const QString &documentsDir() const override { return documents; }
    VoucherBackgroundCache &backgrounds() const override { return *m_backgrounds; }
    void watch(QObject *context, std::function<void()> changed) override
    {
        // With `context` as the receiver, Qt drops the connection when it is destroyed, so
        // `changed` is not called for a page that has gone.
        connect(this, &FakeVoucherStudioBackend::studioChanged, context, std::move(changed));
    }
    QObject *lifetime() const override { return const_cast<FakeVoucherStudioBackend *>(this); }

    QCoro::Task<VoucherTemplate> saveTemplate(VoucherTemplate tpl) override
    {
        co_await step(QStringLiteral("save"), tpl.id);
        co_return tpl;
    }
    QCoro::Task<VoucherStudioController::EditedSave> saveEdited(VoucherTemplate, VoucherTemplate edited) override
    {
        co_await step(QStringLiteral("save-edited"), edited.id);
        co_return VoucherStudioController::EditedSave{edited, overwritten, overwrittenNotice};
    }
    QCoro::Task<void> selectTemplate(QString id) override
    {
        // The selection moves only after the step: while it is held, and after a failure,
        // selectedId keeps the old id and no watcher is told.
        co_await step(QStringLiteral("select"), id);
        selectedId = id;
        Q_EMIT studioChanged();
    }
    QCoro::Task<VoucherTemplate> duplicateTemplate(VoucherTemplate source, QString name) override
    {
        // The log gets the new name, not the source's id. The copy takes the fixed id "copy" and
        // becomes the selected one, which selectedTemplate() finds only if the test has listed a
        // template with that id.
        co_await step(QStringLiteral("duplicate"), name);
        source.id = QStringLiteral("copy");
        source.name = name;
        source.isBuiltIn = false;
        selectedId = source.id;
        co_return source;
    }
    QCoro::Task<void> deleteTemplate(VoucherTemplate tpl) override { co_await step(QStringLiteral("delete"), tpl.id); }
    QCoro::Task<VoucherTemplate> importTemplateImage(QString path, QString name) override
    {
        co_await step(QStringLiteral("import"), path + QLatin1Char('>') + name);
        VoucherTemplate made;
        made.id = QStringLiteral("imported");
        made.name = name;
        co_return made;
    }
    QCoro::Task<VoucherTemplate> replaceTemplateImage(QString path, VoucherTemplate current) override
    {
        co_await step(QStringLiteral("replace"), path);
        co_return current;
    }
    QCoro::Task<void> assignTemplateToProfile(QString profile, std::optional<QString> templateId) override
    {
        // A cleared assignment shows as a dash: profile "gold" with no template is logged as
        // "assign:gold>-".
        co_await step(QStringLiteral("assign"), profile + QLatin1Char('>') + templateId.value_or(QStringLiteral("-")));
    }
    QCoro::Task<void> deletePrintLog(QString id) override { co_await step(QStringLiteral("delete-log"), id); }
    QCoro::Task<void> clearSavedPdfArchive() override { co_await step(QStringLiteral("clear-archive"), {}); }
    QCoro::Task<void> clearPrintHistory() override { co_await step(QStringLiteral("clear-history"), {}); }
    QCoro::Task<SavedVoucherPdf> openSavedPdf(VoucherPrintLogEntry entry) override
    {
        co_await step(QStringLiteral("open"), entry.id);
        co_return SavedVoucherPdf{QStringLiteral("/documents/") + entry.id, entry.id, QByteArray("%PDF"), 4};
    }
    QString savedFilePath(const VoucherPrintLogEntry &entry) const override
    {
        // Not a coroutine, so it goes to failIf() directly: a read can fail under the name "read",
        // but it is neither logged nor held.
        failIf(QStringLiteral("read"));
        return QStringLiteral("/documents/") + entry.id;
    }
    QByteArray savedFileBytes(const VoucherPrintLogEntry &) const override
    {
        failIf(QStringLiteral("read"));
        return QByteArray("%PDF");
    }
    QCoro::Task<VoucherPrintOutput::Outcome> output(VoucherPdfRequest, std::optional<QString> batchTag,
                                                    VoucherPrintOutput::HandOn) override
    {
        // No batch tag and an empty one look the same in the log: a bare "output".
        co_await step(QStringLiteral("output"), batchTag.value_or(QString()));
        VoucherPrintOutput::Outcome made = outputOutcome;
        co_return made;
    }
    QCoro::Task<VoucherCenterReferences> loadReferences() override
    {
        co_await step(QStringLiteral("references"), {});
        co_return VoucherCenterReferences{};
    }
    QCoro::Task<void> editCreatedVoucher(QString batchId, VoucherCredential card, QString, QString) override
    {
        co_await step(QStringLiteral("edit-card"), batchId + QLatin1Char('>') + card.username);
    }

    // Ends the held step.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void studioChanged();
    // Not remembered: it resumes the steps waiting at that moment, and one sent before a step is
    // reached does nothing for it.
    void released();

private:
    VoucherTemplate templateById(const QString &id) const
    {
        // The first match wins; an id that is not listed gives a default-constructed template
        // rather than an error.
        for (const VoucherTemplate &t : templateList)
            if (t.id == id)
                return t;
        return {};
    }
    void failIf(const QString &name) const
    {
        if (failingStep == name)
            throw StateError(QStringLiteral("تعذر تنفيذ الخطوة."));
    }
    QCoro::Task<void> step(QString name, QString detail)
    {
        // Logged before it can wait or throw, so a held or failed step is already in `steps`, and
        // one that is both held and failing throws only after release(). An empty detail leaves
        // out the colon, as in "clear-history".
        steps.append(detail.isEmpty() ? name : name + QLatin1Char(':') + detail);
        if (holdingStep == name)
            co_await qCoro(this, &FakeVoucherStudioBackend::released);
        failIf(name);
    }

    // Must stay below `documents`: members are initialized in the order of declaration, and this
    // initializer reads that string.
    std::unique_ptr<VoucherBackgroundCache> m_backgrounds = std::make_unique<VoucherBackgroundCache>(documents);
};

} // namespace corvane::test
