#pragma once

#include "core/api/router_api_ssl_engine.h"
#include "core/api/routeros_client.h"
#include "core/lifetime_scope.h"

namespace corvane {

// RouterOsClient over the RouterOS API, for RouterOS v6: v7 paths and field
// names are translated to /tool/user-manager before sending and the rows'
// attribute names back after; engine failures become RouterOsException.
class ApiRouterOsClient : public RouterOsClient
{
    Q_OBJECT
public:
    ApiRouterOsClient(ConnectionProfile profile, QString bridgeSecret, int routerPort, QObject *parent = nullptr);
    ~ApiRouterOsClient() override;

    ConnectionProfile profile() const override { return m_profile; }
    RouterApiConnectionSnapshot connectionState() const override { return m_engine->latestSnapshot(); }

    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap query = {}, QStringList properties = {}) override;
    QCoro::Task<QVariantMap> getOne(QString path) override;
    QCoro::Task<QVariantMap> create(QString path, QVariantMap fields) override;
    QCoro::Task<QVariantMap> update(QString path, QString id, QVariantMap fields) override;
    QCoro::Task<void> remove(QString path, QString id) override;
    QCoro::Task<QVariant> command(QString path, QVariantMap params = {}) override;
    std::unique_ptr<RouterWatch> watch(QString path, int intervalMs, QStringList properties = {},
                                       QVariantMap query = {}) override;
    QCoro::Task<QVariantMap> testConnection() override;
    QCoro::Task<void> close() override;

    RouterApiSslEngine *engine() const { return m_engine; }

    // The translations, public for tests and for the fuzz/bench programs.
    QString legacyPath(const QString &path) const;
    QString legacyCommandPath(const QString &path) const;
    // How the fields are written: `add` and commands name the owning customer
    // when the caller gave none; `set` changes only the fields it is given.
    enum class Write { add, set, command };
    QList<QPair<QString, QVariant>> legacyOutbound(const QString &path, const QVariantMap &fields,
                                                   Write write = Write::add) const;
    QVariantMap normalizeInbound(const QString &path, QVariantMap row) const;
    void normalizeInbound(const QString &path, QList<RouterRow> &rows) const;
    // A print's property list and query in the names (and values) a v6 router
    // uses; unchanged for v7.
    QStringList legacyProperties(const QString &path, const QStringList &properties) const;
    QVariantMap legacyQuery(const QString &path, const QVariantMap &query) const;

private:
    QCoro::Task<RouterApiReply> executeWords(QStringList words, int timeoutMs);
    QStringList fieldWords(const QString &path, const QVariantMap &fields, Write write) const;

    ConnectionProfile m_profile;
    int m_routerPort;
    RouterApiSslEngine *m_engine;
    // Last: a command of a client that goes ends first.
    LifetimeScope m_scope;
};

} // namespace corvane
