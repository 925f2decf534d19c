#pragma once

#include "platform/secure_key_value_store.h"

#include <functional>
#include <memory>

namespace corvane::platform {

// Picks its backing store on first use: the secret service when it answers,
// otherwise a private file. The choice is made once per run.
class CORVANE_PLATFORM_EXPORT AutoSecureStore : public SecureKeyValueStore
{
public:
    using Probe = std::function<QCoro::Task<std::unique_ptr<SecureKeyValueStore>>()>;
    AutoSecureStore(Probe preferred, QString fallbackFile);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QHash<QString, QString>> readAll() override;
    QCoro::Task<void> removeAll() override;
    QString backendName() const override;
    // Set when the file fallback was taken: a warning for the diagnostics log.
    QString fallbackNotice() const { return m_notice; }

private:
    QCoro::Task<SecureKeyValueStore *> backend();
    Probe m_probe;
    QString m_fallbackFile;
    std::unique_ptr<SecureKeyValueStore> m_backend;
    QString m_notice;
};

} // namespace corvane::platform
