#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <exception>

namespace corvane {

// Base of the system's raised errors. `message()` is the text shown to the
// operator (mostly Arabic); `what()` is the same text in UTF-8.
class CorvaneError : public std::exception
{
public:
    explicit CorvaneError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A router operation failed. `details` carries at least "code" (for example
// "API-TIMEOUT", "API-TRAP", "RELAY-DENIED").
class RouterOsException : public CorvaneError
{
public:
    explicit RouterOsException(QString message, QVariantMap details = {})
        : CorvaneError(std::move(message))
        , m_details(std::move(details))
    {}
    const QVariantMap &details() const { return m_details; }
    QString code() const { return m_details.value(QStringLiteral("code")).toString(); }

private:
    QVariantMap m_details;
};

// A router answered a request with its own error (a trap or an error body).
class RouterApiFailure : public CorvaneError
{
public:
    explicit RouterApiFailure(QString message, QVariantMap details = {})
        : CorvaneError(std::move(message))
        , m_details(std::move(details))
    {}
    const QVariantMap &details() const { return m_details; }

private:
    QVariantMap m_details;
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
class CloudException : public CorvaneError
{
public:
    explicit CloudException(QString message, int statusCode = 0, QString code = {})
        : CorvaneError(std::move(message))
        , m_statusCode(statusCode)
        , m_code(std::move(code))
    {}
    int statusCode() const { return m_statusCode; }
    const QString &code() const { return m_code; }

private:
    int m_statusCode;
    QString m_code;
};

} // namespace corvane
