#pragma once

#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// The cloud account settings of this device. Holds the refresh token and the
// trusted-device secret in the clear, so it is kept only in secure storage.
struct SupabaseSyncSettings
{
    QString url{};
    QString publishableKey{};
    QString email{};
    QString fullName{};
    QString workspaceId{};
    QString workspaceName = QStringLiteral("Corvane");
    QString deviceName = QStringLiteral("Device");
    std::optional<QString> refreshToken{};
    std::optional<QString> trustedDeviceSecret{};
    std::optional<QString> trustedDeviceMethod{}; // "biometric" or "remembered"
    std::optional<Timestamp> trustedUntil{};      // UTC
    bool enabled = false;
    int syncIntervalMinutes = 5; // carried only; nothing schedules by it
    bool syncPdfHistory = true;
    bool autoCloudBackup = true;
    int autoBackupEveryHours = 24; // 6..168
    bool smartLoginEnabled = false;

    static constexpr int minAutoBackupHours = 6;
    static constexpr int maxAutoBackupHours = 168;

    // Every field is optional: an absent one keeps its value.
    // `syncIntervalMinutes` cannot be changed this way.
    struct Changes
    {
        std::optional<QString> url{};
        std::optional<QString> publishableKey{};
        std::optional<QString> email{};
        std::optional<QString> fullName{};
        std::optional<QString> workspaceId{};
        std::optional<QString> workspaceName{};
        std::optional<QString> deviceName{};
        std::optional<QString> refreshToken{};
        std::optional<QString> trustedDeviceSecret{};
        std::optional<QString> trustedDeviceMethod{};
        std::optional<Timestamp> trustedUntil{};
        std::optional<bool> enabled{};
        std::optional<bool> syncPdfHistory{};
        std::optional<bool> autoCloudBackup{};
        std::optional<int> autoBackupEveryHours{};
        std::optional<bool> smartLoginEnabled{};
        // Win over new values given above.
        bool clearRefreshToken = false;
        bool clearTrustedDevice = false;
    };

    SupabaseSyncSettings copyWith(const Changes &changes) const;

    // All 17 keys, absent values as null, `trustedUntil` as UTC text.
    QJsonObject toJson() const;
    // Lenient: every key has a fallback, nothing fails.
    static SupabaseSyncSettings fromJson(const QJsonObject &json);

    bool isProjectConfigured() const;
    bool isAccountConfigured() const;
    bool isConfigured() const { return isProjectConfigured() && isAccountConfigured(); }
    bool hasTrustedDeviceCredential(Timestamp now) const;
    bool biometricTrusted(Timestamp now) const;
    bool rememberedTrusted(Timestamp now) const;

    bool operator==(const SupabaseSyncSettings &other) const = default;
};

} // namespace corvane
