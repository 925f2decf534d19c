#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_template_models.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QSet>

#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AppCheckboxRow;
class AppLabel;
class AppSwitchRow;
class ProviderContainer;
class VoucherPageLayoutEditor;
class VoucherStudioWorkflow;
class VoucherTemplatePreview;

// The one road to paper: the cards of a list are laid out on A4 by the chosen
// template, saved into the PDF archive and then printed, shared or only kept;
// every output is recorded in the print log and marks its user names printed.
// While an output is being written the sheet is busy (no dismissal, nothing
// to change); a printed or shared output closes it.
class VoucherPrintSheet : public ModalSheet
{
    Q_OBJECT
public:
    VoucherPrintSheet(QWidget *over, ProviderContainer &container, std::optional<QString> batchTag, QString loginUrl,
                      QString routerHost, QList<VoucherCredential> vouchers);
    ~VoucherPrintSheet() override;

    // Opens the sheet over `over` and completes when it closes.
    static QCoro::Task<void> showSheet(QWidget *over, ProviderContainer &container, std::optional<QString> batchTag,
                                       QString loginUrl, QString routerHost, QList<VoucherCredential> vouchers);

    const QSet<VoucherFieldKey> &enabledFields() const { return m_enabledFields; }
    VoucherPageLayout runLayout() const { return m_runLayout; }
    int estimatedPages() const;
    // The cards with the override fields applied.
    QList<VoucherCredential> effectiveVouchers() const;

    // For the screen's buttons and tests.
    void savePdf();
    void share();
    void print();
    void applyPreset(int index);
    void setFieldEnabled(VoucherFieldKey key, bool on);
    void saveLayoutIntoTemplate();

Q_SIGNALS:
    // An output finished (saved, shared or printed); `notice` is what the operator was told.
    void outputFinished(const QString &notice);

private:
    enum class Output { save, share, print };
    void build();
    void refresh();
    void applyTemplateDefaults(const VoucherTemplate &tpl);
    VoucherTemplate effectiveTemplate() const;
    VoucherPrintOptions printOptions() const;
    std::optional<QString> commonProfile() const;
    QCoro::Task<void> output(Output kind);
    // Picks the template and sets the run's choices from it.
    QCoro::Task<void> chooseTemplate(QString templateId);
    QCoro::Task<void> saveLayout(VoucherTemplate layoutTemplate);
    // The profile prints with the template from now on (none: with the selected one).
    QCoro::Task<void> assignToProfile(QString profile, std::optional<QString> templateId);
    // The template studio over the sheet; the run's layout follows what it left selected.
    QCoro::Task<void> showStudioPage(QDialog *page);
    void showSaving(bool saving);
    void notify(const QString &message, bool failure = false);

    ProviderContainer &m_container;
    VoucherStudioWorkflow *m_workflow;
    std::optional<QString> m_batchTag;
    QString m_loginUrl;
    QString m_routerHost;
    QList<VoucherCredential> m_vouchers;
    QSet<VoucherFieldKey> m_enabledFields{VoucherFieldKey::username};
    bool m_valueOnly = true;
    qint64 m_serialStart = 1;
    VoucherPageLayout m_runLayout;
    bool m_defaultsApplied = false;
    bool m_profileTemplateChecked = false;

    VoucherTemplatePreview *m_preview = nullptr;
    QComboBox *m_templates = nullptr;
    AppCheckboxRow *m_profileRow = nullptr;
    AppLabel *m_profileTitle = nullptr;
    AppLabel *m_sectionSummary = nullptr;
    VoucherPageLayoutEditor *m_layoutEditor = nullptr;
    QLineEdit *m_overrides[4] = {};
    QList<QPushButton *> m_fieldChips;
    QList<QPushButton *> m_presetChips;
    AppSwitchRow *m_valueOnlyRow = nullptr;
    QLineEdit *m_serial = nullptr;
    AppLabel *m_summary = nullptr;
    AppLabel *m_selectedCount = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_shareButton = nullptr;
    QPushButton *m_saveLayoutButton = nullptr;
    // Ends the sheet's template and output steps when it closes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
