/*
 * Puts off the choice of a secret store until one is first needed, then forwards each storage call
 * to it. Reads, writes and removals await backend(), which runs the probe, takes the file store
 * when the probe yields nothing, and keeps the result in m_backend for later calls.
 */
#include "platform/auto_secure_store.h"

namespace corvane::platform {

AutoSecureStore::AutoSecureStore(Probe preferred, QString fallbackFile)
    : m_probe(std::move(preferred))
    , m_fallbackFile(std::move(fallbackFile))
{}

QCoro::Task<SecureKeyValueStore *> AutoSecureStore::backend()
{
    if (!m_backend) {
        std::unique_ptr<SecureKeyValueStore> chosen;
        if (m_probe)
            chosen = co_await m_probe();
        // Another call may have chosen while this one waited for the probe.
        if (!m_backend) {
            // A missing probe function and a probe that returned null both end here, so the
            // pointer handed out below is never null. It stays owned by this object.
            if (!chosen) {
                chosen = std::make_unique<FileSecureStore>(m_fallbackFile);
                m_notice = QStringLiteral("No secret service answered; secrets are kept in a private file.");
            }
            m_backend = std::move(chosen);
        }
    }
    co_return m_backend.get();
}

QString AutoSecureStore::backendName() const
{
    // Asking for the name does not trigger the choice.
    return m_backend ? m_backend->backendName() : QStringLiteral("undecided");
}

QCoro::Task<std::optional<QString>> AutoSecureStore::read(QString key)
{
    co_return co_await (co_await backend())->read(key);
}

QCoro::Task<void> AutoSecureStore::write(QString key, QString value)
{
    co_await (co_await backend())->write(key, value);
}

QCoro::Task<void> AutoSecureStore::remove(QString key)
{
    co_await (co_await backend())->remove(key);
}

QCoro::Task<QHash<QString, QString>> AutoSecureStore::readAll()
{
    co_return co_await (co_await backend())->readAll();
}

QCoro::Task<void> AutoSecureStore::removeAll()
{
    co_await (co_await backend())->removeAll();
}

} // namespace corvane::platform
