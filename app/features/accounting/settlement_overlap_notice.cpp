/*
 * Builds the warning lines for pairs of settlements that cover the same sales. For each pair the
 * notice calls the namer twice, once per settlement with the other as its partner, so a name can
 * grow just detailed enough to tell the two apart.
 */
#include "features/accounting/settlement_overlap_notice.h"

#include "core/presentation/router_value_text.h"
#include "core/presentation/display_text.h"
#include "core/timestamp.h"

#include <QDateTime>

namespace corvane {

QString settlementOverlapScreenName(const SalesPointSettlement &settlement, const SalesPointSettlement &other)
{
    // Days are compared in local time, the time the user reads; two ends on one UTC day can fall
    // on different local days.
    const QDateTime end = settlement.periodEnd.toLocal().toDateTime();
    const QDateTime otherEnd = other.periodEnd.toLocal().toDateTime();
    if (end.date() != otherEnd.date())
        return QStringLiteral("دورة ") + dateText(end.date());
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    QString name = QStringLiteral("دورة ") + leftToRightRun(end.toString(format));
    // Compares the printed text, so seconds are ignored: 14:05:10 and 14:05:50 look alike and the
    // id is added.
    if (end.toString(format) == otherEnd.toString(format))
        name += QStringLiteral(" • ") + leftToRightRun(settlement.id);
    return name;
}

QString settlementOverlapTitle()
{
    return QStringLiteral("تسويات متداخلة: مبيعات محسوبة مرتين");
}

QStringList settlementOverlapNotices(const QList<SalesPointSettlementOverlap> &overlaps,
                                     const SettlementOverlapNamer &name)
{
    QStringList lines;
    for (const SalesPointSettlementOverlap &overlap : overlaps) {
        const QString newer = name(overlap.newer, overlap.older);
        // %1 appears twice and takes the newer name both times. Passing all values in one arg()
        // call keeps a percent sign inside a name from being taken as a placeholder.
        lines.append(QStringLiteral("تسوية %1 تكرر %2 من مبيعات تسوية %3، فتدخل مبالغها في الرصيد مرتين "
                                    "(أُقفلت الدورة من جهازين قبل المزامنة). للتصحيح اعكس التسوية الأحدث (%1) "
                                    "من كشف الحساب، بعد عكس دفعاتها إن وجدت.")
                         .arg(newer,
                              pluralText(overlap.saleIds.size(),
                                         {QStringLiteral("عملية بيع واحدة"), QStringLiteral("عمليتا بيع"),
                                          QStringLiteral("%1 عمليات بيع"), QStringLiteral("%1 عملية بيع")}),
                              name(overlap.older, overlap.newer)));
    }
    return lines;
}

} // namespace corvane
