/*
 * Turns a raw router record into what a card or a detail sheet shows: a title, the keys worth
 * showing, their labels and values, and a status badge. cardKeys() or detailKeys() picks the keys,
 * then shownPill() joins labelFor() with shownValue(), which formats through formatValue() and
 * wraps the result for its text direction. Nothing is kept between calls except constant lookup
 * tables and patterns, so each result depends on the arguments alone.
 */
#include "features/resources/resource_display.h"

#include <QSet>

#include "core/presentation/router_value_text.h"

#include "core/presentation/display_text.h"
#include "core/presentation/byte_size_text.h"

#include <QRegularExpression>

namespace corvane::resource_display {

namespace {

// Matches by key, as detailKeys() has no definition to ask for the field kind. The three names are
// the keys that resource_definitions.cpp declares as password fields.
bool isSecretKey(const QString &key)
{
    return key == QLatin1String("password") || key == QLatin1String("shared-secret") ||
           key == QLatin1String("otp-secret");
}

// The order of the keys is their priority. Presence decides, not content: a key that is there with
// an empty value still ends the search.
QString firstPresent(const QVariantMap &record, const QStringList &keys, const QString &fallback)
{
    for (const QString &key : keys) {
        if (record.contains(key))
            return text(record, key);
    }
    return fallback;
}

// "0", "0s", "00:00:00": a count or a duration of nothing.
bool isZero(const QString &text)
{
    // Accepts "0", "0ms", "0d00:00:00" and "00:00:00.000", but not "1d00:00:00", where the day
    // count is not zero. The anchors make the whole text count, so "10" does not pass for its last
    // digit.
    static const QRegularExpression zero(QStringLiteral("^(?:0+[wdhms]?|0+ms|(?:0+d)?0+:00:00(?:\\.0+)?)$"));
    return zero.match(text.trimmed().toLower()).hasMatch();
}

} // namespace

// Accepts a real boolean as well as router text, since QVariant turns true into "true". A missing
// property arrives as an invalid value and counts as no, which isActive() and statusBadge() rely
// on.
bool isYes(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString t = value.toString().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

// A missing key and a null value both give an empty string, so callers need no check of their own.
QString text(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

QString cardTitle(const ResourceDefinition &definition, const QVariantMap &record)
{
    // A v6 customer has a login and no name: its login names it before its id.
    return firstPresent(record, {"name", "user", "profile", "transaction-id", "login", ".id"}, definition.singular);
}

QString sheetTitle(const ResourceDefinition &definition, const QVariantMap &record)
{
    return firstPresent(record, {"name", "user", "profile", "login", ".id"}, definition.singular);
}

// The parts match anywhere in the key, so "coa-port" and "caller-id" qualify. The last three must
// match whole: "user" is technical, "name-for-users" is not.
bool isTechnicalKey(const QString &key)
{
    static const char *const parts[] = {"address", "ip", "mac", "port", "id", "rate", "time", "limit"};
    for (const char *part : parts) {
        if (key.contains(QLatin1String(part)))
            return true;
    }
    return key == QLatin1String("user") || key == QLatin1String("profile") || key == QLatin1String("name");
}

bool isTechnicalTitle(const QString &title)
{
    // Checks only the shape of an IPv4 address, four groups of one to three digits, not that each
    // is at most 255. A colon covers MAC and IPv6 addresses, an @ sign names such as user@realm.
    static const QRegularExpression ipv4(QStringLiteral("^(?:\\d{1,3}\\.){3}\\d{1,3}$"));
    return ipv4.match(title).hasMatch() || title.contains(QLatin1Char(':')) || title.contains(QLatin1Char('@'));
}

// Lists the keys whose values are text people typed. shownValue() uses it to choose between
// displayText() and quantityText().
bool isOperatorTextKey(const QString &key)
{
    static const char *const keys[] = {"name",  "user",  "profile", "comment",    "customer",
                                       "group", "owner", "parent",  "limitation", "actual-profile"};
    for (const char *k : keys) {
        if (key == QLatin1String(k))
            return true;
    }
    return false;
}

QString shownTitle(const ResourceDefinition &definition, const QVariantMap &record)
{
    const QString title = cardTitle(definition, record);
    return isTechnicalTitle(title) ? leftToRightRun(title) : displayText(title);
}

QString shownValue(const QString &key, const QVariant &value)
{
    // Every value as one isolated run of its own direction: a name as typed,
    // "0 B" and "4 أسابيع ويومين" whole, in a line of either direction.
    return isOperatorTextKey(key) ? displayText(formatValue(key, value)) : quantityText(formatValue(key, value));
}

QString shownPill(const ResourceDefinition &definition, const QString &key, const QVariant &value)
{
    return labelledText(labelFor(definition, key), shownValue(key, value));
}

// The definition's label wins over the fixed one. "rate-limit-rx" reads "سرعة RX" for a
// limitation, whose fields include it, and "التنزيل" for a definition that has no such field.
QString labelFor(const ResourceDefinition &definition, const QString &key)
{
    for (const ResourceField &field : definition.fields) {
        if (field.key == key)
            return field.label;
    }
    static const QHash<QString, QString> fixed = {
        {"active", QStringLiteral("الحالة")},
        {"state", QStringLiteral("حالة الباقة")},
        {"end-time", QStringLiteral("تاريخ الانتهاء")},
        {"amount", QStringLiteral("المبلغ")},
        {"currency", QStringLiteral("العملة")},
        {"status", QStringLiteral("الحالة")},
        {"transaction-id", QStringLiteral("رقم العملية")},
        {"rate-limit-rx", QStringLiteral("التنزيل")},
        {"rate-limit-tx", QStringLiteral("الرفع")},
        // The payments' own keys.
        {"user", QStringLiteral("المستخدم")},
        {"profile", QStringLiteral("الباقة")},
        {"price", QStringLiteral("السعر")},
        {"trans-status", QStringLiteral("حالة العملية")},
        {"method", QStringLiteral("طريقة الدفع")},
        {"trans-start", QStringLiteral("بدء العملية")},
        {"trans-end", QStringLiteral("انتهاء العملية")},
        {".id", QStringLiteral("معرّف RouterOS")},
    };
    // A key of the router's own, as it reads: ".id" keeps its dot in front.
    return fixed.value(key, leftToRightRun(key));
}

// The order of the steps matters. Zero limits come first, then byte counts, and only then yes and
// no, so a "download" of "0" is shown as a size and not as "لا".
QString formatValue(const QString &key, const QVariant &value)
{
    const QString t = value.isValid() && !value.isNull() ? value.toString() : QString();
    // A limit of zero is the router's way of setting none.
    if (key.endsWith(QLatin1String("-limit")) && isZero(t))
        return QStringLiteral("بدون حد");
    if (key == QLatin1String("download") || key == QLatin1String("upload") || key.endsWith(QLatin1String("-limit"))) {
        static const QRegularExpression whole(QStringLiteral("^\\d+$"));
        // Only plain digits are read as bytes, so "1d" under "uptime-limit" goes on to
        // routerValueText().
        if (whole.match(t).hasMatch()) {
            bool ok = false;
            const qint64 n = t.toLongLong(&ok);
            // Fails when the digits exceed the range of qint64, above 9223372036854775807; the
            // text then falls through to the later steps instead of showing a wrong size.
            if (ok)
                return decimalByteSizeText(n);
        }
    }
    if (isYes(t))
        return QStringLiteral("نعم");
    const QString lower = t.toLower();
    if (lower == QLatin1String("false") || lower == QLatin1String("no") || t == QLatin1String("0"))
        return QStringLiteral("لا");
    // Durations, times and the router's own states as a person reads them.
    return routerValueText(key, t);
}

QStringList cardKeys(const ResourceDefinition &definition, const QVariantMap &record)
{
    QStringList keys;
    // Summary keys are used in their given order and are not checked for secrets, so a secret key
    // must not be listed among them.
    if (!definition.summaryKeys.isEmpty()) {
        keys = definition.summaryKeys;
    } else {
        // Without summary keys, takes up to six keys in the map's sorted order. The cap applies
        // before empty values are dropped below, so fewer than six may remain.
        for (auto it = record.begin(); it != record.end() && keys.size() < 6; ++it) {
            if (it.key() != QLatin1String(".id") && !isSecretKey(it.key()))
                keys.append(it.key());
        }
    }
    QStringList shown;
    for (const QString &key : keys) {
        if (record.contains(key) && !text(record, key).isEmpty())
            shown.append(key);
    }
    return shown;
}

// Keeps ".id" and empty values, unlike the fallback in cardKeys(), and returns the keys in sorted
// order.
QStringList detailKeys(const QVariantMap &record)
{
    QStringList keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        if (!isSecretKey(it.key()))
            keys.append(it.key());
    return keys;
}

bool isActive(const QVariantMap &record, ResourceKind kind)
{
    static const QSet<ResourceKind> inUseUnlessDisabled = {ResourceKind::profiles, ResourceKind::limitations,
                                                           ResourceKind::profileLimitations, ResourceKind::groups,
                                                           ResourceKind::routers};
    // These kinds count as in use when the record has no "active" property: a profile with only a
    // name is active, a user with only a name is not. When "active" is present, it decides for
    // them too.
    if (inUseUnlessDisabled.contains(kind) && !record.contains(QStringLiteral("active")))
        return !isYes(record.value(QStringLiteral("disabled")));
    return isYes(record.value(QStringLiteral("active")));
}

Badge statusBadge(const QVariantMap &record, ResourceKind kind)
{
    // Tested first so that a disabled record shows as disabled even if it also reports itself
    // active.
    if (isYes(record.value(QStringLiteral("disabled"))))
        return {QStringLiteral("معطّل"), AppStatusTone::danger, QStringLiteral("⏸️"), true};
    if (isActive(record, kind))
        return {QStringLiteral("نشطة"), AppStatusTone::success, QStringLiteral("🟢")};
    // Reached when a record is neither disabled nor active, such as a user without an "active"
    // property.
    return {QStringLiteral("جاهز"), AppStatusTone::info, QStringLiteral("✨")};
}

} // namespace corvane::resource_display
