#pragma once

#include "platform/platform_export.h"

#include <QCoroTask>
#include <QString>

namespace corvane::platform {

// The system's own check of the person at the machine (fingerprint, face, PIN).
class CORVANE_PLATFORM_EXPORT LocalAuthentication
{
public:
    static constexpr const char *pluginName = "local_auth";
    enum class Result { Authenticated, Failed, Cancelled, NotAvailable, NotEnrolled, LockedOut, Error };
    virtual ~LocalAuthentication() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<Result> authenticate(QString reason) = 0;
};

// A machine without such a check. It is the Linux implementation too.
class CORVANE_PLATFORM_EXPORT UnavailableLocalAuthentication : public LocalAuthentication
{
public:
    QCoro::Task<bool> isAvailable() override { co_return false; }
    QCoro::Task<Result> authenticate(QString) override { co_return Result::NotAvailable; }
};

} // namespace corvane::platform
