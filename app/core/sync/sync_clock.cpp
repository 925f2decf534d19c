#include "core/sync/sync_clock.h"

#include "core/database/local_app_database.h"
#include "core/presentation/plural_text.h"

#include <QStringList>

#include <cstdlib>

namespace corvane {

std::optional<QString> SyncClock::take(LocalAppDatabase &database, Timestamp cloudNow, Timestamp deviceNow)
{
    const qint64 offset = (cloudNow.microsecondsSinceEpoch() - deviceNow.microsecondsSinceEpoch()) / 1000;
    if (std::llabs(offset - database.clockCorrectionMs()) > correctedBeyondMs)
        database.setClockCorrectionMs(std::llabs(offset) > correctedBeyondMs ? offset : 0);
    const auto noticed = database.getMeta(metaNoticed);
    if (std::llabs(offset) < noticedFromMs) {
        // Right again: a later offset is told again.
        if (noticed && !noticed->isEmpty())
            database.setMeta(metaNoticed, QString());
        return std::nullopt;
    }
    if (noticed && !noticed->isEmpty() && std::llabs(noticed->toLongLong() - offset) < noticedFromMs)
        return std::nullopt;
    database.setMeta(metaNoticed, QString::number(offset));
    return notice(offset);
}

QString SyncClock::offsetText(qint64 ms)
{
    const qint64 minutes = (std::llabs(ms) + 30 * 1000) / (60 * 1000);
    const qint64 days = minutes / (24 * 60);
    const qint64 hours = minutes / 60 % 24;
    QStringList parts;
    if (days > 0)
        parts.append(pluralText(days, {QStringLiteral("يوم واحد"), QStringLiteral("يومين"), QStringLiteral("%1 أيام"),
                                       QStringLiteral("%1 يومًا")}));
    if (hours > 0)
        parts.append(pluralText(hours, {QStringLiteral("ساعة واحدة"), QStringLiteral("ساعتين"),
                                        QStringLiteral("%1 ساعات"), QStringLiteral("%1 ساعة")}));
    if (minutes % 60 > 0 || parts.isEmpty())
        parts.append(pluralText(minutes % 60, {QStringLiteral("دقيقة واحدة"), QStringLiteral("دقيقتين"),
                                               QStringLiteral("%1 دقائق"), QStringLiteral("%1 دقيقة")}));
    return parts.join(QStringLiteral(" و"));
}

QString SyncClock::notice(qint64 offsetMs)
{
    // The offset is the cloud's time less this clock's: positive, this clock is behind.
    return QStringLiteral("ساعة هذا الجهاز %1 بـ%2 عن وقت الخدمة السحابية. تُصحَّح أوقات التعديلات عند المزامنة "
                          "تلقائيًا؛ اضبط التاريخ والوقت والمنطقة الزمنية في إعدادات النظام.")
        .arg(offsetMs > 0 ? QStringLiteral("متأخرة") : QStringLiteral("متقدمة"), offsetText(offsetMs));
}

} // namespace corvane
