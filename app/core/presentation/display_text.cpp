#include "core/presentation/display_text.h"

#include "core/router/routeros_time.h"
#include "core/timestamp.h"

namespace corvane {

namespace {

constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString leftToRightRun(const QString &text)
{
    if (text.isEmpty() || (text.startsWith(leftToRightIsolate) && text.endsWith(popDirectionalIsolate)))
        return text;
    return leftToRightIsolate + text + popDirectionalIsolate;
}

QString displayText(const QString &text)
{
    if (text.isEmpty() || (text.endsWith(popDirectionalIsolate) &&
                           (text.startsWith(firstStrongIsolate) || text.startsWith(leftToRightIsolate))))
        return text;
    return firstStrongIsolate + text + popDirectionalIsolate;
}

QString withoutDirectionMarks(QString text)
{
    text.removeIf(isDirectionMark);
    return text;
}

QString dateTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return leftToRightRun(time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString dateTimeText(const Timestamp &time)
{
    return dateTimeText(time.toDateTime());
}

QString dateText(const QDate &date)
{
    return date.isValid() ? leftToRightRun(date.toString(QStringLiteral("yyyy-MM-dd"))) : QString();
}

QString routerTimeText(const QString &routerTime)
{
    const std::optional<Timestamp> parsed = parseRouterOsTime(routerTime);
    if (!parsed)
        return routerTime;
    // The router's own clock, printed without a zone: shown as it reads, not moved to this computer's zone.
    const QDateTime fields = parsed->toDateTime().toUTC();
    const bool withTime = routerTime.contains(QLatin1Char(':'));
    return leftToRightRun(
        fields.toString(withTime ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd")));
}

} // namespace corvane
