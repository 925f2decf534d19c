/*
 * Converts moments between Qt date-times, ISO 8601 text and a count of microseconds since the
 * epoch that carries a UTC flag. The count fixes the instant and the flag decides how it is shown:
 * with Z, or as local time without a zone. parse() reads text without a zone as local time to
 * match. Qt date-times hold milliseconds, so finer digits pass only through text.
 */
#include "core/timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvane {

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    // A fixed offset counts as UTC: the instant stays, the offset itself is lost. Local time and
    // named zones become local.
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
    // Years 1 to 9999 only: beyond them the microseconds overflow, and no
    // record of this program was made outside them.
    const int year = match.captured(1).toInt();
    if (year < 1 || year > 9999)
        return std::nullopt;
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    const int hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    const int minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    // Pads or cuts to six digits so that the number is microseconds: 5 becomes 500000, and 1234567
    // becomes 123456, without rounding.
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
    // 31 December 24:00:00 becomes 1 January 00:00:00 of the next year.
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
    // A zone ahead of UTC reads later than UTC, so the offset is subtracted: 12:00+02:00 is
    // 10:00Z.
    return Timestamp((utc.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000) * 1000 + micros, true);
}

namespace {

struct Fields
{
    int year, month, day, hour, minute, second, msec;
};

// Days since 1970-01-01 to the proleptic Gregorian date (the civil-from-days
// method): no calendar objects on the path every stored row takes.
Fields utcFields(qint64 millis)
{
    qint64 days = millis / 86400000;
    qint64 rest = millis % 86400000;
    // Division truncates toward zero, so a time before 1970 needs the previous day: -1 ms becomes
    // day -1 with rest 86399999, which is 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Counts from 1 March of year 0, so that a leap day falls at the end of a counted year. Day 0
    // gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1 January 1970.
    const qint64 z = days + 719468;
    // Rounds down for negative z too, which keeps doe in 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February end a year counted from March, so they belong to the next calendar
    // year.
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, int(rest / 3600000), int(rest / 60000 % 60), int(rest / 1000 % 60), int(rest % 1000)};
}

// Writes from the last digit back with leading zeros, 7 in width 3 as 007, and returns the place
// after them. The value must not be negative, and digits beyond the width are lost.
char *putDigits(char *at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

} // namespace

QString Timestamp::toIso8601() const
{
    const qint64 millis = millisecondsSinceEpoch();
    const int microRest = static_cast<int>(m_micros - millis * 1000);
    Fields f{};
    if (m_utc) {
        f = utcFields(millis);
    }
    if (!m_utc || f.year < 1 || f.year > 9999) {
        // Local time, and years outside four digits (QDate has no year 0).
        const QDateTime dt = toDateTime();
        const QDate date = dt.date();
        const QTime time = dt.time();
        f = {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()};
    }
    // The longest text has 30 characters: signed six-digit year, microseconds and Z.
    char buffer[40];
    char *at = buffer;
    if (f.year >= 0 && f.year <= 9999) {
        at = putDigits(at, f.year, 4);
    } else {
        *at++ = f.year < 0 ? '-' : '+';
        at = putDigits(at, std::abs(f.year), 6);
    }
    *at++ = '-';
    at = putDigits(at, f.month, 2);
    *at++ = '-';
    at = putDigits(at, f.day, 2);
    *at++ = 'T';
    at = putDigits(at, f.hour, 2);
    *at++ = ':';
    at = putDigits(at, f.minute, 2);
    *at++ = ':';
    at = putDigits(at, f.second, 2);
    *at++ = '.';
    at = putDigits(at, f.msec, 3);
    // Microseconds are written only when there are any, so the fraction has three or six digits.
    if (microRest != 0)
        at = putDigits(at, microRest, 3);
    if (m_utc)
        *at++ = 'Z';
    return QString::fromLatin1(buffer, at - buffer);
}

} // namespace corvane
