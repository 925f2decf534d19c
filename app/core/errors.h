#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <optional>

namespace corvane {

// What a failure means for the operator, decided once where it is raised
// (from the peer's status and codes, or by the code that knows the step).
// The table of operator texts (core/failure_messages.h) is keyed on it.
enum class FailureKind {
    unknown,             // nothing more is known: the failure's own message is shown
    unreachable,         // the peer was not reached (name lookup, refused or lost connection)
    timedOut,            // the peer did not answer in time
    cancelled,           // the operation was ended here before it finished
    credentialsRejected, // the user name or e-mail and password were refused
    permissionDenied,    // the account lacks the right to do this
    emailNotConfirmed,   // the cloud account's e-mail is not confirmed yet
    accountExists,       // the e-mail already has a cloud account
    rateLimited,         // too many requests (e-mail codes) in a short time
    codeRejected,        // an e-mail code was wrong or has expired
    challengeExpired,    // the login verification challenge is invalid or expired
    deviceNotTrusted,    // this device's trust is missing, revoked or expired
    workspaceDenied,     // the cloud's row policies refuse the workspace
    cloudRefusal,        // a function of the cloud project refused the step; the code names why
    localAuthentication, // the device's fingerprint or Windows Hello check did not pass; the code names why
};

// Base of the system's raised errors. `message()` is the text shown to the
// operator when the failure table has none for its kind (mostly Arabic);
// `what()` is the same text in UTF-8. `kind()` and `code()` classify it: the
// code is the source's own ("API-TIMEOUT", "invalid_credentials", "42501"),
// empty when it gave none.
class CorvaneError : public std::exception
{
public:
    explicit CorvaneError(QString message, FailureKind kind = FailureKind::unknown, QString code = {})
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
        , m_kind(kind)
        , m_code(std::move(code))
    {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }
    FailureKind kind() const { return m_kind; }
    const QString &code() const { return m_code; }

private:
    QString m_message;
    QByteArray m_utf8;
    FailureKind m_kind;
    QString m_code;
};

// A router operation failed. `message()` is what the operator is shown.
// `data` is, for the API client, the map {code, details, service, port}; for
// the REST client the response body when there was one. `statusCode` is the
// HTTP status of a REST failure that had a response. `code()` is the "code"
// entry of a map `data` (empty when there is none); the kind follows from the
// code and the status unless the thrower names it.
class RouterOsException : public CorvaneError
{
public:
    explicit RouterOsException(QString message, QVariant data = {}, std::optional<int> statusCode = std::nullopt,
                               std::optional<FailureKind> kind = std::nullopt)
        : CorvaneError(std::move(message), kind.value_or(kindOf(codeOf(data), statusCode)), codeOf(data))
        , m_data(std::move(data))
        , m_statusCode(statusCode)
    {}
    const QVariant &data() const { return m_data; }
    std::optional<int> statusCode() const { return m_statusCode; }
    bool hasCode() const { return !code().isEmpty(); }
    // `data["details"]` when that is a map, else `data` itself when it is a
    // map, else empty.
    QVariantMap detailMap() const
    {
        if (!isMap(m_data))
            return {};
        const QVariantMap map = m_data.toMap();
        const QVariant details = map.value(QStringLiteral("details"));
        return isMap(details) ? details.toMap() : map;
    }
    // `data` as a map (empty when it is none).
    QVariantMap details() const { return isMap(m_data) ? m_data.toMap() : QVariantMap(); }

    static bool isMap(const QVariant &value)
    {
        return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash ||
               value.typeId() == QMetaType::QJsonObject;
    }
    // The kind of a router failure by the engine's code or the REST status.
    static FailureKind kindOf(const QString &code, std::optional<int> statusCode);

private:
    static QString codeOf(const QVariant &data)
    {
        if (!isMap(data))
            return {};
        const QVariantMap map = data.toMap();
        const auto it = map.constFind(QStringLiteral("code"));
        return it == map.constEnd() || it->isNull() ? QString() : it->toString();
    }

    QVariant m_data;
    std::optional<int> m_statusCode;
};

// A failure of the RouterOS API engine: a code such as "API-TIMEOUT" or
// "API-TRAP", an Arabic message and details (the router's reply attributes, a
// map built by the engine, or the underlying error's text). Its text form,
// `message()` and `what()`, is "[" + code + "] " + message.
class RouterApiFailure : public CorvaneError
{
public:
    RouterApiFailure(QString code, QString message, QVariant details = {})
        : CorvaneError(QLatin1Char('[') + code + QStringLiteral("] ") + message,
                       RouterOsException::kindOf(code, std::nullopt), code)
        , m_failureMessage(std::move(message))
        , m_details(std::move(details))
    {}
    // The message without the code.
    const QString &failureMessage() const { return m_failureMessage; }
    const QVariant &details() const { return m_details; }

private:
    QString m_failureMessage;
    QVariant m_details;
};

// An operation was asked for in a state that does not allow it.
class StateError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// An argument was not acceptable.
class ArgumentError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// A cloud operation failed. `statusCode` is the HTTP status when there was
// one (0 otherwise); `code` the service's own error code when it sent one.
// The kind follows from the status and the code unless the thrower names it.
class CloudException : public CorvaneError
{
public:
    explicit CloudException(QString message, int statusCode = 0, QString code = {},
                            std::optional<FailureKind> kind = std::nullopt)
        : CorvaneError(std::move(message), kind.value_or(kindOf(statusCode, code)), code)
        , m_statusCode(statusCode)
    {}
    int statusCode() const { return m_statusCode; }
    // The same failure with another kind: for a step that knows what the
    // cloud's answer means there (a refused trust check, say).
    CloudException withKind(FailureKind kind) const { return CloudException(message(), m_statusCode, code(), kind); }

    // The kind of a cloud failure by its HTTP status (0: no answer) and the
    // service's error code.
    static FailureKind kindOf(int statusCode, const QString &code);

private:
    int m_statusCode;
};

// The failure's own message: the message of the system's own errors, else
// what the exception says, else `fallback`. Screens show the failure table's
// text instead (core/failure_messages.h).
QString failureMessage(std::exception_ptr failure, const QString &fallback = QStringLiteral("خطأ غير معروف."));

} // namespace corvane
