#pragma once

#include "platform/secure_key_value_store.h"

namespace corvane::platform {

// Secrets in the desktop's secret service. The service cannot list entries,
// so the store keeps the list of its own keys in one further entry.
class KeychainSecureStore : public SecureKeyValueStore
{
public:
    explicit KeychainSecureStore(QString service);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QHash<QString, QString>> readAll() override;
    QCoro::Task<void> removeAll() override;
    QString backendName() const override { return QStringLiteral("keychain"); }

    // True when a secret service answers a write, read and delete in time.
    static QCoro::Task<bool> probe(QString service);

private:
    QCoro::Task<QStringList> index();
    QCoro::Task<void> saveIndex(QStringList keys);
    QString m_service;
};

} // namespace corvane::platform
