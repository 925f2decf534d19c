/*
 * Draws one session as a card and shows, in a tooltip, a note that did not fit on it. The view's
 * row number is turned into an index in the state's rows through the list model, for painting and
 * tooltip alike. Painting lays the card out from top to bottom: chips may wrap and push the
 * technical lines down, and the note gets what is left. It also stores where a cut note lies, and
 * helpEvent reads that store, so a card has to be painted before its tooltip can appear.
 */
#include "features/sessions/ui/session_card_delegate.h"

#include "core/presentation/display_text.h"
#include "core/presentation/record_list_model.h"
#include "core/presentation/router_value_text.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/emoji_glyph.h"
#include "core/theme/app_theme.h"
#include "features/sessions/sessions_tab_state.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/wrapped_text.h"
#include "core/presentation/byte_size_text.h"
#include "widgets/ui/surface_painting.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace corvane {

namespace {

// Missing, null and empty values all give the fallback, while a numeric 0 is kept and reads as
// "0". Callers pass an empty fallback when they need to know that a value is absent, for instance
// to leave its line out.
QString textOr(const QVariantMap &row, const QString &key, const QString &fallback = QStringLiteral("-"))
{
    const QVariant v = row.value(key);
    const QString t = v.isValid() && !v.isNull() ? v.toString() : QString();
    return t.isEmpty() ? fallback : t;
}

} // namespace

SessionCardDelegate::SessionCardDelegate(const RecordListModel &model, const SessionsTabState &state, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_state(state)
{}

// Ignores the record: the cards share the cell size last given to setCellSize, which the screen
// passes on from the list body.
QSize SessionCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cell;
}

void SessionCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int at = m_model.recordIndex(index.row());
    // A negative index means that no record stands behind the view's row; at() below would then be
    // out of range.
    if (at < 0)
        return;
    const SessionsTabState &state = m_state;
    const QVariantMap &row = state.rows().at(at);
    const bool v6 = SessionsTabState::isV6ActiveUserRow(row);
    const bool active = SessionsTabState::isActive(row);
    const bool selectable = !v6;
    const bool selected = state.selection().contains(SessionsTabState::keyOf(row));
    const AppTheme &theme = AppTheme::current();
    const QColor status = QColor::fromRgba(active ? 0xFF22C55E : 0xFFF59E0B);
    const Qt::LayoutDirection dir = option.direction;
    // Half the gap comes off each side, so neighbouring cards stand 12 pixels apart and a cell 218
    // high leaves a card of 206.
    const QRect card = option.rect.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);

    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(dir);
    paintItemCard(p, card, 22, QPen(selected ? withOpacity(status, 0.75) : theme.cardBorder, selected ? 2 : 1), [&] {
        paintCardGlow(p, card, placeInCard(card, card.width() - 60, -40, 120, 120, dir).center(), 110, status,
                      theme.dark() ? 0.22 : 0.13);
    });

    // The running offset at which the next element of the top line is placed. On v7 it goes from
    // 14 to 46 after the check box and 98 after the icon; a v6 card has no box and reaches 66.
    int start = 14;
    if (selectable) {
        const QRect box = placeInCard(card, start, 18, 22, 22, dir);
        p.setPen(QPen(selected ? status : theme.secondaryText, 1.6));
        p.setBrush(selected ? status : QColor(Qt::transparent));
        p.drawRoundedRect(box, 5, 5);
        if (selected) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QList<QPointF>{QPointF(box.left() + 5, box.center().y() + 0.5),
                                          QPointF(box.left() + 9.5, box.bottom() - 5.5),
                                          QPointF(box.right() - 4.5, box.top() + 6)});
        }
        start += 32;
    }
    const QRect icon = placeInCard(card, start, 10, 40, 40, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(status, 0.15));
    p.drawRoundedRect(icon, 12, 12);
    paintEmoji(p, QRectF(icon).adjusted(10, 10, -10, -10), active ? QStringLiteral("📡") : QStringLiteral("🧾"),
               status);
    start += 52;

    // The user, left to right, and the badge at the end of the line; on a
    // narrow card the badge goes under the user.
    const bool narrow = card.width() < narrowWidth;
    const QString badgeText =
        (active ? QStringLiteral("🟢 ") : QStringLiteral("🟠 ")) +
        (active ? (v6 ? QStringLiteral("نشط v6") : QStringLiteral("نشطة")) : QStringLiteral("غير نشطة"));
    const QFont badgeFont = fontFor(TextStyle::Label, QFont::DemiBold);
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badgeText) + 20;
    const QRect badge = narrow ? placeInCard(card, start, 38, badgeWidth, 22, dir)
                               : placeInCard(card, card.width() - 14 - badgeWidth, 18, badgeWidth, 22, dir);
    p.setPen(QPen(withOpacity(status, 0.4), 1));
    p.setBrush(withOpacity(status, 0.13));
    p.drawRoundedRect(badge, 11, 11);
    p.setFont(badgeFont);
    p.setPen(status);
    p.drawText(badge, Qt::AlignCenter, badgeText);
    const QFont userFont = fontFor(TextStyle::TitleSmall, QFont::Bold);
    p.setFont(userFont);
    p.setPen(theme.mainText);
    // The wide form stops 10 pixels short of the badge. With a card 600 wide, start at 98 and a
    // badge of 90, the name gets 388 and ends at 486, and the badge begins at 496.
    const QRect user = narrow ? placeInCard(card, start, 8, card.width() - start - 14, 28, dir)
                              : placeInCard(card, start, 14, card.width() - start - 24 - badgeWidth, 30, dir);
    // The name reads left to right but sits at the side the layout direction asks for.
    // AlignAbsolute keeps Qt from swapping left and right again.
    QTextOption ltr(Qt::AlignVCenter | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    ltr.setTextDirection(Qt::LeftToRight);
    p.drawText(
        user,
        corvane::displayText(QFontMetrics(userFont).elidedText(textOr(row, "user"), Qt::ElideRight, user.width())),
        ltr);

    // Information chips.
    QList<QPair<QString, QString>> chips;
    if (v6) {
        chips.append({QStringLiteral("wifi_tethering"),
                      pluralText(row.value(QStringLiteral("active-session-count")).toLongLong(), plural::sessions())});
        chips.append(
            {QStringLiteral("timer"),
             QStringLiteral("إجمالي ") + routerValueText(QStringLiteral("uptime-used"), textOr(row, "uptime-used"))});
    } else {
        chips.append({QStringLiteral("timer"), routerValueText(QStringLiteral("uptime"), textOr(row, "uptime"))});
    }
    chips.append({QStringLiteral("download"), leftToRightRun(routerByteText(row.value(QStringLiteral("download"))))});
    chips.append({QStringLiteral("upload"), leftToRightRun(routerByteText(row.value(QStringLiteral("upload"))))});
    const QFont chipFont = fontFor(TextStyle::Label);
    const QFontMetrics chipMetrics(chipFont);
    p.setFont(chipFont);
    int x = 14;
    int chipTop = narrow ? 68 : 58;
    for (const auto &chip : chips) {
        // The 40 leaves room for the icon and padding. The cap is the card's width less both
        // margins, so a chip at x = 14 always fits and the wrap below never leaves a line empty.
        const int width = std::min(chipMetrics.horizontalAdvance(chip.second) + 40, card.width() - 28);
        // On a card 308 wide the limit is 294: chips of 120, 130 and 110 would start at 14, 142
        // and 280, and the third would end at 390, so it moves to x = 14, 32 pixels lower.
        if (x + width > card.width() - 14) {
            x = 14;
            chipTop += 32;
        }
        const QRect r = placeInCard(card, x, chipTop, width, 26, dir);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(theme.secondaryText, theme.dark() ? 0.16 : 0.08));
        p.drawRoundedRect(r, 13, 13);
        const QRect glyph = placeInCard(r, 8, 5, 16, 16, dir);
        materialIcon(chip.first, theme.secondaryText, 16).paint(&p, glyph);
        p.setPen(theme.mainText);
        const QRect label = placeInCard(r, 28, 0, width - 34, 26, dir);
        QTextOption to(Qt::AlignCenter);
        to.setTextDirection(dir);
        p.drawText(label, chip.second, to);
        x += width + 8;
    }

    // Technical lines.
    QList<QPair<QString, QString>> lines;
    QString note;
    if (v6) {
        lines = {{QStringLiteral("الباقة"), corvane::displayText(textOr(row, "profile"))},
                 {QStringLiteral("آخر ظهور"), activeLastSeenText(textOr(row, "last-seen", {}))}};
        note = QStringLiteral("عرض خفيف من جدول user؛ تفاصيل MAC وIP وNAS غير مطلوبة من جدول session في v6.");
    } else {
        lines.append({QStringLiteral("بدأت"), routerValueText(QStringLiteral("started"), textOr(row, "started"))});
        if (!textOr(row, "ended", {}).isEmpty())
            lines.append({QStringLiteral("انتهت"), routerValueText(QStringLiteral("ended"), textOr(row, "ended"))});
        lines.append({QStringLiteral("MAC"), textOr(row, "calling-station-id")});
        lines.append({QStringLiteral("IP / NAS"),
                      textOr(row, "user-address") + QStringLiteral(" • ") + textOr(row, "nas-ip-address")});
        const QString cause = textOr(row, "terminate-cause", {});
        if (!cause.isEmpty())
            note = QStringLiteral("سبب الإنهاء: ") + cause;
    }
    const QFont labelFont = fontFor(TextStyle::Label, QFont::Bold);
    const QFont valueFont = fontFor(TextStyle::Label);
    int y = chipTop + 36;
    for (const auto &line : lines) {
        // Lines that would pass the bottom margin are dropped from the end of the list, so their
        // order is their priority. On a card of 206 the limit is 200: with one row of chips on a
        // wide card, lines start at 94, 116, 138 and 160, and a fifth at 182 would end at 202.
        if (y + 20 > card.height() - 6)
            break;
        const QString label = labelledText(line.first, {});
        const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
        p.setFont(labelFont);
        p.setPen(theme.secondaryText);
        p.drawText(placeInCard(card, 14, y, labelWidth + 4, 20, dir),
                   Qt::AlignVCenter | Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                   label);
        p.setFont(valueFont);
        p.setPen(theme.mainText);
        const QRect value = placeInCard(card, 18 + labelWidth, y, card.width() - 32 - labelWidth, 20, dir);
        QTextOption to(Qt::AlignVCenter | Qt::AlignAbsolute |
                       (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        to.setTextDirection(Qt::LeftToRight);
        p.drawText(value, QFontMetrics(valueFont).elidedText(line.second, Qt::ElideRight, value.width()), to);
        y += 22;
    }
    // The note takes the lines left on the card; the rest is in its tooltip.
    const QString key = SessionsTabState::keyOf(row);
    // Forgets the last paint's result first, so a note that now fits, or is gone, no longer brings
    // up a tooltip.
    m_cutNotes.remove(key);
    if (!note.isEmpty()) {
        p.setFont(fontFor(TextStyle::Label));
        p.setPen(theme.faintText);
        const QRect r = placeInCard(card, 14, y, card.width() - 28, card.height() - y - 6, dir);
        // With no line left for it the whole card carries the note.
        QRect area = card;
        bool cut = true;
        if (r.height() >= QFontMetrics(p.font()).lineSpacing()) {
            cut = paintWrappedText(p, r, note, dir, Qt::AlignLeading);
            area = r;
        }
        // Stored relative to the cell's corner, because scrolling moves the cell in the viewport
        // but not the note within the cell.
        if (cut)
            m_cutNotes.insert(key, {area.translated(-option.rect.topLeft()), note});
    }
    p.restore();
}

// Answers a tooltip request only when the pointer is over a stored note area; other requests go to
// the base class. The pointer's position and option.rect are both in viewport coordinates, so
// their difference can be compared with the area kept by paint. The note is looked up by session
// key, not by row, so it follows its record when rows shift.
bool SessionCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const int at = m_model.recordIndex(index.row());
    if (event->type() == QEvent::ToolTip && at >= 0) {
        const auto cut = m_cutNotes.constFind(SessionsTabState::keyOf(m_state.rows().at(at)));
        if (cut != m_cutNotes.cend() && cut->area.contains(event->pos() - option.rect.topLeft())) {
            QToolTip::showText(event->globalPos(), cut->text, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace corvane
