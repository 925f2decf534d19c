/*
 * Test doubles for link opening, printing and local authentication that touch no system service.
 * Each records its requests in a public list, and the printing and authentication fakes answer
 * from public fields that can be set beforehand.
 */
#pragma once

#include "platform/local_authentication.h"
#include "platform/print_service.h"
#include "platform/url_launcher.h"

#include <QList>

namespace corvane::platform {

// Records the links it was asked to open.
class CORVANE_PLATFORM_EXPORT FakeUrlLauncher : public UrlLauncher
{
public:
    // A relative path such as docs/a has no scheme and is refused.
    bool canLaunch(const QUrl &url) const override { return url.isValid() && !url.scheme().isEmpty(); }
    bool launch(const QUrl &url) override
    {
        if (!canLaunch(url))
            return false;
        // Refused links are not recorded.
        launched.append(url);
        return true;
    }
    QList<QUrl> launched;
};

// Accepts every print job and keeps it.
class CORVANE_PLATFORM_EXPORT FakePrintService : public PrintService
{
public:
    Outcome printPdf(const QByteArray &pdf, const QString &jobName, QWidget *) override
    {
        // The job is kept whatever outcome is set, Failed and Cancelled included.
        jobs.append({jobName, pdf});
        return outcome;
    }
    QString lastError() const override { return {}; }
    struct Job
    {
        QString name;
        QByteArray pdf;
    };
    QList<Job> jobs;
    Outcome outcome = Outcome::Printed;
};

// A local check whose answer the test sets.
class CORVANE_PLATFORM_EXPORT FakeLocalAuthentication : public LocalAuthentication
{
public:
    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<Result> authenticate(QString reason) override
    {
        reasons.append(reason);
        // Availability wins: with the defaults below the answer is NotAvailable, although result
        // holds Authenticated.
        co_return available ? result : Result::NotAvailable;
    }
    bool available = false;
    Result result = Result::Authenticated;
    QStringList reasons;
};

} // namespace corvane::platform
