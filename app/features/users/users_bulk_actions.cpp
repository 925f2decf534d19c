/*
 * Carries out the cards tab's actions on the active router and on the local stores that know the
 * same cards. Cards arrive as maps and are matched to sessions, assignments, VIP customers and
 * stock by name, whereas changes to a router's user row go by .id; withIds() bridges the two by
 * reading the users again when an id is missing. Requests run one after another, each awaited
 * before the next. setDisabled() stops at the first failure, while deleteUsers() records a failure
 * per card and goes on.
 */
#include "features/users/users_bulk_actions.h"
#include "core/presentation/router_value_text.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/data/local_metadata_store.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "core/router/user_profile_assignment_service.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/sales_point.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customer.h"
#include "features/vip/vip_providers.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace corvane {

namespace {

const QString kUser = QStringLiteral("/user-manager/user");

// A user's name: "name", else v6's "username".
template<typename Row>
QString userName(const Row &row)
{
    const QString name = row.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? row.value(QStringLiteral("username")).toString() : name;
}

bool isYes(const QVariant &value)
{
    const QString t = value.toString().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

// Asks for the name column of the router's generation only; userName() accepts either one when the
// rows come back.
QStringList printProperties(bool v7)
{
    QStringList properties{QStringLiteral(".id"), QStringLiteral("password")};
    properties.append(v7 ? QStringLiteral("name") : QStringLiteral("username"));
    return properties;
}

} // namespace

UsersBulkActions::UsersBulkActions(ProviderContainer &container)
    : m_container(container)
{}

QString UsersBulkActions::nameOf(const QVariantMap &row)
{
    return userName(row);
}

// False without an app controller or a profile as well, so callers then take the path of the older
// generation.
bool UsersBulkActions::isV7() const
{
    auto app = m_container.read(appControllerProvider);
    return app && app->profile() && app->profile()->generation() == RouterOsGeneration::v7;
}

QCoro::Task<QList<QVariantMap>> UsersBulkActions::readForPrinting(QList<QVariantMap> users)
{
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app->requireActiveClient();
    // One listing without a filter serves the whole selection, so the number of requests does not
    // grow with the number of cards.
    const QList<RouterRow> rows = co_await client->list(kUser, {}, printProperties(isV7()));
    QHash<QString, RouterRow> byName;
    for (const RouterRow &row : rows)
        byName.insert(userName(row), row);
    QList<QVariantMap> out;
    // Walking the given users, not the router's rows, keeps the caller's order. Each user is a
    // copy that keeps its other columns and has only .id and password replaced by the fresh
    // values.
    for (QVariantMap user : users) {
        const auto it = byName.constFind(nameOf(user));
        if (it == byName.constEnd())
            continue;
        user.insert(QStringLiteral(".id"), it->value(QStringLiteral(".id")));
        user.insert(QStringLiteral("password"), it->value(QStringLiteral("password")));
        out.append(user);
    }
    co_return out;
}

QCoro::Task<QList<QVariantMap>> UsersBulkActions::withIds(QList<QVariantMap> users)
{
    const bool missing = std::any_of(users.begin(), users.end(), [](const QVariantMap &u) {
        return u.value(QStringLiteral(".id")).toString().isEmpty();
    });
    // A single missing id causes all the cards to be read again. Cards the router does not know
    // drop out of the result, so a caller has to compare it with its own list, as setDisabled()
    // does.
    if (missing)
        users = co_await readForPrinting(users);
    co_return users;
}

QCoro::Task<void> UsersBulkActions::setDisabled(QList<QVariantMap> users, bool disabled)
{
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app->requireActiveClient();
    const QList<QVariantMap> resolved = co_await withIds(users);
    QSet<QString> found;
    for (const QVariantMap &row : resolved) {
        if (!row.value(QStringLiteral(".id")).toString().isEmpty())
            found.insert(nameOf(row));
    }
    // A card the router gives no id for fails visibly before anything is sent.
    for (const QVariantMap &row : users) {
        if (!found.contains(nameOf(row)))
            throw StateError(QStringLiteral("تعذر تحديد رقم المستخدم ") + nameOf(row));
    }
    QVariantMap fields;
    fields.insert(QStringLiteral("disabled"), disabled ? QStringLiteral("yes") : QStringLiteral("no"));
    // Nothing is rolled back: when the third update throws, the first two cards keep their new
    // setting.
    for (const QVariantMap &row : resolved)
        co_await client->update(kUser, row.value(QStringLiteral(".id")).toString(), fields);
}

QString UsersBulkActions::DeleteOutcome::summary() const
{
    // The number of deleted users is shown even at 0; the other parts appear only when they have
    // something to count. With 2 deleted, no assignments, 3 sessions and 1 failure, the text has
    // three parts.
    QString text = QStringLiteral("حُذف ") + pluralText(deleted, plural::users());
    if (assignments > 0)
        text += QStringLiteral(" • ") + pluralText(assignments, plural::assignments());
    if (sessions > 0)
        text += QStringLiteral(" • فُصلت ") + pluralText(sessions, plural::sessions());
    if (!failures.isEmpty())
        text += QStringLiteral(" • أخطاء ") + QString::number(failures.size());
    return text;
}

QCoro::Task<UsersBulkActions::DeleteOutcome> UsersBulkActions::deleteUsers(QList<QVariantMap> users,
                                                                           QList<QVariantMap> sessions,
                                                                           QList<QVariantMap> assignments,
                                                                           bool closeSessions, bool deleteAssignments)
{
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app->requireActiveClient();
    const std::optional<ConnectionProfile> profile = app->profile();
    const bool v7 = isV7();
    std::shared_ptr<LocalMetadataStore> metadata = m_container.read(localMetadataStoreProvider);
    DeleteOutcome outcome;
    const QString closePath = QStringLiteral("/user-manager/session/close-session");
    const QString assignmentPath = UserProfileAssignmentService::path;
    // For each card the order is sessions, assignments, then the user itself, so the dependent
    // rows are dealt with while their user still exists.
    for (const QVariantMap &user : users) {
        const QString name = nameOf(user);
        if (closeSessions) {
            for (const QVariantMap &session : sessions) {
                // The list holds sessions of other cards too, and ended ones; only the open
                // sessions of this card can be closed.
                if (session.value(QStringLiteral("user")).toString() != name ||
                    !isYes(session.value(QStringLiteral("active"))))
                    continue;
                QString id = session.value(QStringLiteral(".id")).toString();
                // Rows without .id are addressed by their accounting id; a row with neither is
                // skipped, as there is nothing to name it by.
                if (id.isEmpty())
                    id = session.value(QStringLiteral("acct-session-id")).toString();
                if (id.isEmpty())
                    continue;
                QVariantMap params;
                params.insert(QStringLiteral("numbers"), id);
                try {
                    co_await client->command(closePath, params);
                    ++outcome.sessions;
                } catch (...) {
                    // Best effort: the user is still deleted.
                }
            }
        }
        // Off v7 the request to delete assignments is passed over without an error, and the count
        // stays 0.
        if (deleteAssignments && v7) {
            for (const QVariantMap &assignment : assignments) {
                const QString id = assignment.value(QStringLiteral(".id")).toString();
                if (assignment.value(QStringLiteral("user")).toString() != name || id.isEmpty())
                    continue;
                // A removal that throws is not counted and not reported, and the user is still
                // deleted. The counter stands after the await so that it covers completed removals
                // only.
                try {
                    co_await client->remove(assignmentPath, id);
                    ++outcome.assignments;
                } catch (...) {
                }
            }
        }
        // Kept outside the try so that the failure can be put into words after the handler, and
        // the loop then goes on with the next card.
        std::exception_ptr failure;
        try {
            const QString id = user.value(QStringLiteral(".id")).toString();
            if (id.isEmpty())
                throw StateError(QStringLiteral("تعذر تحديد رقم المستخدم ") + name);
            co_await client->remove(kUser, id);
            // Local data is touched only once the router has removed the user; if that throws, the
            // metadata and the VIP customers stay. The count comes last, so deleted covers the
            // cards for which all these steps went through.
            if (profile && metadata)
                co_await metadata->deleteUserMetadata(*profile, name);
            co_await forgetVipCustomers(name);
            ++outcome.deleted;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            outcome.failures.append(name + QStringLiteral(": ") + failureText(failure));
    }
    co_return outcome;
}

QCoro::Task<void> UsersBulkActions::forgetVipCustomers(QString cardName)
{
    std::shared_ptr<VipController> vip = m_container.read(vipControllerProvider);
    // An empty name is turned away because it would match every customer whose card number is
    // empty.
    if (!vip || cardName.isEmpty())
        co_return;
    // The customers are read from the store at start: a deletion right after
    // opening must still find the customer that holds the card.
    if (vip->loading())
        co_await vip->reload();
    // The ids are collected first, so that the loop over customers() is finished before the first
    // removal starts to change them.
    QStringList ids;
    for (const VipCustomer &customer : vip->customers()) {
        if (customer.cardNumber == cardName)
            ids.append(customer.id);
    }
    for (const QString &id : ids)
        co_await vip->remove(id);
}

QCoro::Task<void> UsersBulkActions::assignProfile(QList<QVariantMap> users, QString profile)
{
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app->requireActiveClient();
    // The service lives in this coroutine's frame and so stays valid across the awaits below.
    UserProfileAssignmentService service(client);
    if (isV7()) {
        QStringList names;
        for (const QVariantMap &user : users)
            names.append(nameOf(user));
        // On v7 the whole selection goes to the service in one call; the older generation gets a
        // call per card, and a failure there leaves the remaining cards unassigned.
        co_await service.assignMany(profile, names);
        co_return;
    }
    for (const QVariantMap &user : users)
        co_await service.assign(profile, nameOf(user), true);
}

UsersBulkActions::SalesPointHandOff UsersBulkActions::salesPointProfile(const QStringList &profiles,
                                                                        const QString &price)
{
    SalesPointHandOff handOff;
    QStringList distinct;
    // Kept apart from the distinct names, since one card without a profile among others of profile
    // A still leaves exactly one distinct name and would otherwise pass.
    bool withoutProfile = false;
    for (const QString &p : profiles) {
        if (p.trimmed().isEmpty())
            withoutProfile = true;
        else if (!distinct.contains(p.trimmed()))
            distinct.append(p.trimmed());
    }
    // Names are compared trimmed, so "A" and " A " are one profile. Different profiles are
    // reported before a missing one: {"A", "B", ""} gives this refusal, {"A", ""} and an empty
    // list give the next.
    if (distinct.size() > 1) {
        handOff.refusal = QStringLiteral("الكروت المحددة من باقات مختلفة (") + distinct.join(QStringLiteral("، ")) +
                          QStringLiteral("). حدد كروت باقة واحدة لإضافتها إلى نقطة البيع بسعرها.");
        return handOff;
    }
    if (distinct.isEmpty() || withoutProfile) {
        handOff.refusal = QStringLiteral("بعض الكروت المحددة بلا باقة؛ لا يمكن تحديد سعرها.");
        return handOff;
    }
    handOff.profile = distinct.first();
    // The price is handed on as text; handToSalesPoint() checks it, as only the sales point tells
    // the number of decimals.
    handOff.price = price;
    return handOff;
}

QCoro::Task<void> UsersBulkActions::handToSalesPoint(QList<QVariantMap> users, QString profile, QString price,
                                                     SalesPoint point)
{
    auto app = m_container.read(appControllerProvider);
    if (!app || !app->profile())
        throw noActiveConnection();
    // The amount is held in whole minor units of the point's currency. Text that cannot be read
    // and negative amounts are refused, while a price of 0 is accepted.
    const std::optional<qint64> minor = accountingMinorUnitsFromText(price, point.decimalDigits);
    if (!minor || *minor < 0)
        throw ArgumentError(QStringLiteral("أدخل سعرًا صالحًا للكرت."));
    const QString activeId = app->activeRouterId().value_or(QString()).trimmed();
    // Without a stored router id, host and port stand in for it: host "r1" with port 8728 gives
    // "legacy:r1:8728". The form must stay stable, because the stock check below compares it with
    // the ids of cards registered earlier.
    const QString routerId = !activeId.isEmpty() ? activeId
                                                 : QStringLiteral("legacy:") + app->profile()->host() +
                                                       QLatin1Char(':') + QString::number(app->profile()->port());
    QStringList names;
    for (const QVariantMap &user : users) {
        if (!nameOf(user).isEmpty())
            names.append(nameOf(user));
    }
    std::shared_ptr<AccountingController> accounting = m_container.read(accountingControllerProvider);
    if (!accounting)
        throw StateError(QStringLiteral("المحاسبة غير متاحة الآن."));
    int linked = 0;
    // Router and name must both match, since two routers can each have a card of the same name.
    // One linked card is enough to refuse the whole batch, so no part of it gets registered.
    for (const auto &item : accounting->voucherStock()) {
        if (item.routerId == routerId && names.contains(item.username))
            ++linked;
    }
    if (linked > 0)
        throw StateError(QStringLiteral("لم تتم الإضافة: ") +
                         pluralText(linked, {QStringLiteral("كرت واحد مرتبط"), QStringLiteral("كرتان مرتبطان"),
                                             QStringLiteral("%1 كروت مرتبطة"), QStringLiteral("%1 كرت مرتبط")}) +
                         QStringLiteral(" مسبقًا بنقطة بيع. افصل التخصيص القديم أولًا من المحاسبة."));
    // The batch id is built from the clock in milliseconds, so batches made at different moments
    // get different ids.
    VoucherBatchRegistration registration{QStringLiteral("MANUAL-") +
                                              QString::number(QDateTime::currentMSecsSinceEpoch()),
                                          QStringLiteral("إضافة يدوية من شاشة الكروت"),
                                          point.defaultCommissionBasisPoints,
                                          profile,
                                          routerId,
                                          app->activeRouterName().value_or(app->profile()->host()),
                                          point.id,
                                          Money(*minor, point.currencyCode, point.decimalDigits),
                                          names};
    // Nothing above suspends this coroutine, so the stock check and this test both run before
    // control can return to the event loop, and the registration starts right after them.
    if (accounting->busy())
        throw StateError(QStringLiteral("تعذر تسجيل الدفعة."));
    co_await accounting->registerVoucherBatch(registration);
}

} // namespace corvane
