#pragma once

#include "features/accounting/network_financial_summary_calculator.h"

#include <QList>
#include <QObject>

namespace corvane {

// The VIP invoices the books count as income beside the voucher sales (the
// financial overview and the reports). The books only read them: the VIP
// billing feeds a fresh list whenever its invoices change.
class AccountingVipInvoices : public QObject
{
    Q_OBJECT
public:
    explicit AccountingVipInvoices(QList<VipInvoiceFigures> invoices = {}, QObject *parent = nullptr)
        : QObject(parent)
        , m_invoices(std::move(invoices))
    {}
    // Voided ones included (they carry `voidedAt`), newest first.
    const QList<VipInvoiceFigures> &invoices() const { return m_invoices; }
    void setInvoices(QList<VipInvoiceFigures> invoices)
    {
        m_invoices = std::move(invoices);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QList<VipInvoiceFigures> m_invoices;
};

} // namespace corvane
