#pragma once

// One installation of the application for the sync tests that edit VIP
// customers and a sales point as the screens do: its own preferences,
// secure store and database, the real cloud service, login security and sync
// controller over a link to the simulated cloud the test can cut.
#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/data/local_metadata_store.h"
#include "core/database/local_app_database.h"
#include "core/json_text.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_controller.h"
#include "core/data/sync_merge.h"
#include "core/sync/sync_settings_store.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customer_actions.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/cloud_fixture.h"
#include "support/cuttable_link.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QtTest>

namespace corvane::test {

struct VipInstallation
{
    static inline const QString email = QStringLiteral("owner@corvane.test");
    static inline const QString password = QStringLiteral("correct horse battery");

    // `clockOffsetMs`: how far this computer's clock is off the test's time.
    VipInstallation(const QString &root, test::CloudFixture &fixture, std::shared_ptr<test::ManualTime> time,
                    qint64 clockOffsetMs = 0)
        : clock(std::make_shared<test::SkewedClock>(time, clockOffsetMs))
        , corrected(std::make_shared<CorrectedClock>(clock, time))
        , preferences(std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json")))
        , secureStore(std::make_shared<platform::MemorySecureStore>())
        , database(LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), corrected))
        , events(std::make_shared<AppDataEvents>())
        , service(fixture.service(nullptr, corrected))
        , link(std::make_unique<test::CuttableLink>(fixture.cloud.port()))
    {
        auto directories = std::make_shared<platform::RootedAppDirectories>(root);
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
        auto db = database;
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
            co_return std::shared_ptr<LocalAppDatabase>(db);
        };
        deps.events = events;
        deps.settingsStore = std::make_shared<SyncSettingsStore>(secureStore);
        deps.loginSecurity = std::make_shared<LoginSecurityService>(fixture.factory(), corrected);
        deps.secureStore = secureStore;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.timers = time;
        deps.defaultUrl = link->url() + QStringLiteral("/");
        deps.defaultPublishableKey = fixture.settingsFor(email).publishableKey;
        controller = std::make_unique<SyncController>(deps, corrected);
        test::run(controller->whenInitialized());
    }

    // Password, then the e-mailed code read from the simulated cloud.
    void signIn(test::CloudFixture &fixture, const QString &workspaceId)
    {
        auto settings = fixture.settingsFor(email);
        settings.url = link->url() + QStringLiteral("/");
        settings.workspaceId = workspaceId;
        const QString challenge = test::run(controller->beginLoginVerification(password, settings));
        const QString code = fixture.cloud.lastCode(email);
        QVERIFY(!code.isEmpty());
        test::run(controller->completeLoginVerification(challenge, code, password, settings));
        QVERIFY(controller->connected());
    }

    void edit(const QString &key, const QString &value)
    {
        preferences->setString(key, value);
        events->notifyLocalChanged();
    }
    QString value(const QString &key) const { return preferences->getString(key).value_or(QString()); }

    // The VIP customers of router "r1", as the VIP screen keeps them.
    void openVip(const QString &workspaceId)
    {
        auto db = database;
        vip = std::make_unique<VipController>(
            preferences, [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, events.get(),
            QString(), QStringList(), AppDataScope::router(workspaceId, QStringLiteral("r1")), workspaceId);
        QTRY_VERIFY(!vip->loading());
        metadata = std::make_unique<LocalMetadataStore>(preferences, events.get(), workspaceId, corrected);
    }
    // A customer saved as the VIP editor saves one: the list, then the notes
    // kept on its card.
    void save(const VipCustomer &customer)
    {
        test::run(vip->upsert(customer));
        test::run(metadata->saveUserMetadata(routerProfile, customer.cardNumber,
                                             VipCustomerActions::metadataAfterSave(customer)));
    }
    // "card:name", with ":note" when there is one, as the card notes hold them.
    QStringList cards() const
    {
        QStringList out;
        const auto all = test::run(metadata->loadAllUserMetadata(routerProfile));
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString note = it.value().value(QStringLiteral("localNote")).toString();
            out.append(it.key() + QLatin1Char(':') + it.value().value(QStringLiteral("customerName")).toString() +
                       (note.isEmpty() ? QString() : QLatin1Char(':') + note));
        }
        out.sort();
        return out;
    }
    // "id:name", with ":comment" when there is one; by id.
    QStringList customers() const
    {
        QStringList out;
        for (const VipCustomer &customer : vip->customers())
            out.append(customer.id + QLatin1Char(':') + customer.customerName +
                       (customer.comment ? QLatin1Char(':') + *customer.comment : QString()));
        out.sort();
        return out;
    }
    void addCustomer(const QString &id, const QString &name)
    {
        VipCustomer customer;
        customer.id = id;
        customer.customerName = name;
        customer.cardNumber = QStringLiteral("card-") + id;
        save(customer);
    }
    void setNote(const QString &id, const QString &note)
    {
        auto customer = vip->customerById(id);
        QVERIFY(customer);
        customer->comment = note;
        save(*customer);
    }
    void rename(const QString &id, const QString &name)
    {
        auto customer = vip->customerById(id);
        QVERIFY(customer);
        customer->customerName = name;
        save(*customer);
    }
    // The operator's save of an editor opened on `opened`, as the VIP editor
    // saves: laid over the customer as stored now, a field both changed kept
    // as the operator set it and the other value recorded as a conflict. The
    // fields recorded.
    // What it replaces is read before the save and recorded after it, as
    // the editor does; `afterSave` runs between (a sync that stamps the save).
    QStringList saveOpened(const VipCustomer &opened, const VipCustomer &edited,
                           const std::function<void()> &afterSave = {})
    {
        const auto stored = vip->customerAsStored(edited.id);
        if (!stored) {
            // Removed while the editor was open: the save brings it back, as a save does.
            save(edited);
            return {};
        }
        const QStringList overlapping = VipCustomerActions::overlapping(opened, edited, *stored);
        std::optional<SyncConflict> replaced;
        if (!overlapping.isEmpty()) {
            auto [conflict, device] = test::run(controller->replacedChange(
                SyncMerge::editConflict(QStringLiteral("vip_customer"), edited.id, QStringLiteral("عملاء VIP"),
                                        edited.customerName, overlapping, edited.toJson(), stored->toJson(),
                                        SyncConflict::Stored{LegacyDataBridge::preferenceType, vip->customersKey(),
                                                             QStringLiteral("value"), edited.id})));
            replacedDevice = device;
            replaced = conflict;
        }
        save(VipCustomerActions::rebased(opened, edited, *stored));
        if (afterSave)
            afterSave();
        if (replaced)
            test::run(controller->recordEditConflict(*replaced));
        return overlapping;
    }
    // The device the last save's conflict named, as the operator knows it.
    QString replacedDevice;
    // What a router refresh stamps by itself (here: one that found a waiting
    // package and then could not reach the router).
    void refresh(const QString &id)
    {
        auto customer = vip->customerById(id);
        QVERIFY(customer);
        customer->routerWaitingProfile = QStringLiteral("1-Week");
        customer->profilePrice = QStringLiteral("1500");
        customer->syncStatus = VipRouterSyncStatus::error;
        customer->syncError = QStringLiteral("router unreachable");
        customer->lastRouterSyncAt = Timestamp::fromMilliseconds(1'800'000'000'000);
        test::run(vip->upsert(*customer));
    }
    // A sales point field saved as the books save it: the whole record.
    void setPointField(const QString &field, const QJsonValue &value)
    {
        test::run(
            database->captureEntity(QStringLiteral("sales_point"), QStringLiteral("sp1"), pointWith(field, value)));
        events->notifyLocalChanged();
    }
    // The same, written on this thread without turning the event loop (from
    // inside a callback that must not let other work run meanwhile).
    void setPointFieldNow(const QString &field, const QJsonValue &value)
    {
        database->captureEntityNow(QStringLiteral("sales_point"), QStringLiteral("sp1"), pointWith(field, value));
        events->notifyLocalChanged();
    }
    QJsonObject pointWith(const QString &field, const QJsonValue &value)
    {
        auto row = database->getEntity(QStringLiteral("sales_point"), QStringLiteral("sp1"));
        QJsonObject payload = row ? SyncMerge::withoutClock(row->payload) : QJsonObject{{QStringLiteral("id"), "sp1"}};
        payload.insert(field, value);
        payload.insert(QStringLiteral("updatedAt"), database->deviceId());
        return payload;
    }
    QString point()
    {
        const auto row = database->getEntity(QStringLiteral("sales_point"), QStringLiteral("sp1"));
        if (!row)
            return {};
        return jsonText(row->payload.value(QStringLiteral("defaultCommissionBasisPoints"))) + QLatin1Char('/') +
               jsonText(row->payload.value(QStringLiteral("location")));
    }
    // Every synced row as both devices must hold it.
    QStringList rows() const
    {
        QStringList out;
        for (const SyncEntity &entity : database->allEntities(true))
            out.append(entity.entityType + QLatin1Char('|') + entity.entityId + QLatin1Char('|') +
                       canonicalJson(entity.payload) + (entity.deleted ? QStringLiteral("|deleted") : QString()) +
                       QLatin1Char('|') + entity.updatedAt.toIso8601() + QLatin1Char('|') + entity.deviceId);
        return out;
    }
    // What the conflict entries of the audit log say was replaced.
    QStringList replacedValues() const
    {
        QStringList out;
        for (const QJsonObject &event : database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == SyncMerge::conflictAction)
                out.append(event.value(QStringLiteral("details"))
                               .toObject()
                               .value(QStringLiteral("replacedValue"))
                               .toString());
        return out;
    }

    // The records the conflict entries name.
    QStringList conflictRecords() const
    {
        QStringList out;
        for (const QJsonObject &event : database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == SyncMerge::conflictAction)
                out.append(
                    event.value(QStringLiteral("details")).toObject().value(QStringLiteral("record")).toString());
        return out;
    }
    // The key the customer list of router "r1" is stored under.
    static QString customersKey(const QString &workspaceId)
    {
        return VipController::customersPrefix +
               VipController::safeKeyPart(AppDataScope::router(workspaceId, QStringLiteral("r1")));
    }

    // Who the conflict entries say made each side's change.
    QStringList conflictDevices() const
    {
        QStringList out;
        for (const QJsonObject &event : database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == SyncMerge::conflictAction)
                for (const char *key : {"keptBy", "replacedBy"})
                    out.append(event.value(QStringLiteral("details")).toObject().value(QLatin1String(key)).toString());
        return out;
    }

    // This computer's own clock, and the program's clock over it (the
    // test's time is the steady clock that tells when it was set).
    std::shared_ptr<test::SkewedClock> clock;
    std::shared_ptr<CorrectedClock> corrected;
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SupabaseSyncService> service;
    std::unique_ptr<test::CuttableLink> link;
    std::unique_ptr<SyncController> controller;
    std::unique_ptr<VipController> vip;
    std::unique_ptr<LocalMetadataStore> metadata;
    const ConnectionProfile routerProfile{QStringLiteral("10.0.0.1"), 8729,
                                          QStringLiteral("admin"),    QString(),
                                          QStringLiteral("r1"),       RouterOsGeneration::v7,
                                          RouterOsTransport::rest};
};

} // namespace corvane::test
