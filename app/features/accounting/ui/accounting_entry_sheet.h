#pragma once

#include "features/accounting/accounting_ledger_calculator.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QComboBox;
class QPushButton;

namespace corvane {

class AccountingChoiceTile;
class AccountingSheetScroll;
class FormField;
class Notice;

// The frame both money sheets share: figures on top, a full or partial
// choice, the amount field of the partial choice, the method, the note, the
// error box and the submit button. Neither sheet writes anything.
class AccountingEntrySheet : public ModalSheet
{
    Q_OBJECT
public:
    bool fullChoice() const { return m_full; }
    // Selects the full (true) or the partial choice; clears a shown error.
    void choose(bool full);
    FormField *amountField() const { return m_amount; }
    FormField *noteField() const { return m_note; }
    QComboBox *methodBox() const { return m_method; }
    QPushButton *submitButton() const { return m_submit; }
    AccountingChoiceTile *fullTile() const { return m_fullTile; }
    AccountingChoiceTile *partialTile() const { return m_partialTile; }
    // The error shown in the sheet; empty while none.
    QString errorText() const;
    SalesPointPaymentMethod method() const;

    virtual void submit() = 0;

protected:
    struct Texts
    {
        QString icon, title, subtitle, choiceTitle, choiceText, fullTitle, fullText, partialTitle, partialText,
            amountLabel, amountHelper, noteHint, submitText;
        QColor accent;
        int width = 620;
    };
    AccountingEntrySheet(QWidget *over, const Texts &texts);
    // The figures' place, between the header and the choice.
    QVBoxLayout *overview() const { return m_overview; }
    void setCurrencySuffix(const QString &code);
    void showError(const QString &text);

private:
    AccountingSheetScroll *m_scroll;
    QVBoxLayout *m_overview;
    AccountingChoiceTile *m_fullTile;
    AccountingChoiceTile *m_partialTile;
    FormField *m_amount;
    QComboBox *m_method;
    FormField *m_note;
    Notice *m_error;
    QPushButton *m_submit;
    bool m_full = true;
};

// Closing a sales point's cycle: how much of the network's net due is received now.
class SalesPointSettlementSheet : public AccountingEntrySheet
{
    Q_OBJECT
public:
    SalesPointSettlementSheet(QWidget *over, const AccountingPointSummary &summary);
    void submit() override;

Q_SIGNALS:
    void submitted(const SalesPointSettlementEntry &entry);

private:
    AccountingPointSummary m_summary;
};

// A payment against one closed settlement: in full or in part, never above the balance.
class SalesPointPaymentSheet : public AccountingEntrySheet
{
    Q_OBJECT
public:
    SalesPointPaymentSheet(QWidget *over, const SalesPointSettlementBalance &balance);
    void submit() override;

Q_SIGNALS:
    void submitted(const SalesPointPaymentEntry &entry);

private:
    SalesPointSettlementBalance m_balance;
};

QCoro::Task<std::optional<SalesPointSettlementEntry>> showSalesPointSettlementSheet(QWidget *over,
                                                                                    AccountingPointSummary summary);
QCoro::Task<std::optional<SalesPointPaymentEntry>> showSalesPointPaymentSheet(QWidget *over,
                                                                              SalesPointSettlementBalance balance);

} // namespace corvane
