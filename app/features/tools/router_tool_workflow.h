#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

class ProviderContainer;

// The router's tool commands. The application's backend runs them on the
// active connection (router_tool_commands.h); tests give a fake. Each throws
// the failure that ends it.
class RouterToolBackend
{
public:
    virtual ~RouterToolBackend() = default;
    virtual QCoro::Task<void> generateVouchers(QString userName, QString templateName) = 0;
    virtual QCoro::Task<void> saveDatabase(QString fileName, bool overwrite) = 0;
    virtual QCoro::Task<void> generateReport(QString templateName, QString columns) = 0;

    static std::shared_ptr<RouterToolBackend> of(ProviderContainer &container);
};

// One run of a tool of the tools screen, for its sheet: `busy` while the
// router takes the command (`changed` on each change), and how it ended,
// a failure worded by the failure table. A command the router was sent runs
// on to its end when the sheet goes; its outcome is then cancelled.
class RouterToolWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit RouterToolWorkflow(std::shared_ptr<RouterToolBackend> backend, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QCoro::Task<WorkflowOutcome> generateVouchers(QString userName, QString templateName);
    QCoro::Task<WorkflowOutcome> saveDatabase(QString fileName, bool overwrite);
    QCoro::Task<WorkflowOutcome> generateReport(QString templateName, QString columns);

Q_SIGNALS:
    void changed();

private:
    // Runs the command `send` starts over the backend.
    QCoro::Task<WorkflowOutcome>
    runCommand(std::function<QCoro::Task<void>(std::shared_ptr<RouterToolBackend> backend)> send);

    std::shared_ptr<RouterToolBackend> m_backend;
    bool m_busy = false;
    LifetimeScope m_scope;
};

} // namespace corvane
