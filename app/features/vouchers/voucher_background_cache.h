#pragma once

#include "features/vouchers/voucher_template_models.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The template backgrounds that screens show, each decoded once, off the GUI
// thread, and kept at a screen's size: a page of template cards or a preview
// redrawn for every card never decodes a file again. A file replaced on disk
// (another size or time) is read again.
class VoucherBackgroundCache : public QObject
{
    Q_OBJECT
public:
    // The longest side kept; print reads the file itself at full size.
    static constexpr int maxSide = 1200;
    static constexpr int maxEntries = 32;

    explicit VoucherBackgroundCache(QString documentsDir, QObject *parent = nullptr);

    const QString &documentsDir() const { return m_documentsDir; }

    // The template's background when it has been read: a null image when it
    // has none (or none that can be shown). None while it is being read; the
    // first call starts that, and `loaded` follows.
    std::optional<QImage> background(const VoucherTemplate &tpl);
    // The background read for the template, when that read has ended; starts nothing.
    std::optional<QImage> finished(const VoucherTemplate &tpl) const;
    // How many files were decoded, for tests.
    int decodeCount() const { return m_decodes; }

Q_SIGNALS:
    void loaded();

private:
    struct Stamp
    {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp &) const = default;
    };
    struct Entry
    {
        Stamp stamp;
        QImage image;
        bool loading = true;
        quint64 generation = 0;
    };
    static QString keyOf(const VoucherTemplate &tpl);
    Stamp stampOf(const VoucherTemplate &tpl) const;
    void start(const QString &key, const VoucherTemplate &tpl, const Stamp &stamp);

    QString m_documentsDir;
    QHash<QString, Entry> m_entries;
    quint64 m_generation = 0;
    int m_decodes = 0;
};

} // namespace corvane
