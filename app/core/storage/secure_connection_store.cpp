/*
 * Stores one connection profile as JSON text in the secure key-value store. load() tries the
 * current key, then the previous one, and turns to migrateCurrentApplicationProfile() when both
 * are missing. That path converts the older form's JSON, saves it under the current key and then
 * removes the older keys. Reading failures end as no profile, while those of save() and clear()
 * reach the caller.
 */
#include "core/storage/secure_connection_store.h"

#include "core/errors.h"
#include "core/json_text.h"
#include "platform/secure_key_value_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// save() writes under this key alone; the other three are read as fallbacks and removed.
const QString currentKey = QStringLiteral("mikrotik_connection_profile_v2");
const QString previousKey = QStringLiteral("mikrotik_connection_profile_v1");
const QString olderFormKey = QStringLiteral("mikrotik_router_connection_profile_v2");
const QString olderFormPreviousKey = QStringLiteral("mikrotik_router_connection_profile_v1");

// A boolean as the older form wrote it: a JSON boolean or a word.
std::optional<bool> parseBoolean(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const QString text = jsonText(value).trimmed().toLower();
    if (text == u"true" || text == u"yes" || text == u"1")
        return true;
    if (text == u"false" || text == u"no" || text == u"0")
        return false;
    // Neither yes nor no: none lets the caller pick its own default.
    return std::nullopt;
}

// The older form's object as a profile; none without host or user name.
std::optional<ConnectionProfile> profileFromOlderForm(const QJsonObject &object)
{
    const auto value = [&object](const char *key) { return object.value(QLatin1String(key)); };
    const QJsonValue generationValue = value("generation");
    const QString generationText =
        (generationValue.isNull() || generationValue.isUndefined() ? QStringLiteral("v7") : jsonText(generationValue))
            .toLower();
    // Text without "v6" counts as v7, a missing generation too: "routeros_v6" gives v6, a bare "6"
    // gives v7.
    const auto generation = generationText.contains(u"v6") ? RouterOsGeneration::v6 : RouterOsGeneration::v7;

    // A port that is missing or does not fit an int becomes 8729, which in turn makes TLS the
    // default below.
    const auto portValue = jsonInteger(value("port"));
    const int port = portValue && *portValue >= INT_MIN && *portValue <= INT_MAX ? int(*portValue) : 8729;

    const QString modeText = jsonText(value("connectionMode")).toLower();
    // Any one sign is enough: with port 443 the profile is REST even when `transport` says "api".
    const bool rest =
        jsonText(value("transport")).toLower() == u"rest" || modeText.contains(u"rest") || port == 80 || port == 443;
    const auto transport = rest ? RouterOsTransport::rest : RouterOsTransport::api;

    // A readable `useTls` wins over mode and port: false with port 443 stays false.
    const bool useTls =
        parseBoolean(value("useTls"))
            .value_or(modeText.contains(u"https") || modeText.contains(u"ssl") || port == 443 || port == 8729);
    const bool allowSelfSigned = parseBoolean(value("allowSelfSignedCertificate"))
                                     .value_or(parseBoolean(value("allowSelfSigned")).value_or(false));
    const QJsonValue customer = value("legacyCustomer");
    const QString legacyCustomer =
        customer.isNull() || customer.isUndefined() ? QStringLiteral("admin") : jsonText(customer);

    const QString host = jsonText(value("host"));
    const QString username = jsonText(value("username"));
    // Trimmed for the test only; the profile gets both texts as they were stored.
    if (host.trimmed().isEmpty() || username.trimmed().isEmpty())
        return std::nullopt;
    return ConnectionProfile(host, port, username, jsonText(value("password")), std::nullopt, generation, transport,
                             useTls, allowSelfSigned, QString(), legacyCustomer,
                             hasExplicitRouterOsControlMode(object));
}

} // namespace

SecureConnectionStore::SecureConnectionStore(std::shared_ptr<platform::SecureKeyValueStore> secureStore)
    : m_secureStore(std::move(secureStore))
{}

QCoro::Task<std::optional<ConnectionProfile>> SecureConnectionStore::load()
{
    std::optional<QString> text;
    try {
        text = co_await m_secureStore->read(currentKey);
        if (!text)
            text = co_await m_secureStore->read(previousKey);
    } catch (...) {
        co_return std::nullopt;
    }
    // Only a missing text leads to the migration; a stored blank or unreadable one gives none and
    // leaves the older keys alone.
    if (!text)
        co_return co_await migrateCurrentApplicationProfile();
    if (text->trimmed().isEmpty())
        co_return std::nullopt;
    try {
        co_return ConnectionProfile::fromJson(*text);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> SecureConnectionStore::save(ConnectionProfile profile)
{
    if (!profile.isSupportedControlMode())
        throw StateError(QStringLiteral("طريقة ربط RouterOS لا تطابق الجيل المحدد."));
    co_await m_secureStore->write(currentKey, profile.toJson());
}

QCoro::Task<void> SecureConnectionStore::clear()
{
    // All four deletions are started before any is awaited.
    auto current = m_secureStore->remove(currentKey);
    auto previous = m_secureStore->remove(previousKey);
    auto olderForm = m_secureStore->remove(olderFormKey);
    auto olderFormPrevious = m_secureStore->remove(olderFormPreviousKey);
    // The tasks already run, so one that fails here does not keep the others from being started.
    co_await current;
    co_await previous;
    co_await olderForm;
    co_await olderFormPrevious;
}

QCoro::Task<std::optional<ConnectionProfile>> SecureConnectionStore::migrateCurrentApplicationProfile()
{
    try {
        auto text = co_await m_secureStore->read(olderFormKey);
        if (!text)
            text = co_await m_secureStore->read(olderFormPreviousKey);
        if (!text || text->trimmed().isEmpty())
            co_return std::nullopt;
        const auto document = QJsonDocument::fromJson(text->toUtf8());
        if (!document.isObject())
            co_return std::nullopt;
        const auto profile = profileFromOlderForm(document.object());
        if (!profile)
            co_return std::nullopt;
        // The older keys go only after save() has succeeded, so a failed write leaves them for the
        // next load. A profile with an unsupported control mode is returned but not stored, and
        // its older keys stay.
        if (profile->isSupportedControlMode()) {
            co_await save(*profile);
            co_await m_secureStore->remove(olderFormKey);
            co_await m_secureStore->remove(olderFormPreviousKey);
        }
        co_return profile;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace corvane
