#pragma once

#include "core/errors.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customers_workflow.h"

#include "support/scripted_router_client.h"

#include <QCoroSignal>
#include <QUrl>

namespace corvane::test {

inline const QString kVipUsersPath = QStringLiteral("/user-manager/user");

// A router whose user writes are recorded; a path can be made to fail, and a
// user creation can be held until the case releases it.
class FakeVipRouter : public ScriptedRouterClient
{
    Q_OBJECT
public:
    using ScriptedRouterClient::ScriptedRouterClient;

    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap, QStringList) override
    {
        calls << QStringLiteral("list ") + path;
        if (path == QLatin1String("/user-manager/user-profile"))
            co_return RouterRow::fromMaps(assignments);
        co_return RouterRow::fromMaps(path == kVipUsersPath ? users : QList<QVariantMap>());
    }
    QCoro::Task<QVariantMap> create(QString path, QVariantMap fields) override
    {
        calls << QStringLiteral("create ") + path;
        if (hold && path == kVipUsersPath)
            co_await qCoro(this, &FakeVipRouter::released);
        if (path == failOn)
            throw RouterOsException(QStringLiteral("failure: not allowed"));
        fields.insert(QStringLiteral(".id"), QStringLiteral("*%1").arg(++nextId));
        if (path == kVipUsersPath)
            users.append(fields);
        co_return fields;
    }
    QCoro::Task<void> remove(QString path, QString id) override
    {
        calls << QStringLiteral("remove ") + path + QLatin1Char(' ') + id;
        if (path == failOn)
            throw RouterOsException(QStringLiteral("failure: not allowed"));
        co_return;
    }

    QList<QVariantMap> users;
    QList<QVariantMap> assignments; // the user-profile rows
    QStringList calls;
    QString failOn;
    bool hold = false;
    int nextId = 0;

Q_SIGNALS:
    void released();
};

class FakeVipBackend : public VipCustomersBackend
{
    Q_OBJECT
public:
    explicit FakeVipBackend(std::shared_ptr<VipController> store)
        : m_store(std::move(store))
    {}

    std::shared_ptr<VipController> store() const override { return m_store; }
    std::shared_ptr<VipBillingController> billing() const override { return nullptr; }
    std::shared_ptr<RouterOsClient> client() const override { return router; }
    std::optional<ConnectionProfile> profile() const override
    {
        return router ? std::optional<ConnectionProfile>(router->profile()) : std::nullopt;
    }
    std::optional<QString> activeRouterId() const override { return QStringLiteral("r1"); }
    QCoro::Task<CatalogLoadResult> loadProfiles() override
    {
        if (profilesFailure)
            std::rethrow_exception(profilesFailure);
        co_return CatalogLoadResult{profiles, std::nullopt};
    }
    bool canSyncWithRouter() const override { return router != nullptr; }
    QCoro::Task<void> syncWithRouter() override
    {
        ++syncs;
        co_return;
    }
    QCoro::Task<void> saveCardMetadata(ConnectionProfile, QString card, QJsonObject) override
    {
        if (metadataFailure)
            std::rethrow_exception(metadataFailure);
        metadata << QStringLiteral("save ") + card;
        co_return;
    }
    QCoro::Task<void> deleteCardMetadata(ConnectionProfile, QString card) override
    {
        metadata << QStringLiteral("delete ") + card;
        co_return;
    }
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return opens;
    }
    bool cloudOnline() const override { return cloudUp; }

    std::shared_ptr<FakeVipRouter> router =
        std::make_shared<FakeVipRouter>(confirmedProfile(QStringLiteral("10.0.0.1")));
    QList<QVariantMap> profiles{
        {{QStringLiteral("name"), QStringLiteral("1-Month")}, {QStringLiteral("price"), QStringLiteral("3000")}}};
    std::exception_ptr profilesFailure;
    std::exception_ptr metadataFailure;
    QStringList metadata;
    QList<QUrl> opened;
    bool opens = true;
    bool cloudUp = true;
    int syncs = 0;

private:
    std::shared_ptr<VipController> m_store;
};

} // namespace corvane::test
