#include "core/timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvane {

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000,
                     dateTime.timeSpec() == Qt::UTC || dateTime.timeSpec() == Qt::OffsetFromUTC);
}

Timestamp Timestamp::nowUtc()
{
    return Timestamp(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000, true);
}

Timestamp Timestamp::nowLocal()
{
    return nowUtc().toLocal();
}

QDateTime Timestamp::toDateTime() const
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), QTimeZone::utc());
    return m_utc ? utc : utc.toLocalTime();
}

std::optional<Timestamp> Timestamp::parse(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    const int hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    const int minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    QString fraction = match.captured(7).left(6);
    while (fraction.size() < 6)
        fraction.append(QLatin1Char('0'));
    const qint64 micros = fraction.toLongLong();

    const QDate date(year, month, day);
    if (!date.isValid() || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;
    // 24:00:00 is midnight at the end of the day.
    const QTime time = hour == 24 ? QTime(0, 0) : QTime(hour, minute, second);
    if (hour == 24 && (minute != 0 || second != 0 || micros != 0))
        return std::nullopt;
    const QDate effectiveDate = hour == 24 ? date.addDays(1) : date;

    const QString zone = match.captured(8);
    if (zone.isEmpty()) {
        const QDateTime local(effectiveDate, time, Qt::LocalTime);
        return Timestamp(local.toMSecsSinceEpoch() * 1000 + micros, false);
    }
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    const QDateTime utc(effectiveDate, time, QTimeZone::utc());
    return Timestamp((utc.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000) * 1000 + micros, true);
}

QString Timestamp::toIso8601() const
{
    const qint64 millis = millisecondsSinceEpoch();
    const int microRest = static_cast<int>(m_micros - millis * 1000);
    const QDateTime dt = toDateTime();
    const QDate date = dt.date();
    const QTime time = dt.time();
    QString year;
    if (date.year() >= 0 && date.year() <= 9999)
        year = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    else
        year = (date.year() < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(date.year()), 6, 10, QLatin1Char('0'));
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                      .arg(year)
                      .arg(date.month(), 2, 10, QLatin1Char('0'))
                      .arg(date.day(), 2, 10, QLatin1Char('0'))
                      .arg(time.hour(), 2, 10, QLatin1Char('0'))
                      .arg(time.minute(), 2, 10, QLatin1Char('0'))
                      .arg(time.second(), 2, 10, QLatin1Char('0'))
                      .arg(time.msec(), 3, 10, QLatin1Char('0'));
    if (microRest != 0)
        out += QStringLiteral("%1").arg(microRest, 3, 10, QLatin1Char('0'));
    if (m_utc)
        out += QLatin1Char('Z');
    return out;
}

} // namespace corvane
