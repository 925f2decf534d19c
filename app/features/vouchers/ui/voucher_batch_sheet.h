#pragma once

#include "features/vouchers/voucher_batch_creator.h"
#include "widgets/ui/modal_sheet.h"
#include "features/vouchers/voucher_batch_workflow.h"

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppCard;
class AppLabel;
class FormField;
class ProviderContainer;

// The sheet in which the operator creates one batch of cards on the active
// router. It gathers the form and hands it to a `VoucherBatchWorkflow`, which
// does the work; the sheet shows its progress and outcome. While the batch is
// being created the sheet cannot be dismissed; a stop button ends it after
// the cards in flight. It finishes `accepted` once cards were made, with
// result() set.
class VoucherBatchSheet : public ModalSheet
{
    Q_OBJECT
public:
    // Without a backend the sheet works over the active router.
    VoucherBatchSheet(QWidget *over, ProviderContainer &container, QList<QVariantMap> profiles,
                      QList<QVariantMap> groups, std::shared_ptr<VoucherBatchBackend> backend = nullptr);
    ~VoucherBatchSheet() override;

    bool isBusy() const { return m_workflow->busy(); }
    const std::optional<VoucherBatch> &result() const { return m_result; }
    VoucherBatchForm form() const;
    VoucherBatchSale sale() const;
    void setCount(const QString &count);
    void selectProfile(const QString &name);
    // The sales point the created cards are handed to (none: kept by the
    // network), with the price of one card in the point's currency and its
    // commission in percent.
    void selectSalesPoint(const QString &salesPointId);
    void setSalePrice(const QString &price);
    void setSaleCommission(const QString &percent);
    // Starts the run (the create button).
    void create();
    void cancelRun();

Q_SIGNALS:
    void notice(const QString &message);
    void progressChanged(int created, int target);

private:
    QCoro::Task<void> run(VoucherBatchForm form, VoucherBatchSale sale);
    void renderRun();
    void applyProfileDefaults();
    void applySalesPointDefaults();
    // The sales points of the books, as they are now (also after the books
    // finish loading or change while the sheet is open).
    void renderSalesPoints();
    void renderSaleFields();
    bool validateForm();
    void showNotice(const QString &message, bool failure);

    ProviderContainer &m_container;
    QList<QVariantMap> m_profiles;
    QList<QVariantMap> m_groups;
    VoucherBatchWorkflow *m_workflow;
    std::optional<VoucherBatch> m_result;
    // The chosen sales point; kept when the point leaves the list meanwhile.
    QString m_salesPointId;

    FormField *m_count;
    FormField *m_shared;
    QComboBox *m_profile;
    QComboBox *m_group = nullptr;
    FormField *m_printed[4];
    FormField *m_prefix;
    FormField *m_userLength;
    FormField *m_passwordLength;
    QPushButton *m_userClasses[3];
    QComboBox *m_passwordMode;
    QWidget *m_passwordClassesBox;
    QPushButton *m_passwordClasses[3];
    FormField *m_note;
    QCheckBox *m_disabled;
    AppLabel *m_salesLine;
    QComboBox *m_salesPoint;
    FormField *m_salePrice;
    FormField *m_saleCommission;
    AppLabel *m_saleCurrency;
    AppLabel *m_perCard;
    QWidget *m_saleFields;
    AppLabel *m_error;
    QProgressBar *m_progress;
    AppLabel *m_progressText;
    QPushButton *m_createButton;
    QPushButton *m_cancelButton;
};

} // namespace corvane
