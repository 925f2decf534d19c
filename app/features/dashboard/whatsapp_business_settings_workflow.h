#pragma once

#include "core/lifetime_scope.h"
#include "features/dashboard/whatsapp_business_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;

// What the WhatsApp Business page's changes need: the workspace's settings as
// they are when a change starts. Each step throws the failure that ends it.
// The application's backend reads the settings' provider at each call; tests
// give a fake (`tests/support/fake_whatsapp_business_settings_backend.h`).
class WhatsAppBusinessSettingsBackend
{
public:
    virtual ~WhatsAppBusinessSettingsBackend() = default;
    virtual QCoro::Task<void> setEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> upsertSender(WhatsAppBusinessSender sender) = 0;
    virtual QCoro::Task<void> removeSender(QString senderId) = 0;
    virtual QCoro::Task<void> setDefaultSender(QString senderId) = 0;
    virtual QCoro::Task<void> setRouterAutomatic(QString routerId, bool automatic) = 0;
    // None returns the router to the default sender.
    virtual QCoro::Task<void> assignRouter(QString routerId, std::optional<QString> senderId) = 0;

    static std::shared_ptr<WhatsAppBusinessSettingsBackend> of(ProviderContainer &container);
};

// The WhatsApp Business page's changes without its widgets: the automatic
// alerts switched, a sender added, removed (after the operator's yes) or
// made the default, a router's choice of sender. Each change is saved at
// once; a failed one is told in the page's words and nothing after it runs.
// A change under way goes through when the page goes; its flow then ends as
// cancelled.
class WhatsAppBusinessSettingsWorkflow : public QObject
{
    Q_OBJECT
public:
    // The operator's yes to a removal.
    using Confirm = std::function<QCoro::Task<bool>()>;

    explicit WhatsAppBusinessSettingsWorkflow(std::shared_ptr<WhatsAppBusinessSettingsBackend> backend,
                                              QObject *parent = nullptr);

    QCoro::Task<WorkflowOutcome> setEnabled(bool enabled);
    QCoro::Task<WorkflowOutcome> addSender(WhatsAppBusinessSender sender);
    // Removes the sender once `confirm` (when given) says yes; a no is cancelled.
    QCoro::Task<WorkflowOutcome> removeSender(QString senderId, Confirm confirm = {});
    QCoro::Task<WorkflowOutcome> setDefaultSender(QString senderId);
    // The router's automatic alerts on or off, then (when on) its sender: one
    // of the list, or none for the default one.
    QCoro::Task<WorkflowOutcome> chooseForRouter(QString routerId, bool automatic, std::optional<QString> sender);

    // The words a failed change is told with, before the failure's own.
    static QString failurePrefix();

private:
    using Change = std::function<QCoro::Task<void>(WhatsAppBusinessSettingsBackend &)>;
    // Runs `changes` in turn to the first that fails.
    QCoro::Task<WorkflowOutcome> save(QList<Change> changes, Confirm confirm = {});

    std::shared_ptr<WhatsAppBusinessSettingsBackend> m_backend;
    LifetimeScope m_scope;
};

} // namespace corvane
