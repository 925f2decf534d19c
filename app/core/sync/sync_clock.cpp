/*
 * Decides when the operator hears that this device's clock is off, and words the notice. take()
 * stores the clock's current correction, then compares the offset with the one last told, kept
 * under metaNoticed, and answers whether to tell, withdraw or leave things as they are.
 */
#include "core/sync/sync_clock.h"

#include "core/corrected_clock.h"
#include "core/database/local_app_database.h"
#include "core/presentation/plural_text.h"

#include <QStringList>

#include <cstdlib>

namespace corvane {

namespace {

// isNotice() knows the clock's notices by this beginning, and so
// SyncAccountState::setClockNotice() finds the one to replace. notice() spells it out in its own
// text, so the two must be changed together.
const QString noticePrefix = QStringLiteral("ساعة هذا الجهاز ");

} // namespace

SyncClock::Told SyncClock::take(LocalAppDatabase &database, const CorrectedClock &clock)
{
    const qint64 correction = clock.correctionMs();
    if (database.clockCorrectionMs() != correction)
        database.setClockCorrectionMs(correction);
    const auto refused = clock.refusedMs();
    std::optional<qint64> offset = refused;
    // A refused offset is told whatever its size; a correction only from noticedFromMs up, in
    // either direction.
    if (!offset && std::llabs(correction) >= noticedFromMs)
        offset = correction;
    if (!offset) {
        // Right again: the notice goes, and a later offset is told anew.
        if (database.getMeta(metaNoticed))
            database.removeMeta(metaNoticed);
        return {Told::Act::withdraw};
    }
    if (const auto noticed = database.getMeta(metaNoticed); noticed && !noticed->isEmpty()) {
        bool ok = false;
        // Only the number is stored, so its kind is read from its size: beyond boundMs it was a
        // refusal.
        const qint64 told = noticed->toLongLong(&ok);
        // (A refusal and a correction are told apart even when near.)
        const bool sameKind = (std::llabs(told) > CorrectedClock::boundMs) == bool(refused);
        // Compared with the offset last told, not last seen, so slow drift adds up until it is
        // told anew. An unreadable stored value is told anew as well.
        if (ok && sameKind && std::llabs(told - *offset) < noticedFromMs)
            return {};
    }
    database.setMeta(metaNoticed, QString::number(*offset));
    return {Told::Act::tell, refused ? refusedNotice(*offset) : notice(*offset)};
}

QString SyncClock::offsetText(qint64 ms)
{
    // Rounded to the nearest minute. 93,784,000 ms gives 1563 minutes, which split into 1 day, 2
    // hours and 3 minutes.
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
    // Below half a minute all parts are zero; the minutes are then given anyway, so the text is
    // not empty.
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

QString SyncClock::refusedNotice(qint64 offsetMs)
{
    return noticePrefix +
           QStringLiteral("%1 بـ%2 عن وقت الخدمة السحابية، وهذا أبعد من أن يُصحَّح تلقائيًا: تُختم التعديلات بوقت "
                          "هذا الجهاز. اضبط التاريخ والوقت والمنطقة الزمنية في إعدادات النظام.")
               .arg(offsetMs > 0 ? QStringLiteral("متأخرة") : QStringLiteral("متقدمة"), offsetText(offsetMs));
}

bool SyncClock::isNotice(const QString &text)
{
    return text.startsWith(noticePrefix);
}

} // namespace corvane
