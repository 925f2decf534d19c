/*
 * Keeps an account's avatar and cover as files, with their paths in the preferences and scaled
 * images in memory for drawing. Construction reads both paths and starts decoding on a worker
 * thread; `changed` is emitted when that is done. Saving checks and decodes the bytes on a worker,
 * writes the file, then the preference, and only then updates the members the screens read.
 * Removing takes the file away first, then the path and the image. File names and preference keys
 * derive from the workspace scope, so each workspace has its own pictures.
 */
#include "features/account/account_media_controller.h"

#include "core/data/app_data_scope.h"
#include "core/errors.h"
#include "core/image_content.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

// What a worker made of a picture's bytes: its format and the image to
// show, or why it was refused.
struct Decoded
{
    // Set exactly when decoding succeeded; otherwise `refusal` holds the reason.
    std::optional<ImageContent::Format> format;
    QImage image;
    QString refusal;
    QImage full{}; // as decoded, before it was scaled down to show
};

// Runs on worker threads, so a refused picture comes back as a value with its message instead of
// as an exception. Other exceptions are not caught here.
Decoded decodeForShow(const QByteArray &bytes, int side)
{
    try {
        ImageContent::Checked checked = ImageContent::decode(bytes, true, ImageContent::Accepted::pictures);
        QImage image = checked.image;
        // Scaled down only, never up, with the proportions kept: 4000 x 3000 with a side of 512
        // becomes 512 x 384, while 300 x 200 stays as it is.
        if (image.width() > side || image.height() > side)
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return {checked.format, std::move(image), {}, std::move(checked.image)};
    } catch (const ArgumentError &error) {
        return {std::nullopt, {}, error.message()};
    }
}

// The bytes to keep and their format. A GIF (its first frame, which is what
// shows) or a BMP is kept as PNG, the compact and lossless form every reader
// has; one whose PNG would exceed the size bound is kept as it came, which
// reads as well.
std::pair<QByteArray, ImageContent::Format> storedForm(const QByteArray &bytes, ImageContent::Format format,
                                                       const QImage &full)
{
    if (format != ImageContent::Format::gif && format != ImageContent::Format::bmp)
        return {bytes, format};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The size bound matters because loadStored() refuses larger files: a PNG above it would be
    // saved but show as none after the next start.
    if (!full.save(&buffer, "png") || png.size() > AccountMediaController::maxBytes)
        return {bytes, format};
    return {png, ImageContent::Format::png};
}

// A stored picture, read and checked like a new one; null when it fails.
QImage loadStored(const std::optional<QString> &path, int side)
{
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than allowed is asked for, so a file of exactly 8388608 bytes passes and a
    // longer one is noticed without being read whole.
    const QByteArray bytes = file.read(AccountMediaController::maxBytes + 1);
    if (bytes.size() > AccountMediaController::maxBytes)
        return {};
    return decodeForShow(bytes, side).image;
}

} // namespace

AccountMediaController::AccountMediaController(std::shared_ptr<platform::PreferencesStore> preferences,
                                               std::shared_ptr<platform::AppDirectories> directories,
                                               const QString &workspaceId, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_directories(std::move(directories))
    , m_workspaceScope(AppDataScope::safe(workspaceId))
{
    load();
}

QString AccountMediaController::preferenceKey(Kind kind) const
{
    // One key for each kind and workspace: the avatar of scope "w1" is under
    // "account_avatar_v1_w1".
    return (kind == Kind::Avatar ? QStringLiteral("account_avatar_v1_") : QStringLiteral("account_cover_v1_")) +
           m_workspaceScope;
}

void AccountMediaController::load()
{
    for (Kind kind : {Kind::Avatar, Kind::Cover}) {
        const QString stored = m_preferences->getString(preferenceKey(kind)).value_or(QString()).trimmed();
        // A remembered path whose file is gone counts as no picture; the preference itself is left
        // alone.
        pathOf(kind) = !stored.isEmpty() && QFileInfo::exists(stored) ? std::optional(stored) : std::nullopt;
    }
    // The pictures are decoded off the GUI thread; `loading` until then.
    using Pictures = std::pair<QImage, QImage>;
    auto *watcher = new QFutureWatcher<Pictures>(this);
    // Keeps the paths the decoding started with. If a picture was saved under another path or
    // removed meanwhile, the paths differ and the newer state stays instead of the late result.
    connect(watcher, &QFutureWatcher<Pictures>::finished, this, [this, watcher, avatar = m_avatar, cover = m_cover] {
        watcher->deleteLater();
        const Pictures pictures = watcher->result();
        m_avatarImage = m_avatar == avatar ? pictures.first : m_avatarImage;
        m_coverImage = m_cover == cover ? pictures.second : m_coverImage;
        m_loading = false;
        Q_EMIT changed();
    });
    // Set after connecting, so that the finished signal cannot be missed. The worker gets copies
    // of the paths and nothing of the controller, which may be gone before it ends.
    watcher->setFuture(QtConcurrent::run([avatar = m_avatar, cover = m_cover] {
        return Pictures{loadStored(avatar, avatarSide), loadStored(cover, coverSide)};
    }));
}

QCoro::Task<void> AccountMediaController::store(Kind kind, QByteArray bytes)
{
    // Checked before decoding, so empty or oversized input costs no worker and touches no file.
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        throw StateError(sizeMessage);
    using Prepared = std::pair<Decoded, std::pair<QByteArray, ImageContent::Format>>;
    // Takes the bytes and the side by value, so the worker does not depend on this coroutine's
    // frame.
    QFuture<Prepared> decoding = QtConcurrent::run([bytes, side = kind == Kind::Avatar ? avatarSide : coverSide] {
        Decoded decoded = decodeForShow(bytes, side);
        auto stored = decoded.format ? storedForm(bytes, *decoded.format, decoded.full)
                                     : std::pair<QByteArray, ImageContent::Format>{};
        // Needed only for the PNG conversion; dropped here so the full-size pixels do not travel
        // back with the result.
        decoded.full = QImage();
        return Prepared{std::move(decoded), std::move(stored)};
    });
    Prepared prepared = co_await m_scope.step([&]() -> QCoro::Task<Prepared> { co_return co_await decoding; });
    Decoded &decoded = prepared.first;
    // The worker's refusal becomes an exception here, before anything on disk has changed.
    if (!decoded.format)
        throw ArgumentError(decoded.refusal, FailureKind::unknown, QStringLiteral("image-refused"));
    // From here on the bytes and the format are those to be stored: a BMP that was converted is
    // written as PNG and gets the PNG extension.
    bytes = std::move(prepared.second.first);
    const ImageContent::Format format = prepared.second.second;
    const QString folder =
        m_directories->applicationSupportDir() + QStringLiteral("/account_media/") + m_workspaceScope;
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("تعذر إنشاء مجلد صور الحساب."));
    const QString path = folder + QLatin1Char('/') +
                         (kind == Kind::Avatar ? QStringLiteral("avatar") : QStringLiteral("cover")) +
                         ImageContent::extension(format);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier picture at this path whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("تعذر حفظ الصورة: ") + file.errorString());
    std::optional<QString> &current = pathOf(kind);
    // A new picture of the same format has the same path and has just replaced the old file;
    // removing it then would delete the new picture. Only a change of format leaves an old file
    // behind.
    if (current && *current != path && QFileInfo::exists(*current))
        QFile::remove(*current);
    if (!m_preferences->setString(preferenceKey(kind), path))
        throw StateError(QStringLiteral("تعذر حفظ مسار الصورة."));
    // The members change last, so a save that threw earlier leaves the screens with the picture
    // they had.
    current = path;
    imageOf(kind) = std::move(decoded.image);
    Q_EMIT changed();
}

void AccountMediaController::forget(Kind kind)
{
    std::optional<QString> &current = pathOf(kind);
    // A file that is already gone is no error. One that cannot be deleted throws before the path,
    // image and preference are touched, so the picture stays in use.
    if (current && QFileInfo::exists(*current) && !QFile::remove(*current))
        throw StateError(QStringLiteral("تعذر حذف الصورة."));
    current.reset();
    imageOf(kind) = QImage();
    m_preferences->remove(preferenceKey(kind));
    Q_EMIT changed();
}

QCoro::Task<void> AccountMediaController::saveAvatar(QByteArray bytes)
{
    co_await store(Kind::Avatar, std::move(bytes));
}

QCoro::Task<void> AccountMediaController::saveCover(QByteArray bytes)
{
    co_await store(Kind::Cover, std::move(bytes));
}

// Does its work without suspending; as a coroutine it delivers a StateError from forget() through
// the task the caller awaits.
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
