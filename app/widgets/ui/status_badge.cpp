/*
 * Measures and paints the pill by hand. The size hint and the painting share the metrics below and
 * the widget's font, so the space reserved is the space the pieces take; change one and the other
 * must follow. New content asks for a new layout as well as a repaint, while switching the
 * colouring only repaints.
 */
#include "widgets/ui/status_badge.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/emoji_glyph.h"
#include "widgets/ui/material_icon.h"

#include <QPainter>
#include <QStyle>

namespace corvane {

namespace {
constexpr int padX = 10;
constexpr int padY = 5;
constexpr int iconSize = 15;
constexpr int gap = 5;
} // namespace

StatusBadge::StatusBadge(QString label, AppStatusTone tone, QString icon, QString emoji, QWidget *parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_tone(tone)
    , m_icon(std::move(icon))
    , m_emoji(std::move(emoji))
{
    setFont(fontFor(TextStyle::Label, QFont::Black));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::set(QString label, AppStatusTone tone, QString icon, QString emoji)
{
    m_label = std::move(label);
    m_tone = tone;
    m_icon = std::move(icon);
    m_emoji = std::move(emoji);
    updateGeometry();
    update();
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetrics fm(font());
    // A 40 px label with an icon gives 2 * 10 + 40 + 15 + 5 = 80: the icon is painted at 10 to 25,
    // the label at 30 to 70.
    int width = 2 * padX + fm.horizontalAdvance(m_label);
    if (showsEmoji() || showsIcon())
        width += iconSize + gap;
    return {width, std::max(fm.height(), iconSize) + 2 * padY};
}

void StatusBadge::setOnColour(bool onColour)
{
    m_onColour = onColour;
    update();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_onColour ? QColor(Qt::white) : toneColor(m_tone);
    // The half-pixel inset keeps the 1 px pen, centred on the path, inside the widget.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(color, m_onColour ? 0.45 : 0.22), 1));
    painter.setBrush(withOpacity(color, m_onColour ? 0.18 : AppTheme::current().dark() ? 0.16 : 0.10));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // Laid out from the left as in a left-to-right line; Qt mirrors each piece
    // for a right-to-left badge.
    const QFontMetrics fm(font());
    int x = padX;
    // Each call hands out the next slot and moves `x` past it, so the order of calls is the
    // reading order. In an 80 px right-to-left badge the icon's slot at 10 lands at 80 - 10 - 15 =
    // 55.
    const auto place = [&](int w) {
        const QRect logical(x, 0, w, height());
        x += w + gap;
        return QStyle::visualRect(layoutDirection(), rect(), logical);
    };
    painter.setFont(font());
    if (showsEmoji()) {
        const QRect slot = place(iconSize);
        paintEmoji(painter, QRectF(slot.left(), (height() - iconSize) / 2.0, iconSize, iconSize), m_emoji, color);
    } else if (showsIcon()) {
        const QRect slot = place(iconSize);
        materialIcon(m_icon, color, iconSize)
            .paint(&painter, QRect(slot.left(), (height() - iconSize) / 2, iconSize, iconSize));
    }
    const int w = fm.horizontalAdvance(m_label);
    painter.setPen(color);
    painter.setLayoutDirection(layoutDirection());
    painter.drawText(place(w), Qt::AlignCenter, m_label);
}

} // namespace corvane
