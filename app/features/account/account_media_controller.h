#pragma once

#include "core/lifetime_scope.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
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
// in the preferences. No sync entity and no part of a backup. A picture is
// checked as template backgrounds are (an image by its content, within the
// bounds), GIF and BMP taken besides PNG, JPEG and WebP, and decoded off the
// GUI thread, once: the screens draw the decoded images kept here. A GIF or
// BMP is kept as PNG. A stored file that fails the check (tampered with)
// shows as none; a GIF or BMP kept as it came, as before, shows.
class AccountMediaController : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 8388608;
    static inline const QString sizeMessage = QStringLiteral("اختر صورة صالحة لا يتجاوز حجمها 8 ميجابايت.");
    // The longest side kept decoded: the screens draw them far smaller.
    static constexpr int avatarSide = 512;
    static constexpr int coverSide = 1600;

    AccountMediaController(std::shared_ptr<platform::PreferencesStore> preferences,
                           std::shared_ptr<platform::AppDirectories> directories, const QString &workspaceId,
                           QObject *parent = nullptr);

    const std::optional<QString> &avatarPath() const { return m_avatar; }
    const std::optional<QString> &coverPath() const { return m_cover; }
    // Null while loading and when there is none that can be shown.
    const QImage &avatarImage() const { return m_avatarImage; }
    const QImage &coverImage() const { return m_coverImage; }
    bool loading() const { return m_loading; }
    const QString &scope() const { return m_workspaceScope; }

    // The file is named by the picture's format, whatever the picked file
    // was called. Refused: StateError (empty, over 8 MiB), ArgumentError
    // (not one of the formats, or not readable).
    QCoro::Task<void> saveAvatar(QByteArray bytes);
    QCoro::Task<void> saveCover(QByteArray bytes);
    QCoro::Task<void> removeAvatar();
    QCoro::Task<void> removeCover();

Q_SIGNALS:
    void changed();

private:
    enum class Kind { Avatar, Cover };
    void load();
    QCoro::Task<void> store(Kind kind, QByteArray bytes);
    void forget(Kind kind);
    QString preferenceKey(Kind kind) const;
    std::optional<QString> &pathOf(Kind kind) { return kind == Kind::Avatar ? m_avatar : m_cover; }
    QImage &imageOf(Kind kind) { return kind == Kind::Avatar ? m_avatarImage : m_coverImage; }

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
    QString m_workspaceScope; // the workspace id made safe: the media folder's name and the keys' suffix
    std::optional<QString> m_avatar;
    std::optional<QString> m_cover;
    QImage m_avatarImage;
    QImage m_coverImage;
    bool m_loading = true;
    // Last: its tasks end first when the controller goes.
    LifetimeScope m_scope;
};

} // namespace corvane
