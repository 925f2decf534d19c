#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::platform {
class BinaryMessenger;
class LocalAuthentication;
} // namespace corvane::platform

namespace corvane {

// Asks the system to confirm the person at the machine (fingerprint, Windows
// Hello, the device PIN) before a biometric trusted-device credential is used.
// One request at a time; every refusal or failure ends in a false result with
// an Arabic explanation in lastError(). After each prompt the host is asked to
// bring the window back to the front.
class BiometricAuthService
{
public:
    static inline const QString defaultReason = QStringLiteral("تحقق من هويتك لفتح Corvane");
    static inline const QString enableReason = QStringLiteral("أكد هويتك لتفعيل الدخول بالبصمة أو Windows Hello");

    BiometricAuthService(std::shared_ptr<platform::LocalAuthentication> platform, platform::BinaryMessenger *messenger);

    QCoro::Task<bool> supported();
    QCoro::Task<bool> authenticate(QString reason = defaultReason);
    const std::optional<QString> &lastError() const { return m_lastError; }
    bool inProgress() const { return m_inProgress; }

    // The operator's text for the platform check's outcome code ("userCanceled",
    // "biometricLockout", ...), from the failure table; an unknown code gets the
    // platform's own description with the code.
    static QString messageForCode(const QString &code, const std::optional<QString> &description);

private:
    void restoreWindowFocus() const;

    std::shared_ptr<platform::LocalAuthentication> m_platform;
    platform::BinaryMessenger *m_messenger;
    bool m_inProgress = false;
    std::optional<QString> m_lastError;
};

} // namespace corvane
