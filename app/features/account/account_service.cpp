/*
 * Checks and normalizes what the operator typed, then sends it to the cloud client as a
 * user-attributes update; a reload renews the session before it reads the user. Input that fails
 * its check throws ArgumentError before a request is made, and accountError turns that or another
 * exception into the text to show.
 */
#include "features/account/account_service.h"

#include "core/errors.h"
#include "core/failure_messages.h"

#include <QRegularExpression>

namespace corvane {

QCoro::Task<CloudUser> AccountService::saveName(QString name)
{
    const QString trimmed = name.trimmed();
    // The length is counted after trimming, in UTF-16 units: 80 pass, 81 do not.
    if (trimmed.isEmpty() || trimmed.size() > 80)
        throw ArgumentError(QStringLiteral("الاسم مطلوب، بحد أقصى 80 حرفًا."));
    QJsonObject data;
    data.insert(QStringLiteral("display_name"), trimmed);
    QJsonObject attributes;
    attributes.insert(QStringLiteral("data"), data);
    co_return co_await m_client.updateUser(attributes);
}

QCoro::Task<void> AccountService::requestEmailChange(QString email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    const QString address = email.trimmed().toLower();
    if (!pattern.match(address).hasMatch())
        throw ArgumentError(QStringLiteral("أدخل بريدًا إلكترونيًا صحيحًا."));
    QJsonObject attributes;
    attributes.insert(QStringLiteral("email"), address);
    co_await m_client.updateUser(attributes);
}

QCoro::Task<CloudUser> AccountService::refreshProfile()
{
    co_await m_client.refreshSession();
    co_return co_await m_client.fetchUser();
}

QString accountError(std::exception_ptr error)
{
    // The account functions' refusals by their reason code; other failures
    // keep their own words here.
    const Failure failure = failureOf(error);
    // A refusal with no text in the table goes on to the handlers below.
    if (failure.kind == FailureKind::cloudRefusal)
        if (const auto text = tableText(failure))
            return *text;
    try {
        std::rethrow_exception(error);
    } catch (const CloudException &cloud) {
        return cloud.message();
    } catch (const ArgumentError &argument) {
        return argument.message();
    } catch (const StateError &state) {
        return state.message();
    } catch (...) {
    }
    return QStringLiteral("تعذر إكمال العملية. تحقق من الاتصال ثم أعد المحاولة.");
}

} // namespace corvane
