#pragma once

#include "core/data/sync_entity.h"
#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class LocalAppDatabase;
class SyncController;

// Repairs router password records that no key of this device opens: with the
// previous account password (the records it opens are encrypted anew with the
// current key), or one router at a time with its current password typed in.
// Every action first checks that the session, the account and the workspace
// are the ones the screen opened with and that the cloud lets this user write
// to the workspace; one action runs at a time. The recovery screen owns it
// and renders `records`, `selected` and `message` as `changed` tells them.
class VaultRecoveryWorkflow : public QObject
{
    Q_OBJECT
public:
    struct Record
    {
        QString routerId;
        QString name;
        SyncEntity entity;
    };
    // Asked before a record is replaced, with the router's name.
    using Confirmation = std::function<QCoro::Task<bool>(QString routerName)>;

    explicit VaultRecoveryWorkflow(std::shared_ptr<SyncController> sync, QObject *parent = nullptr);

    const QList<Record> &records() const { return m_records; }
    const std::optional<QString> &selected() const { return m_selected; }
    void select(const QString &routerId);
    const std::optional<QString> &message() const { return m_message; }
    bool busy() const { return m_busy; }

    // Each returns whether its action ran to the end.
    QCoro::Task<bool> refresh();
    QCoro::Task<bool> recover(QString previousPassword);
    QCoro::Task<bool> replace(QString routerPassword, Confirmation confirm);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> authorize();
    QCoro::Task<void> reload();

    std::shared_ptr<SyncController> m_sync;
    QList<Record> m_records;
    std::optional<QString> m_selected;
    std::optional<QString> m_pinnedWorkspace;
    std::optional<QString> m_pinnedUser;
    std::optional<QString> m_message;
    bool m_busy = false;
    // Ends the action under way when the screen goes.
    LifetimeScope m_scope;
};

} // namespace corvane
