/*
 * Draws a record as a card straight onto the list's painter, with no child widgets. The paint
 * method maps the row through the model to an index in the state's full record list, then reads
 * the record, definition and badge from that state. The cell size is not worked out here: the
 * owner sets it and sizeHint hands it back. One method, menuRect, gives the menu button's place,
 * so the painted button and the tap test agree. The model and the state are held by reference and
 * must outlive the delegate.
 */
#include "features/resources/ui/resource_record_list.h"

#include "core/presentation/record_list_model.h"
#include "core/presentation/app_status_tone.h"
#include "core/theme/app_theme.h"
#include "features/resources/resource_display.h"
#include "features/resources/resource_screen_state.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/emoji_glyph.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace corvane {

ResourceCardDelegate::ResourceCardDelegate(const RecordListModel &model, const ResourceScreenState &state,
                                           const QString &emoji, const QColor &accent, bool withMenu, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_state(state)
    , m_emoji(emoji)
    , m_accent(accent)
    , m_withMenu(withMenu)
{}

QSize ResourceCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cell;
}

QRect ResourceCardDelegate::menuRect(const QRect &cell, Qt::LayoutDirection direction) const
{
    // Half the gap comes off each side, so neighbouring cards sit a full gap apart. A 360 by 168
    // cell gives a 348 by 156 card, and the button's offset is then 348 - 14 - 32 = 302 before the
    // direction is applied.
    const QRect card = cell.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);
    return placeInCard(card, card.width() - 14 - 32, 14, 32, 32, direction);
}

void ResourceCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row counts the filtered list, so it has to be mapped to the full one. A row without a
    // record paints nothing, and leaving before save() keeps the painter's state stack balanced.
    const int at = m_model.recordIndex(index.row());
    if (at < 0)
        return;
    const ResourceScreenState &state = m_state;
    const ResourceDefinition &definition = state.definition();
    const QVariantMap &record = state.records().at(at);
    const AppTheme &theme = AppTheme::current();
    const Qt::LayoutDirection dir = option.direction;
    const QRect card = option.rect.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);
    const resource_display::Badge badge = resource_display::statusBadge(record, definition.kind);
    // A disabled record turns the glow, the tile and the hover border red, while the badge keeps
    // its own tone.
    const QColor accent = badge.disabled ? QColor::fromRgba(0xFFEF4444) : m_accent;
    const bool hover = option.state & QStyle::State_MouseOver;

    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(dir);
    // The accent's soft glow near the top end corner.
    paintItemCard(p, card, 22, QPen(hover ? withOpacity(accent, 0.6) : theme.cardBorder, 1), [&] {
        // Only the centre of this 200 by 200 box is used: about 40 pixels in from the end edge and
        // 40 below the top.
        paintCardGlow(p, card, placeInCard(card, card.width() - 140, -60, 200, 200, dir).center(), 110, accent,
                      theme.dark() ? 0.22 : 0.14);
    });

    // Emoji tile.
    const QRect tile = placeInCard(card, 14, 14, 46, 46, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accent, 0.15));
    p.drawRoundedRect(tile, 14, 14);
    paintEmoji(p, QRectF(tile).adjusted(11, 11, -11, -11), m_emoji, accent);

    // Title and badge.
    const int textStart = 14 + 46 + 12;
    // The menu button takes 32 pixels plus 8 of space. A 348 wide card with a menu leaves the
    // title 294 - 72 = 222 pixels; without one it gets 262.
    const int textEnd = card.width() - 14 - (m_withMenu ? 40 : 0);
    const QString title = resource_display::cardTitle(definition, record);
    const bool ltrTitle = resource_display::isTechnicalTitle(title);
    // Drawn as the list's model shows it: an isolated run, so "1-Day" keeps its order.
    const QString titleText = index.data(Qt::DisplayRole).toString();
    QFont titleFont = fontFor(TextStyle::TitleSmall, QFont::Bold);
    p.setFont(titleFont);
    p.setPen(theme.mainText);
    const QRect titleRect = placeInCard(card, textStart, 12, textEnd - textStart, 26, dir);
    const QFontMetrics titleMetrics(titleFont);
    const QString elided = titleMetrics.elidedText(titleText, Qt::ElideRight, titleRect.width());
    // AlignAbsolute stops Qt from swapping left and right in a right-to-left layout, so a
    // technical title stays on the left there too.
    Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute;
    const bool textLeft = ltrTitle ? true : dir == Qt::LeftToRight;
    align |= textLeft ? Qt::AlignLeft : Qt::AlignRight;
    if (ltrTitle) {
        QTextOption to(align);
        to.setTextDirection(Qt::LeftToRight);
        p.drawText(titleRect, elided, to);
    } else {
        p.drawText(titleRect, int(align), elided);
    }
    const QColor tone = toneColor(badge.tone);
    QFont badgeFont = fontFor(TextStyle::Label, QFont::DemiBold);
    const QString badgeText = badge.emoji + QLatin1Char(' ') + badge.label;
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badgeText) + 20;
    const QRect badgeRect = placeInCard(card, textStart, 40, badgeWidth, 22, dir);
    p.setPen(QPen(withOpacity(tone, 0.4), 1));
    p.setBrush(withOpacity(tone, 0.13));
    p.drawRoundedRect(badgeRect, 11, 11);
    p.setFont(badgeFont);
    p.setPen(tone);
    p.drawText(badgeRect, Qt::AlignCenter, badgeText);

    // Menu button.
    if (m_withMenu) {
        // Takes option.rect and not card, because menuRect removes the gap itself.
        const QRect menu = menuRect(option.rect, dir);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(theme.secondaryText, 0.10));
        p.drawEllipse(menu);
        materialIcon(QStringLiteral("more_vert"), theme.secondaryText, 20).paint(&p, menu.adjusted(6, 6, -6, -6));
    }

    // Value pills, wrapping; at most two lines.
    QFont pillFont = fontFor(TextStyle::Label);
    const QFontMetrics pillMetrics(pillFont);
    p.setFont(pillFont);
    int x = 14;
    int y = 76;
    const int maxWidth = std::clamp(card.width() - 28, 120, 360);
    for (const QString &key : resource_display::cardKeys(definition, record)) {
        const QString text = resource_display::shownPill(definition, key, record.value(key));
        const int want = pillMetrics.horizontalAdvance(text) + 22;
        // A pill wider than the row is cut to it: in a 348 wide card the limit is 320, and its
        // text is elided to 304.
        const int width = std::min(want, maxWidth);
        if (x + width > card.width() - 14) {
            x = 14;
            y += 30;
            // With a 156 high card the second line sits at y = 106 and ends at 132, within the
            // limit of 148. A third would end at 162, so the remaining pills are dropped.
            if (y + 26 > card.height() - 8)
                break;
        }
        const QRect pill = placeInCard(card, x, y, width, 26, dir);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(theme.secondaryText, theme.dark() ? 0.16 : 0.08));
        p.drawRoundedRect(pill, 13, 13);
        p.setPen(theme.mainText);
        const QTextOption to(Qt::AlignCenter);
        p.drawText(pill, pillMetrics.elidedText(text, Qt::ElideRight, width - 16), to);
        x += width + 8;
    }
    p.restore();
}

} // namespace corvane
