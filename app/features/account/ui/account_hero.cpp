/*
 * Draws the account's header card and the pictures on it. setAccount stores the texts, prepares
 * the round avatar once and asks for a repaint; paintEvent then places everything by hand from the
 * card's edges, back to front: surface and border, cover, avatar, texts, chip. No child widgets or
 * layouts are involved, so right-to-left positions are worked out explicitly. Null pictures are
 * valid input and give way to theme colours.
 */
#include "features/account/ui/account_hero.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

QPixmap accountAvatar(const QImage &image, int size)
{
    const AppTheme &theme = AppTheme::current();
    QPixmap result(size, size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    painter.setClipPath(circle);
    if (!image.isNull()) {
        // Scaled until both sides cover the circle, then centred: a 200 by 100 image at size 96
        // becomes 192 by 96 and is drawn at x = -48, the clip cutting off the rest.
        const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    } else {
        painter.fillRect(QRect(0, 0, size, size), theme.scheme.primaryContainer);
        // Integer arithmetic: a size of 96 gives a 57 pixel glyph placed 19 pixels in.
        const int glyph = size * 6 / 10;
        painter.drawPixmap(
            (size - glyph) / 2, (size - glyph) / 2,
            materialIcon(QStringLiteral("person"), theme.scheme.onPrimaryContainer, glyph).pixmap(glyph, glyph));
    }
    return result;
}

void paintCover(QPainter &painter, const QRectF &area, const QPixmap &cover, double radius)
{
    const AppTheme &theme = AppTheme::current();
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    painter.save();
    // Within whatever clip the caller set (the hero card's rounded corners).
    painter.setClipPath(shape, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (!cover.isNull()) {
        // A 1200 by 400 cover on a 598 by 130 area becomes 598 by 199 and starts 34.5 pixels above
        // it, so its middle band shows.
        const QPixmap scaled =
            cover.scaled(area.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawPixmap(
            QPointF(area.x() + (area.width() - scaled.width()) / 2, area.y() + (area.height() - scaled.height()) / 2),
            scaled);
    } else {
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, theme.scheme.primaryContainer);
        gradient.setColorAt(1, theme.scheme.secondaryContainer);
        painter.fillRect(area, gradient);
    }
    painter.restore();
}

AccountHero::AccountHero(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accountHero"));
    setMinimumHeight(300);
}

void AccountHero::setAccount(const QString &name, const QString &email, const QImage &avatar, const QImage &cover)
{
    m_name = name;
    m_email = email;
    // Kept separately because m_avatar holds a drawn person icon even for a null image. The 96
    // below must equal the size in paintEvent, which draws the pixmap unscaled.
    m_hasAvatar = !avatar.isNull();
    m_avatar = accountAvatar(avatar, 96);
    m_cover = QPixmap::fromImage(cover);
    update();
}

void AccountHero::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath outline;
    outline.addRoundedRect(card, 22, 22);
    // The same surface as the cards under it, in both brightnesses.
    const QColor surface = theme.shared().cardSurface;
    painter.fillPath(outline, surface);
    painter.setPen(QPen(theme.cardBorder, 1));
    painter.drawPath(outline);
    // The cover: the card's top 130 pixels, its top corners rounded.
    painter.save();
    painter.setClipPath(outline);
    paintCover(painter, QRectF(card.x(), card.y(), card.width(), 130), m_cover, 0);
    painter.restore();
    // The avatar overlaps the cover by 38 pixels, on the leading side.
    const int size = 96;
    // On a 600 pixel wide widget the card spans 1 to 599, so the avatar starts at 479 right to
    // left and at 25 left to right.
    const double x = layoutDirection() == Qt::RightToLeft ? card.right() - 24 - size : card.left() + 24;
    const double y = card.top() + 130 - 38;
    painter.setBrush(surface);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(x - 4, y - 4, size + 8, size + 8));
    painter.drawPixmap(QPointF(x, y), m_avatar);

    // With the card's top at 1, the avatar starts at 93, this block at 197, and the chip ends at
    // 285, inside the minimum height of 300. Taller parts need that minimum raised too.
    const QRectF text(card.left() + 24, y + size + 8, card.width() - 48, 90);
    QFont nameFont = font();
    nameFont = scaledFont(nameFont, 1.6);
    nameFont.setBold(true);
    painter.setFont(nameFont);
    painter.setPen(theme.mainText);
    // The side is already chosen here; AlignAbsolute keeps Qt from swapping left and right once
    // more for right-to-left text.
    const Qt::Alignment leading =
        Qt::AlignAbsolute | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    painter.drawText(QRectF(text.x(), text.y(), text.width(), 34), leading | Qt::AlignVCenter, m_name);
    QFont small = font();
    painter.setFont(small);
    painter.setPen(theme.secondaryText);
    painter.drawText(QRectF(text.x(), text.y() + 34, text.width(), 24), leading | Qt::AlignVCenter, m_email);
    // The chip.
    const QString chip = QStringLiteral("حساب موثّق");
    // Measured after setFont, so the width fits the font the chip is drawn in. The 44 covers the
    // 28 pixels on the icon's side, 8 at the other end and 8 to spare.
    const int chipWidth = painter.fontMetrics().horizontalAdvance(chip) + 44;
    const double chipX = layoutDirection() == Qt::RightToLeft ? text.right() - chipWidth : text.left();
    const QRectF chipRect(chipX, text.y() + 62, chipWidth, 26);
    painter.setBrush(withOpacity(QColor(0x16A34A), 0.14));
    painter.drawRoundedRect(chipRect, 13, 13);
    painter.setPen(QColor(0x16A34A));
    const QRectF iconRect(layoutDirection() == Qt::RightToLeft ? chipRect.right() - 24 : chipRect.left() + 8,
                          chipRect.top() + 5, 16, 16);
    painter.drawPixmap(iconRect.toRect(),
                       materialIcon(QStringLiteral("verified_user"), QColor(0x16A34A), 16).pixmap(16, 16));
    painter.drawText(chipRect.adjusted(layoutDirection() == Qt::RightToLeft ? 8 : 28, 0,
                                       layoutDirection() == Qt::RightToLeft ? -28 : -8, 0),
                     Qt::AlignCenter, chip);
}

} // namespace corvane
