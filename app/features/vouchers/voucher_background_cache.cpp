/*
 * Keeps decoded template backgrounds in a hash, keyed by the template's paths and checked against
 * the file's size and time. A call to background() with no matching entry starts a decode on a
 * pool thread and returns nothing; when the decode ends, the image is stored and loaded() tells
 * the screens to ask again. The worker gets copies, so the hash is touched only on the cache's own
 * thread.
 */
#include "features/vouchers/voucher_background_cache.h"

#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/voucher_card_painter.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

VoucherBackgroundCache::VoucherBackgroundCache(QString documentsDir, QObject *parent)
    : QObject(parent)
    , m_documentsDir(std::move(documentsDir))
{}

// No usable file gives the default stamp (size -1). Two of those compare equal, so a template
// without a file is also read just once.
VoucherBackgroundCache::Stamp VoucherBackgroundCache::stampOf(const VoucherTemplate &tpl) const
{
    if (!tpl.filePath || tpl.filePath->isEmpty())
        return {};
    const auto path = VoucherArchivePaths(m_documentsDir).resolveTemplateFile(*tpl.filePath);
    if (!path)
        return {};
    const QFileInfo info(*path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified()};
}

QString VoucherBackgroundCache::keyOf(const VoucherTemplate &tpl)
{
    return tpl.filePath.value_or(QString()) + QLatin1Char('|') + tpl.assetPath.value_or(QString());
}

// Compares no stamp, so after a file was replaced this still gives the earlier image until
// background() notices the change.
std::optional<QImage> VoucherBackgroundCache::finished(const VoucherTemplate &tpl) const
{
    const auto found = m_entries.constFind(keyOf(tpl));
    if (found == m_entries.constEnd() || found->loading)
        return std::nullopt;
    return found->image;
}

std::optional<QImage> VoucherBackgroundCache::background(const VoucherTemplate &tpl)
{
    const QString key = keyOf(tpl);
    const Stamp stamp = stampOf(tpl);
    const auto found = m_entries.constFind(key);
    if (found != m_entries.constEnd() && found->stamp == stamp) {
        if (found->loading)
            return std::nullopt;
        return found->image;
    }
    start(key, tpl, stamp);
    return std::nullopt;
}

void VoucherBackgroundCache::start(const QString &key, const VoucherTemplate &tpl, const Stamp &stamp)
{
    // Makes room by dropping the first finished entry in hash order, not the oldest. Running reads
    // are kept, so the hash can pass maxEntries while all of them are loading.
    if (m_entries.size() >= maxEntries && !m_entries.contains(key)) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (!it->loading) {
                m_entries.erase(it);
                break;
            }
        }
    }
    const quint64 generation = ++m_generation;
    m_entries.insert(key, Entry{stamp, {}, true, generation});
    ++m_decodes;
    auto *watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a read that ends at once is still noticed.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, generation] {
        watcher->deleteLater();
        const auto it = m_entries.find(key);
        // A newer read of the same key (the file changed meanwhile) wins.
        if (it == m_entries.end() || it->generation != generation)
            return;
        it->image = watcher->result();
        it->loading = false;
        Q_EMIT loaded();
    });
    watcher->setFuture(QtConcurrent::run([tpl, documentsDir = m_documentsDir] {
        QImage image = VoucherCardPainter::loadBackground(tpl, documentsDir);
        // Keeps the proportions: 2400 x 1600 becomes 1200 x 800. Smaller images are not enlarged.
        if (image.width() > maxSide || image.height() > maxSide)
            image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }));
}

} // namespace corvane
