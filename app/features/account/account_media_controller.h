#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::platform {
class AppDirectories;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

// The avatar and cover pictures of the signed-in account that only this
// device shows: files under <app support>/account_media/<scope>, their paths
// in the preferences. No sync entity and no part of a backup.
class AccountMediaController : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 8388608;
    static inline const QString sizeMessage = QStringLiteral("اختر صورة صالحة لا يتجاوز حجمها 8 ميجابايت.");

    AccountMediaController(std::shared_ptr<platform::PreferencesStore> preferences,
                           std::shared_ptr<platform::AppDirectories> directories, const QString &workspaceId,
                           QObject *parent = nullptr);

    const std::optional<QString> &avatarPath() const { return m_avatar; }
    const std::optional<QString> &coverPath() const { return m_cover; }
    bool loading() const { return m_loading; }
    const QString &scope() const { return m_scope; }

    QCoro::Task<void> saveAvatar(QByteArray bytes, QString fileName);
    QCoro::Task<void> saveCover(QByteArray bytes, QString fileName);
    QCoro::Task<void> removeAvatar();
    QCoro::Task<void> removeCover();

Q_SIGNALS:
    void changed();

private:
    enum class Kind { Avatar, Cover };
    void load();
    void store(Kind kind, const QByteArray &bytes, const QString &fileName);
    void forget(Kind kind);
    QString preferenceKey(Kind kind) const;
    std::optional<QString> &pathOf(Kind kind) { return kind == Kind::Avatar ? m_avatar : m_cover; }

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
    QString m_scope;
    std::optional<QString> m_avatar;
    std::optional<QString> m_cover;
    bool m_loading = true;
};

} // namespace corvane
