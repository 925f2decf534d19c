#include "widgets/ui/material_icon.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace corvane {

QString materialIconFamily()
{
    return QStringLiteral("Material Icons");
}

QIcon materialIcon(const QString &name, const QColor &color, int size)
{
    // Drawing a glyph shapes its ligature each time; pages that draw the same
    // few icons on many rows take them from here. Icons are shared, so a hit
    // costs a reference; the names, colours and sizes in use are few. Pixmaps
    // belong to the GUI thread, and so does the cache.
    static QHash<QString, QIcon> drawn;
    const QString key =
        name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(size);
    if (const auto found = drawn.constFind(key); found != drawn.cend())
        return *found;
    if (drawn.size() >= 1024)
        drawn.clear();
    QIcon icon;
    // A disabled control shows its icon faded, in either theme: the style's
    // own greying leaves a light icon on a dark page as bright as before.
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.38);
    for (const auto &[mode, ink] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, faded}}) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(QSize(size, size) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::TextAntialiasing);
            QFont font(materialIconFamily());
            font.setPixelSize(size);
            painter.setFont(font);
            painter.setPen(ink);
            painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    drawn.insert(key, icon);
    return icon;
}

} // namespace corvane
