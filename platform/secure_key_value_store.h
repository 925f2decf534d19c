#pragma once

#include "platform/platform_export.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace corvane::platform {

// Secrets (router passwords, cloud session, vault keys). Values are never
// logged. Operations throw SecureStorageError when the store cannot be used.
class CORVANE_PLATFORM_EXPORT SecureKeyValueStore
{
public:
    static constexpr const char *pluginName = "secure_storage";
    virtual ~SecureKeyValueStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
    virtual QCoro::Task<QHash<QString, QString>> readAll() = 0;
    virtual QCoro::Task<void> removeAll() = 0;
    // A short name of the backing store, for diagnostics ("file", "keychain", "memory").
    virtual QString backendName() const = 0;
};

class CORVANE_PLATFORM_EXPORT SecureStorageError : public std::exception
{
public:
    explicit SecureStorageError(QString message);
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Keeps secrets in memory only; the test fake and the last resort.
class CORVANE_PLATFORM_EXPORT MemorySecureStore : public SecureKeyValueStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QHash<QString, QString>> readAll() override;
    QCoro::Task<void> removeAll() override;
    QString backendName() const override { return QStringLiteral("memory"); }

    // Tests: make every following operation fail.
    void setFailing(bool failing) { m_failing = failing; }
    const QHash<QString, QString> &snapshot() const { return m_values; }

private:
    void check() const;
    QHash<QString, QString> m_values;
    bool m_failing = false;
};

// A JSON file readable and writable by the user alone (0600), written
// atomically. Used where no secret service answers.
class CORVANE_PLATFORM_EXPORT FileSecureStore : public SecureKeyValueStore
{
public:
    explicit FileSecureStore(QString filePath);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QHash<QString, QString>> readAll() override;
    QCoro::Task<void> removeAll() override;
    QString backendName() const override { return QStringLiteral("file"); }
    const QString &filePath() const { return m_filePath; }

private:
    QHash<QString, QString> load() const;
    void save(const QHash<QString, QString> &values) const;
    QString m_filePath;
};

} // namespace corvane::platform
