/*
 * Prepares the numbers behind the charts of the accounting PDFs: counts and short rankings on one
 * side, bar shares in parts of 1000 on the other. The statement and the financial report both
 * collect pairs of label and amount and pass them through the same ranking, which sorts first and
 * then cuts. The share methods take bare integers, so a caller must pass both values in the same
 * currency and scale.
 */
#include "features/accounting/pdf/accounting_pdf_visuals_calculator.h"

#include "core/presentation/record_number.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace corvane {

QList<AccountingPdfMoneyRankDatum> AccountingPdfVisualsCalculator::topFive(QList<AccountingPdfMoneyRankDatum> data)
{
    std::stable_sort(data.begin(), data.end(),
                     [](const AccountingPdfMoneyRankDatum &a, const AccountingPdfMoneyRankDatum &b) {
                         // Clamping both sides makes negative amounts and zeros equal, so 9, -3,
                         // 0, 5 comes out as 9, 5, -3, 0. The amounts themselves stay unchanged.
                         return std::max<qint64>(a.amount.minorUnits(), 0) > std::max<qint64>(b.amount.minorUnits(), 0);
                     });
    if (data.size() > 5)
        data.erase(data.begin() + 5, data.end());
    return data;
}

AccountingPdfStatementVisual AccountingPdfVisualsCalculator::statement(const SalesPointAccountSummary &summary)
{
    AccountingPdfStatementVisual visual;
    QList<AccountingPdfMoneyRankDatum> open;
    // Settlements are named by the day their block prints; two that end the
    // same day also by the number their blocks print under "Settlement ID".
    QHash<QString, int> days;
    // The counting needs a pass of its own, because the label of the first settlement of a day
    // depends on whether another one follows. Paid ones are not counted, as they do not reach the
    // ranking.
    for (const SalesPointSettlementBalance &b : summary.settlements) {
        if (b.status != SalesPointSettlementStatus::paid)
            ++days[AccountingPdfTexts::dateOnly(b.settlement.periodEnd)];
    }
    for (const SalesPointSettlementBalance &b : summary.settlements) {
        switch (b.status) {
        case SalesPointSettlementStatus::paid: ++visual.paidSettlements; break;
        case SalesPointSettlementStatus::partial: ++visual.partialSettlements; break;
        case SalesPointSettlementStatus::unpaid: ++visual.unpaidSettlements; break;
        }
        if (b.status == SalesPointSettlementStatus::paid)
            continue;
        const QString day = AccountingPdfTexts::dateOnly(b.settlement.periodEnd);
        open.append({days.value(day) > 1 ? day + QStringLiteral(" • ") + recordNumberText(b.settlement.id) : day,
                     b.outstanding});
    }
    visual.topOutstanding = topFive(open);
    return visual;
}

QList<AccountingPdfCurrencyVisual> AccountingPdfVisualsCalculator::financial(const AccountingReportResult &report)
{
    QList<AccountingPdfCurrencyVisual> out;
    for (const AccountingReportCurrencySummary &s : report.currencySummaries) {
        QList<AccountingPdfMoneyRankDatum> points, profiles;
        for (const AccountingReportPointRow &row : report.pointRows) {
            // The digits are compared along with the code because the ranking looks at bare minor
            // units: 100 is 1.00 at two digits but 100 at none.
            if (row.grossAmount.currencyCode() == s.currencyCode && row.grossAmount.decimalDigits() == s.decimalDigits)
                points.append({row.point.name, row.grossAmount});
        }
        for (const AccountingReportProfileRow &row : report.profileRows) {
            if (row.currencyCode == s.currencyCode && row.decimalDigits == s.decimalDigits)
                profiles.append({row.profileName, row.availableValue});
        }
        out.append({s, topFive(points), topFive(profiles)});
    }
    return out;
}

int AccountingPdfVisualsCalculator::visualFlex(qint64 value, qint64 total)
{
    if (value <= 0 || total <= 0)
        return 1;
    // Dividing as double avoids the overflow that value * 1000 could cause in qint64. 1 of 3 gives
    // 333; 1 of 5000 rounds to 0 and is lifted to 1, so the segment keeps a width.
    const double share = std::round(double(value) / double(total) * 1000.0);
    return int(std::clamp(share, 1.0, 1000.0));
}

int AccountingPdfVisualsCalculator::rankingShare(qint64 amount, qint64 scale)
{
    if (scale <= 0)
        return 0;
    // Unlike a bar segment, a ranking line may be empty: -5 counts as 0 and gives 0, while 250 of
    // 400 gives 625.
    const double share = std::round(double(std::max<qint64>(amount, 0)) / double(scale) * 1000.0);
    return int(std::clamp(share, 0.0, 1000.0));
}

} // namespace corvane
