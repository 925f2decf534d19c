/*
 * Draws user cards straight from the tab state and reports where their check box and menu mark
 * lie. paint() maps the view's row to a user, works out status, selection and print mark, and then
 * draws from the surface up: check box, badge, texts, chips, end time and hint. Offsets are
 * counted inside the card and go through placeInCard() together with the layout direction. The
 * rows at the bottom depend on how many lines the chips took, so the order of drawing matters
 * there.
 */
#include "features/users/ui/user_card_delegate.h"

#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"

#include "core/theme/app_theme.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace corvane {

namespace {

// Draws a pill and returns its width.
int drawChip(QPainter &p, const QRect &card, int start, int top, const QString &text, const QColor &fill,
             const QColor &ink, const QFont &font, Qt::LayoutDirection direction, int maxEnd)
{
    const QFontMetrics metrics(font);
    // Nine pixels of padding at either end of the text.
    const int width = metrics.horizontalAdvance(text) + 18;
    // A pill that would pass maxEnd is not drawn at all. The -1 cannot be mistaken for a width,
    // which is 18 or more.
    if (start + width > maxEnd)
        return -1;
    const QRect r = placeInCard(card, start, top, width, 24, direction);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 12, 12);
    p.setPen(ink);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, text);
    return width;
}

} // namespace

UserCardDelegate::UserCardDelegate(UsersListModel &model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{}

// Size and mode belong together, since the offsets in paint() depend on both. Nothing is signalled
// here, so laying the view out again is up to the caller.
void UserCardDelegate::setCellSize(const QSize &size, bool compact)
{
    m_cell = size;
    m_compact = compact;
}

QSize UserCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The cell includes the spacing around the card. The initial 320 by 196 with a spacing of 12
    // leaves a card of 308 by 184, which is cardHeight() of the roomy mode.
    return m_cell;
}

QRect UserCardDelegate::checkBoxRect(const QRect &cell, Qt::LayoutDirection direction) const
{
    const int gap = spacing(m_compact);
    // Half the spacing on each side, so two neighbouring cells make one full gap. menuRect() and
    // paint() use the same inset and have to change with it.
    const QRect card = cell.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);
    return placeInCard(card, 14, 16, 22, 22, direction);
}

QRect UserCardDelegate::menuRect(const QRect &cell, Qt::LayoutDirection direction) const
{
    const int gap = spacing(m_compact);
    const QRect card = cell.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);
    // Ends 6 pixels short of the card's far edge: on a card 308 wide the mark starts at 274 and
    // ends at 302.
    return placeInCard(card, card.width() - 28 - 6, 12, 28, 24, direction);
}

void UserCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const UsersTabState &state = m_model.state();
    // The view's row is not an index into users(), so the model translates it first.
    const RouterRow &row = state.users().at(m_model.userIndex(index.row()));
    const CardInfo info = state.cardInfo(row);
    const QString name = UsersTabState::nameOf(row);
    // The selection is kept by key, while print marks are looked up by name.
    const bool selected = state.selection().contains(UsersTabState::keyOf(row));
    const bool anySelected = !state.selection().isEmpty();
    const bool printed = state.isPrinted(name);
    const AppTheme &theme = AppTheme::current();
    const QColor status = QColor::fromRgba(cardStatusColor(info.status));
    const Qt::LayoutDirection dir = option.direction;
    const int gap = spacing(m_compact);
    const QRect card = option.rect.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);

    QPainter &p = *painter;
    // The painter is shared with the view, so its state is put back at the end. A return added in
    // between would have to restore it too.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(dir);
    // Surface, accent edge and border.
    paintItemCard(p, card, 22, QPen(selected ? theme.scheme.primary : withOpacity(status, 0.28), selected ? 2 : 1),
                  [&] {
                      // The strip comes first and the glow is laid over the whole card, strip
                      // included.
                      p.fillRect(placeInCard(card, 0, 0, 5, card.height(), dir), status);
                      QLinearGradient glow(card.topLeft(), card.bottomLeft());
                      glow.setColorAt(0, withOpacity(status, theme.dark() ? 0.16 : 0.09));
                      glow.setColorAt(1, withOpacity(status, 0));
                      p.fillRect(card, glow);
                  });

    // Check box.
    const QRect box = checkBoxRect(option.rect, dir);
    p.setPen(QPen(selected ? theme.scheme.primary : theme.secondaryText, 1.6));
    p.setBrush(selected ? theme.scheme.primary : QColor(Qt::transparent));
    p.drawRoundedRect(box, 5, 5);
    if (selected) {
        p.setPen(QPen(theme.onPrimaryText, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick is built from the box's left and right and not from its leading edge, so it
        // looks the same in both directions. In a box at 0, 0 its points are (5, 10.5), (9.5,
        // 15.5) and (16.5, 6).
        const QPointF a(box.left() + 5, box.center().y() + 0.5), b(box.left() + 9.5, box.bottom() - 5.5),
            c(box.right() - 4.5, box.top() + 6);
        p.drawPolyline(QList<QPointF>{a, b, c});
    }

    // Status badge.
    const int badgeSize = m_compact ? 34 : 42;
    const QRect badge = placeInCard(card, 44, 10, badgeSize, badgeSize, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(status, 0.16));
    p.drawEllipse(badge);
    // Indexed by the status's number, so the order has to follow CardStatus. A new status needs an
    // entry here, or the read goes past the array.
    static const char *const icons[] = {"sentiment_satisfied", "hourglass_top", "hourglass_bottom", "bedtime"};
    const int glyph = m_compact ? 20 : 24;
    // The centre of an even-sized rectangle is rounded down, and the added 1 makes up for it: in a
    // badge of 42 the centre is at 20, so a glyph of 24 starts at 9 and leaves 9 on the other
    // side.
    const QRect glyphRect(badge.center().x() - glyph / 2 + 1, badge.center().y() - glyph / 2 + 1, glyph, glyph);
    materialIcon(QLatin1String(icons[int(info.status)]), status, glyph).paint(&p, glyphRect);

    // Name (left to right, one line) and comment.
    const int textStart = 44 + badgeSize + 10;
    const int menuWidth = 28;
    // What remains between the badge and the menu mark. A roomy card 308 wide leaves 308 - 96 - 28
    // - 12 = 172.
    const int textWidth = card.width() - textStart - menuWidth - 12;
    QFont nameFont = fontFor(m_compact ? TextStyle::TitleSmall : TextStyle::Title, QFont::Bold);
    p.setFont(nameFont);
    p.setPen(theme.mainText);
    const QRect nameRect = placeInCard(card, textStart, 10, textWidth, m_compact ? 22 : 26, dir);
    const QString shownName = QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, nameRect.width());
    p.drawText(nameRect, Qt::AlignVCenter | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
               corvane::displayText(shownName));
    const QString comment = row.value(QStringLiteral("comment")).toString().trimmed();
    QFont small = fontFor(TextStyle::BodySmall);
    p.setFont(small);
    p.setPen(theme.secondaryText);
    const int commentLines = m_compact ? 1 : 2;
    // Two pixels below the name, which itself starts at 10. The text is cut to the width of all
    // its lines together, for example 344 for two lines of 172.
    const QRect commentRect = placeInCard(card, textStart, nameRect.height() + 12, textWidth,
                                          QFontMetrics(small).height() * commentLines, dir);
    p.drawText(commentRect, Qt::AlignTop | Qt::AlignLeading | Qt::TextWordWrap,
               comment.isEmpty() ? QStringLiteral("حساب Corvane")
                                 : corvane::displayText(QFontMetrics(small).elidedText(
                                       comment, Qt::ElideRight, commentRect.width() * commentLines)));

    // Menu mark.
    const QRect menu = menuRect(option.rect, dir);
    p.setPen(theme.secondaryText);
    p.setFont(fontFor(TextStyle::Title, QFont::Bold));
    p.drawText(menu, Qt::AlignCenter, QStringLiteral("⋮"));

    // Chips.
    QFont chipFont = fontFor(TextStyle::Label);
    chipFont.setPixelSize(m_compact ? 11 : 12);
    int chipTop = m_compact ? 62 : 76;
    int x = 14;
    const int maxEnd = card.width() - 10;
    const QColor chipFill = theme.chipBackground;
    // Shares x and chipTop with the code around it, so the calls below have to stay in their
    // order, and the end time is placed from where the last chip left chipTop.
    auto chip = [&](const QString &text, const QColor &fill, const QColor &ink) {
        const int w = drawChip(p, card, x, chipTop, text, fill, ink, chipFont, dir, maxEnd);
        // A chip that already starts the line would gain nothing from a new one. The compact card
        // keeps a single line: a chip that does not fit is left out, and x stays where it was for
        // the next.
        if (w < 0 && x > 14 && !m_compact) {
            // Wrap once to a second line of chips.
            x = 14;
            chipTop += 28;
            const int again = drawChip(p, card, x, chipTop, text, fill, ink, chipFont, dir, maxEnd);
            x += again < 0 ? 0 : again + 6;
            return;
        }
        x += w < 0 ? 0 : w + 6;
    };
    // A factor of 125 darkens the text for a light theme. Below 100 darker() works the other way,
    // so 70 lightens it for a dark one.
    chip(cardStatusLabel(info.status), withOpacity(status, 0.18), status.darker(theme.dark() ? 70 : 125));
    chip(info.profile && !info.profile->isEmpty() ? corvane::displayText(*info.profile) : QStringLiteral("بدون باقة"),
         chipFill, theme.mainText);
    const QString group = row.value(QStringLiteral("group")).toString();
    chip(group.isEmpty() ? QStringLiteral("-") : corvane::displayText(group), chipFill, theme.mainText);
    // A row without this field is shown as one shared user.
    const QVariant shared = row.value(QStringLiteral("shared-users"));
    chip(QStringLiteral("Shared ") + (shared.isValid() ? shared.toString() : QStringLiteral("1")), chipFill,
         theme.mainText);
    if (printed)
        chip(QStringLiteral("تمت طباعته"), withOpacity(theme.scheme.primary, 0.16), theme.scheme.primary);

    // End time and hint.
    p.setFont(small);
    // Chips are 24 high, so this leaves 6 pixels below the last line of them.
    int lineTop = chipTop + 30;
    if (info.endTime && !info.endTime->isEmpty()) {
        p.setPen(theme.secondaryText);
        p.drawText(placeInCard(card, 14, lineTop, card.width() - 28, 18, dir), Qt::AlignVCenter | Qt::AlignLeading,
                   QStringLiteral("ينتهي: ") + routerValueText(QStringLiteral("end-time"), *info.endTime));
        lineTop += 20;
    }
    QString hint;
    if (anySelected)
        hint = QStringLiteral("اضغط لإضافة أو إزالة التحديد");
    else
        hint = m_compact ? QStringLiteral("اضغط للإحصاءات • مطوّل للتحديد")
                         : QStringLiteral("اضغط لعرض الإحصاءات • ضغط مطوّل للتحديد");
    p.setPen(theme.faintText);
    const QRect hintRect = placeInCard(card, 14, lineTop, card.width() - 28, 18, dir);
    // The hint gives way when it would come too near the lower edge. On a card 184 high at top 0
    // the limit is 177: after two lines of chips and an end time the hint covers 154 to 171 and is
    // still drawn.
    if (hintRect.bottom() <= card.bottom() - 6)
        p.drawText(hintRect, Qt::AlignVCenter | Qt::AlignLeading,
                   QFontMetrics(small).elidedText(hint, Qt::ElideRight, hintRect.width()));
    p.restore();
}

} // namespace corvane
