#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <memory>

namespace corvane {

class ProviderContainer;

// What a settings screen of the router needs: the singleton row of a
// settings menu, and the command that writes it. The application's backend
// works over the active connection; tests give a fake. Each step throws the
// failure that ends it ("لا يوجد اتصال نشط." without a connection).
class RouterSettingsBackend
{
public:
    virtual ~RouterSettingsBackend() = default;
    // The menu's row (empty when it has none).
    virtual QCoro::Task<QVariantMap> read(QString menu) = 0;
    virtual QCoro::Task<void> write(QString command, QVariantMap params) = 0;

    static std::shared_ptr<RouterSettingsBackend> of(ProviderContainer &container);
};

// Reading and writing one settings menu of the router, for its screen:
// `loading` while it reads, `saving` while it writes (`changed` on each);
// one write at a time. The outcomes word a failure with the failure table;
// a screen that goes ends the step it waits on as cancelled.
class RouterSettingsWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit RouterSettingsWorkflow(std::shared_ptr<RouterSettingsBackend> backend, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }

    QCoro::Task<WorkflowResult<QVariantMap>> read(QString menu);
    // Refused (with no text) while a write runs.
    QCoro::Task<WorkflowOutcome> write(QString command, QVariantMap params);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<RouterSettingsBackend> m_backend;
    bool m_loading = false;
    bool m_saving = false;
    LifetimeScope m_scope;
};

} // namespace corvane
