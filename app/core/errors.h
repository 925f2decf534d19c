#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <optional>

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

// A router operation failed. `message()` is what the operator is shown.
// `data` is, for the API client, the map {code, details, service, port}; for
// the REST client the response body when there was one. `statusCode` is the
// HTTP status of a REST failure that had a response.
class RouterOsException : public CorvaneError
{
public:
    explicit RouterOsException(QString message, QVariant data = {}, std::optional<int> statusCode = std::nullopt)
        : CorvaneError(std::move(message))
        , m_data(std::move(data))
        , m_statusCode(statusCode)
    {}
    const QVariant &data() const { return m_data; }
    std::optional<int> statusCode() const { return m_statusCode; }
    // The "code" entry of a map `data`, as text; empty when there is none.
    QString code() const
    {
        if (!isMap(m_data))
            return {};
        const QVariantMap map = m_data.toMap();
        const auto it = map.constFind(QStringLiteral("code"));
        return it == map.constEnd() || it->isNull() ? QString() : it->toString();
    }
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

private:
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
        : CorvaneError(QLatin1Char('[') + code + QStringLiteral("] ") + message)
        , m_code(std::move(code))
        , m_failureMessage(std::move(message))
        , m_details(std::move(details))
    {}
    const QString &code() const { return m_code; }
    // The message without the code.
    const QString &failureMessage() const { return m_failureMessage; }
    const QVariant &details() const { return m_details; }

private:
    QString m_code;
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

// The text of a caught failure: the message of the system's own errors, else
// what the exception says, else `fallback`.
inline QString failureMessage(std::exception_ptr failure, const QString &fallback = QStringLiteral("خطأ غير معروف."))
{
    try {
        std::rethrow_exception(failure);
    } catch (const CorvaneError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return fallback;
}

} // namespace corvane
