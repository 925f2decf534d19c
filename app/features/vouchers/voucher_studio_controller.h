#pragma once

#include "core/image_content.h"
#include "core/data/sync_merge.h"
#include "core/providers/edit_conflicts.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_template_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

class AppDataEvents;
class Clock;
class VoucherBackgroundCache;

// The voucher feature's state for one account scope and one router scope:
// templates (built-ins and the operator's own), the selected template, the
// template of each profile, the printed user names, the print log and the
// batches created on the router. Kept in the preferences store; template
// backgrounds as files under <documents>/voucher_templates/<account>/.
// Every operation changes memory and emits `changed` first, then writes; a
// failed write fails the operation (StateError with the store's text).
class VoucherStudioController : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxPrintLogs = 500;
    static constexpr int maxCreatedBatches = 200;
    // Imported backgrounds: at most this many bytes on disk and pixels.
    static constexpr qint64 maxImageBytes = ImageContent::maxBytes;
    static constexpr qint64 maxImagePixels = ImageContent::maxPixels;

    // `clock` dates the print log and the created batches (the program's one clock).
    VoucherStudioController(std::shared_ptr<platform::PreferencesStore> preferences, QString documentsDir,
                            QString accountScope, AppDataEvents *events, QString routerScope,
                            std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~VoucherStudioController() override;

    const QString &accountScope() const { return m_accountScope; }
    const QString &routerScope() const { return m_routerScope; }
    const QString &documentsDir() const { return m_documentsDir; }
    // The backgrounds that the screens' previews show, decoded once each.
    VoucherBackgroundCache &backgrounds() const { return *m_backgrounds; }
    bool loading() const { return m_loading; }
    const QList<VoucherTemplate> &templates() const { return m_templates; }
    const QString &selectedTemplateId() const { return m_selectedTemplateId; }
    const QSet<QString> &printedUsers() const { return m_printedUsers; }
    const QList<VoucherPrintLogEntry> &printLogs() const { return m_printLogs; }
    const QList<VoucherCreatedBatch> &createdBatches() const { return m_createdBatches; }
    const QHash<QString, QString> &profileTemplates() const { return m_profileTemplates; }

    VoucherTemplate selectedTemplate() const;
    std::optional<VoucherTemplate> templateById(const QString &id) const;
    std::optional<VoucherTemplate> templateForProfile(const std::optional<QString> &profile) const;
    bool isPrinted(const QString &username) const { return m_printedUsers.contains(username); }

    // Saves and selects the template. A template carrying a built-in's id is
    // saved as a new custom copy under a new id (the built-in stays as it is);
    // the saved template is returned.
    QCoro::Task<VoucherTemplate> saveTemplate(VoucherTemplate tpl);
    // An editor's save: its changes (what differs between `opened` and
    // `edited`) laid over the template as stored now, so that what another
    // device changed while the editor was open stays. A field both changed
    // keeps the editor's value; what it replaced comes back as a conflict to
    // record. `read` reads who made the change the save replaces, and when,
    // before the save (once saved, the template names this device's own
    // save); the notice for the operator names them.
    struct EditedSave
    {
        VoucherTemplate saved;
        std::optional<SyncConflict> overwritten;
        QString notice;
    };
    QCoro::Task<EditedSave> saveEdited(VoucherTemplate opened, VoucherTemplate edited, EditConflictReader read = {});
    QCoro::Task<void> selectTemplate(QString id);
    QCoro::Task<VoucherTemplate> duplicateTemplate(VoucherTemplate source, QString name);
    QCoro::Task<void> deleteTemplate(VoucherTemplate tpl);
    // Checks the image (size on disk, pixels, decodable) before anything is written.
    QCoro::Task<VoucherTemplate> importBackground(QByteArray bytes, QString pickedName, QString templateName);
    QCoro::Task<VoucherTemplate> replaceBackground(QByteArray bytes, QString pickedName, VoucherTemplate tpl);
    QCoro::Task<void> assignTemplateToProfile(QString profile, std::optional<QString> templateId);
    QCoro::Task<void> registerOutput(QString action, std::optional<QString> batchTag, std::optional<QString> fileName,
                                     std::optional<QString> filePath, std::optional<qint64> fileSizeBytes,
                                     VoucherTemplate tpl, QList<VoucherCredential> vouchers);
    QCoro::Task<void> registerCreatedBatch(QString batchTag, std::optional<QString> comment,
                                           QList<VoucherCredential> vouchers);
    QCoro::Task<void> updateCreatedVoucher(QString batchId, VoucherCredential voucher);
    // Removes the entry; its file is deleted unless another entry names it.
    QCoro::Task<void> deletePrintLog(QString id);
    QCoro::Task<void> clearSavedPdfArchive();
    QCoro::Task<void> clearPrintHistory();
    QCoro::Task<void> clearPrintMark(QString username);
    void reload();
    void dispose();

    // The aspect ratio of encoded image bytes, 1.75 when it cannot be read.
    static double imageAspectRatio(const QByteArray &bytes);
    // Refuses bytes that are too big or not a PNG, JPEG or WebP image, with
    // the operator's text (the reason it was refused).
    static void checkImage(const QByteArray &bytes);

    QString templatesKey() const;
    QString selectedKey() const;
    QString profileTemplatesKey() const;
    QString printedKey() const;
    QString logsKey() const;
    QString createdBatchesKey() const;

Q_SIGNALS:
    void changed();

private:
    void load();
    void migrateLegacyIfNeeded();
    void saveTemplates();
    void writeString(const QString &key, const QString &value);
    void writeList(const QString &key, const QStringList &value);
    void removeKey(const QString &key);
    void writeLogs();
    void writeCreatedBatches();
    void writeProfileTemplates();
    void signalLocal();
    QString accountKey() const;
    QString routerKey() const;
    QString templateFolder() const;
    // The program's time in microseconds, above every id made before.
    QString newMicrosId() const;
    QDateTime localNow() const;

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    QString m_documentsDir;
    VoucherBackgroundCache *m_backgrounds = nullptr;
    QString m_accountScope;
    QString m_routerScope;
    AppDataEvents *m_events = nullptr;
    std::shared_ptr<const Clock> m_clock;
    QMetaObject::Connection m_subscription;
    QTimer m_firstLoad; // stopped by dispose()
    bool m_loading = true;
    QList<VoucherTemplate> m_templates;
    QString m_selectedTemplateId = QStringLiteral("builtin-sky");
    QSet<QString> m_printedUsers;
    QList<VoucherPrintLogEntry> m_printLogs;
    QList<VoucherCreatedBatch> m_createdBatches;
    QHash<QString, QString> m_profileTemplates;
};

} // namespace corvane
