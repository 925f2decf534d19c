/*
 * Converts router settings rows to typed structs and back to command parameters, and carries both
 * over the active connection. A form reads a row with readRouterSettings, turns it into a struct
 * with fromRow, and sends the result of params through runRouterCommand. Values stay text apart
 * from the flags, and nothing here checks ports or paths.
 */
#include "features/router_settings/router_settings_forms.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/errors.h"
#include "core/providers/providers.h"

namespace corvane {

namespace {

// The fallback stands in only for a missing or null value. A key that is present with an empty
// text gives that empty text.
QString textOf(const QVariantMap &row, const QString &key, const QString &fallback = {})
{
    const auto it = row.constFind(key);
    if (it == row.constEnd() || it->isNull())
        return fallback;
    return it->toString();
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

bool routerFlag(const QVariantMap &row, const QString &key)
{
    // A missing key reads as empty text and so counts as off.
    const QString t = textOf(row, key).toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

// The port fallbacks repeat the struct's defaults because each field is overwritten here. A row
// without "authentication-port" gives 1812, but one that holds an empty text gives an empty port.
ServiceSettings ServiceSettings::fromRow(const QVariantMap &row)
{
    ServiceSettings s;
    s.enabled = routerFlag(row, QStringLiteral("enabled"));
    s.useProfiles = routerFlag(row, QStringLiteral("use-profiles"));
    s.authenticationPort = textOf(row, QStringLiteral("authentication-port"), QStringLiteral("1812"));
    s.accountingPort = textOf(row, QStringLiteral("accounting-port"), QStringLiteral("1813"));
    s.certificate = textOf(row, QStringLiteral("certificate"));
    s.radsecCertificate = textOf(row, QStringLiteral("radsec-certificate"));
    return s;
}

QVariantMap ServiceSettings::params() const
{
    QVariantMap p{{QStringLiteral("enabled"), yesNo(enabled)},
                  {QStringLiteral("use-profiles"), yesNo(useProfiles)},
                  {QStringLiteral("authentication-port"), authenticationPort.trimmed()},
                  {QStringLiteral("accounting-port"), accountingPort.trimmed()}};
    // A blank certificate is left out rather than sent empty, so clearing the field sends no
    // change for it. The map has four keys at least and six at most.
    if (!certificate.trimmed().isEmpty())
        p.insert(QStringLiteral("certificate"), certificate.trimmed());
    if (!radsecCertificate.trimmed().isEmpty())
        p.insert(QStringLiteral("radsec-certificate"), radsecCertificate.trimmed());
    return p;
}

AdvancedSettings AdvancedSettings::fromRow(const QVariantMap &row)
{
    AdvancedSettings s;
    s.paypalAllow = routerFlag(row, QStringLiteral("paypal-allow"));
    s.paypalSandbox = routerFlag(row, QStringLiteral("paypal-use-sandbox"));
    s.currency = textOf(row, QStringLiteral("paypal-currency"), QStringLiteral("USD"));
    s.paypalUser = textOf(row, QStringLiteral("paypal-user"));
    s.privateUser = textOf(row, QStringLiteral("web-private-username"));
    return s;
}

// The secrets come in as arguments because the struct has no place for them. They are neither
// trimmed nor tested trimmed: a space can be part of a password, so a text of two spaces is still
// sent. Five keys are always present, and up to three secrets join them.
QVariantMap AdvancedSettings::params(const QString &paypalPassword, const QString &paypalSignature,
                                     const QString &privatePassword) const
{
    QVariantMap p{{QStringLiteral("paypal-allow"), yesNo(paypalAllow)},
                  {QStringLiteral("paypal-use-sandbox"), yesNo(paypalSandbox)},
                  {QStringLiteral("paypal-currency"), currency.trimmed()},
                  {QStringLiteral("paypal-user"), paypalUser.trimmed()},
                  {QStringLiteral("web-private-username"), privateUser.trimmed()}};
    if (!paypalPassword.isEmpty())
        p.insert(QStringLiteral("paypal-password"), paypalPassword);
    if (!paypalSignature.isEmpty())
        p.insert(QStringLiteral("paypal-signature"), paypalSignature);
    if (!privatePassword.isEmpty())
        p.insert(QStringLiteral("web-private-password"), privatePassword);
    return p;
}

DatabaseSettings DatabaseSettings::fromRow(const QVariantMap &row)
{
    DatabaseSettings s;
    s.path = textOf(row, QStringLiteral("db-path"));
    // The dash is only for display; size and free space are never sent back.
    s.size = textOf(row, QStringLiteral("db-size"), QStringLiteral("-"));
    s.freeSpace = textOf(row, QStringLiteral("free-disk-space"), QStringLiteral("-"));
    return s;
}

QVariantMap DatabaseSettings::params() const
{
    return {{QStringLiteral("db-path"), path.trimmed()}};
}

// The path is taken by value so that it lives in the coroutine while the request is pending. The
// container is a reference and must be valid when the call is made.
QCoro::Task<QVariantMap> readRouterSettings(ProviderContainer &container, QString path)
{
    // The local shared pointer keeps this client alive until the answer arrives, even if its other
    // owners let go of it.
    std::shared_ptr<RouterOsClient> client = container.read(appControllerProvider)->requireActiveClient();
    co_return co_await client->getOne(path);
}

// Command and parameters are copied for the same reason as the path above. The router's reply is
// discarded, so a caller learns of a failure only through the exception from the awaited task.
QCoro::Task<void> runRouterCommand(ProviderContainer &container, QString command, QVariantMap params)
{
    std::shared_ptr<RouterOsClient> client = container.read(appControllerProvider)->requireActiveClient();
    co_await client->command(command, params);
}

} // namespace corvane
