/*
 * Connects the card workflow's interface to the running app: bulk work goes to UsersBulkActions,
 * reads and assignments of a single card go to the active router, and print marks come from the
 * voucher studio. The connection profile and the client are looked up in the container on each
 * call and not kept, so a later call follows a change of router. Print marks work differently:
 * isPrinted() answers from a controller that watchPrintMarks() stores, so the watch has to be set
 * up first.
 */
#include "features/users/users_card_workflow.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/data/local_metadata_store.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "core/router/user_profile_assignment_service.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"

namespace corvane {

namespace {

// The two generations name their columns differently, for example "started" and "ended" against
// "from-time" and "till-time". "user", "active", "uptime", "download" and "upload" are in both
// lists, and the usage figures depend on the last three.
QStringList insightSessionProperties(bool v7)
{
    if (v7)
        return {".id",          "user",           "active",
                "started",      "ended",          "uptime",
                "download",     "upload",         "calling-station-id",
                "user-address", "nas-ip-address", "acct-session-id",
                "status",       "terminate-cause"};
    return {".id",      "customer", "user",      "active",    "calling-station-id", "user-ip",
            "host-ip",  "status",   "from-time", "till-time", "terminate-cause",    "uptime",
            "download", "upload"};
}

class AppUsersCardBackend final : public UsersCardBackend
{
public:
    AppUsersCardBackend(ProviderContainer &container, UsersTabState &state)
        : m_container(container)
        , m_state(state)
        , m_actions(container)
    {}

    bool hasProfile() const override { return profile().has_value(); }
    // False without a profile too; where that case must count as v7, the caller has to ask
    // hasProfile() as well, as sessionsOf() does.
    bool isV7() const override
    {
        const auto p = profile();
        return p && p->generation() == RouterOsGeneration::v7;
    }
    QString voucherLoginUrl() const override
    {
        const auto p = profile();
        return p ? p->voucherLoginUrl() : QString();
    }
    QString host() const override
    {
        const auto p = profile();
        return p ? p->host() : QString();
    }

    QCoro::Task<void> setDisabled(QList<QVariantMap> users, bool disabled) override
    {
        // The list is this coroutine's own copy, so it can be moved on; the caller's list is not
        // affected. The other forwarding methods do the same.
        co_await m_actions.setDisabled(std::move(users), disabled);
    }
    QCoro::Task<UsersBulkActions::DeleteOutcome> deleteUsers(QList<QVariantMap> users, QList<QVariantMap> sessions,
                                                             QList<QVariantMap> assignments, bool closeSessions,
                                                             bool deleteAssignments) override
    {
        co_return co_await m_actions.deleteUsers(std::move(users), std::move(sessions), std::move(assignments),
                                                 closeSessions, deleteAssignments);
    }
    QCoro::Task<void> assignProfile(QList<QVariantMap> users, QString profile) override
    {
        co_await m_actions.assignProfile(std::move(users), std::move(profile));
    }
    QList<SalesPoint> activeSalesPoints() const override
    {
        std::shared_ptr<AccountingController> accounting = m_container.read(accountingControllerProvider);
        // Without accounting there are simply no sales points to offer; it is not an error here.
        return accounting ? accounting->activeSalesPoints() : QList<SalesPoint>();
    }
    QCoro::Task<void> handToSalesPoint(QList<QVariantMap> users, QString profile, QString price,
                                       SalesPoint point) override
    {
        co_await m_actions.handToSalesPoint(std::move(users), std::move(profile), std::move(price), std::move(point));
    }
    QCoro::Task<QList<QVariantMap>> readForPrinting(QList<QVariantMap> users) override
    {
        co_return co_await m_actions.readForPrinting(std::move(users));
    }

    QCoro::Task<QVariantMap> monitor(QString reference) override
    {
        // The local shared pointer keeps the client alive while the coroutine is suspended, even
        // if the app switches to another one meanwhile.
        std::shared_ptr<RouterOsClient> c = client();
        QVariantMap params;
        params.insert(QStringLiteral("numbers"), reference);
        // monitor repeats its reading until it is stopped; "once" makes the command answer a
        // single time and end, so that the await can finish.
        params.insert(QStringLiteral("once"), QString());
        const QVariant answer = co_await c->command(QStringLiteral("/user-manager/user/monitor"), params);
        const QVariantList list = answer.toList();
        // Only the first entry is used, as one user was asked for. An answer of another shape
        // gives an empty map, which the usage code reads as no totals known and not as a failure.
        if (!list.isEmpty() && list.first().canConvert<QVariantMap>())
            co_return list.first().toMap();
        co_return QVariantMap();
    }
    QCoro::Task<QList<QVariantMap>> sessionsOf(QString user) override
    {
        std::shared_ptr<RouterOsClient> c = client();
        QVariantMap query;
        query.insert(QStringLiteral("user"), user);
        // With no profile to tell the generation, the v7 columns are requested.
        co_return toMaps(co_await c->list(QStringLiteral("/user-manager/session"), query,
                                          insightSessionProperties(isV7() || !hasProfile())));
    }
    QCoro::Task<QSet<QString>> usersWithSessions() override
    {
        std::shared_ptr<RouterOsClient> c = client();
        QSet<QString> users;
        // Only the user column is fetched, which keeps the answer small, and the set reduces
        // several sessions of one user to a single entry.
        for (const RouterRow &row :
             co_await c->list(QStringLiteral("/user-manager/session"), {}, {QStringLiteral("user")}))
            users.insert(row.text(QStringLiteral("user")));
        co_return users;
    }
    QCoro::Task<QList<QVariantMap>> profileLimitations(QString profile) override
    {
        // Works in two steps: the links of the profile give the names of its limitations, then one
        // request per name fetches the limit itself. A profile with three links therefore costs
        // four requests, and a failure in any of them ends the whole read.
        std::shared_ptr<RouterOsClient> c = client();
        QVariantMap linkQuery;
        linkQuery.insert(QStringLiteral("profile"), profile);
        const QStringList linkProperties = {QStringLiteral("profile"), QStringLiteral("limitation")};
        const QList<QVariantMap> links =
            toMaps(co_await c->list(QStringLiteral("/user-manager/profile-limitation"), linkQuery, linkProperties));
        const QStringList limitProperties = {QStringLiteral("name"), QStringLiteral("transfer-limit")};
        QList<QVariantMap> out;
        for (const QVariantMap &link : links) {
            const QString name = link.value(QStringLiteral("limitation")).toString();
            // The query already asks for this profile; comparing again keeps out links of other
            // profiles should the answer be wider than the query. The rows of each limitation are
            // checked by name in the same way.
            if (link.value(QStringLiteral("profile")).toString() != profile || name.isEmpty())
                continue;
            QVariantMap query;
            query.insert(QStringLiteral("name"), name);
            const QList<QVariantMap> rows =
                toMaps(co_await c->list(QStringLiteral("/user-manager/limitation"), query, limitProperties));
            for (const QVariantMap &row : rows) {
                if (row.value(QStringLiteral("name")).toString() == name)
                    out.append(row);
            }
        }
        co_return out;
    }
    QCoro::Task<QJsonObject> localMetadata(QString user) override
    {
        const auto p = profile();
        std::shared_ptr<LocalMetadataStore> metadata = m_container.read(localMetadataStoreProvider);
        // Without a connection or a store the result is an empty object, so callers need not tell
        // this case apart.
        if (!p || !metadata)
            co_return QJsonObject();
        co_return co_await metadata->loadUserMetadata(*p, user);
    }
    QCoro::Task<void> addAssignment(QString profile, QString user, bool activateNow) override
    {
        UserProfileAssignmentService service(client());
        co_await service.assign(profile, user, activateNow);
    }
    QCoro::Task<void> setAssignmentActive(QString id, bool active) override
    {
        UserProfileAssignmentService service(client());
        co_await service.setActive(active, id);
    }
    QCoro::Task<void> deleteAssignment(QString id) override
    {
        UserProfileAssignmentService service(client());
        co_await service.deleteById(id);
    }
    // The outer pointer is set from construction on, so it needs no check; the inner one is empty
    // until a watch has filled it, and until then no card counts as printed.
    bool isPrinted(const QString &name) const override { return *m_studio && (*m_studio)->isPrinted(name); }
    void watchPrintMarks(QObject *context, std::function<void()> changed) override
    {
        // Held apart from the backend: the watch lives as long as `context`.
        auto studio = m_studio;
        // A local reference lets the callback capture the container itself and not this, so it can
        // still run after the backend is gone. The container has to outlive the context.
        ProviderContainer &container = m_container;
        *studio = container.watch(voucherStudioProvider, context, [studio, &container, changed] {
            *studio = container.read(voucherStudioProvider);
            // Called after the stored controller was renewed, so that isPrinted() already answers
            // from the new one when the listener asks.
            changed();
        });
    }
    QCoro::Task<void> clearPrintMark(QString name) override
    {
        // Read from the container directly, so clearing a mark works without a watch; without a
        // studio nothing happens.
        std::shared_ptr<VoucherStudioController> studio = m_container.read(voucherStudioProvider);
        if (studio)
            co_await studio->clearPrintMark(name);
    }
    QCoro::Task<void> reloadList(bool showLoader) override { co_await m_state.load(showLoader); }

private:
    // A shared cell around the controller pointer: the backend and the watch callback hold the
    // same cell, so a controller stored by the callback is seen by isPrinted().
    std::shared_ptr<std::shared_ptr<VoucherStudioController>> m_studio =
        std::make_shared<std::shared_ptr<VoucherStudioController>>();

    std::optional<ConnectionProfile> profile() const
    {
        auto app = m_container.read(appControllerProvider);
        return app ? app->profile() : std::nullopt;
    }
    std::shared_ptr<RouterOsClient> client() const
    {
        return m_container.read(appControllerProvider)->requireActiveClient();
    }

    ProviderContainer &m_container;
    UsersTabState &m_state;
    UsersBulkActions m_actions;
};

} // namespace

// The backend keeps references to both arguments, so the container and the state must outlive the
// returned object.
std::unique_ptr<UsersCardBackend> makeUsersCardBackend(ProviderContainer &container, UsersTabState &state)
{
    return std::make_unique<AppUsersCardBackend>(container, state);
}

} // namespace corvane
