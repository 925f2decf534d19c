#pragma once

#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/voucher_sale.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AccountingTintedNote;
class AppCard;
class FlowLayout;
class StatusBadge;

using VoucherSaleAction = std::function<void(const VoucherSale &)>;

// What one sales-ledger row shows, worked out by the ledger.
struct VoucherSaleLedgerRow
{
    VoucherSale sale;
    QString pointName{};
    bool settled = false;
    std::optional<VoucherSaleReversal> reversal{};
    std::optional<VoucherStockRearm> rearm{};
    bool busy = false;
    std::optional<QString> restoreHint{};
    // Given only when the correction is allowed now.
    VoucherSaleAction reverse{};
    VoucherSaleAction restore{};
};

// A card of an audit ledger: details first and figures (amounts, then
// badges) at the end edge beside them on a page from 700 wide, under them
// below that; then notices, then at most one button, which spans the card on
// a narrower page and stands at the end edge on a wide one. The page draws
// its cards again when its width changes, so each card is made for one width.
class AccountingLedgerCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int wideFrom = 700;

    AccountingLedgerCard(const QColor &accent, bool wide, QWidget *parent = nullptr);

    QVBoxLayout *details() const { return m_details; }
    // A small label above a bold left-to-right value.
    void addAmount(const QString &label, const QString &value);
    // Among the figures, unless `into` places it elsewhere in the card.
    void addBadge(StatusBadge *badge, QBoxLayout *into = nullptr);
    void addNotice(AccountingTintedNote *notice);
    void setButton(QPushButton *button);

    QColor accent() const;
    // "label: value" of each amount, in order.
    QStringList amounts() const;
    QStringList badges() const;
    // Each notice's text, and its detail line after a line break when it has one.
    QStringList notices() const;
    QPushButton *button() const { return m_button; }
    bool sideBySide() const { return m_wide; }

private:
    bool m_wide;
    AppCard *m_card;
    QBoxLayout *m_split;
    QVBoxLayout *m_details;
    QWidget *m_figures;
    FlowLayout *m_figureFlow;
    QHBoxLayout *m_buttonRow = nullptr;
    QPushButton *m_button = nullptr;
    QList<std::pair<QString, QString>> m_amounts;
    QList<StatusBadge *> m_badges;
    QList<AccountingTintedNote *> m_notices;
};

// One sale of the ledger, for audit: who bought what where and when, its
// figures and state badges, the notices about its settlement, reversal and
// return to stock, and the correction it allows.
class VoucherSaleLedgerCard : public AccountingLedgerCard
{
    Q_OBJECT
public:
    VoucherSaleLedgerCard(const VoucherSaleLedgerRow &row, bool wide, QWidget *parent = nullptr);
};

// The two audit ledgers at the foot of the financial report: single sales with
// their corrections, and settlements with the reversed ones. They keep no
// state and write nothing; the corrections run through the actions handed in.
class AccountingReportLedgers
{
public:
    struct Sales
    {
        VoucherSaleSelection sales; // later soldAt first, reversed ones included
        QHash<QString, QString> pointNames;
        QSet<QString> settledSaleIds; // in a settlement that stands now
        std::function<std::optional<VoucherSaleReversal>(const QString &saleId)> reversalFor;
        std::function<std::optional<VoucherStockRearm>(const QString &saleId)> rearmFor;
        bool busy = false;
        bool clientActive = false;
        std::optional<QString> activeRouterId;
        VoucherSaleAction reverse;
        VoucherSaleAction restore;
        int width = 0; // of the page's column
    };

    struct Settlements
    {
        QList<SalesPointSettlement> settlements; // later periodEnd first
        QHash<QString, SalesPointSettlementBalance> balances;
        QHash<QString, QString> pointNames;
        bool included = true; // false under a profile filter
        AccountingCorrectionAnalyticsResult corrections;
        int width = 0; // of the page's column
    };

    static constexpr int maxSaleCards = 100;
    static constexpr int maxSettlementCards = 50;

    static VoucherSaleLedgerRow saleRow(const Sales &input, const VoucherSale &sale);
    static QString salesSubtitle(qsizetype count);
    static QString settlementsSubtitle(qsizetype listed, qsizetype reversed);
    // The header and at most 100 cards.
    static QWidget *salesLedger(const Sales &input);
    // The header, at most 50 settlement cards and at most 50 reversed ones.
    static QWidget *settlementLedger(const Settlements &input);
};

} // namespace corvane
