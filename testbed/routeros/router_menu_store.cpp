/*
 * Keeps a router's menus in memory as lists of string maps and answers reads, writes and commands
 * on them in the manner of RouterOS User Manager, in a v6 or v7 shape chosen at construction. The
 * constructor sets up the menus and their writable fields, then seed() fills them. add() and set()
 * validate with checkFields(), change m_menus and announce the row with rowChanged. Lookups by id
 * or name share m_index, a lazily built cache of row positions, so code that moves or removes rows
 * has to drop it with touch(), and code that renames a row has to call reindexRow().
 */
#include "testbed/routeros/router_menu_store.h"

#include "testbed/routeros/router_network_menus.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <vector>
#include <optional>
#include <utility>

namespace corvane::testbed {

namespace {

// These three lists run in parallel: entry i of kPrices and kValidity belongs to entry i of
// kProfiles, so "5GB" at index 5 costs 15000 and lasts 4w2d. seed() also tests fixed indexes
// (below 2, below 3, 5 and 6), so reordering the profiles changes which of them get time and
// transfer limits.
const QStringList kProfiles = {QStringLiteral("1-Hour"),     QStringLiteral("3-Hours"),      QStringLiteral("1-Day"),
                               QStringLiteral("1-Week"),     QStringLiteral("1-Month"),      QStringLiteral("5GB"),
                               QStringLiteral("20GB-Month"), QStringLiteral("VIP-Unlimited")};
const QStringList kValidity = {QStringLiteral("1h"),   QStringLiteral("3h"),       QStringLiteral("1d"),
                               QStringLiteral("1w"),   QStringLiteral("4w2d"),     QStringLiteral("4w2d"),
                               QStringLiteral("4w2d"), QStringLiteral("unlimited")};
const QStringList kPrices = {QStringLiteral("500"),   QStringLiteral("1000"),  QStringLiteral("2500"),
                             QStringLiteral("10000"), QStringLiteral("30000"), QStringLiteral("15000"),
                             QStringLiteral("45000"), QStringLiteral("100000")};

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Folds the two spellings of a boolean into one, so that rows written with "yes" and queries
// asking for "true" meet. The match is exact and case-sensitive; other text, the empty string
// included, passes through unchanged.
QString normalizedBool(const QString &v)
{
    if (v == QLatin1String("yes") || v == QLatin1String("true"))
        return QStringLiteral("true");
    if (v == QLatin1String("no") || v == QLatin1String("false"))
        return QStringLiteral("false");
    return v;
}

} // namespace

// Writes seconds in RouterOS style, leaving out units that are zero. 2592000 gives w = 4 and d =
// 30 % 7 = 2, so "4w2d"; 3661 gives "1h1m1s".
QString RouterMenuStore::durationText(qint64 seconds)
{
    QString out;
    const qint64 w = seconds / 604800, d = seconds / 86400 % 7, h = seconds / 3600 % 24, m = seconds / 60 % 60,
                 s = seconds % 60;
    if (w)
        out += QString::number(w) + QLatin1Char('w');
    if (d)
        out += QString::number(d) + QLatin1Char('d');
    if (h)
        out += QString::number(h) + QLatin1Char('h');
    if (m)
        out += QString::number(m) + QLatin1Char('m');
    // Zero seconds would otherwise leave an empty string; this makes it "0s".
    if (s || out.isEmpty())
        out += QString::number(s) + QLatin1Char('s');
    return out;
}

// Reads both the unit form that durationText() writes and a colon form. Text it can't read as a
// duration, such as "unlimited", gives 0, which newAssignmentFields() takes to mean no end time.
qint64 RouterMenuStore::durationSeconds(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.contains(QLatin1Char(':'))) {
        qint64 total = 0;
        // Each colon shifts what came before up by a factor of 60: "1:30:00" goes 1, then 90, then
        // 5400 seconds.
        for (const QString &part : t.split(QLatin1Char(':')))
            total = total * 60 + part.toLongLong();
        return total;
    }
    qint64 total = 0, number = 0;
    for (const QChar c : t) {
        if (c.isDigit()) {
            number = number * 10 + c.digitValue();
            continue;
        }
        // A unit letter closes the number gathered so far. "4w2d" adds 4 * 604800 = 2419200, then
        // 2 * 86400 = 172800, for 2592000 in total.
        switch (c.toLatin1()) {
        case 'w': total += number * 604800; break;
        case 'd': total += number * 86400; break;
        case 'h': total += number * 3600; break;
        case 'm': total += number * 60; break;
        case 's': total += number; break;
        // An unknown character voids the whole text, including units already added.
        default: return 0;
        }
        number = 0;
    }
    // Digits left without a unit count as seconds, so "90" is 90.
    return total + number;
}

RouterMenuStore::RouterMenuStore(bool v6, QObject *parent)
    : QObject(parent)
    , m_v6(v6)
{
    // For each menu, the fields that add() and set() accept. An empty list makes a menu that can
    // be printed but takes no fields from a client, since checkFields() refuses a field that isn't
    // listed. Fields that seed() or the commands write themselves, such as "active-sessions", need
    // no entry.
    if (v6) {
        m_writable = {
            {QStringLiteral("/tool/user-manager/user"),
             {"customer", "username", "password", "shared-users", "caller-id", "comment", "disabled", "actual-profile",
              "first-name", "last-name", "phone", "email", "location", "ip-address", "wireless-psk"}},
            {QStringLiteral("/tool/user-manager/profile"),
             {"name", "owner", "price", "starts-at", "validity", "comment", "name-for-users", "override-shared-users"}},
            {QStringLiteral("/tool/user-manager/profile/limitation"),
             {"name",
              "owner",
              "comment",
              "download-limit",
              "upload-limit",
              "transfer-limit",
              "uptime-limit",
              "rate-limit-rx",
              "rate-limit-tx",
              "rate-limit-burst-rx",
              "rate-limit-burst-tx",
              "rate-limit-burst-threshold-rx",
              "rate-limit-burst-threshold-tx",
              "rate-limit-burst-time-rx",
              "rate-limit-burst-time-tx",
              "rate-limit-min-rx",
              "rate-limit-min-tx",
              "rate-limit-priority",
              "reset-counters-interval",
              "reset-counters-start-time"}},
            {QStringLiteral("/tool/user-manager/profile/profile-limitation"),
             {"profile", "limitation", "weekdays", "from-time", "till-time", "comment"}},
            {QStringLiteral("/tool/user-manager/router"),
             {"name", "ip-address", "shared-secret", "customer", "comment", "disabled"}},
            {QStringLiteral("/tool/user-manager/customer"), {"login", "password", "permissions", "comment"}},
            {QStringLiteral("/tool/user-manager/session"), {}},
            {QStringLiteral("/tool/user-manager/payment"), {}},
        };
    } else {
        // The v7 menus differ from v6 in more than their root: users are keyed by "name" instead
        // of "username", and a profile is tied to a user by a row in user-profile instead of the
        // user's "actual-profile" field.
        m_writable = {
            {QStringLiteral("/user-manager/user"),
             {"name", "password", "group", "shared-users", "caller-id", "attributes", "otp-secret", "comment",
              "disabled"}},
            {QStringLiteral("/user-manager/profile"),
             {"name", "name-for-users", "override-shared-users", "price", "starts-when", "validity", "comment"}},
            {QStringLiteral("/user-manager/user-profile"), {"user", "profile"}},
            {QStringLiteral("/user-manager/limitation"),
             {"name", "comment", "download-limit", "upload-limit", "transfer-limit", "uptime-limit", "rate-limit-rx",
              "rate-limit-tx", "rate-limit-burst-rx", "rate-limit-burst-tx", "rate-limit-burst-threshold-rx",
              "rate-limit-burst-threshold-tx", "rate-limit-burst-time-rx", "rate-limit-burst-time-tx",
              "rate-limit-min-rx", "rate-limit-min-tx", "rate-limit-priority", "reset-counters-interval",
              "reset-counters-start-time"}},
            {QStringLiteral("/user-manager/profile-limitation"),
             {"profile", "limitation", "weekdays", "from-time", "till-time", "comment"}},
            {QStringLiteral("/user-manager/router"),
             {"name", "address", "shared-secret", "protocol", "coa-port", "comment", "disabled"}},
            {QStringLiteral("/user-manager/user/group"),
             {"name", "outer-auths", "inner-auths", "attributes", "comment"}},
            {QStringLiteral("/user-manager/session"), {}},
            {QStringLiteral("/user-manager/attribute"), {"name", "vendor-id", "type-id", "value-type", "packet-types"}},
        };
    }
    // A menu exists when it has a key in m_menus, even with no rows; isCommand(), checkFields()
    // and command() rely on that. The empty lists therefore have to be in place before anything is
    // looked up.
    for (auto it = m_writable.begin(); it != m_writable.end(); ++it)
        m_menus.insert(it.key(), {});
    // This row has no ".id" and the menu has no writable list, so checkFields() refuses any field
    // for it. Its path lies outside the User Manager root, so seed() doesn't clear it.
    m_menus.insert(QStringLiteral("/system/resource"),
                   {Row{{"uptime", "3w2d4h11m7s"},
                        {"version", v6 ? "6.49.10 (long-term)" : "7.14.3 (stable)"},
                        {"build-time", v6 ? "Sep/06/2023 10:47:14" : "Apr/17/2024 09:21:22"},
                        {"free-memory", "91848704"},
                        {"total-memory", "268435456"},
                        {"cpu", "MIPS 1004Kc V2.15"},
                        {"cpu-count", "4"},
                        {"cpu-frequency", "880"},
                        {"cpu-load", "7"},
                        {"free-hdd-space", "4071424"},
                        {"total-hdd-space", "16777216"},
                        {"architecture-name", "mmips"},
                        {"board-name", "hEX"},
                        {"platform", "MikroTik"}}});
    addNetworkMenus(*this);
    seed(300);
}

// Replaces the version in the single resource row. The channel suffix is added here, so the caller
// passes the bare number: "7.14.3" is stored as "7.14.3 (stable)".
void RouterMenuStore::setVersion(const QString &version)
{
    QList<Row> &resource = m_menus[QStringLiteral("/system/resource")];
    if (!resource.isEmpty())
        resource.first().insert(QStringLiteral("version"), version + QStringLiteral(" (stable)"));
}

// The menu's path differs between versions, so shared code asks here instead of spelling it out.
// The field that names a user differs as well and has to be chosen separately.
QString RouterMenuStore::userMenu() const
{
    return m_v6 ? QStringLiteral("/tool/user-manager/user") : QStringLiteral("/user-manager/user");
}

QString RouterMenuStore::sessionMenu() const
{
    return m_v6 ? QStringLiteral("/tool/user-manager/session") : QStringLiteral("/user-manager/session");
}

// Counts the rows in the table; users of a batch that still waits in m_pendingBatch aren't
// included until revealBatch() moves them.
int RouterMenuStore::userCount() const
{
    return int(m_menus.value(userMenu()).size());
}

// Ids are an asterisk and upper-case hex, so counter value 26 gives "*1A". One counter serves the
// whole store, which keeps ids distinct across menus, and an id isn't handed out again after its
// row is removed.
QString RouterMenuStore::nextId()
{
    return QLatin1Char('*') + QString::number(m_nextId++, 16).toUpper();
}

// Empties the User Manager menus and fills them with a made-up but repeatable population. Ids go
// on from the current counter, so after a second seed the same user carries a different ".id".
void RouterMenuStore::seed(int userCount)
{
    // The lists are about to be emptied and refilled, possibly to the same length, which indexOf()
    // could not notice by itself.
    touchAll();
    // The fixed seed gives the same draws on each call. Adding, dropping or reordering a draw
    // below shifts the values that follow it, and with them the users that tests may expect.
    QRandomGenerator random(20240601);
    const QString root = m_v6 ? QStringLiteral("/tool/user-manager") : QStringLiteral("/user-manager");
    for (auto it = m_menus.begin(); it != m_menus.end(); ++it) {
        if (it.key().startsWith(root)) // the network menus stay as they are
            it->clear();
    }
    // Profiles and limitations.
    for (int i = 0; i < kProfiles.size(); ++i) {
        Row profile{{".id", nextId()}, {"name", kProfiles[i]}, {"price", kPrices[i]}, {"validity", kValidity[i]}};
        Row limitation{{".id", nextId()},
                       {"name", kProfiles[i] + QStringLiteral("-limit")},
                       {"rate-limit-rx", i % 2 ? "4M" : "2M"},
                       {"rate-limit-tx", i % 2 ? "8M" : "4M"},
                       {"transfer-limit", i == 5 ? "5368709120" : (i == 6 ? "21474836480" : "0")},
                       {"uptime-limit", i < 2 ? kValidity[i] : "0s"}};
        Row link{{".id", nextId()},
                 {"profile", kProfiles[i]},
                 {"limitation", limitation.value("name")},
                 {"from-time", "0s"},
                 {"till-time", "23h59m59s"},
                 {"weekdays", "sunday,monday,tuesday,wednesday,thursday,friday,saturday"}};
        if (m_v6) {
            profile.insert("owner", customer());
            profile.insert("starts-at", i < 3 ? "logon" : "now");
            profile.insert("name-for-users", kProfiles[i]);
            profile.insert("override-shared-users", "off");
            limitation.insert("owner", customer());
            m_menus[root + QStringLiteral("/profile/limitation")].append(limitation);
            m_menus[root + QStringLiteral("/profile/profile-limitation")].append(link);
        } else {
            // The first three profiles start at first login and the others on assignment.
            // profileStartsWhenAssigned() reads this field to decide whether a new package runs at
            // once.
            profile.insert("starts-when", i < 3 ? "first-auth" : "assigned");
            profile.insert("name-for-users", kProfiles[i]);
            profile.insert("override-shared-users", "off");
            m_menus[root + QStringLiteral("/limitation")].append(limitation);
            m_menus[root + QStringLiteral("/profile-limitation")].append(link);
        }
        m_menus[root + QStringLiteral("/profile")].append(profile);
    }
    if (m_v6) {
        m_menus[root + QStringLiteral("/customer")].append(
            Row{{".id", nextId()}, {"login", customer()}, {"permissions", "owner"}});
        m_menus[root + QStringLiteral("/router")].append(Row{{".id", nextId()},
                                                             {"name", "hotspot-gw"},
                                                             {"ip-address", "127.0.0.1"},
                                                             {"shared-secret", "radius-secret"},
                                                             {"customer", customer()},
                                                             {"disabled", "false"}});
    } else {
        m_menus[root + QStringLiteral("/user/group")].append(Row{{".id", nextId()},
                                                                 {"name", "default"},
                                                                 {"outer-auths", "pap,chap,mschap1,mschap2"},
                                                                 {"inner-auths", ""},
                                                                 {"attributes", ""}});
        m_menus[root + QStringLiteral("/router")].append(Row{{".id", nextId()},
                                                             {"name", "hotspot-gw"},
                                                             {"address", "127.0.0.1"},
                                                             {"shared-secret", "radius-secret"},
                                                             {"protocol", "radius"},
                                                             {"coa-port", "3799"},
                                                             {"disabled", "false"}});
    }
    seedServiceMenus();
    // Users, their profiles and sessions.
    QList<Row> &users = m_menus[userMenu()];
    users.reserve(userCount);
    QList<Row> &sessions = m_menus[sessionMenu()];
    // Users as a field router holds them: a router prints only the fields
    // a user has, and only some users have a comment, a caller id, customer
    // details, limits or (on v6) a profile, so neighbouring rows mostly
    // differ in shape.
    for (int i = 0; i < userCount; ++i) {
        // Steps of 7 plus a draw of 0 to 6 keep the names distinct and rising without a lookup: i
        // = 3 falls in 100021..100027 and i = 4 starts at 100028.
        const QString name = QStringLiteral("%1").arg(100000 + i * 7 + int(random.bounded(7)));
        const QString password = QString::number(1000 + random.bounded(9000));
        const QString profile = kProfiles[random.bounded(kProfiles.size())];
        // Some users are disabled, the sixth among them whatever the draw.
        const bool disabled = random.bounded(20) == 0 || i == 5;
        Row user{{".id", nextId()}, {"password", password}, {"shared-users", "1"}, {"disabled", boolText(disabled)}};
        // Every fifth user belongs to a batch and the batch number changes every 50 users, so
        // users 0, 5, ... 45 share "batch-0". The draw for a VIP comment is made for the remaining
        // users only.
        if (i % 5 == 0)
            user.insert("comment", QStringLiteral("batch-%1").arg(i / 50));
        else if (random.bounded(12) == 0)
            user.insert("comment", QStringLiteral("VIP %1").arg(i));
        if (random.bounded(8) == 0)
            user.insert("caller-id", QStringLiteral("AA:BB:CC:%1:%2:00")
                                         .arg(i % 256, 2, 16, QLatin1Char('0'))
                                         .arg(i / 256 % 256, 2, 16, QLatin1Char('0'))
                                         .toUpper());
        if (m_v6) {
            user.insert("customer", customer());
            user.insert("username", name);
            // A user without a profile keeps an empty one in the print.
            user.insert("actual-profile", random.bounded(7) != 0 ? profile : QString());
            if (random.bounded(10) == 0) {
                user.insert("first-name", QStringLiteral("Ali"));
                user.insert("last-name", QStringLiteral("Hassan %1").arg(i));
                user.insert("phone", QStringLiteral("0770%1").arg(1000000 + i));
            }
            user.insert("uptime-used", durationText(random.bounded(36000)));
            user.insert("download-used", QString::number(random.bounded(2000000000)));
            user.insert("upload-used", QString::number(random.bounded(200000000)));
            user.insert("last-seen", i % 3 ? "jun/01/2024 18:22:10" : "never");
            // Counted from the session table below, as the v6 package does.
            user.insert("active-sessions", "0");
            user.insert("active", boolText(false));
        } else {
            user.insert("name", name);
            user.insert("group", "default");
            if (random.bounded(6) == 0)
                user.insert("attributes", i % 2 ? QStringLiteral("Mikrotik-Rate-Limit:2M/4M")
                                                : QStringLiteral("Mikrotik-Total-Limit:5368709120"));
            m_menus[root + QStringLiteral("/user-profile")].append(
                Row{{".id", nextId()},
                    {"user", name},
                    {"profile", profile},
                    {"state", i % 4 ? "running-active" : "used"},
                    {"end-time", "jul/01/2024 18:22:10"},
                    // RouterOS 7.10 and later print ISO
                    // times, earlier v7 month/day/year.
                    {"start-time", i % 2 ? "jun/01/2024 17:02:10" : "2024-06-01 17:02:10"}});
        }
        users.append(user);
        // Every fourth user gets a session and every twelfth an open one. With 300 users this loop
        // makes 75 sessions, 25 of them active.
        if (i % 4 == 0) {
            const bool active = i % 12 == 0;
            Row session{{".id", nextId()},
                        {"user", name},
                        {"calling-station-id", QStringLiteral("AA:BB:CC:%1:%2:%3")
                                                   .arg(i % 256, 2, 16, QLatin1Char('0'))
                                                   .arg(i / 256 % 256, 2, 16, QLatin1Char('0'))
                                                   .arg(random.bounded(256), 2, 16, QLatin1Char('0'))
                                                   .toUpper()},
                        {"uptime", durationText(random.bounded(7200))},
                        {"download", QString::number(random.bounded(500000000))},
                        {"upload", QString::number(random.bounded(50000000))},
                        {"terminate-cause", active ? "" : "user-request"},
                        {"active", boolText(active)}};
            // The host part runs from 2 to 251 and the third octet moves on after 250 users: i =
            // 300 gives 300 / 250 = 1 and 300 % 250 + 2 = 52, so 10.5.1.52.
            const QString address = QStringLiteral("10.5.%1.%2").arg(i / 250 % 250).arg(i % 250 + 2);
            if (m_v6) {
                session.insert("customer", customer());
                session.insert("user-ip", address);
                session.insert("from-time", "jun/01/2024 17:02:10");
                session.insert("till-time", active ? "" : "jun/01/2024 18:22:10");
                session.insert("nas-port", QString::number(i));
                if (active) {
                    // The user was appended above as a copy, so the change has to go to the stored
                    // row; `user` itself is no longer looked at.
                    users.last().insert("active-sessions", "1");
                    users.last().insert("active", boolText(true));
                }
            } else {
                session.insert("user-address", address);
                session.insert("nas-ip-address", "127.0.0.1");
                session.insert("started", "2024-06-01 17:02:10");
                session.insert("ended", active ? "" : "2024-06-01 18:22:10");
            }
            sessions.append(session);
        }
    }
}

namespace {

// Tells whether a write touches a key that m_index is built from, in which case the caller must
// keep the old row and call reindexRow(). It tests for the key's presence, not for a changed
// value. The keys must stay the same as those in nameKeys(), or lookups would go on using the old
// name.
bool renames(const RouterMenuStore::Row &fields)
{
    return fields.contains(QStringLiteral(".id")) || fields.contains(QStringLiteral("name")) ||
           fields.contains(QStringLiteral("username"));
}

} // namespace

// Turns wire bytes into text without losing any, even when they aren't UTF-8. Bytes that don't
// decode as a whole are mapped one by one: ASCII stays as it is and a byte from 0x80 up becomes a
// lone low surrogate, so 0xE9 becomes U+DCE9. Such lone surrogates don't come out of valid UTF-8,
// which lets bytesFromText() recognise them.
QString RouterMenuStore::textFromBytes(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily; storing the result in a QString runs it, so hasError() means
    // something only after this line.
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // One bad byte sends the whole text down the byte route, so valid multi-byte characters beside
    // it are split into escapes too. They still join up again in bytesFromText().
    text.clear();
    for (const char b : bytes)
        text.append(quint8(b) < 0x80 ? QChar(quint8(b)) : QChar(char16_t(0xDC00 + quint8(b))));
    return text;
}

// The reverse of textFromBytes(): U+DC80..U+DCFF go back to the single bytes 0x80..0xFF and the
// rest is written as UTF-8. "A" followed by U+DCE9 gives the bytes 41 E9.
QByteArray RouterMenuStore::bytesFromText(const QString &text)
{
    const auto escaped = [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; };
    // Text without such code units, the usual case, is encoded in one go.
    if (std::none_of(text.begin(), text.end(), escaped))
        return text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Real pairs must be taken before the test for escapes, because their second half can lie
        // in the same range: U+1F480 is stored as D83D DC80, and its DC80 must not turn into a
        // lone byte 0x80.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text.mid(i, 2).toUtf8();
            // The pair used two code units, so the second is skipped here.
            ++i;
        } else if (escaped(c)) {
            out.append(char(c.unicode() - 0xDC00));
        } else {
            out += QString(c).toUtf8();
        }
    }
    return out;
}

// Appends a row as the router itself would, without the field and duplicate checks of add(). An
// ".id" in `row` is replaced by a new one, which is returned. The row goes to the end, so
// positions already in the index stay right and indexOf() picks the new one up on its next call.
QString RouterMenuStore::insertRow(const QString &path, Row row)
{
    const QString id = nextId();
    row.insert(QStringLiteral(".id"), id);
    m_menus[path].append(row);
    Q_EMIT rowChanged(path, row);
    return id;
}

// Writes fields straight into a row, found by id or name. Unlike set() it checks nothing and
// stores values as given, without folding "yes" into "true". It returns false, and sends no
// signal, when there is no such row.
bool RouterMenuStore::setRowFields(const QString &path, const QString &id, const Row &fields)
{
    const qsizetype i = indexOf(path, id);
    if (i < 0)
        return false;
    Row &row = m_menus[path][i];
    // The old row is needed only to take its former names out of the index, so other writes skip
    // the copy.
    const Row before = renames(fields) ? row : Row();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    if (renames(fields))
        reindexRow(path, i, before);
    Q_EMIT rowChanged(path, row);
    return true;
}

// A path is a command when its parent is a menu and it isn't one itself.
// "/user-manager/user/add-batch-users" qualifies; "/user-manager/user/group" has a parent menu too
// but is a menu, so the last test rules it out.
bool RouterMenuStore::isCommand(const QString &path) const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 && m_menus.contains(path.left(slash)) && !m_menus.contains(path);
}

// Names the first word at which the path leaves the known tree, not simply the last one: for
// "/user-manager/foo/bar" it reports "foo".
QString RouterMenuStore::noSuchCommandText(const QString &path) const
{
    const QStringList words = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString &word : words) {
        prefix += QLatin1Char('/') + word;
        const bool known = std::any_of(m_menus.keyBegin(), m_menus.keyEnd(), [&](const QString &menu) {
            // A prefix is also known when it merely leads to a menu, as "/system" does for
            // "/system/resource". The added slash keeps "/user" from passing as the start of
            // "/user-manager".
            return menu == prefix || menu.startsWith(prefix + QLatin1Char('/'));
        });
        if (!known)
            return QStringLiteral("no such command or directory (%1)").arg(word);
    }
    // When the whole path is known the last word is reported. For an empty path value(-1) falls
    // outside the list and yields an empty string.
    return QStringLiteral("no such command or directory (%1)").arg(words.value(words.size() - 1));
}

// Returns a shared empty list for an unknown path instead of creating the menu, which operator[]
// would do and which would make the path look valid to later checks. The reference is good only
// until the table changes.
const QList<RouterMenuStore::Row> &RouterMenuStore::rows(const QString &path) const
{
    static const QList<Row> none;
    const auto it = m_menus.constFind(path);
    return it == m_menus.constEnd() ? none : *it;
}

bool RouterMenuStore::sameValue(const QString &a, const QString &b)
{
    return normalizedBool(a) == normalizedBool(b);
}

// A simple read in which a row must equal every query pair. Requested properties that a row lacks
// are left out of its copy instead of being filled with blanks. It doesn't call m_readHook, which
// printWhere() does.
QList<RouterMenuStore::Row> RouterMenuStore::print(const QString &path, const QStringList &properties,
                                                   const QList<QPair<QString, QString>> &queries) const
{
    QList<Row> out;
    for (const Row &row : rows(path)) {
        bool match = true;
        for (const auto &[name, value] : queries) {
            // value() gives an empty string for an absent field, so a query for an empty value
            // also matches rows without that field.
            if (!sameValue(row.value(name), value)) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        if (properties.isEmpty()) {
            out.append(row);
        } else {
            Row cut;
            for (const QString &p : properties) {
                const auto it = row.constFind(p);
                if (it != row.constEnd())
                    cut.insert(p, *it);
            }
            out.append(cut);
        }
    }
    return out;
}

namespace {

// Compares as numbers when both sides parse as such, so "9" comes before "10"; as text it would
// come after. Values like "4M" fall back to text order. The result is exactly -1, 0 or 1, since
// matchesQuery() tests for those numbers and uses -2 for an absent field.
int compareValues(const QString &a, const QString &b)
{
    bool aNumber = false, bNumber = false;
    const double x = a.toDouble(&aNumber), y = b.toDouble(&bNumber);
    if (aNumber && bNumber)
        return x < y ? -1 : (x > y ? 1 : 0);
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The stack of a query's results. It starts as endless "true" values:
// taking from it when it is empty gives true.
class QueryStack
{
public:
    bool pop()
    {
        if (m_values.empty())
            return true;
        const bool v = m_values.back();
        m_values.pop_back();
        return v;
    }
    // Index 0 is the top of the stack. An index past the bottom reads as true, in line with pop().
    bool at(std::size_t index) const { return index < m_values.size() ? m_values[m_values.size() - 1 - index] : true; }
    void push(bool v) { m_values.push_back(v); }
    void replaceAll(bool v) { m_values.assign(1, v); }
    // An empty stack also counts as true, so a query without words matches every row.
    bool allTrue() const
    {
        return std::all_of(m_values.begin(), m_values.end(), [](bool v) { return v; });
    }

private:
    std::vector<bool> m_values;
};

// Runs the characters of one "#" word from left to right over the stack. A digit run copies the
// value at that depth to the top, "!", "&" and "|" combine values, and a dot either ends an index
// or doubles the top value. Other characters have no effect.
void applyOperations(QueryStack &stack, const QString &ops)
{
    QChar previous;
    // The step is left to the body, because a digit run takes several characters at once.
    for (qsizetype i = 0; i < ops.size();) {
        const QChar c = ops[i];
        if (c.isDigit()) {
            qsizetype end = i;
            while (end < ops.size() && ops[end].isDigit())
                ++end;
            const bool value = stack.at(std::size_t(ops.mid(i, end - i).toULongLong()));
            // An index at the very end of the word replaces the whole stack with its value,
            // whereas one followed by more characters is just pushed. "#1" therefore leaves a
            // single value, while in "#1&" the copied value is at once combined with the former
            // top.
            if (end == ops.size())
                stack.replaceAll(value);
            else
                stack.push(value);
            previous = QLatin1Char('0');
            i = end;
            continue;
        }
        if (c == QLatin1Char('!')) {
            stack.push(!stack.pop());
        } else if (c == QLatin1Char('&')) {
            // Both values are popped before they are combined. Writing pop() && pop() would skip
            // the second pop when the first gives false, and leave a stray value behind.
            const bool a = stack.pop(), b = stack.pop();
            stack.push(a && b);
        } else if (c == QLatin1Char('|')) {
            const bool a = stack.pop(), b = stack.pop();
            // A dot right after an index only separates it from the next one, as in "0.1";
            // `previous` holds '0' after any digit run to mark that case. Elsewhere the dot pushes
            // a second copy of the top value.
            stack.push(a || b);
        } else if (c == QLatin1Char('.') && previous != QLatin1Char('0')) {
            stack.push(stack.at(0));
        }
        previous = c;
        ++i;
    }
}

} // namespace

// Runs the query words in order as a small stack program: a test pushes its result and a "#" word
// combines results. Words are expected without a leading question mark, since the first character
// is read as the operator. What remains must be all true, so tests with no operator between them
// are joined by "and".
bool RouterMenuStore::matchesQuery(const Row &row, const QStringList &queryWords)
{
    QueryStack stack;
    for (QString word : queryWords) {
        if (word.startsWith(QLatin1Char('#'))) {
            applyOperations(stack, word.mid(1));
            continue;
        }
        // A word without an operator character tests for equality, so "name=x" and "=name=x" mean
        // the same.
        QChar op = QLatin1Char('=');
        if (word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('>')) ||
            word.startsWith(QLatin1Char('=')) || word.startsWith(QLatin1Char('-'))) {
            op = word.front();
            word.remove(0, 1);
        }
        // The split is at the first "=", so the value itself may contain more of them.
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        if (eq < 0) {
            // "name" has the property, "-name" lacks it.
            const bool has = row.contains(word);
            stack.push(op == QLatin1Char('-') ? !has : has);
            continue;
        }
        const QString name = word.left(eq);
        const QString value = word.mid(eq + 1);
        const auto it = row.constFind(name);
        if (op == QLatin1Char('<') || op == QLatin1Char('>')) {
            // An absent field gets -2, which is neither -1 nor 1, so both "<" and ">" fail for it.
            const int order = it == row.constEnd() ? -2 : compareValues(*it, value);
            stack.push(op == QLatin1Char('<') ? order == -1 : order == 1);
        } else {
            // Here an absent field reads as empty, so "comment=" also finds rows that have no
            // comment at all.
            stack.push(sameValue(it == row.constEnd() ? QString() : *it, value));
        }
    }
    return stack.allTrue();
}

namespace {

// Whether query words, taken on their own, leave exactly what they push on
// the stack: "#|", "#&" and "#!" over values pushed among them only.
bool selfContained(QStringList::const_iterator begin, QStringList::const_iterator end)
{
    // The number of values these words would have on the stack. For "a=1", "b=2", "#|" it goes 1,
    // 2, 1; for "a=1", "#|" it stands at 1 when the operator needs 2, so the words would reach
    // below their own values.
    int depth = 0;
    for (auto it = begin; it != end; ++it) {
        if (*it == QLatin1String("#|") || *it == QLatin1String("#&")) {
            if (depth < 2)
                return false;
            --depth;
        } else if (*it == QLatin1String("#!")) {
            if (depth < 1)
                return false;
        } else if (it->startsWith(QLatin1Char('#'))) {
            // Other operator words, such as "#0", can read deep into the stack or replace it
            // whole, so they rule the shortcut out.
            return false;
        } else {
            ++depth;
        }
    }
    return true;
}

// A query holding a run that asks for rows whose one field holds any of a set
// of values ("f=a", "f=b", "#|", "f=c", "#|", ...), with words before and after
// it that stand on their own: the field, the values and those other words, so
// that a long set is looked up instead of tested word by word on every row.
struct AnyOfQuery
{
    QString field;
    QSet<QString> values;
    // The query with the run cut out and the order kept; empty when the run was the whole query.
    QStringList otherWords;
};

// Looks for the first run that can be replaced by a set lookup without changing the answer.
// nullopt sends the query to the plain word by word test, so a pattern missed here costs time and
// not correctness.
std::optional<AnyOfQuery> anyOfQuery(const QStringList &words)
{
    // An equality test that begins with the field name. A leading "=" gives eq == 0 and is turned
    // down as well, which keeps the field comparison below a plain prefix match.
    auto plainWord = [](const QString &word) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        return eq > 0 && !word.startsWith(QLatin1Char('<')) && !word.startsWith(QLatin1Char('>')) &&
               !word.startsWith(QLatin1Char('-')) && !word.startsWith(QLatin1Char('#'));
    };
    // The shortest run is two values and one "#|", hence three words left from `begin`.
    for (qsizetype begin = 0; begin + 2 < words.size(); ++begin) {
        if (!plainWord(words[begin]) || !selfContained(words.cbegin(), words.cbegin() + begin))
            continue;
        const QString field = words[begin].left(words[begin].indexOf(QLatin1Char('=')));
        QSet<QString> values;
        qsizetype end = begin;
        bool loose = false;
        // The first value stands alone and each further one must be followed by its own "#|". For
        // "f=a", "f=b", "#|", "f=c", "#|" `end` goes 0, 1, 3, 5. Another field or a missing "#|"
        // ends the run.
        while (end < words.size() && plainWord(words[end]) &&
               words[end].left(words[end].indexOf(QLatin1Char('='))) == field &&
               (end == begin || (end + 1 < words.size() && words[end + 1] == QLatin1String("#|")))) {
            const QString value = words[end].mid(field.size() + 1);
            // Yes and no values compare loosely: leave them to the word by word test.
            if (RouterMenuStore::sameValue(value, QStringLiteral("yes")) ||
                RouterMenuStore::sameValue(value, QStringLiteral("no")))
                loose = true;
            values.insert(value);
            end += end == begin ? 1 : 2;
        }
        // Fewer than three words means a single value, which gains nothing. The words after the
        // run must not work on its result either: a following "#!" would negate it, and the set
        // lookup would then answer the opposite.
        if (loose || end - begin < 3 || !selfContained(words.cbegin() + end, words.cend()))
            continue;
        AnyOfQuery query{field, values, words.mid(0, begin) + words.mid(end)};
        return query;
    }
    return std::nullopt;
}

} // namespace

// Reads with the full query language, through the set shortcut when anyOfQuery() finds one. The
// run and the other words can be tested apart because their results would end up side by side on
// the stack, where matchesQuery() joins them by "and".
QList<RouterMenuStore::Row> RouterMenuStore::printWhere(const QString &path, const QStringList &properties,
                                                        const QStringList &queryWords) const
{
    QList<Row> out;
    const auto anyOf = anyOfQuery(queryWords);
    for (const Row &row : rows(path)) {
        // The cheap set lookup goes first, so rows outside the set don't run the other words.
        if (anyOf ? !anyOf->values.contains(row.value(anyOf->field)) ||
                        (!anyOf->otherWords.isEmpty() && !matchesQuery(row, anyOf->otherWords))
                  : !matchesQuery(row, queryWords))
            continue;
        if (properties.isEmpty()) {
            out.append(row);
            continue;
        }
        Row cut;
        for (const QString &p : properties) {
            const auto it = row.constFind(p);
            if (it != row.constEnd())
                cut.insert(p, *it);
        }
        out.append(cut);
    }
    // The hook runs once the reply is complete, so changes it makes to the table show in later
    // reads and not in this one.
    if (m_readHook)
        m_readHook(path);
    return out;
}

// Creates a menu or extends one: the writable list replaces an earlier one, while the rows are
// added behind those already there. Every row gets a new ".id" in place of one it may have brought
// along, and no signal is sent.
void RouterMenuStore::addMenu(const QString &path, const QStringList &writable, const QList<Row> &rows)
{
    m_writable.insert(path, writable);
    QList<Row> &menu = m_menus[path];
    for (Row row : rows) {
        row.insert(QStringLiteral(".id"), nextId());
        menu.append(row);
    }
}

bool RouterMenuStore::rowIsNamed(const Row &row, const QString &id)
{
    // A key the row lacks reads as empty, so an empty id names a settings
    // row, which has none.
    for (const QString &key : nameKeys()) {
        if (row.value(key) == id)
            return true;
    }
    return false;
}

// The keys a row can be addressed by, built once. rowIsNamed(), indexOf() and reindexRow() go
// through this list, and renames() spells out the same three keys, so a change here needs one
// there.
const std::array<QString, 3> &RouterMenuStore::nameKeys()
{
    static const std::array<QString, 3> keys{QStringLiteral(".id"), QStringLiteral("name"), QStringLiteral("username")};
    return keys;
}

// Gives the position of the first row whose ".id", name or username equals `id`, or -1. The index
// is built as far as needed and kept between calls, so a lookup costs about the same however long
// the list is. The position holds only until rows are inserted above it, moved or removed.
qsizetype RouterMenuStore::indexOf(const QString &path, const QString &id) const
{
    const QList<Row> &list = rows(path);
    NameIndex &index = m_index[path];
    // More indexed rows than there are rows means the list has shrunk, so the index starts over.
    // This is a fallback: a list that is reordered or refilled to the same length isn't noticed,
    // which is why such changes call touch().
    if (index.indexedRows > list.size())
        index = NameIndex();
    // Rows added at the end since the last lookup. A row renamed in place is
    // re-indexed when it changes (reindexRow); rows that move or go drop the
    // menu's index (touch).
    for (; index.indexedRows < list.size(); ++index.indexedRows) {
        const Row &row = list[index.indexedRows];
        for (const QString &key : nameKeys()) {
            // A missing key reads as the empty string and is indexed as that, in agreement with
            // rowIsNamed().
            const QString name = row.value(key);
            // A name already present keeps its entry, so among rows of the same name the first one
            // wins, as it would in a scan from the top.
            if (!index.at.contains(name))
                index.at.insert(name, index.indexedRows);
        }
    }
    const auto it = index.at.constFind(id);
    if (it == index.at.constEnd())
        return -1;
    return *it;
}

// Brings the index up to date after row i was changed in place; `before` is that row as it was. It
// keeps the rule that a name points to the first row bearing it. With rows 0 and 1 both named "a",
// renaming row 0 to "b" moves "a" to row 1 and enters "b" for row 0.
void RouterMenuStore::reindexRow(const QString &path, qsizetype i, const Row &before)
{
    const auto found = m_index.find(path);
    if (found == m_index.end() || i >= found->indexedRows)
        return; // not indexed yet: the next lookup indexes it as it is now
    NameIndex &index = *found;
    const QList<Row> &list = rows(path);
    const Row &row = list.at(i);
    for (const QString &key : nameKeys()) {
        const QString old = before.value(key);
        // The row may still answer to the old text, either because that key didn't change or
        // because another key now holds it; the entry then stays.
        if (rowIsNamed(row, old))
            continue;
        const auto held = index.at.find(old);
        // An entry that points to another row is an earlier bearer of the name and isn't affected
        // by this change.
        if (held == index.at.end() || *held != i)
            continue;
        // The name was this row's: it passes to the next row that has it, if any.
        index.at.erase(held);
        // Rows before i needn't be searched: had one of them borne the name, the entry would have
        // pointed to it. Rows past indexedRows are left for indexOf() to add.
        for (qsizetype j = i + 1; j < index.indexedRows; ++j) {
            if (rowIsNamed(list.at(j), old)) {
                index.at.insert(old, j);
                break;
            }
        }
    }
    for (const QString &key : nameKeys()) {
        const QString now = row.value(key);
        const auto held = index.at.find(now);
        if (held == index.at.end())
            index.at.insert(now, i);
        else if (*held > i)
            *held = i;
    }
}

// Returns a copy, so the caller can keep it while the table changes; edits to it don't reach the
// store.
std::optional<RouterMenuStore::Row> RouterMenuStore::find(const QString &path, const QString &id) const
{
    const qsizetype i = indexOf(path, id);
    if (i < 0)
        return std::nullopt;
    return rows(path).at(i);
}

// Validates a write without changing anything and reports the first problem found, or nullopt.
// add() and set() call it before they touch a row, so a refused request leaves the table as it
// was.
std::optional<RouterMenuStore::Error> RouterMenuStore::checkFields(const QString &path, const Row &fields) const
{
    if (!m_menus.contains(path))
        return Error{400, QStringLiteral("Bad Request"), noSuchCommandText(path)};
    // A menu without an entry yields an empty list, so every field is refused there, as for
    // "/system/resource".
    const QStringList writable = m_writable.value(path);
    const QList<Row> &customers = rows(QStringLiteral("/tool/user-manager/customer"));
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!writable.contains(it.key()))
            return Error{400, QStringLiteral("Bad Request"), QStringLiteral("unknown parameter ") + it.key()};
        // v6 rows belong to a customer of the router, named by its login.
        if (m_v6 && (it.key() == QLatin1String("customer") || it.key() == QLatin1String("owner")) &&
            std::none_of(customers.begin(), customers.end(),
                         [&](const Row &c) { return c.value(QStringLiteral("login")) == it.value(); }))
            return Error{400, QStringLiteral("Bad Request"),
                         QStringLiteral("input does not match any value of ") + it.key()};
        // Takes the word "unlimited" or an unsigned whole number; "-1" and an empty value are
        // refused.
        if (it.key() == QLatin1String("shared-users") && it.value() != QLatin1String("unlimited")) {
            bool number = false;
            it.value().toUInt(&number);
            if (!number)
                return Error{400, QStringLiteral("Bad Request"),
                             QStringLiteral("invalid value for argument shared-users")};
        }
    }
    return std::nullopt;
}

// False for an unknown profile and on v6, where this menu path isn't used. A true result therefore
// also tells newAssignmentFields() that the profile row exists.
bool RouterMenuStore::profileStartsWhenAssigned(const QString &profile) const
{
    const auto row = find(QStringLiteral("/user-manager/profile"), profile);
    return !m_v6 && row && row->value(QStringLiteral("starts-when")) == QLatin1String("assigned");
}

// The fields a new package starts with. A profile that begins at first login waits, without times;
// one that begins on assignment runs from now until its validity is over. For "1-Week"
// durationSeconds("1w") is 604800, so the end lies seven days after the start.
RouterMenuStore::Row RouterMenuStore::newAssignmentFields(const QString &profile) const
{
    if (!profileStartsWhenAssigned(profile))
        return Row{{QStringLiteral("state"), QStringLiteral("waiting")}};
    // Built from whole seconds in UTC, so the printed times don't depend on the time zone of the
    // machine running the testbed.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const qint64 validity =
        durationSeconds(find(QStringLiteral("/user-manager/profile"), profile)->value(QStringLiteral("validity")));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return Row{{QStringLiteral("state"), QStringLiteral("running")},
               {QStringLiteral("start-time"), now.toString(format)},
               {QStringLiteral("end-time"), validity > 0 ? now.addSecs(validity).toString(format) : QString()}};
}

// Adds a row for a client: checks the fields, refuses a duplicate name, fills in defaults and
// places the row. `newId` may be null and is written only on success.
std::optional<RouterMenuStore::Error> RouterMenuStore::add(const QString &path, const Row &fields, QString *newId)
{
    if (auto error = checkFields(path, fields))
        return error;
    // v6 users are named by "username", other rows by "name". Rows sent with neither, such as
    // assignments, skip the duplicate check below.
    const QString key =
        fields.contains(QStringLiteral("username")) ? QStringLiteral("username") : QStringLiteral("name");
    if (fields.contains(key) && indexOf(path, fields.value(key)) >= 0)
        return Error{400, QStringLiteral("Bad Request"),
                     QStringLiteral("failure: %1 with the same name already exists").arg(path.section('/', -1))};
    Row row = fields;
    row.insert(QStringLiteral(".id"), nextId());
    for (auto it = row.begin(); it != row.end(); ++it)
        *it = normalizedBool(*it);
    if (path == userMenu()) {
        // The router prints these two fields for a user even if the client left them out, so they
        // are stored with their defaults.
        row.insert(QStringLiteral("disabled"), row.value(QStringLiteral("disabled"), QStringLiteral("false")));
        row.insert(QStringLiteral("shared-users"), row.value(QStringLiteral("shared-users"), QStringLiteral("1")));
    }
    if (path == QLatin1String("/user-manager/user-profile")) {
        // A package given to a card that runs another waits behind it,
        // whatever its profile.
        bool running = false;
        // as_const makes the loop read the list in place; a range-for over a non-const Qt
        // container may detach and copy it.
        for (const Row &other : std::as_const(m_menus[path]))
            if (other.value(QStringLiteral("user")) == row.value(QStringLiteral("user")) &&
                other.value(QStringLiteral("state")).contains(QLatin1String("running")))
                running = true;
        // Inserting a whole Row merges it: state and times set here replace values of the same
        // name and the other fields stay.
        row.insert(running ? Row{{QStringLiteral("state"), QStringLiteral("waiting")}}
                           : newAssignmentFields(row.value(QStringLiteral("profile"))));
    }
    // "place-before" puts the new row above the given one, as RouterOS does.
    qsizetype at = m_menus[path].size();
    if (row.contains(QStringLiteral("place-before"))) {
        // take() also removes the field, so the position request isn't stored as part of the row.
        at = indexOf(path, row.take(QStringLiteral("place-before")));
        if (at < 0)
            return Error{400, QStringLiteral("Bad Request"), QStringLiteral("no such item")};
    }
    m_menus[path].insert(at, row);
    // Rows below the new one moved down: the menu's index no longer holds.
    if (at < m_menus[path].size() - 1)
        touch(path);
    if (newId)
        *newId = row.value(QStringLiteral(".id"));
    Q_EMIT rowChanged(path, row);
    return std::nullopt;
}

// Changes a row for a client. Fields are checked before the row is looked up, so a bad field on a
// missing row gives 400 and not 404. Fields that aren't sent keep their values.
std::optional<RouterMenuStore::Error> RouterMenuStore::set(const QString &path, const QString &id, const Row &fields,
                                                           Row *updated)
{
    if (auto error = checkFields(path, fields))
        return error;
    const qsizetype i = indexOf(path, id);
    if (i < 0)
        return Error{404, QStringLiteral("Not Found"), QStringLiteral("no such item")};
    Row &row = m_menus[path][i];
    const Row before = renames(fields) ? row : Row();
    // Booleans are stored as "true" or "false" whichever spelling came in, so stored rows print
    // alike.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), normalizedBool(it.value()));
    if (renames(fields))
        reindexRow(path, i, before);
    if (updated)
        *updated = row;
    Q_EMIT rowChanged(path, row);
    return std::nullopt;
}

// Takes a row out and announces it one last time, marked ".dead", so that a listener can tell a
// removal from a change. The mark is put on the copy taken out, not on anything left in the table.
std::optional<RouterMenuStore::Error> RouterMenuStore::remove(const QString &path, const QString &id)
{
    if (!m_menus.contains(path))
        return Error{400, QStringLiteral("Bad Request"), noSuchCommandText(path)};
    const qsizetype i = indexOf(path, id);
    if (i < 0)
        return Error{404, QStringLiteral("Not Found"), QStringLiteral("no such item")};
    Row row = m_menus[path].takeAt(i);
    // The rows below moved up by one, so their indexed positions are wrong from here on.
    touch(path);
    row.insert(QStringLiteral(".dead"), QStringLiteral("true"));
    Q_EMIT rowChanged(path, row);
    return std::nullopt;
}

// Makes many v7 users in one call. Parameters and names are settled before any row is stored, so a
// refusal leaves no partial batch. The users then go to m_pendingBatch and reach the table through
// revealBatch(), at once or after m_batchDelayMs.
std::optional<RouterMenuStore::Error> RouterMenuStore::addBatchUsers(const Row &params, QList<Row> *out)
{
    const auto bad = [](const QString &detail) { return Error{400, QStringLiteral("Bad Request"), detail}; };
    for (auto it = params.begin(); it != params.end(); ++it) {
        static const QStringList known = {"number-of-users", "username-length",
                                          "username-prefix", "username-characters",
                                          "password-length", "password-characters",
                                          "shared-users",    "disabled",
                                          "comment",         "profile",
                                          "group",           ".proplist"};
        if (!known.contains(it.key()))
            return bad(QStringLiteral("unknown parameter ") + it.key());
    }
    bool ok = false;
    const int count = params.value(QStringLiteral("number-of-users")).toInt(&ok);
    if (!ok || count < 1 || count > 10000)
        return bad(QStringLiteral("value of number-of-users out of range (1..10000)"));
    const int nameLength = params.value(QStringLiteral("username-length"), QStringLiteral("6")).toInt(&ok);
    if (!ok || nameLength < 1 || nameLength > 64)
        return bad(QStringLiteral("value of username-length out of range (1..64)"));
    // Joins the named character classes into the string that draw() picks from:
    // "lowercase,numbers" gives 36 characters. An unknown class makes the result empty, the same
    // as no class at all, and the callers treat both as an invalid value. A class named twice is
    // drawn twice as often.
    const auto pool = [](const QString &classes) {
        QString p;
        for (const QString &c : classes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (c == QLatin1String("lowercase"))
                p += QStringLiteral("abcdefghijklmnopqrstuvwxyz");
            else if (c == QLatin1String("uppercase"))
                p += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            else if (c == QLatin1String("numbers"))
                p += QStringLiteral("0123456789");
            else
                return QString();
        }
        return p;
    };
    const QString namePool = pool(params.value(QStringLiteral("username-characters"), QStringLiteral("lowercase")));
    if (namePool.isEmpty())
        return bad(QStringLiteral("invalid value for username-characters"));
    // Besides a number this parameter takes two words, "same-as-username" and "empty". With either
    // of them the password characters aren't read, so a bad value there goes unreported.
    const QString passwordLength = params.value(QStringLiteral("password-length"), QStringLiteral("8"));
    const bool sameAsName = passwordLength == QLatin1String("same-as-username");
    const bool noPassword = passwordLength == QLatin1String("empty");
    int passwordSize = 0;
    QString passwordPool;
    if (!sameAsName && !noPassword) {
        passwordSize = passwordLength.toInt(&ok);
        if (!ok || passwordSize < 1 || passwordSize > 64)
            return bad(QStringLiteral("value of password-length out of range (1..64)"));
        passwordPool = pool(params.value(QStringLiteral("password-characters"), QStringLiteral("lowercase,numbers")));
        if (passwordPool.isEmpty())
            return bad(QStringLiteral("invalid value for password-characters"));
    }
    const QString profile = params.value(QStringLiteral("profile"));
    if (!profile.isEmpty() && indexOf(QStringLiteral("/user-manager/profile"), profile) < 0)
        return bad(QStringLiteral("input does not match any value of profile"));
    const QString group = params.value(QStringLiteral("group"), QStringLiteral("default"));
    // The group is checked even when it wasn't sent, so the "default" group has to exist for a
    // plain request to work.
    if (indexOf(QStringLiteral("/user-manager/user/group"), group) < 0)
        return bad(QStringLiteral("input does not match any value of group"));
    QSet<QString> taken;
    for (const Row &row : rows(userMenu()))
        taken.insert(row.value(QStringLiteral("name")));
    // Users of an earlier batch that isn't revealed yet are missing from the table but have used
    // up their names; without this, two batches made close together could share one.
    for (const Row &row : m_pendingBatch)
        taken.insert(row.value(QStringLiteral("name")));
    // The counter moves on with each call, so two batches asked for at the same user count still
    // draw from different seeds.
    QRandomGenerator random(quint32(m_batchSeed++ ^ quint64(userCount())));
    const auto draw = [&random](const QString &from, int n) {
        QString s;
        s.reserve(n);
        for (int i = 0; i < n; ++i)
            s += from.at(int(random.bounded(quint32(from.size()))));
        return s;
    };
    const QString prefix = params.value(QStringLiteral("username-prefix"));
    QList<Row> made;
    for (int i = 0; i < count; ++i) {
        QString name;
        int attempts = 0;
        do {
            // Stops a search that can't end. One digit without a prefix allows ten names, so the
            // eleventh user fails after 1000 tries, and the ten already made are dropped with the
            // local list.
            if (++attempts > 1000)
                return bad(QStringLiteral("failure: could not generate unique usernames"));
            name = prefix + draw(namePool, nameLength);
        } while (taken.contains(name));
        taken.insert(name);
        Row user{{".id", nextId()},
                 {"name", name},
                 {"password", sameAsName   ? name
                              : noPassword ? QString()
                                           : draw(passwordPool, passwordSize)},
                 {"group", group},
                 {"shared-users", params.value(QStringLiteral("shared-users"), QStringLiteral("1"))},
                 {"caller-id", ""},
                 {"attributes", ""},
                 {"otp-secret", ""},
                 {"comment", params.value(QStringLiteral("comment"))},
                 {"disabled", normalizedBool(params.value(QStringLiteral("disabled"), QStringLiteral("no")))}};
        made.append(user);
    }
    if (!profile.isEmpty()) {
        for (const Row &user : made) {
            Row assignment{{".id", nextId()}, {"user", user.value("name")}, {"profile", profile}, {"end-time", ""}};
            // The fields come straight from newAssignmentFields(), without the search for a
            // running package that add() makes.
            assignment.insert(newAssignmentFields(profile));
            m_menus[QStringLiteral("/user-manager/user-profile")].append(assignment);
        }
    }
    m_pendingBatch += made;
    if (m_batchDelayMs <= 0)
        revealBatch();
    else
        QTimer::singleShot(m_batchDelayMs, this, &RouterMenuStore::revealBatch);
    if (out) {
        // The reply is taken from the users just made, so it lists them even while they are still
        // missing from prints. With any other setting `out` is left as the caller passed it.
        if (m_batchReply == BatchReply::rows)
            *out = made;
        else if (m_batchReply == BatchReply::singleMap)
            *out = made.mid(0, 1);
    }
    return std::nullopt;
}

// Moves whatever is pending into the table. When two delayed batches overlap, the first timer
// reveals both and the second finds nothing to do.
void RouterMenuStore::revealBatch()
{
    // The list is emptied before any signal goes out, so a batch that a listener adds meanwhile
    // lands in a fresh list and isn't lost or revealed twice.
    const QList<Row> rows = std::exchange(m_pendingBatch, {});
    m_menus[userMenu()] += rows;
    for (const Row &row : rows)
        Q_EMIT rowChanged(userMenu(), row);
}

// Derives a v6 user's "active-sessions" and "active" from the session table, so it has to run
// after the session row was changed. It finds the user by "username", the field that v6 rows
// carry.
void RouterMenuStore::recountActiveSessions(const QString &user)
{
    int active = 0;
    for (const Row &s : m_menus.value(sessionMenu())) {
        if (s.value(QStringLiteral("user")) == user && normalizedBool(s.value(QStringLiteral("active"))) == "true")
            ++active;
    }
    for (Row &row : m_menus[userMenu()]) {
        if (row.value(QStringLiteral("username")) != user)
            continue;
        row.insert(QStringLiteral("active-sessions"), QString::number(active));
        row.insert(QStringLiteral("active"), boolText(active > 0));
        Q_EMIT rowChanged(userMenu(), row);
    }
}

// Runs the last word of `path` as a command on the menu before it:
// "/user-manager/user/add-batch-users" splits into "/user-manager/user" and "add-batch-users".
// Commands handled here are tried first, then serviceCommand(), and what is left is an error.
// nullopt means success.
std::optional<RouterMenuStore::Error> RouterMenuStore::command(const QString &path, const Row &params, QList<Row> *out)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString menu = path.left(slash);
    const QString name = path.mid(slash + 1);
    if (!m_menus.contains(menu))
        return Error{400, QStringLiteral("Bad Request"), noSuchCommandText(path)};
    if (name == QLatin1String("close-session")) {
        // The row can be named by ".id" or by "numbers"; the first wins when both are sent.
        const QString id = params.value(QStringLiteral(".id"), params.value(QStringLiteral("numbers")));
        const qsizetype i = indexOf(menu, id);
        if (i < 0)
            return Error{400, QStringLiteral("Bad Request"), QStringLiteral("no such item")};
        Row &row = m_menus[menu][i];
        row.insert(QStringLiteral("active"), QStringLiteral("false"));
        row.insert(QStringLiteral("terminate-cause"), QStringLiteral("admin-reset"));
        Q_EMIT rowChanged(menu, row);
        // The session is already marked inactive at this point, so the recount leaves it out: a
        // user whose one session closes goes to "0" and "false".
        if (m_v6)
            recountActiveSessions(row.value(QStringLiteral("user")));
        return std::nullopt;
    }
    if (m_v6 && menu == userMenu() && name == QLatin1String("create-and-activate-profile")) {
        // v6: binds the profile to each user named in `numbers` and starts it.
        const QString customerName = params.value(QStringLiteral("customer"));
        if (customerName.isEmpty())
            return Error{400, QStringLiteral("Bad Request"), QStringLiteral("missing value for customer")};
        const QList<Row> &customers = rows(QStringLiteral("/tool/user-manager/customer"));
        if (std::none_of(customers.begin(), customers.end(),
                         [&](const Row &c) { return c.value(QStringLiteral("login")) == customerName; }))
            return Error{400, QStringLiteral("Bad Request"),
                         QStringLiteral("input does not match any value of customer")};
        const QString profile = params.value(QStringLiteral("profile"));
        if (indexOf(QStringLiteral("/tool/user-manager/profile"), profile) < 0)
            return Error{400, QStringLiteral("Bad Request"),
                         QStringLiteral("input does not match any value of profile")};
        const QStringList users = params.value(QStringLiteral("numbers")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (users.isEmpty())
            return Error{400, QStringLiteral("Bad Request"), QStringLiteral("missing value for numbers")};
        for (const QString &user : users) {
            // Every name is checked before the first one is changed, so one unknown user leaves
            // the others untouched.
            if (indexOf(userMenu(), user) < 0)
                return Error{400, QStringLiteral("Bad Request"), QStringLiteral("no such item")};
        }
        for (const QString &user : users) {
            // Going through set() gives the field check and the rowChanged signal for each user.
            if (auto error = set(userMenu(), user, Row{{QStringLiteral("actual-profile"), profile}}))
                return error;
        }
        return std::nullopt;
    }
    if (!m_v6 && menu == QLatin1String("/user-manager/user-profile") &&
        (name == QLatin1String("activate-user-profile") || name == QLatin1String("deactivate-user-profile"))) {
        // v7: starts or stops the assignments named by their ids.
        const QStringList ids = params.value(QStringLiteral("numbers")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (ids.isEmpty())
            return Error{400, QStringLiteral("Bad Request"), QStringLiteral("missing value for numbers")};
        for (const QString &id : ids) {
            // As above, the ids are all checked before any state changes.
            if (indexOf(menu, id) < 0)
                return Error{400, QStringLiteral("Bad Request"), QStringLiteral("no such item")};
        }
        // Activating gives a state containing "running", so a package added for that user later
        // has to wait; deactivating puts the row back to "waiting" and lifts that.
        const QString state = name == QLatin1String("activate-user-profile") ? QStringLiteral("running-active")
                                                                             : QStringLiteral("waiting");
        for (const QString &id : ids) {
            // The state isn't part of the name index, so positions stay right from one id to the
            // next.
            Row &row = m_menus[menu][indexOf(menu, id)];
            row.insert(QStringLiteral("state"), state);
            Q_EMIT rowChanged(menu, row);
        }
        return std::nullopt;
    }
    if (!m_v6 && menu == userMenu() && name == QLatin1String("add-batch-users"))
        return addBatchUsers(params, out);
    // An empty result means the command isn't one that function handles, and the search goes on;
    // otherwise its outcome is passed on as it is.
    if (auto handled = serviceCommand(menu, name, params, out))
        return *handled;
    // Accepted in any known menu and answered with success, without changing a row.
    if (name == QLatin1String("reset-counters") || name == QLatin1String("save") || name == QLatin1String("load"))
        return std::nullopt;
    return Error{400, QStringLiteral("Bad Request"), noSuchCommandText(path)};
}

} // namespace corvane::testbed
