#include "features/account/biometric_auth_service.h"

#include "core/failure_messages.h"
#include "platform/local_authentication.h"
#include "platform/method_channel.h"

#include <QDebug>

#include <exception>

namespace corvane {

namespace {

using Result = platform::LocalAuthentication::Result;

// The failure kind the platform check's outcome stands for; empty for the
// outcomes that are no failure.
QString kindOf(Result result)
{
    switch (result) {
    case Result::Cancelled: return QStringLiteral("LocalAuthException(code: userCanceled)");
    case Result::NotAvailable: return QStringLiteral("LocalAuthException(code: noBiometricHardware)");
    case Result::NotEnrolled: return QStringLiteral("LocalAuthException(code: noBiometricsEnrolled)");
    case Result::LockedOut: return QStringLiteral("LocalAuthException(code: biometricLockout)");
    case Result::Error: return QStringLiteral("LocalAuthException(code: unknown)");
    case Result::Authenticated:
    case Result::Failed: break;
    }
    return {};
}

} // namespace

BiometricAuthService::BiometricAuthService(std::shared_ptr<platform::LocalAuthentication> platform,
                                           platform::BinaryMessenger *messenger)
    : m_platform(std::move(platform))
    , m_messenger(messenger)
{}

QCoro::Task<bool> BiometricAuthService::supported()
{
    m_lastError.reset();
    if (!m_platform)
        co_return false;
    std::exception_ptr failure;
    bool available = false;
    try {
        available = co_await m_platform->isAvailable();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_lastError = QStringLiteral("تعذر فحص البصمة أو Windows Hello: ") + failureText(failure);
        co_return false;
    }
    co_return available;
}

QCoro::Task<bool> BiometricAuthService::authenticate(QString reason)
{
    if (m_inProgress) {
        m_lastError = QStringLiteral("يوجد طلب تحقق مفتوح بالفعل.");
        co_return false;
    }
    if (!co_await supported()) {
        if (!m_lastError)
            m_lastError = QStringLiteral(
                "البصمة أو Windows Hello غير مفعّلة على هذا الجهاز. أضف بصمة أو PIN من إعدادات النظام أولًا.");
        co_return false;
    }
    m_inProgress = true;
    m_lastError.reset();
    bool verified = false;
    std::exception_ptr failure;
    Result result = Result::Failed;
    try {
        result = co_await m_platform->authenticate(reason);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_lastError = QStringLiteral("تعذر تشغيل البصمة أو Windows Hello: ") + failureText(failure);
    } else if (result == Result::Authenticated) {
        verified = true;
    } else if (result == Result::Failed) {
        m_lastError = QStringLiteral("لم يكتمل التحقق. أعد المحاولة ولا تغلق نافذة البصمة.");
    } else {
        m_lastError = messageForCode(kindOf(result), std::nullopt);
    }
    m_inProgress = false;
    restoreWindowFocus();
    co_return verified;
}

QString BiometricAuthService::messageForCode(const QString &kind, const std::optional<QString> &description)
{
    static const QString noHardware =
        QStringLiteral("لا توجد بصمة/Windows Hello متاحة على الجهاز أو أن العتاد غير متاح مؤقتًا.");
    static const QString lockout =
        QStringLiteral("تم قفل التحقق مؤقتًا بسبب محاولات فاشلة. افتح الجهاز بالرمز ثم أعد المحاولة.");
    static const QString cancelled = QStringLiteral("تم إلغاء التحقق بالبصمة أو Windows Hello.");
    static const QList<QPair<QString, QString>> rules = {
        {QStringLiteral("nobiometricsenrolled"),
         QStringLiteral("لا توجد بصمة مسجلة. أضف بصمة من إعدادات Android أو Windows Hello ثم أعد المحاولة.")},
        {QStringLiteral("nobiometrichardware"), noHardware},
        {QStringLiteral("biometrichardwaretemporarilyunavailable"), noHardware},
        {QStringLiteral("nocredentialsset"),
         QStringLiteral("فعّل قفل الشاشة أو PIN/Windows Hello في إعدادات الجهاز أولًا.")},
        {QStringLiteral("temporarylockout"), lockout},
        {QStringLiteral("biometriclockout"), lockout},
        {QStringLiteral("authinprogress"), QStringLiteral("طلب التحقق قيد التنفيذ بالفعل.")},
        {QStringLiteral("usercanceled"), cancelled},
        {QStringLiteral("systemcanceled"), cancelled},
        {QStringLiteral("timeout"), cancelled},
        {QStringLiteral("uiunavailable"),
         QStringLiteral("تعذر فتح نافذة التحقق. حدّث التطبيق وتأكد من إعداد سمة Android المتوافقة.")},
    };
    const QString lower = kind.toLower();
    for (const auto &[needle, message] : rules)
        if (lower.contains(needle))
            return message;
    const QString detail = description.value_or(QString()).trimmed();
    if (!detail.isEmpty())
        return QStringLiteral("فشل التحقق: ") + detail + QStringLiteral(" (") + kind + QStringLiteral(").");
    return QStringLiteral("فشل التحقق بالبصمة أو Windows Hello (") + kind + QStringLiteral(").");
}

void BiometricAuthService::restoreWindowFocus() const
{
    if (!m_messenger)
        return;
    // The answer (whether the window is now in front) is of no use here; a
    // host without the handler answers "not implemented", which is fine too.
    platform::MethodChannel channel(m_messenger, QStringLiteral("corvane/window_focus"));
    channel.invokeMethod(QStringLiteral("restoreFocus"), QCborValue(), [](const platform::MethodResult &result) {
        if (result.kind == platform::MethodResult::Kind::Error)
            qDebug().noquote() << "Unable to restore the Windows app focus:" << result.errorCode << result.errorMessage;
    });
}

} // namespace corvane
