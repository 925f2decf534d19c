/*
 * Runs the system's identity check and turns each outcome into a bool plus an operator text.
 * authenticate first passes through supported, then opens the platform prompt, maps its result to
 * a message, and asks the host window for focus. Both calls write the same last error, so it
 * describes the latest call only. Exceptions from the platform are caught and become text.
 */
#include "features/account/biometric_auth_service.h"

#include "core/failure_messages.h"
#include "platform/local_authentication.h"
#include "platform/method_channel.h"

#include <QDebug>

#include <exception>

namespace corvane {

namespace {

using Result = platform::LocalAuthentication::Result;

// The platform's code for the check's outcome; empty for the outcomes that
// are no failure.
QString codeOf(Result result)
{
    // Authenticated and Failed fall through to the empty string. authenticate handles both before
    // it asks for a code, so messageForCode never gets an empty one from there.
    switch (result) {
    case Result::Cancelled: return QStringLiteral("userCanceled");
    case Result::NotAvailable: return QStringLiteral("noBiometricHardware");
    case Result::NotEnrolled: return QStringLiteral("noBiometricsEnrolled");
    case Result::LockedOut: return QStringLiteral("biometricLockout");
    case Result::Error: return QStringLiteral("unknown");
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
    // Cleared first, so that after a false result a missing text means the check is plainly
    // unavailable and a present one means it threw. authenticate relies on this difference.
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
    // While the flag is set, a further call ends here without reaching the platform, and the open
    // prompt goes on.
    if (m_inProgress) {
        m_lastError = QStringLiteral("يوجد طلب تحقق مفتوح بالفعل.");
        co_return false;
    }
    if (!co_await supported()) {
        // Filled only when supported left no text; otherwise the general hint would hide why the
        // check itself failed.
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
        m_lastError = messageForCode(codeOf(result), std::nullopt);
    }
    // A prompt that throws also gets here, because its exception was caught above. Were the flag
    // left set, every later request would be refused as already open.
    m_inProgress = false;
    restoreWindowFocus();
    co_return verified;
}

QString BiometricAuthService::messageForCode(const QString &code, const std::optional<QString> &description)
{
    // Classified by the platform's code, in the one table of operator texts.
    if (const std::optional<QString> text = tableText(Failure{FailureKind::localAuthentication, code, {}}))
        return *text;
    // For a code the table lacks, say "x7", the description " Sensor busy " is trimmed and gives
    // "فشل التحقق: Sensor busy (x7)."; a blank or absent one gives the general sentence with the
    // code.
    const QString detail = description.value_or(QString()).trimmed();
    if (!detail.isEmpty())
        return QStringLiteral("فشل التحقق: ") + detail + QStringLiteral(" (") + code + QStringLiteral(").");
    return QStringLiteral("فشل التحقق بالبصمة أو Windows Hello (") + code + QStringLiteral(").");
}

void BiometricAuthService::restoreWindowFocus() const
{
    if (!m_messenger)
        return;
    // The answer (whether the window is now in front) is of no use here; a
    // host without the handler answers "not implemented", which is fine too.
    platform::MethodChannel channel(m_messenger, QStringLiteral("corvane/window_focus"));
    // The callback does no more than log an error, so the reply changes neither the result of
    // authenticate nor the last error.
    channel.invokeMethod(QStringLiteral("restoreFocus"), QCborValue(), [](const platform::MethodResult &result) {
        if (result.kind == platform::MethodResult::Kind::Error)
            qDebug().noquote() << "Unable to restore the Windows app focus:" << result.errorCode << result.errorMessage;
    });
}

} // namespace corvane
