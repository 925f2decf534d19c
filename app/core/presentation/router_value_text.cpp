/*
 * Translates the raw field values of a router into Arabic display text. routerValueText() is the
 * entry point: it picks a treatment by field name and hands the value to a word table, the
 * duration code or the time code. Durations pass through parseDuration(), which splits them into
 * parts that are then either summed to seconds or spelled out. Text that is not recognised mostly
 * comes back as it was, so an unknown value still shows; activeLastSeenText() is the exception.
 */
#include "core/presentation/router_value_text.h"

#include "core/presentation/display_text.h"
#include "core/routeros_time.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QStringList>

namespace corvane {

namespace {

// The parts are kept as parsed and are not always normalised: "10d" stays 10 days, while "10d
// 05:30:00" becomes 1 week and 3 days.
struct DurationParts
{
    qint64 weeks = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};

std::optional<DurationParts> parseDuration(const QString &text)
{
    // Units must come in this order, each at most once. The lookahead keeps the minutes group off
    // "ms". Milliseconds are accepted but not stored, so "500ms" yields all zeros.
    static const QRegularExpression letters(
        QStringLiteral("^(?:(\\d+)w)?(?:(\\d+)d)?(?:(\\d+)h)?(?:(\\d+)m(?!s))?(?:(\\d+)s)?(?:(\\d+)ms)?$"));
    static const QRegularExpression clock(QStringLiteral("^(?:(\\d+)d)?\\s*(\\d+):(\\d{2}):(\\d{2})(?:\\.\\d+)?$"));
    const QString t = text.trimmed();
    // Every group of the letter form is optional, so an empty text would match it and pass as a
    // zero duration.
    if (t.isEmpty())
        return std::nullopt;
    DurationParts parts;
    if (const auto m = letters.match(t); m.hasMatch()) {
        // A group that took no part in the match captures an empty text, which toLongLong() turns
        // into 0.
        parts.weeks = m.captured(1).toLongLong();
        parts.days = m.captured(2).toLongLong();
        parts.hours = m.captured(3).toLongLong();
        parts.minutes = m.captured(4).toLongLong();
        parts.seconds = m.captured(5).toLongLong();
        return parts;
    }
    // The clock form, with days in front if there are any; a fraction of a second is matched and
    // dropped.
    if (const auto m = clock.match(t); m.hasMatch()) {
        parts.days = m.captured(1).toLongLong();
        parts.hours = m.captured(2).toLongLong();
        parts.minutes = m.captured(3).toLongLong();
        parts.seconds = m.captured(4).toLongLong();
        // The weeks must be taken before the days are reduced: 10 days give 1 week, then 3 days
        // remain.
        parts.weeks = parts.days / 7;
        parts.days %= 7;
        return parts;
    }
    return std::nullopt;
}

// Anything but these four words comes back unchanged, with its case and blanks.
QString yesNo(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes"))
        return QStringLiteral("نعم");
    if (v == QLatin1String("false") || v == QLatin1String("no"))
        return QStringLiteral("لا");
    return value;
}

QString weekdaysText(const QString &value)
{
    // The two lists run in parallel: the index found in `order` picks the word in `names`, so they
    // must change together.
    static const QStringList order = {"saturday", "sunday", "monday", "tuesday", "wednesday", "thursday", "friday"};
    static const QStringList names = {"السبت", "الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة"};
    const QStringList days = value.toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList out;
    QSet<int> seen;
    for (const QString &d : days) {
        const int i = int(order.indexOf(d.trimmed()));
        // One unknown day returns the whole value untouched rather than a partly translated list.
        if (i < 0)
            return value;
        // A repeated day is listed once. The days keep the order of the input, not that of the
        // week.
        if (!seen.contains(i))
            out.append(names.at(i));
        seen.insert(i);
    }
    // `seen` holds distinct days, so seven entries cover the week even if the input repeats some.
    if (seen.size() == 7)
        return QStringLiteral("كل أيام الأسبوع");
    return out.join(QStringLiteral("، "));
}

// Keys of this and the other word tables must be lower case, because fromTable() lowers the value
// before the lookup.
const QHash<QString, QString> &stateWords()
{
    static const QHash<QString, QString> words = {
        {"running-active", "نشطة"},
        {"running", "قيد التشغيل"},
        {"active", "نشطة"},
        {"used", "مستهلكة"},
        {"expired", "منتهية"},
        {"waiting", "بانتظار البدء"},
        {"not-yet-running", "لم تبدأ بعد"},
        {"inactive", "غير نشطة"},
    };
    return words;
}

const QHash<QString, QString> &startWords()
{
    static const QHash<QString, QString> words = {
        {"first-auth", "عند أول دخول"},
        {"assigned", "عند الإسناد"},
        {"logon", "عند أول دخول"},
        {"now", "فورًا"},
    };
    return words;
}

const QHash<QString, QString> &resetIntervalWords()
{
    static const QHash<QString, QString> words = {
        {"disabled", "معطّل"}, {"hourly", "كل ساعة"}, {"daily", "كل يوم"}, {"weekly", "كل أسبوع"}, {"monthly", "كل شهر"},
    };
    return words;
}

const QHash<QString, QString> &paymentWords()
{
    static const QHash<QString, QString> words = {
        {"approved", "مقبولة"}, {"pending", "قيد الانتظار"}, {"declined", "مرفوضة"}, {"started", "بدأت"},
        {"error", "خطأ"},       {"cancelled", "ملغاة"},
    };
    return words;
}

// A value missing from the table comes back as it was passed, not in lower case.
QString fromTable(const QHash<QString, QString> &table, const QString &value)
{
    return table.value(value.trimmed().toLower(), value);
}

} // namespace

std::optional<qint64> routerDurationSeconds(const QString &duration)
{
    const std::optional<DurationParts> parts = parseDuration(duration);
    if (!parts)
        return std::nullopt;
    // "1w2d3h" gives 9 days, then 219 hours, then 788400 seconds.
    return (((parts->weeks * 7 + parts->days) * 24 + parts->hours) * 60 + parts->minutes) * 60 + parts->seconds;
}

QString routerDurationText(const QString &duration)
{
    const std::optional<DurationParts> parts = parseDuration(duration);
    if (!parts)
        return duration;
    QStringList out;
    // Largest unit first, which sets the order in the sentence. Parts that are 0 are left out
    // below, so "1d2h" reads "يوم وساعتين".
    const QList<std::pair<qint64, const PluralForms *>> pieces = {{parts->weeks, &plural::weeks()},
                                                                  {parts->days, &plural::days()},
                                                                  {parts->hours, &plural::hours()},
                                                                  {parts->minutes, &plural::minutes()},
                                                                  {parts->seconds, &plural::seconds()}};
    for (const auto &[n, forms] : pieces) {
        if (n > 0)
            out.append(pluralText(n, *forms));
    }
    // With all parts at 0, as for "0s" or "500ms", the text still needs a number and unit.
    if (out.isEmpty())
        return pluralText(0, plural::seconds());
    return out.join(QStringLiteral(" و"));
}

// Any text that does not parse as a router time, an empty one included, reads as "now", so this
// suits only sessions known to be active.
QString activeLastSeenText(const QString &lastSeen)
{
    if (parseRouterOsTime(lastSeen.trimmed()))
        return routerTimeText(lastSeen.trimmed());
    return QStringLiteral("الآن");
}

QString routerValueText(const QString &field, const QString &value)
{
    static const QSet<QString> durations = {"uptime",          "uptime-used",  "total-uptime",
                                            "validity",        "uptime-limit", "reset-counters-interval",
                                            "session-timeout", "idle-timeout", "keepalive-timeout"};
    static const QSet<QString> times = {
        "end-time",  "start-time", "started",    "ended",       "last-seen", "last-accounting-packet",
        "from-time", "till-time",  "build-time", "trans-start", "trans-end", "time",
        "expires-at"};
    // The field name and the value are compared trimmed and in lower case, while the fallbacks
    // below return the original `value`.
    const QString key = field.trimmed().toLower();
    const QString v = value.trimmed();
    if (v.isEmpty())
        return value;
    // A limitation's reset interval is a word or, on some routers, a duration.
    if (key == QLatin1String("reset-counters-interval") && resetIntervalWords().contains(v.toLower()))
        return fromTable(resetIntervalWords(), v);
    // "reset-counters-interval" is in this set too, so the word check above has to run first;
    // "daily" is no duration and would otherwise come back untranslated.
    if (durations.contains(key)) {
        if (v.toLower() == QLatin1String("unlimited"))
            return QStringLiteral("غير محدودة");
        return routerDurationText(v);
    }
    // The order is "never", then a full router time, then a duration read as a clock time. For the
    // last, "8h30m" becomes "08:30:00"; weeks and days fold into the hours (168 per week), so "1d"
    // shows as "24:00:00".
    if (times.contains(key)) {
        if (v.toLower() == QLatin1String("never"))
            return QStringLiteral("أبدًا");
        if (parseRouterOsTime(v))
            return routerTimeText(v);
        // A profile-limitation's from-time and till-time are times of day written as durations.
        if (const auto parts = parseDuration(v))
            return leftToRightRun(
                QStringLiteral("%1:%2:%3")
                    .arg(parts->weeks * 168 + parts->days * 24 + parts->hours, 2, 10, QLatin1Char('0'))
                    .arg(parts->minutes, 2, 10, QLatin1Char('0'))
                    .arg(parts->seconds, 2, 10, QLatin1Char('0')));
        return value;
    }
    if (key == QLatin1String("state"))
        return fromTable(stateWords(), v);
    // Both field names share one table.
    if (key == QLatin1String("starts-when") || key == QLatin1String("starts-at"))
        return fromTable(startWords(), v);
    if (key == QLatin1String("trans-status"))
        return fromTable(paymentWords(), v);
    if (key == QLatin1String("weekdays"))
        return weekdaysText(v);
    // "unlimited" has a masculine form here and a feminine one for durations, to agree with the
    // noun described.
    if (key == QLatin1String("shared-users") || key == QLatin1String("override-shared-users")) {
        // A count, "unlimited", or (for a profile's override) "off".
        if (v.toLower() == QLatin1String("unlimited"))
            return QStringLiteral("غير محدود");
        if (v.toLower() == QLatin1String("off"))
            return QStringLiteral("لا");
        return value;
    }
    // "active" and "running" are field names with yes/no values here; as values of "state" the
    // same words go through stateWords().
    if (key == QLatin1String("disabled") || key == QLatin1String("active") || key == QLatin1String("running"))
        return yesNo(v);
    return value;
}

} // namespace corvane
