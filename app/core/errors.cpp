/*
 * Sorts router and cloud failures into a FailureKind and turns a caught exception back into text.
 * The two kindOf functions run while the exception classes in core/errors.h are being constructed,
 * so the kind is fixed before the throw. What neither of them recognises ends as unknown.
 */
#include "core/errors.h"

#include "platform/secure_key_value_store.h"

#include <QHash>

namespace corvane {

FailureKind RouterOsException::kindOf(const QString &code, std::optional<int> statusCode)
{
    if (code == QLatin1String("API-AUTH"))
        return FailureKind::credentialsRejected;
    if (code == QLatin1String("API-TIMEOUT") || code == QLatin1String("API-AUTH-TIMEOUT"))
        return FailureKind::timedOut;
    if (code == QLatin1String("API-CONNECT") || code == QLatin1String("RELAY-CONNECT") ||
        code == QLatin1String("RELAY-UPSTREAM"))
        return FailureKind::unreachable;
    if (code == QLatin1String("RELAY-DENIED"))
        return FailureKind::permissionDenied;
    // The HTTP status counts only when there is no code: 401 with "API-TRAP" gives unknown. An
    // absent status equals neither number and falls through.
    if (code.isEmpty() && statusCode == 401)
        return FailureKind::credentialsRejected;
    if (code.isEmpty() && statusCode == 403)
        return FailureKind::permissionDenied;
    return FailureKind::unknown;
}

FailureKind CloudException::kindOf(int statusCode, const QString &code)
{
    // The authentication service's error codes, then the database's SQLSTATE.
    static const QHash<QString, FailureKind> byCode{
        {QStringLiteral("invalid_credentials"), FailureKind::credentialsRejected},
        {QStringLiteral("email_not_confirmed"), FailureKind::emailNotConfirmed},
        {QStringLiteral("user_already_exists"), FailureKind::accountExists},
        {QStringLiteral("email_exists"), FailureKind::accountExists},
        {QStringLiteral("over_email_send_rate_limit"), FailureKind::rateLimited},
        {QStringLiteral("over_request_rate_limit"), FailureKind::rateLimited},
        {QStringLiteral("over_sms_send_rate_limit"), FailureKind::rateLimited},
        {QStringLiteral("otp_expired"), FailureKind::codeRejected},
        {QStringLiteral("42501"), FailureKind::workspaceDenied},
        {QStringLiteral("network_error"), FailureKind::unreachable},
        {QStringLiteral("request_timeout"), FailureKind::timedOut},
        {QStringLiteral("client_disposed"), FailureKind::cancelled},
    };
    if (const auto it = byCode.constFind(code); it != byCode.constEnd())
        return *it;
    // Reached only for codes outside the table, so 429 with "otp_expired" stays codeRejected,
    // while 429 with an empty code becomes rateLimited.
    if (statusCode == 429)
        return FailureKind::rateLimited;
    return FailureKind::unknown;
}

QString failureMessage(std::exception_ptr failure, const QString &fallback)
{
    // Rethrowing recovers the concrete type, so `failure` must not be null. CorvaneError derives
    // from std::exception and has to be caught before it; `fallback` serves only exceptions
    // outside that hierarchy.
    try {
        std::rethrow_exception(failure);
    } catch (const CorvaneError &error) {
        return error.message();
    } catch (const platform::SecureStorageError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return fallback;
}

} // namespace corvane
