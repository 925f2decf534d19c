/*
 * Turns tool requests into user-manager commands on the connection that is active when the call
 * starts. Small builders shape the parameter maps; the three coroutines fetch the client, await
 * its command and let a failure pass to the caller. Voucher generation alone may look up a user
 * first.
 */
#include "features/tools/router_tool_commands.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/errors.h"
#include "core/providers/providers.h"

namespace corvane::router_tools {

QVariantMap voucherParams(const QString &templateName, const QString &userId)
{
    QVariantMap params{{QStringLiteral("voucher-template"), templateName.trimmed()}};
    // With no id the "numbers" key is left out rather than sent empty, so the command names no
    // user.
    if (!userId.isEmpty())
        params.insert(QStringLiteral("numbers"), userId);
    return params;
}

QVariantMap backupParams(const QString &fileName, bool overwrite)
{
    return {{QStringLiteral("name"), fileName.trimmed()},
            {QStringLiteral("overwrite"), overwrite ? QStringLiteral("yes") : QStringLiteral("no")}};
}

QVariantMap reportParams(const QString &templateName, const QString &columns)
{
    return {{QStringLiteral("report-template"), templateName.trimmed()},
            {QStringLiteral("columns"), columns.trimmed()}};
}

QCoro::Task<void> generateVouchers(ProviderContainer &container, QString userName, QString templateName)
{
    // The shared pointer keeps this client alive across both awaits, so the lookup and the command
    // go through the same one.
    std::shared_ptr<RouterOsClient> client = container.read(appControllerProvider)->requireActiveClient();
    const QString user = userName.trimmed();
    QString id;
    // A name of only spaces trims to empty and skips the lookup; " ali " is looked up as "ali".
    if (!user.isEmpty()) {
        QVariantMap query;
        query.insert(QStringLiteral("name"), user);
        const QList<QVariantMap> rows = toMaps(co_await client->list(QStringLiteral("/user-manager/user"), query));
        if (rows.isEmpty())
            throw StateError(QStringLiteral("لم يتم العثور على المستخدم المحدد."));
        const QVariant value = rows.first().value(QStringLiteral(".id"));
        // A row without ".id" gives a null value and so an empty id, refused below; passed on, it
        // would drop "numbers" from the command.
        id = value.isNull() ? QString() : value.toString();
        if (id.isEmpty())
            throw StateError(QStringLiteral("تعذر قراءة رقم المستخدم."));
    }
    co_await client->command(QStringLiteral("/user-manager/user/generate-voucher"), voucherParams(templateName, id));
}

QCoro::Task<void> saveDatabase(ProviderContainer &container, QString fileName, bool overwrite)
{
    std::shared_ptr<RouterOsClient> client = container.read(appControllerProvider)->requireActiveClient();
    co_await client->command(QStringLiteral("/user-manager/database/save"), backupParams(fileName, overwrite));
}

QCoro::Task<void> generateReport(ProviderContainer &container, QString templateName, QString columns)
{
    std::shared_ptr<RouterOsClient> client = container.read(appControllerProvider)->requireActiveClient();
    co_await client->command(QStringLiteral("/user-manager/generate-report"), reportParams(templateName, columns));
}

} // namespace corvane::router_tools
