#include "features/account/account_media_controller.h"

#include "core/data/app_data_scope.h"
#include "core/errors.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvane {

namespace {

QString extensionFor(const QString &fileName)
{
    static const QStringList known = {QStringLiteral(".png"),  QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                      QStringLiteral(".webp"), QStringLiteral(".gif"), QStringLiteral(".bmp")};
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const QString dotted = QLatin1Char('.') + suffix;
    return !suffix.isEmpty() && known.contains(dotted) ? dotted : QStringLiteral(".png");
}

} // namespace

AccountMediaController::AccountMediaController(std::shared_ptr<platform::PreferencesStore> preferences,
                                               std::shared_ptr<platform::AppDirectories> directories,
                                               const QString &workspaceId, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_directories(std::move(directories))
    , m_scope(AppDataScope::safe(workspaceId))
{
    load();
}

QString AccountMediaController::preferenceKey(Kind kind) const
{
    return (kind == Kind::Avatar ? QStringLiteral("account_avatar_v1_") : QStringLiteral("account_cover_v1_")) +
           m_scope;
}

void AccountMediaController::load()
{
    for (Kind kind : {Kind::Avatar, Kind::Cover}) {
        const QString stored = m_preferences->getString(preferenceKey(kind)).value_or(QString()).trimmed();
        pathOf(kind) = !stored.isEmpty() && QFileInfo::exists(stored) ? std::optional(stored) : std::nullopt;
    }
    m_loading = false;
    Q_EMIT changed();
}

void AccountMediaController::store(Kind kind, const QByteArray &bytes, const QString &fileName)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        throw StateError(sizeMessage);
    const QString folder = m_directories->applicationSupportDir() + QStringLiteral("/account_media/") + m_scope;
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("تعذر إنشاء مجلد صور الحساب."));
    const QString path = folder + QLatin1Char('/') +
                         (kind == Kind::Avatar ? QStringLiteral("avatar") : QStringLiteral("cover")) +
                         extensionFor(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("تعذر حفظ الصورة: ") + file.errorString());
    std::optional<QString> &current = pathOf(kind);
    if (current && *current != path && QFileInfo::exists(*current))
        QFile::remove(*current);
    if (!m_preferences->setString(preferenceKey(kind), path))
        throw StateError(QStringLiteral("تعذر حفظ مسار الصورة."));
    current = path;
    Q_EMIT changed();
}

void AccountMediaController::forget(Kind kind)
{
    std::optional<QString> &current = pathOf(kind);
    if (current && QFileInfo::exists(*current) && !QFile::remove(*current))
        throw StateError(QStringLiteral("تعذر حذف الصورة."));
    current.reset();
    m_preferences->remove(preferenceKey(kind));
    Q_EMIT changed();
}

QCoro::Task<void> AccountMediaController::saveAvatar(QByteArray bytes, QString fileName)
{
    store(Kind::Avatar, bytes, fileName);
    co_return;
}

QCoro::Task<void> AccountMediaController::saveCover(QByteArray bytes, QString fileName)
{
    store(Kind::Cover, bytes, fileName);
    co_return;
}

QCoro::Task<void> AccountMediaController::removeAvatar()
{
    forget(Kind::Avatar);
    co_return;
}

QCoro::Task<void> AccountMediaController::removeCover()
{
    forget(Kind::Cover);
    co_return;
}

} // namespace corvane
