#include "features/accounting/settlement_overlap_notice.h"

#include "core/presentation/display_text.h"
#include "core/timestamp.h"

namespace corvane {

namespace {

// A settlement as the operator finds it on the statement: "دورة <day of its period end>".
QString cycleName(const SalesPointSettlement &settlement)
{
    return QStringLiteral("دورة ") + dateText(settlement.periodEnd.toLocal().toDateTime().date());
}

} // namespace

QString settlementOverlapTitle()
{
    return QStringLiteral("تسويات متداخلة: مبيعات محسوبة مرتين");
}

QStringList settlementOverlapNotices(const QList<SalesPointSettlementOverlap> &overlaps)
{
    QStringList lines;
    for (const SalesPointSettlementOverlap &overlap : overlaps) {
        const QString newer = cycleName(overlap.newer);
        lines.append(QStringLiteral("تسوية %1 تكرر %2 من مبيعات تسوية %3، فتدخل مبالغها في الرصيد مرتين "
                                    "(أُقفلت الدورة من جهازين قبل المزامنة). للتصحيح اعكس التسوية الأحدث (%1) "
                                    "من كشف الحساب، بعد عكس دفعاتها إن وجدت.")
                         .arg(newer,
                              overlap.saleIds.size() == 1
                                  ? QStringLiteral("عملية بيع واحدة")
                                  : QString::number(overlap.saleIds.size()) + QStringLiteral(" عمليات بيع"),
                              cycleName(overlap.older)));
    }
    return lines;
}

} // namespace corvane
