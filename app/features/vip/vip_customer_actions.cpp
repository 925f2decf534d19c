/*
 * Puts a VIP customer on the router's User Manager, takes it off again, and prepares what goes
 * with it: the WhatsApp link, the package price, the remaining time, the metadata and the merging
 * of edits. saveOnRouter and removeFromRouter both find the user through resolveRouterUserId and
 * tell a vanished item from a real failure through isMissingRouterItem. Saving reports a failed
 * router call inside its result, while removal lets the decisive failures out to the caller.
 * Customers come in by value or const reference and no state is kept here, so a changed record
 * exists only in the returned value until the caller stores it.
 */
#include "features/vip/vip_customer_actions.h"

#include "core/presentation/plural_text.h"
#include "core/api/routeros_client.h"
#include "core/api/user_manager_capabilities.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/json_text.h"
#include "features/accounting/accounting_amount_text.h"

#include <QUrlQuery>

namespace corvane {

namespace {

const QString kUserPath = QStringLiteral("/user-manager/user");
const QString kUserProfilePath = QStringLiteral("/user-manager/user-profile");
// The click-to-chat host; fixed, never read from a setting.
const QString kWhatsappHost = QStringLiteral("wa.me");

// A create reply may name the new item under `.id` or under `ret`; the result is empty when
// neither holds one.
QString idOf(const QVariantMap &reply)
{
    QString id = reply.value(QStringLiteral(".id")).toString().trimmed();
    if (id.isEmpty())
        id = reply.value(QStringLiteral("ret")).toString().trimmed();
    return id;
}

QVariantMap nameQuery(const QString &name)
{
    QVariantMap query;
    query.insert(QStringLiteral("name"), name);
    return query;
}

// Serves both ways of assigning a package in saveOnRouter. The user is named by card number, not
// by its router id.
QVariantMap assignmentFields(const QString &user, const QString &profile)
{
    QVariantMap fields;
    fields.insert(QStringLiteral("user"), user);
    fields.insert(QStringLiteral("profile"), profile);
    return fields;
}

// Gives -1 for anything that is not a digit. Zero is a valid result, so callers must test for >=
// 0. U+0665, for example, gives 0x0665 - 0x0660 = 5.
int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 0x0660 && u <= 0x0669) // Arabic-Indic
        return u - 0x0660;
    if (u >= 0x06F0 && u <= 0x06F9) // Persian
        return u - 0x06F0;
    return -1;
}

// A null QString enters a QJsonObject as an empty string, not as JSON null, so the member stays
// present with empty text.
QString isoOrNull(const std::optional<Timestamp> &time)
{
    return time ? time->toIso8601() : QString();
}

} // namespace

QString VipCustomerActions::routerComment(const VipCustomer &customer)
{
    const QString name = customer.customerName.trimmed();
    return name.isEmpty() ? customer.cardNumber : name;
}

// Mixes fields for the router with ones kept on this side, such as `whatsapp` and `localNote`. It
// must not be sent as it is: saveOnRouter passes it through UserManagerCapabilities::split and
// sends only the router fields.
QVariantMap VipCustomerActions::routerPayload(const VipCustomer &customer)
{
    QVariantMap payload;
    payload.insert(QStringLiteral("name"), customer.cardNumber);
    // An empty password is left out, so an update does not ask the router to blank the one it has.
    if (!customer.password.isEmpty())
        payload.insert(QStringLiteral("password"), customer.password);
    payload.insert(QStringLiteral("comment"), routerComment(customer));
    payload.insert(QStringLiteral("disabled"), customer.enabled ? QStringLiteral("no") : QStringLiteral("yes"));
    payload.insert(QStringLiteral("customerName"), customer.customerName);
    payload.insert(QStringLiteral("whatsapp"), customer.whatsapp);
    if (const auto expiry = customer.expiryAt())
        payload.insert(QStringLiteral("expiryAt"), expiry->toIso8601());
    if (customer.comment)
        payload.insert(QStringLiteral("localNote"), *customer.comment);
    return payload;
}

// Sorts a caught failure by rethrowing it here. `failure` must hold an exception, since rethrowing
// a null pointer is undefined; both callers check that first. Failures of any other type count as
// not missing.
bool VipCustomerActions::isMissingRouterItem(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RouterOsException &error) {
        if (error.code() == QLatin1String("REST-NO-SUCH-ITEM") || error.statusCode() == 404)
            return true;
        // The v6 API names the missing item in the trap's own message.
        const QString words = error.detailMap().value(QStringLiteral("message")).toString().toLower();
        // The message was lowered above, so the phrases here must be lower case to match.
        for (const char *phrase :
             {"no such item", "not found", "does not exist", "already removed", "invalid internal item number"}) {
            if (words.contains(QLatin1String(phrase)))
                return true;
        }
    } catch (...) {
    }
    return false;
}

// Asks the router by card number first and falls back on the stored id when the listing fails or
// has no match. The result is therefore empty only when the customer has no stored id either, and
// a returned id may be one the router no longer knows.
QCoro::Task<std::optional<QString>> VipCustomerActions::resolveRouterUserId(std::shared_ptr<RouterOsClient> client,
                                                                            VipCustomer customer)
{
    try {
        const QList<QVariantMap> rows = toMaps(co_await client->list(kUserPath, nameQuery(customer.cardNumber)));
        for (const QVariantMap &row : rows) {
            // The card may stand under `username` instead of `name`. The comparison below repeats
            // the query's condition, so a row of another user is not taken even if the reply holds
            // more than was asked for.
            QString name = row.value(QStringLiteral("name")).toString();
            if (name.isEmpty())
                name = row.value(QStringLiteral("username")).toString();
            const QString id = row.value(QStringLiteral(".id")).toString();
            if (name == customer.cardNumber && !id.isEmpty())
                co_return id;
        }
    } catch (...) {
        // The stored id is the answer then.
    }
    const QString stored = customer.routerUserId.value_or(QString()).trimmed();
    co_return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
}

// Works in three stages: the user, then the package, then the ids and status of the record. The
// user must come first because an assignment names it. A router call that fails ends the first two
// stages but not the function: what was reached is still written into the returned record and the
// failure goes into `problem`. Without a client it throws instead.
QCoro::Task<VipRouterSaveResult> VipCustomerActions::saveOnRouter(std::shared_ptr<RouterOsClient> client,
                                                                  VipCustomer record,
                                                                  std::optional<VipCustomer> previous,
                                                                  VipReplaceRunningQuestion replaceRunning)
{
    if (!client)
        throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر."));
    const ConnectionProfile profile = client->profile();
    const bool v7 = profile.generation() == RouterOsGeneration::v7;
    const QVariantMap routerFields = UserManagerCapabilities::split(routerPayload(record), profile).routerFields;

    // The id of the previous record wins over the one in the new record; an empty id leads to the
    // search by name below.
    QString userId =
        previous && previous->routerUserId ? *previous->routerUserId : record.routerUserId.value_or(QString());
    std::optional<QString> assignmentId;
    std::optional<QString> problem;
    std::optional<QString> keptRunning;
    try {
        if (!userId.isEmpty()) {
            std::exception_ptr updateFailure;
            try {
                co_await client->update(kUserPath, userId, routerFields);
            } catch (...) {
                updateFailure = std::current_exception();
            }
            if (updateFailure) {
                // Only a vanished user goes on to the search by name and a possible new user. Any
                // other failure, such as a refused update, leaves through the outer catch, so that
                // no second user is made for a card that still has one.
                if (!isMissingRouterItem(updateFailure))
                    std::rethrow_exception(updateFailure);
                userId.clear();
            }
        }
        if (userId.isEmpty()) {
            // A user of this name made by an earlier save that failed part
            // way is taken over rather than made twice.
            VipCustomer byName = record;
            // With the stored id left in, resolveRouterUserId could fall back on the very id that
            // was just found missing.
            byName.routerUserId.reset();
            if (const std::optional<QString> found = co_await resolveRouterUserId(client, byName)) {
                userId = *found;
                co_await client->update(kUserPath, userId, routerFields);
            } else {
                userId = idOf(co_await client->create(kUserPath, routerFields));
                // Some replies carry no id, so the new user is looked up by its card number.
                if (userId.isEmpty()) {
                    const QList<QVariantMap> rows =
                        toMaps(co_await client->list(kUserPath, nameQuery(record.cardNumber)));
                    if (!rows.isEmpty())
                        userId = rows.first().value(QStringLiteral(".id")).toString();
                }
            }
        }
        // An edit that leaves the package alone, such as a new name or phone number, must not
        // touch the assignments.
        bool profileChanged = !previous || previous->profile != record.profile;
        if (profileChanged && v7) {
            const QList<QVariantMap> rows = toMaps(co_await client->list(kUserProfilePath));
            // The card's assignments not used up yet: the save replaces them.
            QList<QVariantMap> replaced;
            std::optional<QVariantMap> running;
            for (const QVariantMap &row : rows) {
                // Cut into words so that states compare whole: "Running-Active" becomes "running"
                // and "active", and a word that merely contains "used" is not taken for it.
                const QStringList state = row.value(QStringLiteral("state"))
                                              .toString()
                                              .toLower()
                                              .replace(QLatin1Char('-'), QLatin1Char(' '))
                                              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (row.value(QStringLiteral("user")).toString() != record.cardNumber ||
                    state.contains(QLatin1String("used")))
                    continue;
                // The running row also joins `replaced`, so it is removed with the others if the
                // operator agrees. Should several rows be running, the last one is asked about.
                if (state.contains(QLatin1String("running")))
                    running = row;
                replaced.append(row);
            }
            // A package the card is running on is the operator's to give up.
            if (running) {
                const QString runningProfile = running->value(QStringLiteral("profile")).toString();
                // Without a question to ask, the answer is no and the running package stays.
                bool replace = false;
                if (replaceRunning) {
                    auto asked = replaceRunning(runningProfile, record.profile);
                    replace = co_await asked;
                }
                // A refusal calls off the whole package change. Emptying `replaced` spares the
                // waiting assignments too, `profileChanged` stops the new assignment below, and
                // the record takes on the running package so that it matches the router.
                // `keptRunning` tells the caller why the profile differs from the one asked for.
                if (!replace) {
                    replaced.clear();
                    profileChanged = false;
                    record.profile = runningProfile;
                    const QString id = running->value(QStringLiteral(".id")).toString();
                    if (!id.isEmpty())
                        assignmentId = id;
                    keptRunning = runningProfile;
                }
            }
            // The old assignments go before the new one is made, so this loop cannot catch the new
            // one.
            for (const QVariantMap &row : std::as_const(replaced)) {
                const QString id = row.value(QStringLiteral(".id")).toString();
                if (id.isEmpty())
                    continue;
                try {
                    co_await client->remove(kUserProfilePath, id);
                } catch (...) {
                    // An assignment that stays is not in the way of the new one.
                }
            }
        }
        // With an empty profile nothing new is assigned, though on v7 the card's unused
        // assignments have been removed by then.
        if (!record.profile.isEmpty() && profileChanged) {
            // On v7 an assignment is a row of its own whose id is kept. The older generation
            // assigns by command, and no id is taken from its reply.
            if (v7) {
                const QString id = idOf(
                    co_await client->create(kUserProfilePath, assignmentFields(record.cardNumber, record.profile)));
                if (!id.isEmpty())
                    assignmentId = id;
            } else {
                co_await client->command(QStringLiteral("/user-manager/user-profile/activate-user-profile"),
                                         assignmentFields(record.cardNumber, record.profile));
            }
        }
    } catch (...) {
        // Steps done before the failure stay done on the router; nothing is rolled back.
        problem = failureText(std::current_exception());
    }
    // Kept even when a later step failed, so the next save can update this user directly.
    if (!userId.isEmpty())
        record.routerUserId = userId;
    // Without a new or kept assignment the previous record's id is carried over, since `record`
    // may come without it.
    if (previous && previous->routerUserProfileId && !assignmentId)
        record.routerUserProfileId = previous->routerUserProfileId;
    if (assignmentId)
        record.routerUserProfileId = assignmentId;
    // The expiry has yet to be read from the router after a save, so router mode starts again at
    // pending. Manual mode gets the same status that fromJson gives it.
    record.syncStatus =
        record.expiryMode == VipExpiryMode::manual ? VipRouterSyncStatus::manualOverride : VipRouterSyncStatus::pending;
    record.syncError.reset();
    co_return VipRouterSaveResult{record, problem, keptRunning};
}

// Returns true when the user was already gone and false when this call removed it. The order is
// sessions, assignments, user. A session or assignment that cannot be removed does not stop the
// rest, but a failure to remove the user reaches the caller unless the user turns out to be
// missing.
QCoro::Task<bool> VipCustomerActions::removeFromRouter(std::shared_ptr<RouterOsClient> client, VipCustomer customer)
{
    if (!client)
        throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر؛ لم يُسحب الكرت."));
    const bool v7 = client->profile().generation() == RouterOsGeneration::v7;
    try {
        QVariantMap activeQuery;
        activeQuery.insert(QStringLiteral("active"), true);
        const QList<QVariantMap> sessions =
            toMaps(co_await client->list(QStringLiteral("/user-manager/session"), activeQuery));
        for (const QVariantMap &row : sessions) {
            // The rows are checked again after the query, as the flag may arrive as a boolean or
            // as text; a boolean true reads as "true" here.
            const QString active = row.value(QStringLiteral("active")).toString().toLower();
            if (row.value(QStringLiteral("user")).toString() != customer.cardNumber ||
                !(active == QLatin1String("yes") || active == QLatin1String("true") || active == QLatin1String("1")))
                continue;
            QVariantMap params;
            const QString id = row.value(QStringLiteral(".id")).toString();
            if (!id.isEmpty())
                params.insert(QStringLiteral(".id"), id);
            params.insert(QStringLiteral("user"), customer.cardNumber);
            // Caught for each session, so one that cannot be closed does not keep the others open.
            try {
                co_await client->command(QStringLiteral("/user-manager/session/close-session"), params);
            } catch (...) {
            }
        }
    } catch (...) {
        // Sessions that stay open end by themselves once the user is gone.
    }
    if (v7) {
        // Outside any try: when this listing fails the caller gets the failure and the user has
        // not been removed yet.
        const QList<QVariantMap> rows = toMaps(co_await client->list(kUserProfilePath));
        for (const QVariantMap &row : rows) {
            const QString id = row.value(QStringLiteral(".id")).toString();
            if (row.value(QStringLiteral("user")).toString() != customer.cardNumber || id.isEmpty())
                continue;
            // Caught for each assignment, so the loop goes on and the user is still removed
            // afterwards.
            try {
                co_await client->remove(kUserProfilePath, id);
            } catch (...) {
            }
        }
    }
    // When the router cannot be asked, this is the stored id, so the removal below is still tried.
    // No id at all counts as already gone.
    const std::optional<QString> userId = co_await resolveRouterUserId(client, customer);
    if (!userId)
        co_return true;
    std::exception_ptr failure;
    try {
        co_await client->remove(kUserPath, *userId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The user vanished between the lookup and the removal, or the stored id was out of date;
        // either way nothing is left to remove.
        if (isMissingRouterItem(failure))
            co_return true;
        std::rethrow_exception(failure);
    }
    co_return false;
}

// Reduces a number to plain ASCII digits and drops one leading "00": "+1 (٢٣)" and "0012 3" both
// give "123". A single leading zero stays and no country code is added, so a local number remains
// local. Text without digits gives an empty string.
QString VipCustomerActions::normalizePhone(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        const int d = digitValue(c);
        if (d >= 0)
            digits.append(QChar(u'0' + d));
    }
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    return digits;
}

// Counts the digits as typed, before any "00" is dropped: "00123" counts 5 here, while
// normalizePhone leaves 3.
int VipCustomerActions::phoneDigitCount(const QString &text)
{
    int count = 0;
    for (const QChar c : text) {
        if (digitValue(c) >= 0)
            ++count;
    }
    return count;
}

// Expects `digits` as normalizePhone returns them, since they become the path unchanged.
QUrl VipCustomerActions::whatsappLink(const QString &digits, const QString &message)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(kWhatsappHost);
    url.setPath(QLatin1Char('/') + digits);
    QUrlQuery query;
    // Encoded before it joins the query, so that characters with a meaning in a URL stay part of
    // the message: "a&b" becomes "a%26b", where a bare "&" would end the text and start another
    // parameter.
    QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(message));
    query.setQuery(QStringLiteral("text=") + encoded);
    url.setQuery(query);
    return url;
}

// A matching row with a blank price is passed over, so a later row of the same name can still
// supply one. The price is returned as text, empty when none is found.
QString VipCustomerActions::profilePriceText(const QList<QVariantMap> &profiles, const QString &profileName)
{
    for (const QVariantMap &row : profiles) {
        if (row.value(QStringLiteral("name")).toString() != profileName)
            continue;
        const QString price = row.value(QStringLiteral("price")).toString().trimmed();
        if (!price.isEmpty())
            return price;
    }
    return {};
}

// Gives the price in minor units, so with two decimal digits 12.50 is 1250. Text that cannot be
// read as an amount and negative amounts give no price, while zero is a valid one.
std::optional<Money> VipCustomerActions::profilePrice(const QList<QVariantMap> &profiles, const QString &profileName,
                                                      const QString &currencyCode)
{
    const QString currency = currencyCode.trimmed().isEmpty() ? QStringLiteral("YER") : currencyCode.trimmed();
    const int digits = accountingCurrencyDecimalDigits(currency);
    const std::optional<qint64> minor = accountingMinorUnitsFromText(profilePriceText(profiles, profileName), digits);
    if (!minor || *minor < 0)
        return std::nullopt;
    return Money(*minor, currency, digits);
}

// Counts spans of 24 hours between the two instants, unlike VipCustomer::remainingExpiryDays,
// which counts calendar days. With 26 hours left it shows 1 day, with 5 hours 30 minutes it shows
// 5 hours, and at the exact moment of expiry it still shows less than an hour; only after that is
// the package expired.
std::optional<QString> VipCustomerActions::remainingText(const std::optional<Timestamp> &expiry, const Timestamp &now)
{
    if (!expiry)
        return std::nullopt;
    const qint64 micros = expiry->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
    if (micros < 0)
        return QStringLiteral("منتهي");
    const qint64 days = micros / 86400000000LL;
    if (days > 0)
        return pluralText(days, plural::daysAlone());
    PluralForms hours = plural::hoursAlone();
    // Zero whole hours means that some minutes may remain, so the zero form is replaced in this
    // local copy.
    hours.zero = QStringLiteral("أقل من ساعة");
    return pluralText(std::clamp<qint64>(micros / 3600000000LL, 0, 23), hours);
}

// Each member is always present, with empty text where there is no value, so a cleared note or
// date also shows in the result. metadataAfterSave builds on this map.
QJsonObject VipCustomerActions::metadataAfterReminder(const VipCustomer &customer)
{
    QJsonObject map;
    map.insert(QStringLiteral("customerName"), customer.customerName);
    map.insert(QStringLiteral("whatsapp"), customer.whatsapp);
    map.insert(QStringLiteral("expiryAt"), isoOrNull(customer.expiryAt()));
    map.insert(QStringLiteral("localNote"), customer.comment.value_or(QString()));
    map.insert(QStringLiteral("preExpirySentAt"), isoOrNull(customer.preExpirySentAt));
    map.insert(QStringLiteral("expirySentAt"), isoOrNull(customer.expirySentAt));
    map.insert(QStringLiteral("isVip"), true);
    return map;
}

// Works on the stored forms, so the members toJson writes are what takes part. The result passes
// through fromJson and its rules: a rebase that ends in manual mode, for instance, comes out with
// the status manualOverride.
VipCustomer VipCustomerActions::rebased(const VipCustomer &opened, const VipCustomer &edited,
                                        const VipCustomer &current)
{
    return VipCustomer::fromJson(rebasedObject(opened.toJson(), edited.toJson(), current.toJson()));
}

QStringList VipCustomerActions::overlapping(const VipCustomer &opened, const VipCustomer &edited,
                                            const VipCustomer &current)
{
    // (`expiryAt` is the effective expiry, made of the mode and the two dates.)
    QStringList ignored = stampedMembers();
    ignored.append(QStringLiteral("expiryAt"));
    return overlappingEdits(opened.toJson(), edited.toJson(), current.toJson(), ignored);
}

// The names must equal the keys toJson writes; one spelled differently would be reported by
// `overlapping` again. The list is built once and returned by reference.
const QStringList &VipCustomerActions::stampedMembers()
{
    static const QStringList members{QStringLiteral("lastRouterSyncAt"),
                                     QStringLiteral("syncStatus"),
                                     QStringLiteral("syncError"),
                                     QStringLiteral("routerExpiryAt"),
                                     QStringLiteral("profileStartsWhen"),
                                     QStringLiteral("profileValidity"),
                                     QStringLiteral("firstAuthenticationAt"),
                                     QStringLiteral("routerWaitingProfile"),
                                     QStringLiteral("routerWaitingUserProfileId"),
                                     QStringLiteral("routerWaitingStartsWhen"),
                                     QStringLiteral("routerWaitingValidity"),
                                     QStringLiteral("profilePrice")};
    return members;
}

// Adds the mode and both dates, because the effective `expiryAt` alone does not tell which of the
// two it came from.
QJsonObject VipCustomerActions::metadataAfterSave(const VipCustomer &customer)
{
    QJsonObject map = metadataAfterReminder(customer);
    map.insert(QStringLiteral("expiryMode"), vipExpiryModeName(customer.expiryMode));
    map.insert(QStringLiteral("manualExpiryAt"), isoOrNull(customer.manualExpiryAt));
    map.insert(QStringLiteral("routerExpiryAt"), isoOrNull(customer.routerExpiryAt));
    return map;
}

// Without an active id the host and port stand in for it, as in "legacy:gateway:8728". The port
// belongs to it, so two routers reached through one host get different ids.
QString VipCustomerActions::routerIdFor(const std::optional<QString> &activeRouterId, const ConnectionProfile &profile)
{
    if (activeRouterId && !activeRouterId->trimmed().isEmpty())
        return activeRouterId->trimmed();
    return QStringLiteral("legacy:") + profile.host() + QLatin1Char(':') + QString::number(profile.port());
}

} // namespace corvane
