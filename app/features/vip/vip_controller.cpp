/*
 * Keeps the VIP customer list, the two reminder texts and the payment account of one scope, backed
 * by the preferences store. A load first fills missing keys from synced rows and older scopes,
 * then reads the texts and the list. Changes to customers all go through persist(), which lays a
 * change over the newest stored list and writes it only if the store has not moved meanwhile.
 * m_storedText is the stored text that m_customers stands for, and it links loads and saves. After
 * a wait, m_alive tells a coroutine whether the controller still exists.
 */
#include "features/vip/vip_controller.h"

#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/large_work.h"
#include "platform/preferences_store.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace corvane {

namespace {

// Unreadable text and JSON that is not an object both give an empty object, so callers read
// missing fields as empty strings.
QJsonObject objectOf(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// Preferences are kept as text, so arrays and objects come back as compact JSON and strings
// unchanged, without quotes. A null or missing value gives a null string.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString two(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

VipController::VipController(std::shared_ptr<platform::PreferencesStore> preferences, DatabaseOpener database,
                             AppDataEvents *events, QString routerHost, QStringList legacyScopes, QString scope,
                             QString accountScope, QObject *parent, std::optional<int> routerPort)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_database(std::move(database))
    , m_events(events)
    , m_routerHost(routerHost.trimmed())
    , m_routerPort(routerPort)
    , m_legacyScopes(std::move(legacyScopes))
    , m_scope(std::move(scope))
    , m_accountScope(std::move(accountScope))
    , m_preExpiryMessage(defaultPreExpiryMessage())
{
    // Built in the body because the text is made from m_paymentAccount. load() replaces it when a
    // message is stored.
    m_expiryMessage = defaultExpiryMessage(m_paymentAccount);
    if (m_events)
        m_subscription = connect(m_events, &AppDataEvents::changes, this, [this] { runDetached(reload()); });
    runDetached(load());
}

// Coroutines hold their own copy of the shared flag, so they can still read it after the
// controller is gone.
VipController::~VipController()
{
    *m_alive = false;
}

AppDataEvents *VipController::events() const
{
    return m_events;
}

// Ends the reloads on data events. m_alive stays true, so a load or save already under way still
// finishes normally.
void VipController::dispose()
{
    disconnect(m_subscription);
}

std::optional<VipCustomer> VipController::customerById(const QString &id) const
{
    for (const VipCustomer &customer : m_customers) {
        if (customer.id == id)
            return customer;
    }
    return std::nullopt;
}

// Works on UTF-16 units and keeps the length: "a.b/c" becomes "a_b_c". Stored keys are built with
// it, so changing the kept characters would make existing entries unreachable.
QString VipController::safeKeyPart(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

QString VipController::defaultPreExpiryMessage()
{
    return QStringLiteral("مرحبًا {name}، نذكرك أن اشتراك الإنترنت للكرت {card} سينتهي بتاريخ {expiry}. يرجى التواصل "
                          "معنا للتجديد.");
}

QString VipController::defaultExpiryMessage() const
{
    return defaultExpiryMessage(m_paymentAccount);
}

// The account is written into the text at once, with a dash for blank parts, while {name}, {card}
// and the other placeholders stay for renderMessage(). A message built earlier therefore keeps the
// account it was built with.
QString VipController::defaultExpiryMessage(const VipPaymentAccount &account)
{
    const auto orDash = [](const QString &text) {
        return text.trimmed().isEmpty() ? QStringLiteral("—") : text.trimmed();
    };
    return QStringList{
        QStringLiteral("السلام عليكم ورحمة الله وبركاته"),
        QString(),
        QStringLiteral("عميلنا العزيز {name}،"),
        QStringLiteral("نحيطكم علمًا بأن اشتراككم في شبكة ZELMOR NETWORK ينتهي اليوم."),
        QString(),
        QStringLiteral("رقم الكرت: {card}"),
        QStringLiteral("تاريخ الإشعار: {notice_date}"),
        QStringLiteral("تاريخ انتهاء الكرت: {expiry}"),
        QStringLiteral("مبلغ التجديد: {price}"),
        QString(),
        QStringLiteral("رقم الحساب ") + orDash(account.walletService) + QStringLiteral(": ") +
            orDash(account.accountNumber),
        QStringLiteral("اسم صاحب الحساب: ") + orDash(account.accountHolder),
        QString(),
        QStringLiteral("يرجى تجديد الاشتراك وإرسال إشعار التحويل لتجنب توقف الخدمة."),
        QString(),
        QStringLiteral("ZELMOR NETWORK"),
    }
        .join(QLatin1Char('\n'));
}

// Recognises older default texts so that load() can replace them with the current default. The
// first must match in full apart from outer white space; the other two are known by a pair of
// phrases.
bool VipController::isLegacyExpiryMessage(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QStringLiteral("مرحبًا {name}، انتهى اشتراك الإنترنت للكرت {card} اليوم. تواصل معنا لتجديد الباقة "
                            "{profile}."))
        return true;
    if (t.contains(QStringLiteral("يوجد مبلغ جديد")) && t.contains(QStringLiteral("تجديد اشتراك الإنترنت")))
        return true;
    // The fixed amount tells the old text from the current default, which shares the opening
    // phrase but has {price} in that place. Without this second test the current default would
    // count as legacy too.
    return t.contains(QStringLiteral("نحيطكم علمًا بأن اشتراككم في شبكة ZELMOR NETWORK")) &&
           t.contains(QStringLiteral("مبلغ التجديد: 15,000"));
}

namespace {

// Where a customer stands in the list: expiry first (earlier first), those
// without one last by display name.
struct ExpiryKey
{
    std::optional<qint64> expiry;
    QString name;
};

ExpiryKey expiryKey(const VipCustomer &customer)
{
    const std::optional<Timestamp> e = customer.expiryAt();
    return {e ? std::optional<qint64>(e->microsecondsSinceEpoch()) : std::nullopt, customer.displayName()};
}

// Two customers with the same expiry are equal whatever their names, so stable sorting leaves them
// in their existing order. Names decide only when neither has an expiry.
bool earlier(const ExpiryKey &a, const ExpiryKey &b)
{
    if (a.expiry && b.expiry)
        return *a.expiry < *b.expiry;
    if (a.expiry.has_value() != b.expiry.has_value())
        return a.expiry.has_value();
    return a.name < b.name;
}

} // namespace

// The keys are worked out once per customer, not at every comparison, and are sorted together with
// the old index. The customers are then moved, not copied, into the new order.
void VipController::sortByExpiry(QList<VipCustomer> &customers)
{
    QList<std::pair<ExpiryKey, qsizetype>> keys;
    keys.reserve(customers.size());
    for (qsizetype i = 0; i < customers.size(); ++i)
        keys.append({expiryKey(customers[i]), i});
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return earlier(a.first, b.first); });
    QList<VipCustomer> sorted;
    sorted.reserve(customers.size());
    for (const auto &key : keys)
        sorted.append(std::move(customers[key.second]));
    customers = std::move(sorted);
}

// Only the customer at `index` may be out of place; the rest must be sorted already, because the
// binary searches rely on it. At most one of the two branches runs, and neither does when the
// place is right.
void VipController::placeByExpiry(QList<VipCustomer> &customers, qsizetype index)
{
    // Where a whole stable sort would put it: after the customers of the same
    // key that stood before it, before those that stood after it.
    const ExpiryKey key = expiryKey(customers[index]);
    const auto first = customers.begin();
    const auto at = first + index;
    if (index > 0 && earlier(key, expiryKey(customers[index - 1]))) {
        const auto to = std::upper_bound(
            first, at, key, [](const ExpiryKey &k, const VipCustomer &c) { return earlier(k, expiryKey(c)); });
        // With expiries 10, 20, 30, 15 and index 3, the search finds position 1 and the rotation
        // gives 10, 15, 20, 30.
        std::rotate(to, at, at + 1);
    } else if (index + 1 < customers.size() && earlier(expiryKey(customers[index + 1]), key)) {
        const auto to = std::lower_bound(at + 1, customers.end(), key, [](const VipCustomer &c, const ExpiryKey &k) {
            return earlier(expiryKey(c), k);
        });
        // With expiries 40, 20, 30 and index 0, the search runs to the end and the rotation gives
        // 20, 30, 40.
        std::rotate(at, at + 1, to);
    }
}

// Fills the placeholders for one customer at the time `now`. Every occurrence is replaced, and a
// placeholder not listed below stays in the text as typed. A customer without an expiry gets "-"
// for both the date and the days.
QString VipController::renderMessage(const QString &templateText, const VipCustomer &customer, const Timestamp &now)
{
    const std::optional<Timestamp> expiry = customer.expiryAt();
    QString days = QStringLiteral("-");
    QString expiryText = QStringLiteral("-");
    if (expiry) {
        const qint64 micros = expiry->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
        // Whole days, rounded down: 36 hours are 129600000000 microseconds, which gives 1, and 20
        // hours give 0. An expiry in the past also shows 0 because of the clamp.
        days = QString::number(std::clamp<qint64>(micros / 86400000000LL, 0, 99999));
        const QDate date = vipCalendarDate(*expiry);
        expiryText = QStringLiteral("%1-%2-%3")
                         .arg(date.year(), 4, 10, QLatin1Char('0'))
                         .arg(two(date.month()), two(date.day()));
    }
    const QDate today = vipCalendarDate(now);
    const QString notice =
        QStringLiteral("%1/%2/%3").arg(today.year(), 4, 10, QLatin1Char('0')).arg(two(today.month()), two(today.day()));
    QString text = templateText;
    text.replace(QStringLiteral("{name}"), customer.displayName());
    text.replace(QStringLiteral("{card}"), customer.cardNumber);
    text.replace(QStringLiteral("{profile}"), customer.profile);
    text.replace(QStringLiteral("{price}"), customer.profilePrice);
    text.replace(QStringLiteral("{expiry}"), expiryText);
    text.replace(QStringLiteral("{notice_date}"), notice);
    text.replace(QStringLiteral("{whatsapp}"), customer.whatsapp);
    text.replace(QStringLiteral("{days}"), days);
    return text;
}

void VipController::signalLocal()
{
    if (m_events)
        m_events->notifyLocalChanged();
}

// Announces the loading state before the first wait, so listeners see it; load() clears it and
// signals again when the list is in place.
QCoro::Task<void> VipController::reload()
{
    m_loading = true;
    Q_EMIT changed();
    co_await load();
}

// The order matters: synced rows fill empty keys first, older scopes fill what is still empty, and
// only then are the values read. The payment account comes before the messages because a replaced
// legacy text is built from it.
QCoro::Task<void> VipController::load()
{
    // A copy in the coroutine's own frame. After each wait it must be checked before any member is
    // touched, since the controller may have been destroyed in between.
    auto alive = m_alive;
    if (m_database && !m_accountScope.trimmed().isEmpty()) {
        try {
            auto db = co_await m_database();
            if (!*alive)
                co_return;
            if (db)
                hydrateSynced(*db);
        } catch (...) {
            // The synced rows are a help, not a need: the load goes on.
        }
    }
    if (!*alive)
        co_return;
    adoptLegacyScopes();

    auto &prefs = *m_preferences;
    const QString paymentKey = paymentAccountPrefix + safeKeyPart(m_scope);
    if (const auto stored = prefs.getString(paymentKey)) {
        const QJsonObject json = objectOf(*stored);
        m_paymentAccount = {json.value(QStringLiteral("walletService")).toString(),
                            json.value(QStringLiteral("accountNumber")).toString(),
                            json.value(QStringLiteral("accountHolder")).toString()};
    }

    // The text under the scope's own key wins over the older shared key; with neither, the message
    // already held stays.
    const std::optional<QString> scopedPre = prefs.getString(preExpiryKey());
    const std::optional<QString> legacyPre = prefs.getString(legacyPreExpiryKey);
    if (scopedPre)
        m_preExpiryMessage = *scopedPre;
    else if (legacyPre)
        m_preExpiryMessage = *legacyPre;
    const std::optional<QString> scopedExpiry = prefs.getString(expiryDayKey());
    const std::optional<QString> legacyExpiry = prefs.getString(legacyExpiryDayKey);
    const std::optional<QString> expiry = scopedExpiry ? scopedExpiry : legacyExpiry;
    const bool expiryIsLegacy = expiry && isLegacyExpiryMessage(*expiry);
    if (expiryIsLegacy)
        m_expiryMessage = defaultExpiryMessage();
    else if (expiry)
        m_expiryMessage = *expiry;
    // The shared text moves to this scope's key and the shared key is removed, so a scope loaded
    // later no longer finds it.
    if (!scopedPre && legacyPre) {
        prefs.setString(preExpiryKey(), m_preExpiryMessage);
        prefs.remove(legacyPreExpiryKey);
    }
    // What is stored is m_expiryMessage, so an outdated default is already replaced by the current
    // one when it moves. In the other branch the same replacement is written over the scoped key,
    // and the next load finds nothing to replace.
    if (!scopedExpiry && legacyExpiry) {
        prefs.setString(expiryDayKey(), m_expiryMessage);
        prefs.remove(legacyExpiryDayKey);
    } else if (scopedExpiry && expiryIsLegacy) {
        prefs.setString(expiryDayKey(), m_expiryMessage);
    }

    std::optional<QString> text = prefs.getString(customersKey());
    // A blank text counts as no list here, but "[]" is a stored empty list and keeps the shared
    // older list from being taken.
    if (!text || text->trimmed().isEmpty()) {
        const std::optional<QString> legacy = prefs.getString(legacyCustomersKey);
        if (legacy && !legacy->trimmed().isEmpty()) {
            prefs.setString(customersKey(), *legacy);
            prefs.remove(legacyCustomersKey);
            text = legacy;
        }
    }
    // A large list is read on the large-work thread, and taken when it is
    // still what is stored; a save of this store made meanwhile holds the
    // list already (what it read, and its change).
    QString read = text.value_or(QString());
    for (;;) {
        QList<VipCustomer> customers;
        if (read.size() < largeListChars)
            customers = customersFromText(read);
        else
            customers = co_await QtConcurrent::run(largeWorkPool(), [read] { return customersFromText(read); });
        if (!*alive)
            co_return;
        const QString stored = prefs.getString(customersKey()).value_or(QString());
        // The list in memory already stands for the stored text, so the parsed copy is dropped.
        // The null check lets a load with nothing stored continue, as a null m_storedText would
        // otherwise equal the empty text.
        if (stored == m_storedText && !m_storedText.isNull())
            break;
        // The parsed list is taken only if its text is still the stored one. Otherwise the newer
        // text is parsed in the next round.
        if (stored == read) {
            m_customers = std::move(customers);
            m_storedText = stored;
            break;
        }
        read = stored;
    }
    m_loading = false;
    Q_EMIT changed();
}

// Fills this scope's missing keys from the account's synced "preference" rows; restore() leaves a
// key that exists alone. The rows are looked up under several scope names, as the same data may
// have been saved under another one.
void VipController::hydrateSynced(LocalAppDatabase &db)
{
    auto &prefs = *m_preferences;
    QStringList candidates;
    const auto addCandidate = [&candidates](const QString &scope) {
        if (!candidates.contains(scope))
            candidates.append(scope);
    };
    // The order is the priority: the current scope, then the legacy scopes, then scopes derived
    // from matching router profiles.
    addCandidate(m_scope);
    for (const QString &legacy : m_legacyScopes)
        addCandidate(legacy);
    if (!m_routerHost.isEmpty()) {
        for (const SyncEntity &router : db.entitiesByTypeIn(m_accountScope, QStringLiteral("router_profile"), false)) {
            const QString entityId = router.entityId.trimmed();
            if (router.payload.value(QStringLiteral("host")).toString().trimmed() != m_routerHost || entityId.isEmpty())
                continue;
            // Another router behind the same host (a relay, a gateway) has a list of its own.
            if (m_routerPort && router.payload.value(QStringLiteral("port")).toInt(-1) != *m_routerPort)
                continue;
            addCandidate(AppDataScope::safe(m_accountScope) + QLatin1Char('_') +
                         AppDataScope::safe(entityId, QStringLiteral("unassigned")));
        }
    }
    const auto liveValue = [&](const QString &entityId) -> std::optional<QString> {
        const std::optional<SyncEntity> row = db.getEntityIn(m_accountScope, QStringLiteral("preference"), entityId);
        // A deleted row counts as absent here; only the one-time recovery further down reads
        // deleted rows.
        if (!row || row->deleted || !row->payload.contains(QStringLiteral("value")))
            return std::nullopt;
        return valueText(row->payload.value(QStringLiteral("value")));
    };
    // Takes the first candidate with real content. If the current scope holds "[]" and a legacy
    // scope holds a customer, the legacy list is stored. When no candidate has content, the first
    // value found is stored, even an empty one.
    const auto restore = [&](const QString &key, const QString &prefix, bool preferNonEmptyList) {
        if (prefs.contains(key))
            return;
        std::optional<QString> first;
        for (const QString &candidate : std::as_const(candidates)) {
            const std::optional<QString> value = liveValue(prefix + safeKeyPart(candidate));
            if (!value)
                continue;
            if (!first)
                first = value;
            const QString trimmed = value->trimmed();
            if (trimmed.isEmpty() || (preferNonEmptyList && trimmed == QLatin1String("[]")))
                continue;
            prefs.setString(key, *value);
            return;
        }
        if (first && !prefs.contains(key))
            prefs.setString(key, *first);
    };
    restore(customersKey(), customersPrefix, true);

    // A list that a deletion emptied comes back once, from its deleted row.
    if (prefs.getBool(tombstoneKey()) != std::optional<bool>(true)) {
        const QString current = prefs.getString(customersKey()).value_or(QString()).trimmed();
        // A list with content sets the flag without restoring anything, so a list the operator
        // empties later is not brought back from a deleted row.
        if (!current.isEmpty() && current != QLatin1String("[]")) {
            prefs.setBool(tombstoneKey(), true);
        } else if (const std::optional<SyncEntity> row =
                       db.getEntityIn(m_accountScope, QStringLiteral("preference"), customersKey());
                   row && row->deleted) {
            const QString value = valueText(row->payload.value(QStringLiteral("value")));
            const QJsonDocument list = QJsonDocument::fromJson(value.toUtf8());
            // If the deleted row holds no usable list, the flag stays unset and the next load
            // looks again.
            if (list.isArray() && !list.array().isEmpty()) {
                prefs.setString(customersKey(), value);
                prefs.setBool(tombstoneKey(), true);
                signalLocal();
            }
        }
    }
    restore(preExpiryKey(), preExpiryPrefix, false);
    restore(expiryDayKey(), expiryDayPrefix, false);
}

// Copies values within the local store and leaves the sources where they are. It runs after
// hydrateSynced(), so a value restored from a synced row wins over a local one of an older scope.
void VipController::adoptLegacyScopes()
{
    if (m_legacyScopes.isEmpty())
        return;
    auto &prefs = *m_preferences;
    const auto copyFirst = [&](const QString &key, const QString &prefix) {
        if (prefs.contains(key))
            return;
        for (const QString &scope : std::as_const(m_legacyScopes)) {
            const QString trimmed = scope.trimmed();
            if (trimmed.isEmpty())
                continue;
            const QString source = prefix + safeKeyPart(trimmed);
            if (source == key)
                continue;
            if (const std::optional<QString> value = prefs.getString(source)) {
                prefs.setString(key, *value);
                return;
            }
        }
    };
    copyFirst(customersKey(), customersPrefix);
    copyFirst(preExpiryKey(), preExpiryPrefix);
    copyFirst(expiryDayKey(), expiryDayPrefix);
}

// Unreadable text gives an empty list, and array elements that are not objects are skipped. The
// result is always sorted, which placeByExpiry() depends on later.
QList<VipCustomer> VipController::customersFromText(const QString &text)
{
    QList<VipCustomer> customers;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isArray()) {
        const QJsonArray array = document.array();
        customers.reserve(array.size());
        for (const QJsonValue &value : array) {
            if (value.isObject())
                customers.append(VipCustomer::fromJson(value.toObject()));
        }
    }
    sortByExpiry(customers);
    return customers;
}

// Brings the list in memory up to the stored text when something else has written it, for example
// a sync. It does not wait, so a change made right after it rests on the newest list. A missing
// key leaves the list as it is. No signal is sent; that is left to the caller.
void VipController::catchUp()
{
    const std::optional<QString> text = m_preferences->getString(customersKey());
    if (!text || *text == m_storedText)
        return;
    m_customers = customersFromText(*text);
    m_storedText = *text;
}

// Reads the store first, unlike customerById(), so it may replace m_customers and every reference
// into it.
std::optional<VipCustomer> VipController::customerAsStored(const QString &id)
{
    catchUp();
    return customerById(id);
}

QString VipController::customersText(const QList<VipCustomer> &customers)
{
    QJsonArray array;
    for (const VipCustomer &customer : customers)
        array.append(customer.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Applies the change in memory and signals it, then writes the list out if the store still holds
// the text it started from. If not, the change is laid over the newer list and the round repeats.
// `change` can therefore run several times, also on a list that already has it, and must give the
// same result each time, as replacing or removing by id does.
QCoro::Task<void> VipController::persist(std::function<void(QList<VipCustomer> &)> change)
{
    // Held here: the controller may go (its scope changed) while a large
    // list is written out, and what the operator saved is written all the same.
    const auto alive = m_alive;
    const auto preferences = m_preferences;
    const QPointer<AppDataEvents> events = m_events;
    const QString key = customersKey();
    catchUp();
    // Changed in place: one customer saved does not copy the whole list.
    change(m_customers);
    Q_EMIT changed();
    // What is written out (shared with the list kept, not copied).
    QList<VipCustomer> next = m_customers;
    // What the store held when the change was laid over it.
    QString base = m_storedText;
    for (;;) {
        QString text;
        if (base.size() < largeListChars)
            text = customersText(next);
        else
            text = co_await QtConcurrent::run(largeWorkPool(), [next] { return customersText(next); });
        const QString stored = preferences->getString(key).value_or(QString());
        // There is no wait between reading the stored text and writing the new one, so no other
        // coroutine on this thread can slip in between.
        if (stored == base) {
            if (!preferences->setString(key, text))
                throw StateError(QStringLiteral("تعذر حفظ عملاء VIP: ") + preferences->lastError());
            // Remembering the text just written spares catchUp() from parsing this store's own
            // save.
            if (*alive)
                m_storedText = text;
            if (events)
                events->notifyLocalChanged();
            co_return;
        }
        // Written meanwhile: by an earlier save of this store (whose list
        // this one was laid over already), or by a sync, whose list this
        // change is laid over now.
        next = {};
        // With `next` emptied, m_customers no longer shares its data with it, so the change does
        // not force a copy of the whole list.
        if (*alive) {
            // Say two saves start from text A and the first writes B. The second finds B, which is
            // also m_storedText, so it parses nothing, applies its change again and tries to write
            // over B. A text from elsewhere differs from m_storedText and is read in first.
            if (stored != m_storedText)
                catchUp();
            change(m_customers);
            Q_EMIT changed();
            next = m_customers;
        } else {
            // The controller is gone, so the change is laid over the stored list without touching
            // a member.
            next = customersFromText(stored);
            change(next);
        }
        base = stored;
    }
}

QCoro::Task<void> VipController::upsert(VipCustomer customer)
{
    QList<VipCustomer> one;
    one.append(std::move(customer));
    co_await upsertMany(std::move(one));
}

// Customers are matched by id: a known one is replaced as a whole, a new one added. If an id
// occurs twice in the input, the later entry wins. All of them go out in one write with one
// notification.
QCoro::Task<void> VipController::upsertMany(QList<VipCustomer> customers)
{
    co_await persist([customers = std::move(customers)](QList<VipCustomer> &list) {
        for (const VipCustomer &customer : customers) {
            auto it = std::find_if(list.begin(), list.end(), [&](const VipCustomer &c) { return c.id == customer.id; });
            if (it != list.end())
                *it = customer;
            else
                it = list.insert(list.end(), customer);
            // A few are put in their places; many sort the list once.
            if (customers.size() <= placedOneByOne)
                placeByExpiry(list, it - list.begin());
        }
        if (customers.size() > placedOneByOne)
            sortByExpiry(list);
    });
}

// An unknown id removes nothing, but the list is still written and the change signalled.
QCoro::Task<void> VipController::remove(QString id)
{
    co_await persist(
        [id](QList<VipCustomer> &list) { list.removeIf([&](const VipCustomer &c) { return c.id == id; }); });
}

QCoro::Task<void> VipController::saveMessages(QString preExpiry, QString expiryDay)
{
    m_preExpiryMessage = preExpiry.trimmed();
    m_expiryMessage = expiryDay.trimmed();
    // The second write is tried only if the first succeeded, so lastError() belongs to the write
    // that failed.
    const bool ok = m_preferences->setString(preExpiryKey(), m_preExpiryMessage) &&
                    m_preferences->setString(expiryDayKey(), m_expiryMessage);
    if (!ok)
        throw StateError(QStringLiteral("تعذر حفظ قوالب الرسائل: ") + m_preferences->lastError());
    signalLocal();
    Q_EMIT changed();
    co_return;
}

// The expiry text is built from the payment account held at this moment, so this is also how a
// changed account gets into the default message.
QCoro::Task<void> VipController::restoreDefaultMessages()
{
    co_await saveMessages(defaultPreExpiryMessage(), defaultExpiryMessage());
}

// The field names and the key must stay the ones load() reads. The expiry message is not rebuilt
// here and keeps the account details it already contains.
QCoro::Task<void> VipController::savePaymentAccount(VipPaymentAccount account)
{
    m_paymentAccount.walletService = account.walletService.trimmed();
    m_paymentAccount.accountNumber = account.accountNumber.trimmed();
    m_paymentAccount.accountHolder = account.accountHolder.trimmed();
    QJsonObject json;
    json.insert(QStringLiteral("walletService"), m_paymentAccount.walletService);
    json.insert(QStringLiteral("accountNumber"), m_paymentAccount.accountNumber);
    json.insert(QStringLiteral("accountHolder"), m_paymentAccount.accountHolder);
    if (!m_preferences->setString(paymentAccountPrefix + safeKeyPart(m_scope),
                                  QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))))
        throw StateError(QStringLiteral("تعذر حفظ بيانات الحساب: ") + m_preferences->lastError());
    signalLocal();
    Q_EMIT changed();
    co_return;
}

// Starts from the customer as stored, so a change synced in meanwhile is not overwritten by an
// older copy in memory. An id no longer in the list raises a StateError, and nothing is written.
QCoro::Task<void> VipController::mark(QString id, const std::function<void(VipCustomer &)> &change)
{
    std::optional<VipCustomer> customer = customerAsStored(id);
    if (!customer)
        throw StateError(QStringLiteral("عميل VIP غير موجود."));
    change(*customer);
    co_await upsert(*customer);
}

QCoro::Task<void> VipController::markPreExpirySent(QString id, Timestamp at)
{
    // mark() takes the function by reference; as a local of this coroutine it lives until the
    // awaited call has ended.
    const std::function<void(VipCustomer &)> change = [at](VipCustomer &c) { c.preExpirySentAt = at.toLocal(); };
    co_await mark(id, change);
}

QCoro::Task<void> VipController::markExpirySent(QString id, Timestamp at)
{
    const std::function<void(VipCustomer &)> change = [at](VipCustomer &c) { c.expirySentAt = at.toLocal(); };
    co_await mark(id, change);
}

// Clears both sent marks in one save and leaves the rest of the customer as it was.
QCoro::Task<void> VipController::resetReminderHistory(QString id)
{
    const std::function<void(VipCustomer &)> change = [](VipCustomer &c) {
        c.preExpirySentAt.reset();
        c.expirySentAt.reset();
    };
    co_await mark(id, change);
}

} // namespace corvane
