/*
 * Turns the sync settings into JSON and back, makes changed copies of them, and answers whether a
 * project, an account or a trusted device is set up. Reading is tolerant: missing or null values
 * become defaults or unset optionals, while numbers are checked for range. The trust checks build
 * on one another: the two method-specific ones first ask the general one, which needs a refresh
 * token, a device secret, a known method and an unexpired time. The current time is passed in by
 * the caller, so nothing here reads a clock.
 */
#include "core/sync/supabase_sync_settings.h"

#include "core/json_text.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// These texts are compared exactly, case included, with the method kept in the settings JSON.
// Changing one makes credentials already stored under the old text count as untrusted.
const QString biometricMethod = QStringLiteral("biometric");
const QString rememberedMethod = QStringLiteral("remembered");

QJsonValue optionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> readOptionalText(const QJsonValue &value)
{
    // A missing key reads as undefined and a stored null as null; both mean unset, which lets the
    // nulls written by optionalText come back as empty optionals.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return jsonText(value);
}

// The fallback replaces only a missing or null value; an empty string that was stored does not
// trigger it.
QString readText(const QJsonValue &value, const QString &fallback = {})
{
    if (value.isNull() || value.isUndefined())
        return fallback;
    return jsonText(value);
}

int readInt(const QJsonValue &value, int fallback)
{
    // The range is checked before the cast so that a large number is not cut down to a wrong int:
    // 3000000000 is above the int maximum of 2147483647 and gives the fallback.
    const auto number = jsonInteger(value);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*number);
}

bool hasText(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

} // namespace

// Works on a full copy, so a field without a change keeps its present value and this object stays
// as it was.
SupabaseSyncSettings SupabaseSyncSettings::copyWith(const Changes &changes) const
{
    SupabaseSyncSettings next = *this;
    // Tests whether a change is present, not what it holds, so an empty text or a false still
    // overwrites the field.
    auto take = [](auto &field, const auto &change) {
        if (change)
            field = *change;
    };
    take(next.url, changes.url);
    take(next.publishableKey, changes.publishableKey);
    take(next.email, changes.email);
    take(next.fullName, changes.fullName);
    take(next.workspaceId, changes.workspaceId);
    take(next.workspaceName, changes.workspaceName);
    take(next.deviceName, changes.deviceName);
    take(next.enabled, changes.enabled);
    take(next.syncPdfHistory, changes.syncPdfHistory);
    take(next.autoCloudBackup, changes.autoCloudBackup);
    take(next.autoBackupEveryHours, changes.autoBackupEveryHours);
    take(next.smartLoginEnabled, changes.smartLoginEnabled);
    if (changes.refreshToken)
        next.refreshToken = changes.refreshToken;
    if (changes.trustedDeviceSecret)
        next.trustedDeviceSecret = changes.trustedDeviceSecret;
    if (changes.trustedDeviceMethod)
        next.trustedDeviceMethod = changes.trustedDeviceMethod;
    if (changes.trustedUntil)
        next.trustedUntil = changes.trustedUntil;
    // The clear flags come after the assignments and therefore win: a call that gives a new
    // refresh token and also sets clearRefreshToken ends with none.
    if (changes.clearRefreshToken)
        next.refreshToken.reset();
    // Secret, method and expiry are dropped together, so no part of an old credential can be
    // combined with a later one.
    if (changes.clearTrustedDevice) {
        next.trustedDeviceSecret.reset();
        next.trustedDeviceMethod.reset();
        next.trustedUntil.reset();
    }
    return next;
}

QJsonObject SupabaseSyncSettings::toJson() const
{
    // Unset optionals are written as null, so each key is present in the object. The expiry is
    // converted to UTC first, matching what fromJson keeps.
    return QJsonObject{
        {QLatin1String("url"), url},
        {QLatin1String("publishableKey"), publishableKey},
        {QLatin1String("email"), email},
        {QLatin1String("fullName"), fullName},
        {QLatin1String("workspaceId"), workspaceId},
        {QLatin1String("workspaceName"), workspaceName},
        {QLatin1String("deviceName"), deviceName},
        {QLatin1String("refreshToken"), optionalText(refreshToken)},
        {QLatin1String("trustedDeviceSecret"), optionalText(trustedDeviceSecret)},
        {QLatin1String("trustedDeviceMethod"), optionalText(trustedDeviceMethod)},
        {QLatin1String("trustedUntil"),
         trustedUntil ? QJsonValue(trustedUntil->toUtc().toIso8601()) : QJsonValue(QJsonValue::Null)},
        {QLatin1String("enabled"), enabled},
        {QLatin1String("syncIntervalMinutes"), syncIntervalMinutes},
        {QLatin1String("syncPdfHistory"), syncPdfHistory},
        {QLatin1String("autoCloudBackup"), autoCloudBackup},
        {QLatin1String("autoBackupEveryHours"), autoBackupEveryHours},
        {QLatin1String("smartLoginEnabled"), smartLoginEnabled},
    };
}

SupabaseSyncSettings SupabaseSyncSettings::fromJson(const QJsonObject &json)
{
    const auto value = [&json](const char *key) { return json.value(QLatin1String(key)); };
    SupabaseSyncSettings settings;
    settings.url = readText(value("url"));
    settings.publishableKey = readText(value("publishableKey"));
    settings.email = readText(value("email"));
    settings.fullName = readText(value("fullName"));
    settings.workspaceId = readText(value("workspaceId"));
    settings.workspaceName = readText(value("workspaceName"), QStringLiteral("Corvane"));
    settings.deviceName = readText(value("deviceName"), QStringLiteral("Device"));
    settings.refreshToken = readOptionalText(value("refreshToken"));
    settings.trustedDeviceSecret = readOptionalText(value("trustedDeviceSecret"));
    settings.trustedDeviceMethod = readOptionalText(value("trustedDeviceMethod"));
    // A text that does not parse leaves the expiry unset, and hasTrustedDeviceCredential then
    // answers false.
    if (const auto until = Timestamp::parse(readText(value("trustedUntil"))))
        settings.trustedUntil = until->toUtc();
    // Opt-in switches: only a JSON true turns them on, so a missing key or the text "true" leaves
    // them off.
    settings.enabled = value("enabled") == QJsonValue(true);
    settings.smartLoginEnabled = value("smartLoginEnabled") == QJsonValue(true);
    // Opt-out switches: only a JSON false turns them off, so settings without these keys have them
    // on.
    settings.syncPdfHistory = value("syncPdfHistory") != QJsonValue(false);
    settings.autoCloudBackup = value("autoCloudBackup") != QJsonValue(false);
    settings.syncIntervalMinutes = readInt(value("syncIntervalMinutes"), 5);
    // The fallback of 24 applies first, then the clamp, so a readable number outside the limits
    // moves to the nearest limit instead of becoming 24.
    settings.autoBackupEveryHours =
        std::clamp(readInt(value("autoBackupEveryHours"), 24), minAutoBackupHours, maxAutoBackupHours);
    return settings;
}

bool SupabaseSyncSettings::isProjectConfigured() const
{
    return !url.trimmed().isEmpty() && !publishableKey.trimmed().isEmpty();
}

bool SupabaseSyncSettings::isAccountConfigured() const
{
    return !email.trimmed().isEmpty();
}

bool SupabaseSyncSettings::hasTrustedDeviceCredential(Timestamp now) const
{
    if (!hasText(refreshToken) || !hasText(trustedDeviceSecret) || !trustedDeviceMethod)
        return false;
    const QString method = trustedDeviceMethod->trimmed();
    if (method != biometricMethod && method != rememberedMethod)
        return false;
    // The comparison is strict: a credential that expires at 12:00 is already refused when now is
    // 12:00. Without an expiry it is never accepted.
    return trustedUntil && *trustedUntil > now;
}

bool SupabaseSyncSettings::biometricTrusted(Timestamp now) const
{
    return hasTrustedDeviceCredential(now) && trustedDeviceMethod == biometricMethod;
}

bool SupabaseSyncSettings::rememberedTrusted(Timestamp now) const
{
    return hasTrustedDeviceCredential(now) && trustedDeviceMethod == rememberedMethod;
}

} // namespace corvane
