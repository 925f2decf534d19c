#pragma once

#include "features/accounting/sales_point.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QComboBox;
class QPushButton;

namespace corvane {

class AppSwitch;
class FormField;

// A point's data as the operator confirmed it; the hub turns it into a change of the books.
struct SalesPointEditorResult
{
    QString name;
    QString phone;
    QString location;
    QString notes;
    bool enabled = true;
    int defaultCommissionBasisPoints = 0;
    QString currencyCode;
    int decimalDigits = 2;
};

// Collects a sales point's data for a new point (none) or an existing one. Writes nothing.
class SalesPointEditorSheet : public ModalSheet
{
    Q_OBJECT
public:
    SalesPointEditorSheet(QWidget *over, const std::optional<SalesPoint> &point);

    FormField *nameField() const { return m_name; }
    FormField *phoneField() const { return m_phone; }
    FormField *locationField() const { return m_location; }
    FormField *commissionField() const { return m_commission; }
    FormField *notesField() const { return m_notes; }
    QComboBox *currencyBox() const { return m_currency; }
    AppSwitch *enabledSwitch() const { return m_enabled; }
    QPushButton *submitButton() const { return m_submit; }

    // The percentage typed for `basisPoints`: 0, 2.5, 12.34.
    static QString commissionInputText(int basisPoints);
    // Checks the form and closes with the result, or shows the errors.
    void submit();

Q_SIGNALS:
    void submitted(const SalesPointEditorResult &result);

private:
    std::optional<SalesPoint> m_point;
    FormField *m_name;
    FormField *m_phone;
    FormField *m_location;
    QComboBox *m_currency;
    FormField *m_commission;
    FormField *m_notes;
    AppSwitch *m_enabled = nullptr;
    QPushButton *m_submit = nullptr;
};

QCoro::Task<std::optional<SalesPointEditorResult>> showSalesPointEditorSheet(QWidget *over,
                                                                             std::optional<SalesPoint> point);

} // namespace corvane
