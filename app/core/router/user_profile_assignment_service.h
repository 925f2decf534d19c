#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane {

class RouterOsClient;

// The profile assignments of Corvane users (/user-manager/user-profile): add,
// add for many users, activate or deactivate, delete. Router failures reach
// the caller unchanged; nothing is retried or undone.
//
// A v6 router has no assignment rows: it binds and activates a profile with
// its own command (create-and-activate-profile, reached through the client's
// v6 mapping of activate-user-profile with the user name), so on v6 `assign`
// always leaves the profile active, and the operations by assignment id are
// refused instead of being reported as done.
class UserProfileAssignmentService
{
public:
    explicit UserProfileAssignmentService(std::shared_ptr<RouterOsClient> client);

    QCoro::Task<void> assign(QString profile, QString user, bool activateNow = false);
    QCoro::Task<void> assignMany(QString profile, QStringList users);
    QCoro::Task<void> setActive(bool active, QString id);
    QCoro::Task<void> deleteById(QString id);

    static inline const QString path = QStringLiteral("/user-manager/user-profile");

private:
    bool isV6() const;
    std::shared_ptr<RouterOsClient> m_client;
};

} // namespace corvane
