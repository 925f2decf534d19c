// The service menus of the simulated user database: the v7 settings
// singletons (/user-manager, advanced, database), the payments, and the
// commands of the router's own tools (vouchers, reports, database copies, the
// monitor of one user).
#include "testbed/routeros/router_menu_store.h"

namespace corvane::testbed {

namespace {

// Keys a set may name, by menu. serviceCommand refuses the whole request for a key outside its
// menu's list, so a new settable property must be added here too.
const QStringList kServiceKeys = {"enabled",         "use-profiles", "authentication-port",
                                  "accounting-port", "certificate",  "radsec-certificate"};
const QStringList kAdvancedKeys = {"paypal-allow",         "paypal-use-sandbox",  "paypal-currency",
                                   "paypal-user",          "paypal-password",     "paypal-signature",
                                   "web-private-username", "web-private-password"};
// Keys from both lists above that take yes, no, true or false and nothing else. yes and no are
// stored as true and false, the spelling of the seeded rows.
const QStringList kYesNoKeys = {"enabled", "use-profiles", "paypal-allow", "paypal-use-sandbox"};

} // namespace

// Covers both trees at once, as the v6 database menu lies under /tool. Seeding gives each of these
// menus exactly one row, and serviceCommand relies on that when it takes first() without checking
// the size.
bool RouterMenuStore::isSingleton(const QString &path)
{
    return path == QLatin1String("/user-manager") || path == QLatin1String("/user-manager/advanced") ||
           path == QLatin1String("/user-manager/database") || path == QLatin1String("/tool/user-manager/database");
}

// Assigns whole lists, so rows left from earlier use are gone. The recorded tool runs are cleared
// before the v6 branch returns, which makes the reset hold for both versions.
void RouterMenuStore::seedServiceMenus()
{
    touchAll();
    m_toolRuns.clear();
    if (m_v6) {
        m_menus[QStringLiteral("/tool/user-manager/database")] = {
            Row{{"db-path", "user-manager"}, {"db-size", "412.0KiB"}, {"free-disk-space", "3.9MiB"}}};
        m_menus[QStringLiteral("/tool/user-manager/payment")] = {};
        return;
    }
    m_menus[QStringLiteral("/user-manager")] = {Row{{"enabled", "true"},
                                                    {"use-profiles", "true"},
                                                    {"authentication-port", "1812"},
                                                    {"accounting-port", "1813"},
                                                    {"certificate", "none"},
                                                    {"radsec-certificate", "none"}}};
    // The router reports its secrets; the application must never show them.
    m_menus[QStringLiteral("/user-manager/advanced")] = {Row{{"paypal-allow", "false"},
                                                             {"paypal-use-sandbox", "true"},
                                                             {"paypal-currency", "USD"},
                                                             {"paypal-user", "merchant-api"},
                                                             {"paypal-password", "stored-paypal-password"},
                                                             {"paypal-signature", "stored-paypal-signature"},
                                                             {"web-private-username", "private-admin"},
                                                             {"web-private-password", "stored-private-password"}}};
    m_menus[QStringLiteral("/user-manager/database")] = {
        Row{{"db-path", "user-manager5"}, {"db-size", "1.2MiB"}, {"free-disk-space", "11.4MiB"}}};
    QList<Row> payments;
    // Payment 0 is a 1-Week profile at 10000, payments 1 and 2 are 1-Day at 2500. The last one,
    // user 100002 with PAY-4713, is still pending and therefore has no end time.
    for (int i = 0; i < 3; ++i) {
        payments.append(Row{{".id", nextId()},
                            {"user", QStringLiteral("10000%1").arg(i)},
                            {"profile", i ? "1-Day" : "1-Week"},
                            {"price", i ? "2500" : "10000"},
                            {"currency", "USD"},
                            {"method", "PayPal"},
                            {"trans-status", i == 2 ? "pending" : "approved"},
                            {"trans-start", "2024-06-01 10:00:00"},
                            {"trans-end", i == 2 ? "" : "2024-06-01 10:01:12"},
                            {"transaction-id", QStringLiteral("PAY-%1").arg(4711 + i)}});
    }
    m_menus[QStringLiteral("/user-manager/payment")] = payments;
}

// The nested optionals tell three results apart: an empty outer one means that the command does
// not belong here, an empty inner one means success, and an inner Error is a refusal. Success must
// therefore be returned as an empty optional of Error; a plain std::nullopt would read as not
// handled.
std::optional<std::optional<RouterMenuStore::Error>>
RouterMenuStore::serviceCommand(const QString &menu, const QString &name, const Row &params, QList<Row> *rows)
{
    const auto bad = [](const QString &detail) { return Error{400, QStringLiteral("Bad Request"), detail}; };
    const QString root = m_v6 ? QStringLiteral("/tool/user-manager") : QStringLiteral("/user-manager");
    if (name == QLatin1String("set") && !m_v6 &&
        (menu == root || menu == root + QStringLiteral("/advanced") || menu == root + QStringLiteral("/database"))) {
        const QStringList keys = menu == root                                 ? kServiceKeys
                                 : menu == root + QStringLiteral("/advanced") ? kAdvancedKeys
                                                                              : QStringList{"db-path"};
        // The whole request is checked before a value is stored, so one bad key among good ones
        // leaves the row as it was and emits no signal.
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (!keys.contains(it.key()))
                return std::optional<Error>(bad(QStringLiteral("unknown parameter ") + it.key()));
            if (kYesNoKeys.contains(it.key()) && it.value() != QLatin1String("yes") &&
                it.value() != QLatin1String("no") && it.value() != QLatin1String("true") &&
                it.value() != QLatin1String("false"))
                return std::optional<Error>(bad(QStringLiteral("expected yes or no (") + it.key() + QLatin1Char(')')));
            // Catches authentication-port and accounting-port. 1 and 65535 pass; 0, 65536 and abc
            // are refused, the last because toUInt reports failure through number.
            if (it.key().endsWith(QLatin1String("-port"))) {
                bool number = false;
                const uint port = it.value().toUInt(&number);
                if (!number || port < 1 || port > 65535)
                    return std::optional<Error>(bad(QStringLiteral("invalid value for argument ") + it.key()));
            }
        }
        touch(menu);
        Row &row = m_menus[menu].first();
        // Merges into the row, so keys that the request leaves out keep their values.
        // use-profiles=no ends up as false, and rowChanged then carries the complete row, not just
        // the changed key.
        for (auto it = params.begin(); it != params.end(); ++it) {
            QString value = it.value();
            if (value == QLatin1String("yes"))
                value = QStringLiteral("true");
            else if (value == QLatin1String("no"))
                value = QStringLiteral("false");
            row.insert(it.key(), value);
        }
        Q_EMIT rowChanged(menu, row);
        return std::optional<Error>();
    }
    // Open to both versions, because root already names the right tree. A name of blanks counts as
    // missing. The command and its parameters are recorded, and the database row stays as it is.
    if (menu == root + QStringLiteral("/database") && name == QLatin1String("save")) {
        if (params.value(QStringLiteral("name")).trimmed().isEmpty())
            return std::optional<Error>(bad(QStringLiteral("missing value for name")));
        m_toolRuns.append({name, params});
        return std::optional<Error>();
    }
    if (!m_v6 && menu == userMenu() && name == QLatin1String("generate-voucher")) {
        if (!params.contains(QStringLiteral("voucher-template")))
            return std::optional<Error>(bad(QStringLiteral("missing value for voucher-template")));
        const QString numbers = params.value(QStringLiteral("numbers"));
        // numbers is optional, but if given it must match a user. The check comes before the
        // append, so a refused command leaves no trace in m_toolRuns.
        if (!numbers.isEmpty() && indexOf(userMenu(), numbers) < 0)
            return std::optional<Error>(bad(QStringLiteral("no such item")));
        m_toolRuns.append({name, params});
        return std::optional<Error>();
    }
    if (!m_v6 && menu == root && name == QLatin1String("generate-report")) {
        if (params.value(QStringLiteral("report-template")).isEmpty())
            return std::optional<Error>(bad(QStringLiteral("missing value for report-template")));
        m_toolRuns.append({name, params});
        return std::optional<Error>();
    }
    if (!m_v6 && menu == userMenu() && name == QLatin1String("monitor")) {
        const qsizetype i = indexOf(userMenu(), params.value(QStringLiteral("numbers")));
        if (i < 0)
            return std::optional<Error>(bad(QStringLiteral("no such item")));
        const QString user = m_menus[userMenu()].at(i).value(QStringLiteral("name"));
        qint64 down = 0, up = 0;
        int active = 0;
        // Sessions are matched by user name, not by row id. Two sessions with downloads of 100 and
        // 250, one of them active, give total-download 350 and active-sessions 1. Missing or
        // unreadable counters add 0, and a user without sessions gets zeros rather than an error.
        for (const Row &s : m_menus.value(sessionMenu())) {
            if (s.value(QStringLiteral("user")) != user)
                continue;
            down += s.value(QStringLiteral("download")).toLongLong();
            up += s.value(QStringLiteral("upload")).toLongLong();
            active += s.value(QStringLiteral("active")) == QLatin1String("true") ? 1 : 0;
        }
        if (rows) {
            rows->append(Row{{"total-download", QString::number(down)},
                             {"total-upload", QString::number(up)},
                             {"active-sessions", QString::number(active)},
                             {"actual-profile", ""}});
        }
        return std::optional<Error>();
    }
    // Also reached by the v7 commands on a v6 router, so the caller can tell not handled from
    // refused.
    return std::nullopt;
}

} // namespace corvane::testbed
