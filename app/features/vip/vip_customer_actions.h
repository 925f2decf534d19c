#pragma once

#include "core/models/connection_profile.h"
#include "features/accounting/money.h"
#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class RouterOsClient;

// The outcome of writing a VIP card to the router: the record with the ids
// the router gave (also those of a write that failed part way, so that a later
// save continues from them) and the failure, if any.
struct VipRouterSaveResult
{
    VipCustomer record;
    std::optional<QString> problem;
    // The package running on the card that the save left in place (the
    // operator kept it), none when it replaced or found none.
    std::optional<QString> keptRunningProfile;
};

// Asked before a save takes away the package running on a card: the running
// profile and the one chosen; true replaces it.
using VipReplaceRunningQuestion = std::function<QCoro::Task<bool>(QString running, QString chosen)>;

// The router writes and helpers behind the VIP customers screen's actions.
// All router calls go through the active client in v7 terms, one after another.
class VipCustomerActions
{
public:
    // The card's user (name, password when set, comment, enabled state) and,
    // when the package changed, its assignment. The user is found again by its
    // stored id, else by its name, and made only when neither finds it.
    // A package running on the card (RouterOS v7) is taken away only when
    // `replaceRunning` says so; without it, or when it says no, the running
    // package stays and becomes the record's profile.
    static QCoro::Task<VipRouterSaveResult> saveOnRouter(std::shared_ptr<RouterOsClient> client, VipCustomer record,
                                                         std::optional<VipCustomer> previous,
                                                         VipReplaceRunningQuestion replaceRunning = {});
    // Closes the card's sessions, removes its assignments (v7) and its user.
    // Returns true when the user was already gone from the router.
    static QCoro::Task<bool> removeFromRouter(std::shared_ptr<RouterOsClient> client, VipCustomer customer);
    static QCoro::Task<std::optional<QString>> resolveRouterUserId(std::shared_ptr<RouterOsClient> client,
                                                                   VipCustomer customer);
    // Whether the failure says the router item is gone: REST's 404 (and its
    // classified code), or the v6 API's trap words for a missing item.
    static bool isMissingRouterItem(std::exception_ptr failure);

    static QString routerComment(const VipCustomer &customer);
    static QVariantMap routerPayload(const VipCustomer &customer);

    // Digits only (Arabic-Indic and Persian digits read as 0-9), a leading
    // "00" dropped once.
    static QString normalizePhone(const QString &text);
    // Counts the digits of a typed number the same way.
    static int phoneDigitCount(const QString &text);
    // https://wa.me/<digits>?text=<message>; the host is fixed.
    static QUrl whatsappLink(const QString &digits, const QString &message);

    static QString profilePriceText(const QList<QVariantMap> &profiles, const QString &profileName);
    // The profile's price in `currencyCode` at its stored digits; none when
    // there is no readable, non-negative price.
    static std::optional<Money> profilePrice(const QList<QVariantMap> &profiles, const QString &profileName,
                                             const QString &currencyCode);
    // The validity printed on a card: "منتهي", "<d> يوم" or "<h> ساعة"; none without expiry.
    static std::optional<QString> remainingText(const std::optional<Timestamp> &expiry, const Timestamp &now);
    // The editor's changes (what differs between the customer it opened and
    // the one it saves) laid over the customer as stored now: what another
    // device changed meanwhile stays.
    static VipCustomer rebased(const VipCustomer &opened, const VipCustomer &edited, const VipCustomer &current);
    // The members the editor changed that another change reached meanwhile
    // (to another value): the save overwrites them, a conflict to record.
    static QStringList overlapping(const VipCustomer &opened, const VipCustomer &edited, const VipCustomer &current);
    // What the router synchronisation (and a save's price of the package)
    // stamps by itself: never the operator's edit.
    static const QStringList &stampedMembers();
    // The local metadata of a card after a save, or after a confirmed reminder.
    static QJsonObject metadataAfterSave(const VipCustomer &customer);
    static QJsonObject metadataAfterReminder(const VipCustomer &customer);
    // The router id of an adopted card's invoice.
    static QString routerIdFor(const std::optional<QString> &activeRouterId, const ConnectionProfile &profile);
};

} // namespace corvane
