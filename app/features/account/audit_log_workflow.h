#pragma once

#include "core/lifetime_scope.h"
#include "features/account/audit_event_presenter.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

class SyncController;

// What the audit log needs of the cloud: its events, newest first.
class AuditLogBackend
{
public:
    virtual ~AuditLogBackend() = default;
    virtual QCoro::Task<QList<QJsonObject>> auditEvents() = 0;

    // The application's backend over its sync controller.
    static std::shared_ptr<AuditLogBackend> of(std::shared_ptr<SyncController> controller);
};

// The audit log read for its screen: loading until the first reading ends,
// then the events as the operator reads them, or why they could not be read.
// Only the latest reading is shown: one that ends after a later one began is
// dropped. `changed` tells each change.
class AuditLogWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit AuditLogWorkflow(std::shared_ptr<AuditLogBackend> backend, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    const QList<AuditEventViewData> &events() const { return m_events; }
    const std::optional<QString> &failure() const { return m_failure; }

    QCoro::Task<void> reload();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<AuditLogBackend> m_backend;
    QList<AuditEventViewData> m_events;
    std::optional<QString> m_failure;
    bool m_loading = true;
    int m_generation = 0;
    LifetimeScope m_scope;
};

} // namespace corvane
