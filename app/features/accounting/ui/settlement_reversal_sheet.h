#pragma once

#include "core/presentation/widgets/ui/modal_sheet.h"
#include "features/accounting/sales_point_settlement.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QPushButton;

namespace corvane {

class AccountingButtonPair;
class AccountingSheetScroll;
class FormField;

// Why a closed settlement is reversed (trimmed, never empty).
struct SettlementReversalRequest
{
    QString reason;
};

// Confirms the reversal of one closed settlement of a sales point: shows the
// figures fixed at close and asks for the reason. It writes nothing.
class SettlementReversalSheet : public ModalSheet
{
    Q_OBJECT
public:
    SettlementReversalSheet(QWidget *over, const QString &pointName, const SalesPointSettlement &settlement);

    FormField *reasonField() const { return m_reason; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    AccountingButtonPair *buttons() const { return m_buttons; }
    QString detailValue(const QString &label) const;

    // Closes with the trimmed reason, or shows "سبب عكس التسوية مطلوب." and stays open.
    void submit();

Q_SIGNALS:
    void submitted(const SettlementReversalRequest &request);

private:
    AccountingSheetScroll *m_scroll = nullptr;
    FormField *m_reason;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    AccountingButtonPair *m_buttons;
};

QCoro::Task<std::optional<SettlementReversalRequest>> showSettlementReversalSheet(QWidget *over, QString pointName,
                                                                                  SalesPointSettlement settlement);

} // namespace corvane
