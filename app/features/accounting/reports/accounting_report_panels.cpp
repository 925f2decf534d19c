/*
 * Rearranges finished report and correction results, with VIP invoices and expenses, into lists
 * for display. Nothing is kept between calls, and amounts are added just where code and scale
 * agree. The income entries take their expenses and invoices as already limited to the period;
 * periodInvoices does that for invoices, while expenses must arrive filtered, as no method here
 * takes a range for them.
 */
#include "features/accounting/reports/accounting_report_panels.h"

#include <algorithm>

namespace corvane {

namespace {

bool sameCurrency(const Money &money, const QString &code, int digits)
{
    return money.currencyCode() == code && money.decimalDigits() == digits;
}

} // namespace

// Total income starts at the voucher gross and VIP amounts are added later. Members are
// initialised in the order of their declaration, so vipIncome must stay declared before expenses,
// which copies its zero.
AccountingIncomeEntry::AccountingIncomeEntry(const AccountingReportCurrencySummary &currency)
    : summary(currency)
    , totalIncome(currency.grossAmount)
    , vipIncome(Money::zero(currency.currencyCode, currency.decimalDigits))
    , expenses(vipIncome)
{}

// Works in two passes: the first completes the list of currencies and the total income, the second
// fills in the details. A voucher gross of 5000 with invoices of 700 and 300 gives a total of 6000
// and a VIP income of 1000. Expenses are reported beside the total and not taken off it.
QList<AccountingIncomeEntry> AccountingReportPanels::incomeByCurrency(
    const QList<AccountingReportCurrencySummary> &summaries, const AccountingCorrectionAnalyticsResult &corrections,
    const QList<NetworkExpense> &periodExpenses, const QList<VipInvoiceFigures> &periodInvoices)
{
    QList<AccountingIncomeEntry> entries;
    // The pointer leads into entries, so it is good until the next append.
    const auto entryOf = [&entries](const QString &code, int digits) -> AccountingIncomeEntry * {
        for (AccountingIncomeEntry &entry : entries)
            if (entry.summary.currencyCode == code && entry.summary.decimalDigits == digits)
                return &entry;
        return nullptr;
    };
    for (const AccountingReportCurrencySummary &summary : summaries)
        entries.append(AccountingIncomeEntry(summary));
    for (const VipInvoiceFigures &invoice : periodInvoices) {
        const QString &code = invoice.amount.currencyCode();
        const int digits = invoice.amount.decimalDigits();
        AccountingIncomeEntry *entry = entryOf(code, digits);
        if (!entry) {
            // A currency of VIP invoices only: every voucher figure 0.
            const Money zero = Money::zero(code, digits);
            entries.append(
                AccountingIncomeEntry({AccountingReportFigures::zero(code, digits), code, digits, 0, zero, zero}));
            // The entry is fetched from the list after the append, so that the addition below
            // changes the stored one and not a copy.
            entry = &entries.last();
        }
        entry->totalIncome = entry->totalIncome + invoice.amount;
    }
    for (AccountingIncomeEntry &entry : entries) {
        const QString &code = entry.summary.currencyCode;
        const int digits = entry.summary.decimalDigits;
        entry.saleCorrections = corrections.summaryForCurrency(code, digits);
        entry.vipIncome = Money::zero(code, digits);
        entry.expenses = Money::zero(code, digits);
        for (const VipInvoiceFigures &invoice : periodInvoices)
            if (sameCurrency(invoice.amount, code, digits)) {
                entry.vipIncome = entry.vipIncome + invoice.amount;
                ++entry.vipCount;
            }
        // An expense without a YER amount is skipped, and expenses do not open an entry of their
        // own.
        for (const NetworkExpense &expense : periodExpenses)
            if (const auto yer = expense.amountInYer(); yer && sameCurrency(*yer, code, digits))
                entry.expenses = entry.expenses + *yer;
    }
    return entries;
}

// Makes one card per currency summary of the report; a currency found just in the corrections gets
// none. netShare is 0 when nothing was recorded, which avoids a division by zero. With 5 net of 8
// recorded it is (1000 + 8) / 16 = 63, from 62.5.
QList<AccountingVisualCard> AccountingReportPanels::visualCards(const AccountingReportResult &report,
                                                                const AccountingCorrectionAnalyticsResult &corrections)
{
    QList<AccountingVisualCard> cards;
    for (const AccountingReportCurrencySummary &summary : report.currencySummaries) {
        const QString &code = summary.currencyCode;
        const int digits = summary.decimalDigits;
        AccountingVisualCard card(summary);
        card.saleCorrections = corrections.summaryForCurrency(code, digits);
        card.financial = corrections.financialSummaryForCurrency(code, digits);
        for (const AccountingReportPointRow &row : report.pointRows)
            if (sameCurrency(row.grossAmount, code, digits))
                card.pointRows.append(row);
        // Bare minor units can be compared because the rows were just limited to one code and
        // scale. Equal amounts keep the report's order.
        std::stable_sort(card.pointRows.begin(), card.pointRows.end(), [](const auto &a, const auto &b) {
            return a.grossAmount.minorUnits() > b.grossAmount.minorUnits();
        });
        for (const AccountingReportProfileRow &row : report.profileRows)
            if (row.currencyCode == code && row.decimalDigits == digits)
                card.profileRows.append(row);
        std::stable_sort(card.profileRows.begin(), card.profileRows.end(),
                         [](const auto &a, const auto &b) { return a.availableCount > b.availableCount; });
        // Without a correction summary the sold count serves as both net and recorded, and the
        // reversal figures are 0.
        const auto &sale = card.saleCorrections;
        card.netSold = sale ? sale->netCount : summary.soldCount;
        card.reversed = sale ? sale->reversedCount : 0;
        card.restored = sale ? sale->rearmedCount : 0;
        card.notRestored = sale ? sale->notRearmedCount : 0;
        card.recorded = sale ? sale->recordedCount : summary.soldCount;
        card.reversedPayments = card.financial ? card.financial->reversedPaymentCount : 0;
        card.reversedSettlements = card.financial ? card.financial->reversedSettlementCount : 0;
        card.remaining = summary.availableCount;
        // restored and notRestored are parts of reversed, so adding them would count those cards
        // twice.
        card.shown = card.netSold + card.reversed + card.remaining;
        // Whole percent, halves away from zero, in integers.
        card.netShare = card.recorded > 0 ? int((card.netSold * 200 + card.recorded) / (card.recorded * 2)) : 0;
        cards.append(card);
    }
    return cards;
}

// The summaries also list currencies whose payments were not reversed; those are dropped here.
QList<AccountingFinancialCorrectionCurrencySummary>
AccountingReportPanels::financialCorrections(const AccountingCorrectionAnalyticsResult &corrections)
{
    QList<AccountingFinancialCorrectionCurrencySummary> shown;
    for (const AccountingFinancialCorrectionCurrencySummary &summary : corrections.financialSummaries)
        if (summary.reversedPaymentCount > 0 || summary.reversedSettlementCount > 0)
            shown.append(summary);
    return shown;
}

// A voided invoice is left out whenever it was voided, even after the end of the range, unlike the
// reversals in the correction results.
QList<VipInvoiceFigures> AccountingReportPanels::periodInvoices(const QList<VipInvoiceFigures> &invoices,
                                                                const AccountingReportRange &range)
{
    QList<VipInvoiceFigures> inPeriod;
    for (const VipInvoiceFigures &invoice : invoices)
        if (!invoice.voidedAt && range.contains(invoice.issuedAt))
            inPeriod.append(invoice);
    return inPeriod;
}

// No value means that no expense had a YER amount, which differs from a total of zero. Amounts of
// 500, none and 200 give 700.
std::optional<Money> AccountingReportPanels::rialTotal(const QList<NetworkExpense> &periodExpenses)
{
    std::optional<Money> total;
    for (const NetworkExpense &expense : periodExpenses)
        if (const auto yer = expense.amountInYer())
            total = total ? *total + *yer : *yer;
    return total;
}

// Sums in the currency each expense was entered in, without conversion, in order of first
// appearance: 10 A, 5 B and 7 A give 17 A, 5 B.
QList<Money> AccountingReportPanels::totalsByCurrency(const QList<NetworkExpense> &periodExpenses)
{
    QList<Money> totals;
    for (const NetworkExpense &expense : periodExpenses) {
        auto it =
            std::find_if(totals.begin(), totals.end(), [&](const Money &m) { return m.isCompatible(expense.amount); });
        if (it == totals.end())
            totals.append(expense.amount);
        else
            *it = *it + expense.amount;
    }
    return totals;
}

} // namespace corvane
