#pragma once

#include "core/sync/cloud_client.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace corvane {

// The signed-in operator's profile on the connected cloud client: display
// name, e-mail change (confirmed by the cloud's messages) and a reload.
class AccountService
{
public:
    explicit AccountService(CloudClient &client)
        : m_client(client)
    {}

    QCoro::Task<CloudUser> saveName(QString name);
    QCoro::Task<void> requestEmailChange(QString email);
    QCoro::Task<CloudUser> refreshProfile();

private:
    CloudClient &m_client;
};

// The operator's text for a failure of an account operation.
QString accountError(std::exception_ptr error);

} // namespace corvane
