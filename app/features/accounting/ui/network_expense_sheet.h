#pragma once

#include "features/accounting/accounting_repository.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QDateTime>

#include <optional>

class QComboBox;
class QCalendarWidget;
class QPushButton;

namespace corvane {

class AppSwitch;
class FormField;
class Notice;

// One operating expense of the network as the operator entered it.
using NetworkExpenseInput = NetworkExpenseDraft;

// Collects one network expense; a USD expense carries the rate at which one
// dollar was bought in rials. Writes nothing.
class NetworkExpenseSheet : public ModalSheet
{
    Q_OBJECT
public:
    explicit NetworkExpenseSheet(QWidget *over);

    FormField *titleField() const { return m_title; }
    FormField *rateField() const { return m_rate; }
    FormField *payeeField() const { return m_payee; }
    FormField *reasonField() const { return m_reason; }
    FormField *amountField() const { return m_amount; }
    FormField *noteField() const { return m_note; }
    QComboBox *currencyBox() const { return m_currency; }
    QComboBox *categoryBox() const { return m_category; }
    AppSwitch *monthlySwitch() const { return m_monthly; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *dateButton() const { return m_dateButton; }
    // The date picker, shown under the date button while open.
    QWidget *datePicker() const { return m_datePanel; }
    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *confirmDateButton() const { return m_confirmDate; }
    const QDateTime &expenseDate() const { return m_date; }
    // The notice of a refused amount or rate; empty while none.
    QString noticeText() const;
    void setExpenseDate(const QDateTime &date);

    void submit();

Q_SIGNALS:
    void submitted(const NetworkExpenseInput &input);

private:
    void currencyChanged();
    void showRateReading();
    FormField *m_title;
    FormField *m_rate;
    FormField *m_payee;
    FormField *m_reason;
    FormField *m_amount;
    QComboBox *m_currency;
    QPushButton *m_dateButton;
    QWidget *m_datePanel;
    QCalendarWidget *m_calendar;
    QPushButton *m_confirmDate;
    QComboBox *m_category;
    AppSwitch *m_monthly;
    FormField *m_note;
    Notice *m_notice;
    QPushButton *m_cancel;
    QPushButton *m_save;
    QDateTime m_date;
};

QCoro::Task<std::optional<NetworkExpenseInput>> showNetworkExpenseSheet(QWidget *over);

} // namespace corvane
