#pragma once

#include <QCoroTask>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::platform {
class AppDirectories;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

class LocalAppDatabase;
class SyncCloud;

// Carries the data that components keep in preferences and files (appearance,
// VIP, voucher studio, user metadata, template background images) into sync
// entities of the active namespace, and writes what other devices sent back
// into the preferences store and the template folder. Holds no state.
class LegacyDataBridge
{
public:
    static inline const QString preferenceType = QStringLiteral("preference");
    static inline const QString vipCustomerType = QStringLiteral("vip_customer");
    static inline const QString vipSettingsType = QStringLiteral("vip_settings");
    static inline const QString voucherTemplateType = QStringLiteral("voucher_template");

    // (entity type, entity id)
    using EntityKey = QPair<QString, QString>;

    LegacyDataBridge(std::shared_ptr<platform::PreferencesStore> preferences,
                     std::shared_ptr<platform::AppDirectories> directories);

    // Whether a preference key travels as a `preference` entity.
    static bool isCapturedKey(const QString &key);
    // Whether a key belongs to the components whose data the bridge carries
    // (the runtime preferences, first-generation keys included).
    static bool isRuntimeKey(const QString &key);
    // Whether a template id from a record can name a file of its own inside
    // the template folder.
    static bool isSafeTemplateId(const QString &id);

    // Stores the preference, VIP and template data as entities; the changed
    // ones become dirty. Template images are uploaded only with a ready
    // service. Failures of the preferences store or the database go on to the
    // caller; a failure in the template pass ends that pass quietly.
    QCoro::Task<void> capture(SyncCloud *service, LocalAppDatabase &database);

    // Writes the namespace's entities back into the preferences and the
    // template folder; the number of items written. With `only`, writes just
    // what those entities decide (the rows a merge wrote), so that a local
    // edit of anything else is left as it stands.
    QCoro::Task<int> apply(SyncCloud *service, LocalAppDatabase &database,
                           std::optional<QSet<EntityKey>> only = std::nullopt);

    // Moves the preferences written while signed out into the workspace's
    // scope; the number moved.
    int adoptLocalRuntimeScope(const QString &workspaceId);
    // Removes the runtime preferences of every scope.
    void clearRuntimeState();

private:
    void capturePreferences(LocalAppDatabase &database);
    void captureVip(LocalAppDatabase &database);
    QCoro::Task<void> captureTemplates(SyncCloud *service, LocalAppDatabase &database);
    QCoro::Task<std::optional<QString>> restoreTemplateImage(const QString &accountScope, SyncCloud *service,
                                                             const QString &cloudPath, const QString &templateId,
                                                             const QString &expectedSha256);
    QString templateFolder(const QString &accountScope) const;
    void check(bool written) const;

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
};

} // namespace corvane
