/*
 * Sends profile assignments to the router through the shared client, choosing the route by the
 * router's generation. On v6 assign is a single command; otherwise it creates a row and, if asked,
 * activates it by id through setActive. Names and ids are trimmed and checked before a request is
 * sent, so blank input fails without touching the router. assignMany is a plain loop over assign
 * and inherits both routes.
 */
#include "core/router/user_profile_assignment_service.h"

#include "core/api/routeros_client.h"
#include "core/errors.h"

namespace corvane {

namespace {

const QString kActivate = QStringLiteral("/user-manager/user-profile/activate-user-profile");
const QString kDeactivate = QStringLiteral("/user-manager/user-profile/deactivate-user-profile");

QString requiredId(const QString &id)
{
    QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("معرّف الإسناد مطلوب."));
    return trimmed;
}

[[noreturn]] void noV6Assignments()
{
    throw StateError(QStringLiteral("إسنادات الباقات غير متاحة على Corvane v6؛ تُفعَّل الباقة مباشرة على المستخدم."));
}

} // namespace

UserProfileAssignmentService::UserProfileAssignmentService(std::shared_ptr<RouterOsClient> client)
    : m_client(std::move(client))
{}

bool UserProfileAssignmentService::isV6() const
{
    return m_client->profile().generation() == RouterOsGeneration::v6;
}

QCoro::Task<void> UserProfileAssignmentService::assign(QString profile, QString user, bool activateNow)
{
    const QString profileName = profile.trimmed();
    const QString userName = user.trimmed();
    if (profileName.isEmpty() || userName.isEmpty())
        throw ArgumentError(QStringLiteral("اسم المستخدم والباقة مطلوبان."));
    if (isV6()) {
        // The v6 package's own create-and-activate-profile binds and starts the profile in one step.
        QVariantMap params{{QStringLiteral("user"), userName}, {QStringLiteral("profile"), profileName}};
        co_await m_client->command(kActivate, std::move(params));
        // Ends here because no row was created, so there is no id to activate and activateNow has
        // no effect.
        co_return;
    }
    QVariantMap fields{{QStringLiteral("user"), userName}, {QStringLiteral("profile"), profileName}};
    const QVariantMap created = co_await m_client->create(path, std::move(fields));
    if (!activateNow)
        co_return;
    // The id is needed for activation alone, so it is read after the early return. It is looked
    // for under ".id" first and then under "ret".
    QString id = created.value(QStringLiteral(".id")).toString().trimmed();
    if (id.isEmpty())
        id = created.value(QStringLiteral("ret")).toString().trimmed();
    // The assignment already exists on the router when this throws; only its activation is left
    // undone.
    if (id.isEmpty())
        throw StateError(QStringLiteral("تعذر تحديد الإسناد الجديد لتفعيله."));
    co_await setActive(true, id);
}

QCoro::Task<void> UserProfileAssignmentService::assignMany(QString profile, QStringList users)
{
    const QString profileName = profile.trimmed();
    if (profileName.isEmpty())
        throw ArgumentError(QStringLiteral("اسم الباقة مطلوب."));
    // One user at a time, and the first failure ends the loop. With users a, b and c and a failure
    // on b, a stays assigned and c is not tried.
    for (const QString &user : users)
        co_await assign(profileName, user);
}

QCoro::Task<void> UserProfileAssignmentService::setActive(bool active, QString id)
{
    // Checked before the generation, so a blank id gives an ArgumentError on v6 as well.
    const QString assignment = requiredId(id);
    if (isV6())
        noV6Assignments();
    QVariantMap params;
    params.insert(QStringLiteral("numbers"), assignment);
    const QString &command = active ? kActivate : kDeactivate;
    co_await m_client->command(command, std::move(params));
}

QCoro::Task<void> UserProfileAssignmentService::deleteById(QString id)
{
    const QString assignment = requiredId(id);
    if (isV6())
        noV6Assignments();
    co_await m_client->remove(path, assignment);
}

} // namespace corvane
