/*
 * Turns the date texts of stored records and routers into Timestamps. Both entry points trim the
 * text, walk a Cursor over it and collect the parts in a Fields value, which toTimestamp()
 * range-checks and places in time. parseRouterOsTime() reads the month-name form itself and hands
 * other texts to parseIsoTime(), asking for unzoned fields as UTC. A text that does not fit gives
 * none rather than an error.
 */
#include "core/routeros_time.h"

#include <QDateTime>
#include <QTimeZone>

namespace corvane {

namespace {

struct Cursor
{
    QStringView text;
    qsizetype at = 0;

    bool atEnd() const { return at >= text.size(); }
    // At the end this is a null QChar, which equals none of the characters the parsers look for,
    // so accept() needs no end check of its own.
    QChar peek() const { return atEnd() ? QChar() : text[at]; }
    bool accept(QChar c)
    {
        if (peek() != c)
            return false;
        ++at;
        return true;
    }
    bool isDigitAt(qsizetype i) const { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; }
    // Exactly `count` digits, or none read.
    std::optional<int> digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigitAt(at + i))
                return std::nullopt;
            value = value * 10 + (text[at + i].unicode() - u'0');
        }
        // Moves on only once the whole group has been read, so a failed call leaves the position
        // where it was.
        at += count;
        return value;
    }
    qsizetype digitRun(qsizetype from) const
    {
        qsizetype n = 0;
        while (isDigitAt(from + n))
            ++n;
        return n;
    }
};

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // The year is counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969,
    // so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // C++ division cuts toward zero; the shift by 399 makes it round down for negative years, so y
    // = -1 falls in era -1 with yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool leapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

struct Fields
{
    qint64 year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0, micros = 0;
    bool zoned = false;
    int offsetSeconds = 0;
};

std::optional<Timestamp> toTimestamp(const Fields &f, UnzonedTime unzoned)
{
    // The month is tested first because daysInMonth() indexes its table with it. Hour 24 gets past
    // this line and is settled by the next check.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.minute > 59 ||
        f.second > 59 || f.hour > 24)
        return std::nullopt;
    // 24:00:00 is midnight at the end of the day and counts as 00:00 of the next one; 24:00:01
    // does not read.
    if (f.hour == 24 && (f.minute != 0 || f.second != 0 || f.micros != 0))
        return std::nullopt;
    const qint64 seconds =
        daysFromCivil(f.year, f.month, f.day) * 86400 + qint64(f.hour) * 3600 + f.minute * 60 + f.second;
    if (f.zoned || unzoned == UnzonedTime::utc) {
        const qint64 utcSeconds = seconds - f.offsetSeconds;
        return Timestamp::fromMicroseconds(utcSeconds * 1000000 + f.micros, true);
    }
    // Local wall time: let the time-zone rules place it.
    const qint64 days = daysFromCivil(f.year, f.month, f.day);
    QDate date = QDate(1970, 1, 1).addDays(days);
    QTime time = f.hour == 24 ? QTime(0, 0) : QTime(f.hour, f.minute, f.second);
    if (f.hour == 24)
        date = date.addDays(1);
    const QDateTime local(date, time, Qt::LocalTime);
    return Timestamp::fromMicroseconds(local.toMSecsSinceEpoch() * 1000 + f.micros, false);
}

// The date part with a year of exactly `yearDigits` digits.
bool readDate(Cursor &c, int yearDigits, Fields &f)
{
    const bool negative = c.peek() == u'-';
    if (c.peek() == u'+' || c.peek() == u'-')
        ++c.at;
    qint64 year = 0;
    for (int i = 0; i < yearDigits; ++i) {
        if (!c.isDigitAt(c.at))
            return false;
        year = year * 10 + (c.text[c.at++].unicode() - u'0');
    }
    f.year = negative ? -year : year;
    c.accept(u'-');
    const auto month = c.digits(2);
    if (!month)
        return false;
    c.accept(u'-');
    const auto day = c.digits(2);
    if (!day)
        return false;
    f.month = *month;
    f.day = *day;
    return true;
}

bool readRest(Cursor &c, Fields &f)
{
    if (c.atEnd())
        return true;
    if (c.peek() != u'T' && c.peek() != u' ')
        return false;
    ++c.at;
    const auto hour = c.digits(2);
    if (!hour)
        return false;
    f.hour = *hour;
    auto optionalPart = [&c](int &target) {
        // A part that is not there gives back its colon too, so the zone check below sees the text
        // from the same place.
        const qsizetype start = c.at;
        c.accept(u':');
        if (const auto v = c.digits(2)) {
            target = *v;
            return true;
        }
        c.at = start;
        return false;
    };
    // A part is tried only after the one before it was found, so a fraction needs seconds: in
    // "10:00.5" the dot is left over and the text does not read.
    if (optionalPart(f.minute) && optionalPart(f.second) && (c.peek() == u'.' || c.peek() == u',') &&
        c.isDigitAt(c.at + 1)) {
        ++c.at;
        int micros = 0, count = 0;
        while (c.isDigitAt(c.at)) {
            if (count < 6) {
                micros = micros * 10 + (c.text[c.at].unicode() - u'0');
                ++count;
            }
            ++c.at;
        }
        // Fills up to six digits: ".5" has micros 5 and count 1, and five rounds make it 500000.
        while (count++ < 6)
            micros *= 10;
        f.micros = micros;
    }
    if (c.atEnd())
        return true;
    c.accept(u' ');
    if (c.accept(u'Z') || c.accept(u'z')) {
        f.zoned = true;
        return c.atEnd();
    }
    if (c.peek() != u'+' && c.peek() != u'-')
        return false;
    const int sign = c.peek() == u'-' ? -1 : 1;
    ++c.at;
    const auto hours = c.digits(2);
    if (!hours)
        return false;
    int minutes = 0;
    if (!c.atEnd()) {
        c.accept(u':');
        const auto m = c.digits(2);
        if (!m)
            return false;
        minutes = *m;
    }
    f.zoned = true;
    f.offsetSeconds = sign * (*hours * 3600 + minutes * 60);
    return c.atEnd();
}

} // namespace

std::optional<Timestamp> parseIsoTime(QStringView text, UnzonedTime unzoned)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype signLength = text[0] == u'+' || text[0] == u'-' ? 1 : 0;
    const qsizetype run = Cursor{text}.digitRun(signLength);
    // The year takes 4 to 6 digits; without hyphens the run also holds month and day.
    for (int yearDigits = 6; yearDigits >= 4; --yearDigits) {
        // The leading run must be the year alone, year and month, or year, month and day.
        // "20240102" has a run of 8: a 6-digit year passes the test but leaves no day to read, 5
        // digits do not fit, and 4 give 2024-01-02.
        if (run < yearDigits)
            continue;
        if (run > yearDigits && run != yearDigits + 2 && run != yearDigits + 4)
            continue;
        Cursor c{text};
        Fields f;
        // The first shape that fits decides: a field out of range then gives none, without a try
        // at a shorter year.
        if (readDate(c, yearDigits, f) && readRest(c, f))
            return toTimestamp(f, unzoned);
    }
    return std::nullopt;
}

std::optional<Timestamp> parseRouterOsTime(QStringView text)
{
    text = text.trimmed();
    // The slash at index 3 tells the month-name form apart; the length is tested first so that the
    // index exists. "jan/2/2024" is the shortest such text, with 10 characters.
    if (text.size() >= 10 && text[3] == u'/') {
        static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
        const QString name = text.left(3).toString().toLower();
        int month = 0;
        for (int i = 0; i < 12; ++i) {
            if (name == QLatin1String(names[i]))
                month = i + 1;
        }
        if (month == 0)
            return std::nullopt;
        Cursor c{text, 4};
        Fields f;
        f.month = month;
        // The run is counted first, so digits() is asked for as many as are there and its value
        // can be taken directly.
        const qsizetype dayDigits = c.digitRun(c.at);
        if (dayDigits < 1 || dayDigits > 2)
            return std::nullopt;
        f.day = *c.digits(int(dayDigits));
        if (!c.accept(u'/'))
            return std::nullopt;
        const auto year = c.digits(4);
        if (!year)
            return std::nullopt;
        f.year = *year;
        if (!c.atEnd()) {
            if (!c.accept(u' ') && !c.accept(u'T'))
                return std::nullopt;
            const qsizetype hourDigits = c.digitRun(c.at);
            if (hourDigits < 1 || hourDigits > 2)
                return std::nullopt;
            f.hour = *c.digits(int(hourDigits));
            if (!c.accept(u':'))
                return std::nullopt;
            const auto minute = c.digits(2);
            if (!minute)
                return std::nullopt;
            f.minute = *minute;
            if (c.accept(u':')) {
                const auto second = c.digits(2);
                if (!second)
                    return std::nullopt;
                f.second = *second;
            }
            if (!c.atEnd())
                return std::nullopt;
        }
        return toTimestamp(f, UnzonedTime::utc);
    }
    return parseIsoTime(text, UnzonedTime::utc);
}

} // namespace corvane
