/*
 * Searches router rows for signs that a card was used, both to date the sales of available stock
 * and to stop a reversed card from going back into stock. Rows are matched to cards by the
 * trimmed, lower-cased user name. Open sessions are asked first, then the v6 user or the v7
 * assignments, and for v7 the closed sessions last; the first stage with an answer usually
 * decides. The grouped maps hold pointers into the caller's row lists, so those lists must stay
 * alive and unchanged while a map is in use. A sign without a readable time is dated with the time
 * the caller passed in.
 */
#include "features/accounting/voucher_usage_detector.h"

#include "core/routeros_time.h"

namespace corvane {

namespace {

// The keys are tried in this order, and one whose text does not read as a time gives way to the
// next.
std::optional<Timestamp> sessionTime(const RouterRow &row)
{
    return VoucherUsageDetector::firstDate(row, {"started", "start-time", "start", "timestamp"});
}

// The end time comes last, so it dates an assignment only when no start can be read.
std::optional<Timestamp> assignmentTime(const RouterRow &row)
{
    return VoucherUsageDetector::firstDate(row, {"start-time", "started", "starts-at", "end-time"});
}

// Prefers the last sighting to a start, so the result is the user's latest known use where the
// router gives one.
std::optional<Timestamp> v6UserTime(const RouterRow &row)
{
    return VoucherUsageDetector::firstDate(row, {"last-seen", "start-time", "started"});
}

// The card's hand-out time: allocatedAt, or rearmedAt when that is not before it.
Timestamp referenceTime(const VoucherStockItem &item)
{
    if (item.rearmedAt && !(*item.rearmedAt < item.allocatedAt))
        return *item.rearmedAt;
    return item.allocatedAt;
}

// The bound itself still counts as evidence: a use exactly the allowance before the hand-out is
// kept, and one a second earlier is dropped.
bool olderThanHandOut(Timestamp time, const VoucherStockItem &item)
{
    return time < referenceTime(item).addSeconds(-VoucherUsageDetector::handOutAllowanceSeconds);
}

// Earliest active session of the user (detection).
std::optional<VoucherUsageEvidence> sessionEvidence(const QList<const RouterRow *> *rows, Timestamp now)
{
    // A null list means that the user has no session rows at all.
    if (!rows)
        return std::nullopt;
    std::optional<Timestamp> earliest;
    for (const RouterRow *row : *rows) {
        if (!VoucherUsageDetector::truthy(row->value(QStringLiteral("active"))))
            continue;
        // An open session without a readable time counts as starting now, so another row with an
        // earlier time wins over it: one without a time and one from 09:30 give 09:30.
        const Timestamp time = sessionTime(*row).value_or(now);
        if (!earliest || time < *earliest)
            earliest = time;
    }
    if (!earliest)
        return std::nullopt;
    return VoucherUsageEvidence{*earliest, QStringLiteral("session-active")};
}

// A closed session of the user that ended after this hand-out of the card:
// the card was used, whatever its package shows now.
std::optional<VoucherUsageEvidence> endedSessionEvidence(const QList<const RouterRow *> *rows,
                                                         const VoucherStockItem &item, Timestamp fallback)
{
    if (!rows)
        return std::nullopt;
    // The same lower bound as in olderThanHandOut(), so closed sessions and assignments are
    // measured against one limit.
    const auto used = firstUseEndedSince(
        *rows, referenceTime(item).addSeconds(-VoucherUsageDetector::handOutAllowanceSeconds), fallback);
    if (!used)
        return std::nullopt;
    return VoucherUsageEvidence{*used, QStringLiteral("session-ended")};
}

// A profile missing on either side is no conflict; only two given names that differ rule the row
// out. The comparison is case-sensitive, unlike the one for user names.
bool profileFits(const RouterRow &row, const VoucherStockItem &item)
{
    const QString rowProfile = VoucherUsageDetector::text(row, "profile");
    const QString itemProfile = item.profileName.trimmed();
    return rowProfile.isEmpty() || itemProfile.isEmpty() || rowProfile == itemProfile;
}

// Takes the first row in list order that passes, not the earliest one. Rows of another profile,
// rows without a sign of use and rows from before the hand-out are passed over, so a later row can
// still give the evidence.
std::optional<VoucherUsageEvidence> assignmentEvidence(const QList<const RouterRow *> *rows,
                                                       const VoucherStockItem &item, const PackageStarts &starts,
                                                       Timestamp now)
{
    if (!rows)
        return std::nullopt;
    for (const RouterRow *row : *rows) {
        if (!profileFits(*row, item))
            continue;
        const auto state = VoucherUsageDetector::assignmentState(*row);
        // The package start matters only for a row whose state says neither active nor used; with
        // either word the state alone is enough.
        const bool started = !state.active && !state.used && assignmentStartedByLogin(*row, starts, item.profileName);
        if (!state.active && !state.used && !started)
            continue;
        const Timestamp time = assignmentTime(*row).value_or(now);
        // An active assignment counts however old its start is. A used or started one from before
        // the hand-out belongs to an earlier use of the name.
        if (!state.active && olderThanHandOut(time, item))
            continue;
        // A row that is both active and used is reported as used, since that word is tested first.
        return VoucherUsageEvidence{time, state.used ? QStringLiteral("v7-assignment-used")
                                          : started  ? QStringLiteral("v7-assignment-started")
                                                     : QStringLiteral("v7-assignment-active")};
    }
    return std::nullopt;
}

// Sorts out the placeholders that stand for no sighting. The text must already be trimmed, because
// " - " would not equal "-".
bool meaningfulLastSeen(const QString &trimmed)
{
    const QString lower = trimmed.toLower();
    return !lower.isEmpty() && lower != QLatin1String("never") && lower != QLatin1String("none") &&
           lower != QLatin1String("0") && lower != QLatin1String("-");
}

// Unlike sessionEvidence(), this stops at the first open session: one is enough to block, so the
// start times are not compared.
std::optional<VoucherUsageEvidence> firstActiveSession(const QList<const RouterRow *> *rows, Timestamp checkTime)
{
    if (!rows)
        return std::nullopt;
    for (const RouterRow *row : *rows) {
        if (VoucherUsageDetector::truthy(row->value(QStringLiteral("active"))))
            return VoucherUsageEvidence{sessionTime(*row).value_or(checkTime), QStringLiteral("session-active")};
    }
    return std::nullopt;
}

} // namespace

QString VoucherUsageDetector::text(const RouterRow &row, const char *key, const char *fallbackKey)
{
    // A key that is present with an empty value still counts as present: "user" empty and "name"
    // set to "abc" gives an empty text, not "abc".
    QVariant value = row.value(QLatin1String(key));
    if (!value.isValid() && fallbackKey)
        value = row.value(QLatin1String(fallbackKey));
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString().trimmed();
}

// An absent property gives an empty text and so reads as false.
bool VoucherUsageDetector::truthy(const QVariant &value)
{
    const QString t = value.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

// Needs no parsing of units: a single digit from 1 to 9 anywhere makes the time positive. "0h0m5s"
// is positive, while "0h0m0s" passes the list of known zeros but finds no such digit and is not.
bool VoucherUsageDetector::positiveUptime(const QString &raw)
{
    const QString t = raw.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("0s") || t == QLatin1String("00:00:00") ||
        t == QLatin1String("0:00:00"))
        return false;
    for (const QChar c : t) {
        if (c >= u'1' && c <= u'9')
            return true;
    }
    return false;
}

std::optional<Timestamp> VoucherUsageDetector::firstDate(const RouterRow &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = row.text(QLatin1String(key)).trimmed();
        if (value.isEmpty())
            continue;
        // An unreadable value does not end the search; the loop goes on to the next key.
        if (const auto time = parseRouterOsTime(value))
            return time->toUtc();
    }
    return std::nullopt;
}

VoucherUsageDetector::AssignmentState VoucherUsageDetector::assignmentState(const RouterRow &row)
{
    QString state = text(row, "state").toLower();
    // The split below knows only blanks, so "Running-Active" has to become "running active" before
    // its second word is found.
    state.replace(QLatin1Char('-'), QLatin1Char(' '));
    AssignmentState out;
    // Whole words are compared, and both flags can be set by one state. The views point into the
    // local text, which must not change during the loop.
    for (const QStringView word : QStringView(state).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("active"))
            out.active = true;
        else if (word == QLatin1String("used"))
            out.used = true;
    }
    return out;
}

// One of three signs is enough. findV6Blocker() asks the same three one by one, because each has
// its own code there and the last sighting is also compared with the reversal.
bool VoucherUsageDetector::v6UserHasActivity(const RouterRow &row)
{
    return truthy(row.value(QStringLiteral("active"))) || positiveUptime(text(row, "uptime-used", "uptime")) ||
           meaningfulLastSeen(text(row, "last-seen"));
}

// Keeps the order of the rows within each user and leaves out rows without a name. The pointers
// lead into the given list, so a temporary list must not be passed when the result is kept.
QHash<QString, QList<const RouterRow *>> VoucherUsageDetector::groupByUser(const QList<RouterRow> &rows)
{
    QHash<QString, QList<const RouterRow *>> groups;
    groups.reserve(rows.size());
    for (const RouterRow &row : rows) {
        const QString key = userKey(text(row, "user", "name"));
        if (!key.isEmpty())
            groups[key].append(&row);
    }
    return groups;
}

// An open session settles a card at once, without a look at the hand-out time; only the activity
// of the user row is measured against it. Cards that show no use are left out of the result.
QHash<QString, VoucherUsageEvidence> VoucherUsageDetector::detectV6(const QList<RouterRow> &sessions,
                                                                    const QList<VoucherStockItem> &items,
                                                                    const QList<RouterRow> &v6Users, Timestamp nowGiven)
{
    const Timestamp now = nowGiven.toUtc();
    // When two rows share a name, the later one replaces the earlier.
    QHash<QString, const RouterRow *> users;
    users.reserve(v6Users.size());
    for (const RouterRow &row : v6Users) {
        const QString key = userKey(text(row, "name", "username"));
        if (!key.isEmpty())
            users.insert(key, &row);
    }
    const auto sessionsByUser = groupByUser(sessions);
    QHash<QString, VoucherUsageEvidence> out;
    for (const VoucherStockItem &item : items) {
        // Cards already sold or in another state are passed over, so a known sale is not reported
        // again.
        if (item.state != VoucherStockState::available)
            continue;
        const QString key = userKey(item.username);
        const auto sessionRows = sessionsByUser.constFind(key);
        if (const auto evidence =
                sessionEvidence(sessionRows == sessionsByUser.constEnd() ? nullptr : &*sessionRows, now)) {
            out.insert(item.id, *evidence);
            continue;
        }
        const auto user = users.constFind(key);
        if (user == users.constEnd() || !v6UserHasActivity(**user))
            continue;
        const Timestamp time = v6UserTime(**user).value_or(now);
        if (olderThanHandOut(time, item))
            continue;
        out.insert(item.id, VoucherUsageEvidence{time, QStringLiteral("v6-user-activity")});
    }
    return out;
}

// Asks three sources for each available card: open sessions, then assignments, then closed
// sessions. A closed session alone is evidence only when the first two are silent, but it can move
// the date of an open session back.
QHash<QString, VoucherUsageEvidence> VoucherUsageDetector::detectV7(const QList<RouterRow> &assignments,
                                                                    const QList<RouterRow> &sessions,
                                                                    const QList<VoucherStockItem> &items,
                                                                    const PackageStarts &starts, Timestamp nowGiven)
{
    const Timestamp now = nowGiven.toUtc();
    const auto sessionsByUser = groupByUser(sessions);
    const auto assignmentsByUser = groupByUser(assignments);
    QHash<QString, VoucherUsageEvidence> out;
    for (const VoucherStockItem &item : items) {
        if (item.state != VoucherStockState::available)
            continue;
        const QString key = userKey(item.username);
        const auto sessionRows = sessionsByUser.constFind(key);
        const QList<const RouterRow *> *own = sessionRows == sessionsByUser.constEnd() ? nullptr : &*sessionRows;
        if (const auto evidence = sessionEvidence(own, now)) {
            // Connected again: the sale is dated by the first use since the
            // hand-out, a session that ended before this one began.
            const auto ended = endedSessionEvidence(own, item, now);
            // An ended use from 09:00 and a session open since 11:00 date the sale at 09:00. With
            // equal times the open session is kept.
            out.insert(item.id, ended && ended->observedAt < evidence->observedAt ? *ended : *evidence);
            continue;
        }
        const auto rows = assignmentsByUser.constFind(key);
        if (const auto evidence =
                assignmentEvidence(rows == assignmentsByUser.constEnd() ? nullptr : &*rows, item, starts, now)) {
            out.insert(item.id, *evidence);
            continue;
        }
        // Covers a package that starts when assigned: its assignment gave no evidence above, but a
        // session that has ended since the hand-out still does.
        if (const auto evidence =
                endedSessionEvidence(sessionRows == sessionsByUser.constEnd() ? nullptr : &*sessionRows, item, now))
            out.insert(item.id, *evidence);
    }
    return out;
}

// Returns the first blocker found, or nullopt when none of the checks objects. An open session, an
// active user or a positive uptime blocks whatever its time is; only the last sighting is weighed
// against the reversal.
std::optional<VoucherUsageEvidence> VoucherRearmSafetyDetector::findV6Blocker(const VoucherStockItem &item,
                                                                              Timestamp checkTime,
                                                                              const VoucherSaleReversal &reversal,
                                                                              const QList<RouterRow> &sessions,
                                                                              const QList<RouterRow> &v6Users)
{
    checkTime = checkTime.toUtc();
    const QString key = VoucherUsageDetector::userKey(item.username);
    const auto sessionsByUser = VoucherUsageDetector::groupByUser(sessions);
    const auto rows = sessionsByUser.constFind(key);
    if (auto blocker = firstActiveSession(rows == sessionsByUser.constEnd() ? nullptr : &*rows, checkTime))
        return blocker;
    const RouterRow *user = nullptr;
    for (const RouterRow &row : v6Users) {
        if (VoucherUsageDetector::userKey(VoucherUsageDetector::text(row, "user", "name")) == key) {
            user = &row;
            break;
        }
    }
    // Without a user row there is nothing more to ask, as the sessions have already been checked.
    if (!user)
        return std::nullopt;
    if (VoucherUsageDetector::truthy(user->value(QStringLiteral("active"))))
        return VoucherUsageEvidence{v6UserTime(*user).value_or(checkTime), QStringLiteral("v6-user-active")};
    // No time comparison here: the uptime has to read as zero before the card can pass, even if
    // all of it was used before the reversal.
    if (VoucherUsageDetector::positiveUptime(VoucherUsageDetector::text(*user, "uptime-used", "uptime")))
        return VoucherUsageEvidence{v6UserTime(*user).value_or(checkTime), QStringLiteral("v6-user-uptime")};
    const QString lastSeen = VoucherUsageDetector::text(*user, "last-seen");
    if (!meaningfulLastSeen(lastSeen))
        return std::nullopt;
    const auto seen = VoucherUsageDetector::firstDate(*user, {"last-seen"});
    // The router names a sighting but its time cannot be read, so it cannot be placed before the
    // reversal and blocks.
    if (!seen)
        return VoucherUsageEvidence{checkTime, QStringLiteral("v6-user-last-seen-unknown-time")};
    // Equal times block too: with a reversal at 12:00:00, a sighting at 12:00:00 blocks and one at
    // 11:59:59 does not.
    if (!(*seen < reversal.reversedAt))
        return VoucherUsageEvidence{*seen, QStringLiteral("v6-user-last-seen-after-reversal")};
    return std::nullopt;
}

// Goes through the card's assignments until one blocks; a row that raises no objection only moves
// the loop on, so the closed sessions are asked after all rows have passed.
std::optional<VoucherUsageEvidence>
VoucherRearmSafetyDetector::findV7Blocker(const QList<RouterRow> &assignments, const VoucherStockItem &item,
                                          Timestamp checkTime, const VoucherSaleReversal &reversal,
                                          const QList<RouterRow> &sessions, const PackageStarts &starts)
{
    checkTime = checkTime.toUtc();
    const QString key = VoucherUsageDetector::userKey(item.username);
    const auto sessionsByUser = VoucherUsageDetector::groupByUser(sessions);
    const auto sessionRows = sessionsByUser.constFind(key);
    if (auto blocker =
            firstActiveSession(sessionRows == sessionsByUser.constEnd() ? nullptr : &*sessionRows, checkTime))
        return blocker;
    for (const RouterRow &row : assignments) {
        if (VoucherUsageDetector::userKey(VoucherUsageDetector::text(row, "user", "name")) != key ||
            !profileFits(row, item))
            continue;
        const auto state = VoucherUsageDetector::assignmentState(row);
        // Each way through this branch leaves the row or the method, so the code after it sees
        // only active or used assignments.
        if (!state.active && !state.used) {
            if (!assignmentPackageStarted(row))
                continue;
            switch (packageStartOf(row, starts, item.profileName)) {
            // The package began by being assigned, which says nothing about use; this continue
            // moves the outer loop to the next row.
            case PackageStart::assignment: continue;
            case PackageStart::firstLogin:
                return VoucherUsageEvidence{assignmentTime(row).value_or(checkTime),
                                            QStringLiteral("v7-assignment-started")};
            case PackageStart::unknown:
                return VoucherUsageEvidence{checkTime, QStringLiteral("v7-assignment-start-unknown")};
            }
        }
        const auto time = assignmentTime(row);
        if (state.active)
            return VoucherUsageEvidence{time.value_or(checkTime), QStringLiteral("v7-assignment-active")};
        // A used assignment without a time cannot be shown to lie before the reversal, so it
        // blocks.
        if (!time)
            return VoucherUsageEvidence{checkTime, QStringLiteral("v7-assignment-used-unknown-time")};
        // A use before the reversal is that of the reversed sale and lets the search go on; one at
        // the same instant or later blocks.
        if (!(*time < reversal.reversedAt))
            return VoucherUsageEvidence{*time, QStringLiteral("v7-assignment-used-after-reversal")};
    }
    // Measured from the hand-out, not from the reversal, so a session that ended between the two
    // blocks as well.
    return endedSessionEvidence(sessionRows == sessionsByUser.constEnd() ? nullptr : &*sessionRows, item, checkTime);
}

} // namespace corvane
