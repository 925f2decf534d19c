#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"
#include "widgets/ui/rebuild_queue.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AppController;
class AppLabel;
class ConnectionProfile;
class ProviderContainer;
class VoucherStudioWorkflow;
class VoucherTemplatePreview;

// The voucher tab: router and statistics, batch creation, the selected
// template with a live card, the last batch with its print entry and the
// stored batches with reprint and per-card edit.
class VoucherCenterScreen : public QWidget
{
    Q_OBJECT
public:
    explicit VoucherCenterScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~VoucherCenterScreen() override;
    static void registerScreens();

    bool isLoading() const { return m_loading; }
    const QList<QVariantMap> &profiles() const { return m_profiles; }
    const QList<VoucherCredential> &lastBatch() const { return m_lastBatch; }
    const std::optional<QString> &lastBatchTag() const { return m_lastBatchTag; }

    void loadReferences();
    void openBatchCreator();
    void openPrintOptions();
    void openArchive();
    void openCreatedBatch(const VoucherCreatedBatch &batch);

Q_SIGNALS:
    void referencesLoaded();
    // A sheet or dialog this screen opened (for tests to drive it).
    void sheetOpened(QWidget *sheet);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> load();
    void rebuild();
    void openTemplates();
    void openPrintSheet(const std::optional<QString> &batchTag, const ConnectionProfile &profile,
                        QList<VoucherCredential> cards);
    void editCreatedVoucher(const VoucherCreatedBatch &batch, const VoucherCredential &card);
    QCoro::Task<void> saveCreatedVoucher(QString batchId, VoucherCredential card, QString newPassword, QString newNote);

    ProviderContainer &m_container;
    std::shared_ptr<AppController> m_app;
    VoucherStudioWorkflow *m_workflow;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    QList<QVariantMap> m_profiles;
    QList<QVariantMap> m_groups;
    QList<VoucherCredential> m_lastBatch;
    std::optional<QString> m_lastBatchTag;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    RebuildQueue m_rebuild{this, [this] { rebuild(); }};
    const void *m_loadedClient = nullptr;
    // Ends the screen's steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
