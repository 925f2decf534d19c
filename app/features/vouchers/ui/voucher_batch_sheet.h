#pragma once

#include "core/presentation/widgets/ui/modal_sheet.h"
#include "features/vouchers/voucher_batch_creator.h"

#include <QPointer>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppLabel;
class ProviderContainer;
class VoucherStudioController;

// What a batch run gives the voucher centre.
struct VoucherBatchResult
{
    QString batchTag;
    QList<VoucherCredential> vouchers;
    std::optional<QString> accountingWarning;
    // Set when the run stopped early (failure or cancel); the cards made up to
    // then are in `vouchers` and were stored.
    std::optional<QString> failure;
};

// The sheet in which the operator creates one batch of cards on the active
// router. While the batch is being created the sheet cannot be dismissed; a
// stop button ends it after the cards in flight. Whatever happens, every card
// that now exists on the router is stored among the created batches. It
// finishes `accepted` once cards were made, with result() set.
class VoucherBatchSheet : public ModalSheet
{
    Q_OBJECT
public:
    VoucherBatchSheet(QWidget *over, ProviderContainer &container, QList<QVariantMap> profiles,
                      QList<QVariantMap> groups);
    ~VoucherBatchSheet() override;

    bool isBusy() const { return m_busy; }
    const std::optional<VoucherBatchResult> &result() const { return m_result; }
    VoucherBatchForm form() const;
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
    QCoro::Task<void> run();
    void showRunning(bool running);
    void applyProfileDefaults();
    void applySalesPointDefaults();
    // The check of the sales point fields; none when they are fine.
    std::optional<QString> salesPointError() const;
    QCoro::Task<std::optional<QString>> handToSalesPoint(QString batchTag, QList<VoucherCredential> cards);
    void showNotice(const QString &message);

    ProviderContainer &m_container;
    std::shared_ptr<VoucherStudioController> m_studio;
    QList<QVariantMap> m_profiles;
    QList<QVariantMap> m_groups;
    bool m_busy = false;
    std::optional<VoucherBatchResult> m_result;
    QPointer<VoucherBatchCreator> m_creator;

    QLineEdit *m_count;
    QLineEdit *m_shared;
    QComboBox *m_profile;
    QComboBox *m_group = nullptr;
    QLineEdit *m_printed[4];
    QLineEdit *m_prefix;
    QLineEdit *m_userLength;
    QLineEdit *m_passwordLength;
    QPushButton *m_userClasses[3];
    QComboBox *m_passwordMode;
    QWidget *m_passwordClassesBox;
    QPushButton *m_passwordClasses[3];
    QLineEdit *m_note;
    QCheckBox *m_disabled;
    QComboBox *m_salesPoint;
    QLineEdit *m_salePrice;
    QLineEdit *m_saleCommission;
    QWidget *m_saleFields;
    AppLabel *m_error;
    QProgressBar *m_progress;
    AppLabel *m_progressText;
    QPushButton *m_createButton;
    QPushButton *m_cancelButton;
};

} // namespace corvane
