#pragma once

#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

class AppDataEvents;
class LocalAppDatabase;

// Where the operator's money-transfer account is named in the expiry-day message.
struct VipPaymentAccount
{
    QString walletService;
    QString accountNumber;
    QString accountHolder;
};

// The VIP customers of one router data scope and their two WhatsApp templates,
// kept in synced preferences. At start it repairs and adopts what earlier
// versions left under other keys and scopes (also from the synced preference
// rows of the local database, read on a read-only connection of its own).
// Every change updates memory and emits `changed` first, then writes the whole
// list, then signals a local change.
class VipController : public QObject
{
    Q_OBJECT
public:
    using DatabaseOpener = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;

    static inline const QString customersPrefix = QStringLiteral("vip_customers_v2_");
    static inline const QString preExpiryPrefix = QStringLiteral("vip_message_pre_expiry_v2_");
    static inline const QString expiryDayPrefix = QStringLiteral("vip_message_expiry_day_v2_");
    static inline const QString tombstonePrefix = QStringLiteral("cv_local_migration_vip_tombstone_v1_");
    static inline const QString paymentAccountPrefix = QStringLiteral("vip_payment_account_v2_");
    static inline const QString legacyCustomersKey = QStringLiteral("vip_customers_v1");
    static inline const QString legacyPreExpiryKey = QStringLiteral("vip_message_pre_expiry");
    static inline const QString legacyExpiryDayKey = QStringLiteral("vip_message_expiry_day");

    // `database` may be empty (no hydration from synced rows); `events` may be null.
    // `routerPort`, when given, narrows the routers of `routerHost` whose
    // synced list may seed this one to those on that port: routers reached
    // through one relay or gateway share its host.
    VipController(std::shared_ptr<platform::PreferencesStore> preferences, DatabaseOpener database,
                  AppDataEvents *events, QString routerHost, QStringList legacyScopes, QString scope,
                  QString accountScope, QObject *parent = nullptr, std::optional<int> routerPort = std::nullopt);
    ~VipController() override;

    const QList<VipCustomer> &customers() const { return m_customers; }
    bool loading() const { return m_loading; }
    const QString &preExpiryMessage() const { return m_preExpiryMessage; }
    const QString &expiryMessage() const { return m_expiryMessage; }
    const QString &scope() const { return m_scope; }
    const VipPaymentAccount &paymentAccount() const { return m_paymentAccount; }
    // Where this store tells its writes (none in some tests).
    AppDataEvents *events() const;
    std::optional<VipCustomer> customerById(const QString &id) const;
    // The customer as stored now: a sync may have written the list since this
    // controller last read it (its reload follows the change notice later).
    // What a save lays its changes over.
    std::optional<VipCustomer> customerAsStored(const QString &id);

    // Replaces the customer with the same id or appends it; sorts; stores.
    QCoro::Task<void> upsert(VipCustomer customer);
    QCoro::Task<void> upsertMany(QList<VipCustomer> customers);
    QCoro::Task<void> remove(QString id);
    // Loads again (loading is on meanwhile). Finishes when the load has.
    QCoro::Task<void> reload();
    QCoro::Task<void> saveMessages(QString preExpiry, QString expiryDay);
    QCoro::Task<void> restoreDefaultMessages();
    QCoro::Task<void> savePaymentAccount(VipPaymentAccount account);
    // Fail (StateError) for an id that is not in the list; nothing is written then.
    // `at`: when the reminder went, by the program's clock.
    QCoro::Task<void> markPreExpirySent(QString id, Timestamp at);
    QCoro::Task<void> markExpirySent(QString id, Timestamp at);
    QCoro::Task<void> resetReminderHistory(QString id);
    void dispose();

    // The template filled for the customer: {name}, {card}, {profile}, {price},
    // {expiry}, {notice_date}, {whatsapp}, {days}, in this order; the days
    // and the notice date are counted from `now`.
    static QString renderMessage(const QString &templateText, const VipCustomer &customer, const Timestamp &now);
    static QString defaultPreExpiryMessage();
    QString defaultExpiryMessage() const;
    static QString defaultExpiryMessage(const VipPaymentAccount &account);
    static bool isLegacyExpiryMessage(const QString &text);
    // Expiry first (earlier first), customers without one last by display name.
    static void sortByExpiry(QList<VipCustomer> &customers);
    // Every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
    static QString safeKeyPart(const QString &text);

    QString customersKey() const { return customersPrefix + safeKeyPart(m_scope); }
    QString preExpiryKey() const { return preExpiryPrefix + safeKeyPart(m_scope); }
    QString expiryDayKey() const { return expiryDayPrefix + safeKeyPart(m_scope); }
    QString tombstoneKey() const { return tombstonePrefix + safeKeyPart(m_scope); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> load();
    void hydrateSynced(LocalAppDatabase &db);
    void adoptLegacyScopes();
    // Lays `change` over the list as stored, keeps the result and writes it.
    // A large list is written out on the large-work thread; should the stored
    // list change meanwhile (a sync wrote it), the change is laid over that.
    QCoro::Task<void> persist(std::function<void(QList<VipCustomer> &)> change);
    // Takes in the list as stored now when it changed since this controller
    // read or wrote it: a change is laid over what is stored, never over an
    // older copy (which would take back what a sync wrote meanwhile).
    void catchUp();
    static QList<VipCustomer> customersFromText(const QString &text);
    // Moves the customer at `index` to its place by expiry, the others being
    // in that order: where a whole sort would put it.
    static void placeByExpiry(QList<VipCustomer> &customers, qsizetype index);
    // Up to this many customers saved at once are put in their places one by one.
    static constexpr qsizetype placedOneByOne = 8;
    static QString customersText(const QList<VipCustomer> &customers);
    // From this length of the stored text on, the list is read and written
    // out on the large-work thread, not on the window's.
    static constexpr qsizetype largeListChars = 64 * 1024;
    QCoro::Task<void> mark(QString id, const std::function<void(VipCustomer &)> &change);
    void signalLocal();

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    DatabaseOpener m_database;
    QPointer<AppDataEvents> m_events;
    QString m_routerHost;
    std::optional<int> m_routerPort;
    QStringList m_legacyScopes;
    QString m_scope;
    QString m_accountScope;
    QMetaObject::Connection m_subscription;
    QList<VipCustomer> m_customers;
    // The stored list's text as this controller last read or wrote it.
    QString m_storedText;
    bool m_loading = true;
    QString m_preExpiryMessage;
    QString m_expiryMessage;
    VipPaymentAccount m_paymentAccount;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
