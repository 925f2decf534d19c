#pragma once

#include "features/accounting/voucher_sale.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace corvane {

// Asks the operator to confirm the read-only router check and the return of
// a reversed sale's card to stock: true when confirmed, false when cancelled.
class VoucherInventoryRestoreSheet : public ModalSheet
{
    Q_OBJECT
public:
    struct Labels
    {
        QString generation; // "RouterOS v6" / "RouterOS v7"
        QString router;
        QString service; // "api", "api-ssl", "www", "www-ssl" or "RouterOS"
    };
    VoucherInventoryRestoreSheet(QWidget *over, const VoucherSale &sale, const VoucherSaleReversal &reversal,
                                 const Labels &labels, const QString &pointName);
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};

// True, false, or none when the sheet was dismissed.
QCoro::Task<std::optional<bool>> showVoucherInventoryRestoreSheet(QWidget *over, VoucherSale sale,
                                                                  VoucherSaleReversal reversal,
                                                                  VoucherInventoryRestoreSheet::Labels labels,
                                                                  QString pointName);

} // namespace corvane
