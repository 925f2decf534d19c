/*
 * Turns the loosely typed maps of a card (monitor figures, user row, session rows, profile) into
 * traffic totals, an uptime text and a label for the time left. UserUsage::of prefers ready-made
 * totals and falls back to summing the sessions, while CardUse::of takes its traffic and uptime
 * from the session rows once these were read, and goes through UserUsage::of and userTotalUptime()
 * otherwise. Nothing here talks to the router or keeps state between calls. Data that is absent or
 * unreadable ends as an empty optional, 0 or "-", so callers need no error handling for it.
 */
#include "features/users/user_insights.h"

#include "core/presentation/plural_text.h"
#include "core/presentation/byte_size_text.h"
#include "core/presentation/router_value_text.h"
#include "core/routeros_time.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {

// Anything but digits with an optional minus counts as absent, not as 0: "1.5", "12k" and an empty
// value give nullopt, so the caller can go on to its next source.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    const QString text = value.toString().trimmed();
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // The pattern sets no limit on length, so a number beyond the qint64 range still matches; ok
    // is what turns it into nullopt.
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The first whole number among the keys, in the monitor figures and then in the user row.
std::optional<qint64> firstWhole(const QVariantMap &monitor, const QVariantMap &user, const QStringList &keys)
{
    // The order of the keys outranks the order of the maps: "total-download" in the user row wins
    // over "download" in the monitor figures. A 0 that is found ends the search too.
    for (const QString &key : keys) {
        for (const QVariantMap *map : {&monitor, &user}) {
            if (const auto n = wholeNumber(map->value(key)))
                return n;
        }
    }
    return std::nullopt;
}

qint64 sessionsTotal(const QList<QVariantMap> &sessions, const QString &key)
{
    // A session without a readable figure adds 0 and does not spoil the sum of the others.
    qint64 total = 0;
    for (const QVariantMap &s : sessions)
        total += wholeNumber(s.value(key)).value_or(0);
    return total;
}

} // namespace

UserUsage UserUsage::of(const QVariantMap &monitor, const QVariantMap &user, const QList<QVariantMap> &sessions,
                        const QVariantMap &profile)
{
    UserUsage usage;
    usage.download =
        firstWhole(monitor, user, {"total-download", "download", "total_download", "download-used"}).value_or(0);
    // A total of 0 is treated like a missing one, so the sessions get a chance to tell more;
    // upload follows the same rule on its own.
    if (usage.download <= 0)
        usage.download = sessionsTotal(sessions, QStringLiteral("download"));
    usage.upload = firstWhole(monitor, user, {"total-upload", "upload", "total_upload", "upload-used"}).value_or(0);
    if (usage.upload <= 0)
        usage.upload = sessionsTotal(sessions, QStringLiteral("upload"));
    for (const char *key : {"transfer-limit", "data-limit", "limit-bytes-total"}) {
        const auto n = wholeNumber(profile.value(QLatin1String(key)));
        // A limit of 0 or less is passed over and the next key tried, so a limit set here is
        // positive and share() can divide by it.
        if (n && *n > 0) {
            usage.limit = n;
            break;
        }
    }
    return usage;
}

std::optional<double> UserUsage::share() const
{
    if (!limit)
        return std::nullopt;
    // Both sides become double before the division, since whole numbers would give 0 for any use
    // below the limit. 1 of 4 gives 0.25; 5 of 4 is held at 1.0.
    return std::clamp(double(used()) / double(*limit), 0.0, 1.0);
}

QString UserUsage::figure() const
{
    return limit ? byteSizeText(used()) + QStringLiteral(" / ") + byteSizeText(*limit) : byteSizeText(used());
}

QString UserUsage::note() const
{
    if (!limit)
        return QStringLiteral("لم يُكتشف حد نقل إجمالي لهذه الباقة.");
    // The limit was tested above, so share() has a value here. A share of 0.25 reads "25.0%", and
    // overuse stays at "100.0%".
    return QStringLiteral("المستخدم استهلك ") + QString::number(*share() * 100, 'f', 1) +
           QStringLiteral("% من الحجم المحدد.");
}

QString userTotalUptime(const QVariantMap &monitor, const QVariantMap &user, const QList<QVariantMap> &sessions)
{
    for (const char *key : {"total-uptime", "uptime", "total_uptime", "uptime-used"}) {
        for (const QVariantMap *map : {&monitor, &user}) {
            const QString text = map->value(QLatin1String(key)).toString();
            if (!text.isEmpty())
                return text;
        }
    }
    if (sessions.isEmpty())
        return QStringLiteral("-");
    QStringList parts;
    // A session without an uptime still gets its part, so two sessions may read "1h + 0s".
    for (const QVariantMap &s : sessions) {
        const QString uptime = s.value(QStringLiteral("uptime")).toString();
        parts.append(uptime.isEmpty() ? QStringLiteral("0s") : uptime);
    }
    return parts.join(QStringLiteral(" + "));
}

bool sessionIsOpen(const QVariantMap &session)
{
    const QString t = session.value(QStringLiteral("active")).toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

CardUse CardUse::of(const QVariantMap &monitor, const QVariantMap &user, const QList<QVariantMap> &sessions,
                    bool sessionsRead, const QVariantMap &profile)
{
    CardUse use;
    // The empty list keeps unread sessions out of the fallback sums, and use.sessions stays unset:
    // unknown, which differs from the 0 of a list that was read and is empty.
    if (!sessionsRead) {
        use.usage = UserUsage::of(monitor, user, {}, profile);
        use.uptime = userTotalUptime(monitor, user, {});
        return use;
    }
    // The limit is the profile's; the rest is the sessions' own.
    use.usage = UserUsage::of({}, {}, {}, profile);
    use.usage.download = sessionsTotal(sessions, QStringLiteral("download"));
    use.usage.upload = sessionsTotal(sessions, QStringLiteral("upload"));
    use.sessions = sessions.size();
    if (sessions.isEmpty()) {
        use.uptime = QStringLiteral("-");
        return use;
    }
    qint64 seconds = 0;
    for (const QVariantMap &s : sessions)
        seconds += routerDurationSeconds(s.value(QStringLiteral("uptime")).toString()).value_or(0);
    QString text;
    // Takes out the largest unit first and carries the rest down: 93784 seconds give "1d2h3m4s". A
    // unit that does not fit is left out, so 3605 gives "1h5s".
    for (const auto &[unit, size] :
         {std::pair{'w', qint64(604800)}, {'d', qint64(86400)}, {'h', qint64(3600)}, {'m', qint64(60)}}) {
        if (seconds >= size) {
            text += QString::number(seconds / size) + QLatin1Char(unit);
            seconds %= size;
        }
    }
    // With nothing written so far, the seconds are written even at 0, so the text is "0s" and not
    // empty.
    if (seconds > 0 || text.isEmpty())
        text += QString::number(seconds) + QLatin1Char('s');
    use.uptime = text;
    return use;
}

QString userRemainingLabel(const std::optional<QString> &endTime, const QDateTime &now)
{
    if (!endTime || endTime->isEmpty())
        return QStringLiteral("-");
    // Work on a copy: parseRouterOsTime() below needs the end time as it was written.
    QString text = *endTime;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        text[blank] = QLatin1Char('T');
    QDateTime expiry = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!expiry.isValid())
        expiry = QDateTime::fromString(text, Qt::ISODate);
    // The router's other forms of a time ("dec/16/2026 06:08:00", ...), as the expiry above it reads them.
    if (!expiry.isValid())
        if (const std::optional<Timestamp> parsed = parseRouterOsTime(*endTime)) {
            // Its fields on the local clock, as an ISO text without a zone reads above.
            const QDateTime fields = parsed->toDateTime();
            expiry = QDateTime(fields.date(), fields.time());
        }
    if (!expiry.isValid())
        return QStringLiteral("-");
    const qint64 seconds = now.secsTo(expiry);
    if (seconds < 0) {
        // The division drops the part of a day, so a card that ended an hour ago has 0 days; the
        // zero form of this copy words that case.
        PluralForms days = plural::days();
        days.zero = QStringLiteral("أقل من يوم");
        return QStringLiteral("منتهية منذ ") + pluralText(-seconds / 86400, days);
    }
    // These are whole totals, not remainders. For 93784 seconds they are 1 day, 26 hours and 1563
    // minutes, and the last return takes 26 - 24 = 2 as the hours beside the day.
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60;
    // "يومين و3 ساعات"; a part that is zero is left out, "أقل من دقيقة" when both are.
    const auto twoParts = [](qint64 big, const PluralForms &bigForms, qint64 small, const PluralForms &smallForms) {
        if (big == 0 && small == 0)
            return QStringLiteral("أقل من دقيقة");
        if (big == 0)
            return pluralText(small, smallForms);
        if (small == 0)
            return pluralText(big, bigForms);
        return pluralText(big, bigForms) + QStringLiteral(" و") + pluralText(small, smallForms);
    };
    if (days == 0)
        return twoParts(hours, plural::hours(), minutes - 60 * hours, plural::minutes());
    return twoParts(days, plural::days(), hours - 24 * days, plural::hours());
}

} // namespace corvane
