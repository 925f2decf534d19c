/*
 * Holds the customer rows and paints each as a card of header, chips, account summary, reminder
 * strip and buttons. The model takes whole rows by reset, and paint reads the row struct straight
 * from it instead of going through data roles. hitRect is the one source for the places of the
 * check box, menu and buttons: paint draws into it and hitTest checks the pointer against it, so
 * both must be given the same cell and direction. The reminder action decides the tint, the
 * strip's icon and whether the reminder button is enabled.
 */
#include "features/vip/ui/vip_customer_card_delegate.h"
#include "core/presentation/router_value_text.h"

#include "core/presentation/display_text.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>

namespace corvane {

namespace {

// Half of this is trimmed from each side of a cell to get the card. The grid makes its cells 10 px
// wider than its panels and starts them 5 px earlier to match, so these numbers must change
// together.
constexpr int kGap = 10;
constexpr int kPad = 14;

// Draws one chip and returns its width, or draws nothing and returns -1 when it would pass maxEnd,
// so the caller can try another line. Text is cut at 220 px and 40 px are added for icon and
// margins: a text of 100 gives a chip of 140, with the icon at 8 and the text at 28.
int drawChip(QPainter &p, const QRect &card, int start, int top, const QString &icon, const QString &text,
             const QFont &font, Qt::LayoutDirection dir, int maxEnd, bool leftToRight)
{
    const AppTheme &theme = AppTheme::current();
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, 220);
    const int width = metrics.horizontalAdvance(shown) + 40;
    if (start + width > maxEnd)
        return -1;
    const QRect r = placeInCard(card, start, top, width, 26, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.chipBackground);
    p.drawRoundedRect(r, 13, 13);
    const QRect iconRect = placeInCard(r, 8, 5, 16, 16, dir);
    materialIcon(icon, theme.secondaryText, 16).paint(&p, iconRect);
    p.setPen(theme.mainText);
    p.setFont(font);
    const QRect textRect = placeInCard(r, 28, 0, width - 34, 26, dir);
    p.drawText(textRect, Qt::AlignVCenter | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
               leftToRight ? leftToRightRun(shown) : displayText(shown));
    return width;
}

} // namespace

QVariant VipCustomerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_rows.at(index.row()).customer.displayName();
    if (role == Qt::UserRole)
        return m_rows.at(index.row()).customer.id;
    return {};
}

// Replaces all rows as a model reset, which makes VipCardGrid work out its height again for the
// new count.
void VipCustomerListModel::setRows(QList<VipCardRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void VipCustomerListModel::refreshAll()
{
    // With no rows the last index would be row -1, which is not a valid range.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

VipCustomerCardDelegate::VipCustomerCardDelegate(VipCustomerListModel &model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{}

QSize VipCustomerCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cell;
}

// There is no default case, so a compiler can warn when an action is added; a value outside the
// enum gets the tooEarly colour. stateIcon follows the same pattern.
QColor VipCustomerCardDelegate::stateColor(VipReminderAction action)
{
    switch (action) {
    case VipReminderAction::noExpiry: return QColor::fromRgba(0xFF8E24AA);
    case VipReminderAction::tooEarly: return QColor::fromRgba(0xFF607D8B);
    case VipReminderAction::preExpiryReady: return QColor::fromRgba(0xFFFFA000);
    case VipReminderAction::waitingForExpiry: return QColor::fromRgba(0xFF1E88E5);
    case VipReminderAction::expiryReady: return QColor::fromRgba(0xFFE53935);
    case VipReminderAction::completed: return QColor::fromRgba(0xFF43A047);
    }
    return QColor::fromRgba(0xFF607D8B);
}

QString VipCustomerCardDelegate::stateIcon(VipReminderAction action)
{
    switch (action) {
    case VipReminderAction::noExpiry: return QStringLiteral("event_busy");
    case VipReminderAction::tooEarly: return QStringLiteral("schedule");
    case VipReminderAction::preExpiryReady: return QStringLiteral("notifications_active");
    case VipReminderAction::waitingForExpiry: return QStringLiteral("hourglass_top");
    case VipReminderAction::expiryReady: return QStringLiteral("warning_amber");
    case VipReminderAction::completed: return QStringLiteral("check_circle_outline");
    }
    return QStringLiteral("schedule");
}

// Tells codes and numbers, which paint draws as left-to-right runs, from ordinary words. The
// trimmed text may hold only ASCII letters, digits and the listed signs: 10M/2M passes, while an
// inner space, an Arabic letter or empty text fails.
bool VipCustomerCardDelegate::looksTechnical(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+0-9A-Za-z_.:@/\\\\-]+$"));
    const QString t = text.trimmed();
    return !t.isEmpty() && pattern.match(t).hasMatch();
}

QRect VipCustomerCardDelegate::hitRect(const QRect &cell, Hit hit, Qt::LayoutDirection dir) const
{
    const QRect card = cell.adjusted(kGap / 2, kGap / 2, -kGap / 2, -kGap / 2);
    const int w = card.width();
    switch (hit) {
    case Hit::checkBox: return placeInCard(card, kPad, 20, 22, 22, dir);
    case Hit::menu: return placeInCard(card, w - kPad - 30, 16, 30, 30, dir);
    case Hit::reminder:
    case Hit::billing:
    case Hit::print: {
        const int top = card.height() - kPad - 38;
        // The padding and two 8 px gaps come off first; print then takes a quarter, at most 110,
        // and the other two buttons share the rest. A card 494 wide has inner 450, print 110 and
        // stretch 170, so the buttons start at 14, 192 and 370, and the last ends at 480, where
        // the padding begins.
        const int inner = w - 2 * kPad - 16;
        const int printWidth = std::min(110, inner / 4);
        const int stretch = (inner - printWidth) / 2;
        if (hit == Hit::reminder)
            return placeInCard(card, kPad, top, stretch, 38, dir);
        if (hit == Hit::billing)
            return placeInCard(card, kPad + stretch + 8, top, stretch, 38, dir);
        return placeInCard(card, kPad + 2 * stretch + 16, top, printWidth, 38, dir);
    }
    case Hit::none: break;
    }
    return {};
}

VipCustomerCardDelegate::Hit VipCustomerCardDelegate::hitTest(const QRect &cell, const QPoint &pos,
                                                              Qt::LayoutDirection dir) const
{
    for (Hit hit : {Hit::checkBox, Hit::menu, Hit::reminder, Hit::billing, Hit::print}) {
        // The 4 px of slack on each side enlarges the targets. Between neighbouring buttons it
        // uses up the 8 px gap exactly, so their areas meet without overlapping.
        if (hitRect(cell, hit, dir).adjusted(-4, -4, 4, 4).contains(pos))
            return hit;
    }
    return Hit::none;
}

// Uses only rect and direction from the option. Selection comes from the model by customer id, not
// from option.state, which the grid does not fill in.
void VipCustomerCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const VipCardRow &row = m_model.row(index.row());
    const VipCustomer &c = row.customer;
    const AppTheme &theme = AppTheme::current();
    const Qt::LayoutDirection dir = option.direction;
    const QRect card = option.rect.adjusted(kGap / 2, kGap / 2, -kGap / 2, -kGap / 2);
    const QColor tint = stateColor(row.reminder.action);
    const bool selected = m_model.isSelected(c.id);
    const int w = card.width();
    // The painter runs in the panel's direction and mirrors a leading alignment itself.
    const int alignStart = Qt::AlignLeft;

    QPainter &p = *painter;
    // Pen, brush, font and direction change throughout, and the grid uses one painter for all
    // cards, so each path out of here must reach the matching restore.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(dir);
    paintItemCard(p, card, 20, QPen(selected ? theme.scheme.primary : theme.cardBorder, selected ? 2 : 1));

    // Header: check box, badge, name over card number, menu.
    const QRect box = hitRect(option.rect, Hit::checkBox, dir);
    p.setPen(QPen(selected ? theme.scheme.primary : theme.secondaryText, 1.6));
    p.setBrush(selected ? theme.scheme.primary : QColor(Qt::transparent));
    p.drawRoundedRect(box, 5, 5);
    if (selected) {
        p.setPen(QPen(theme.onPrimaryText, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick's points come from the box itself, not through placeInCard, so it keeps its
        // shape in right-to-left panels.
        p.drawPolyline(QList<QPointF>{QPointF(box.left() + 5, box.center().y() + 0.5),
                                      QPointF(box.left() + 9.5, box.bottom() - 5.5),
                                      QPointF(box.right() - 4.5, box.top() + 6)});
    }
    const QRect badge = placeInCard(card, kPad + 32, 12, 40, 40, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(tint, 0.13));
    p.drawRoundedRect(badge, 12, 12);
    materialIcon(QStringLiteral("workspace_premium"), tint, 24).paint(&p, badge.adjusted(8, 8, -8, -8));
    const int textStart = kPad + 32 + 50;
    // Besides the padding, 36 px are kept for the 30 px menu and a gap of 6: on a card 494 wide
    // the text runs from 96 to 444 and the menu starts at 450.
    const int textWidth = w - textStart - kPad - 36;
    const QFont nameFont = fontFor(TextStyle::TitleSmall, QFont::Bold);
    p.setFont(nameFont);
    p.setPen(theme.mainText);
    const QRect nameRect = placeInCard(card, textStart, 10, textWidth, 24, dir);
    p.drawText(nameRect, Qt::AlignVCenter | alignStart,
               QFontMetrics(nameFont).elidedText(c.displayName(), Qt::ElideRight, nameRect.width()));
    const QFont cardFont = fontFor(TextStyle::BodySmall, QFont::Bold);
    p.setFont(cardFont);
    p.setPen(theme.secondaryText);
    p.drawText(placeInCard(card, textStart, 34, textWidth, 20, dir), Qt::AlignVCenter | alignStart,
               leftToRightRun(c.cardNumber));
    materialIcon(QStringLiteral("more_vert"), theme.secondaryText, 22)
        .paint(&p, hitRect(option.rect, Hit::menu, dir).adjusted(4, 4, -4, -4));

    // Chips: profile, WhatsApp, expiry, mode.
    const QFont chipFont = fontFor(TextStyle::BodySmall);
    int x = kPad;
    int y = 64;
    // Puts a chip 6 px after the last one and moves once to a second line at 96. A chip that does
    // not fit there either is left out, because the summary block starts at 134. With a limit of
    // 480, chips of 150 and 170 bring x from 14 to 170 and then 346; another of 150 would end at
    // 496, so it goes to the second line.
    const auto chip = [&](const QString &icon, const QString &text, bool leftToRight) {
        int used = drawChip(p, card, x, y, icon, text, chipFont, dir, w - kPad, leftToRight);
        if (used < 0 && y == 64) {
            x = kPad;
            y += 32;
            used = drawChip(p, card, x, y, icon, text, chipFont, dir, w - kPad, leftToRight);
        }
        if (used > 0)
            x += used + 6;
    };
    const QString profile = c.profile.trimmed().isEmpty() ? QStringLiteral("بدون باقة") : c.profile;
    chip(QStringLiteral("inventory_2"), profile, looksTechnical(profile));
    chip(QStringLiteral("chat"), c.whatsapp, looksTechnical(c.whatsapp));
    const std::optional<Timestamp> expiry = c.expiryAt();
    const QString expiryText = expiry ? expiry->toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                      : QStringLiteral("بدون تاريخ انتهاء");
    chip(QStringLiteral("event"), expiryText, expiry.has_value());
    // Outside manual mode, the text about waiting for the first login needs both the waiting
    // status and no router expiry. Once routerExpiryAt is set, the synced text wins whatever the
    // status says.
    if (c.expiryMode == VipExpiryMode::manual)
        chip(QStringLiteral("edit_calendar"), QStringLiteral("تاريخ يدوي"), false);
    else
        chip(QStringLiteral("sync"),
             !c.routerExpiryAt && c.syncStatus == VipRouterSyncStatus::waitingFirstLogin
                 ? QStringLiteral("بانتظار أول دخول")
                 : QStringLiteral("مزامن من الراوتر"),
             false);

    // Account summary block.
    const VipBillingCardSnapshot &b = row.billing;
    // Vertical places are fixed: chips at 64 and 96, this block from 134 to 252, the strip from
    // 260 to 290. The buttons are placed from the bottom of the card, so cardHeight must leave
    // room for them below the strip.
    const int blockTop = 134;
    const QRect block = placeInCard(card, kPad, blockTop, w - 2 * kPad, 118, dir);
    p.setPen(QPen(theme.cardBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(block, 12, 12);
    QColor stateInk;
    switch (b.state) {
    case VipBillingCardState::noActivity: stateInk = theme.scheme.outline; break;
    case VipBillingCardState::settled: stateInk = QColor::fromRgba(0xFF22C55E); break;
    case VipBillingCardState::due: stateInk = QColor::fromRgba(0xFFEF4444); break;
    case VipBillingCardState::partial: stateInk = QColor::fromRgba(0xFFF59E0B); break;
    }
    materialIcon(QStringLiteral("account_balance_wallet"), stateInk, 18)
        .paint(&p, placeInCard(block, 10, 9, 18, 18, dir));
    p.setFont(fontFor(TextStyle::BodySmall, QFont::Bold));
    p.setPen(theme.mainText);
    p.drawText(placeInCard(block, 34, 6, 120, 24, dir), Qt::AlignVCenter | alignStart, QStringLiteral("ملخص الحساب"));
    const QString stateLabel = vipBillingCardStateLabel(b.state);
    const QFont smallBold = fontFor(TextStyle::Label, QFont::Bold);
    const int chipWidth = QFontMetrics(smallBold).horizontalAdvance(stateLabel) + 20;
    const QRect stateChip = placeInCard(block, block.width() - chipWidth - 10, 7, chipWidth, 22, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(stateInk, 0.14));
    p.drawRoundedRect(stateChip, 11, 11);
    p.setPen(stateInk);
    p.setFont(smallBold);
    p.drawText(stateChip, Qt::AlignCenter, stateLabel);
    struct Metric
    {
        QString label, value;
        bool leftToRight;
        QColor color;
    };
    // Two fixed balance texts are kept out of the left-to-right run. The match is on the exact
    // text, so a reworded one would be drawn like an amount.
    QList<Metric> metrics{
        {QStringLiteral("الرصيد"), b.balanceText,
         b.balanceText != QLatin1String("مسدد") && b.balanceText != QLatin1String("—"), theme.mainText},
        {QStringLiteral("آخر تجديد"), vipShortDate(b.lastRenewalAt), true, theme.mainText},
        {QStringLiteral("آخر سداد"), vipShortDate(b.lastPaymentAt), true, theme.mainText},
        {QStringLiteral("الفواتير"), QString::number(b.invoiceCount), true, theme.mainText},
    };
    if (b.reversedPaymentCount > 0)
        metrics.append({QStringLiteral("سداد معكوس"),
                        QString::number(b.reversedPaymentCount) + QStringLiteral(" • ") + b.reversedAmountText, true,
                        theme.scheme.error});
    const int innerWidth = block.width() - 20;
    const int columns = innerWidth < 300 ? 1 : innerWidth < 640 ? 2 : 4;
    // The 8 px gaps come off before dividing: a card 494 wide has an inner width of 446, which
    // gives two columns of 219.
    const int metricWidth = (innerWidth - (columns - 1) * 8) / columns;
    const QFont labelFont = fontFor(TextStyle::Label);
    const QFont valueFont = fontFor(TextStyle::BodySmall, QFont::Bold);
    for (int i = 0; i < metrics.size(); ++i) {
        const int col = i % columns;
        const int line = i / columns;
        // Three lines of 27 px starting at 34 end at 115, inside the 118 px block; a fourth would
        // reach 142. One column therefore shows only the first three metrics, while two columns
        // have room for five.
        if (line > 2)
            break;
        const QRect cell = placeInCard(block, 10 + col * (metricWidth + 8), 34 + line * 27, metricWidth, 27, dir);
        p.setFont(labelFont);
        p.setPen(theme.secondaryText);
        const QString label = metrics[i].label + QStringLiteral(": ");
        const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
        p.drawText(placeInCard(cell, 0, 0, labelWidth, 27, dir), Qt::AlignVCenter | alignStart, label);
        p.setFont(valueFont);
        p.setPen(metrics[i].color);
        const QRect valueRect = placeInCard(cell, labelWidth, 0, cell.width() - labelWidth, 27, dir);
        // Cut before leftToRightRun, so nothing that call adds is measured or cut off.
        const QString value = QFontMetrics(valueFont).elidedText(metrics[i].value, Qt::ElideRight, valueRect.width());
        p.drawText(valueRect, Qt::AlignVCenter | alignStart, metrics[i].leftToRight ? leftToRightRun(value) : value);
    }

    // Reminder strip.
    const QRect strip = placeInCard(card, kPad, blockTop + 126, w - 2 * kPad, 30, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(tint, 0.10));
    p.drawRoundedRect(strip, 10, 10);
    materialIcon(stateIcon(row.reminder.action), tint, 18).paint(&p, placeInCard(strip, 8, 6, 18, 18, dir));
    QString stripText = row.reminder.label;
    // Tests that a number is present, not that it is above zero, so zero days still adds its text.
    // The forms are one, two, few, many and none, as Arabic plurals need.
    if (row.remainingDays)
        stripText += QStringLiteral("  •  ") +
                     pluralText(*row.remainingDays, {QStringLiteral("يوم واحد متبقٍ"), QStringLiteral("يومان متبقيان"),
                                                     QStringLiteral("%1 أيام متبقية"), QStringLiteral("%1 يوم متبقٍ"),
                                                     QStringLiteral("لا أيام متبقية")});
    p.setPen(tint);
    p.setFont(fontFor(TextStyle::BodySmall, QFont::DemiBold));
    p.drawText(placeInCard(strip, 32, 0, strip.width() - 40, 30, dir), Qt::AlignVCenter | alignStart,
               QFontMetrics(p.font()).elidedText(stripText, Qt::ElideRight, strip.width() - 40));

    // Buttons.
    const bool ready = VipCustomer::isReady(row.reminder.action);
    const auto button = [&](Hit hit, const QString &icon, const QString &text, bool filled, bool enabled) {
        const QRect r = hitRect(option.rect, hit, dir);
        // A filled button that is disabled loses its fill and gets the faint ink and plain border,
        // so solid colour marks an action that is ready.
        const QColor ink = !enabled ? theme.faintText : filled ? theme.onPrimaryText : theme.scheme.primary;
        p.setPen(filled && enabled ? Qt::NoPen : QPen(enabled ? theme.scheme.primary : theme.cardBorder, 1));
        p.setBrush(filled && enabled ? theme.scheme.primary : QColor(Qt::transparent));
        p.drawRoundedRect(r, 12, 12);
        const QFont f = fontFor(TextStyle::BodySmall, QFont::DemiBold);
        const int tw = QFontMetrics(f).horizontalAdvance(text);
        // Icon and label are centred as one group: 18 px of icon, 6 of gap, then the text. A 70 px
        // label in a 170 px button makes a group of 94; a 96 px button caps it at 88, which leaves
        // 64 for the label before it is cut.
        const int total = std::min(r.width() - 8, tw + 24);
        const QRect content(r.center().x() - total / 2, r.top(), total, r.height());
        materialIcon(icon, ink, 18).paint(&p, placeInCard(content, 0, 10, 18, 18, dir));
        p.setPen(ink);
        p.setFont(f);
        p.drawText(placeInCard(content, 24, 0, total - 24, r.height(), dir), Qt::AlignVCenter | alignStart,
                   QFontMetrics(f).elidedText(text, Qt::ElideRight, total - 24));
    };
    button(Hit::reminder, QStringLiteral("send"),
           row.reminder.action == VipReminderAction::expiryReady ? QStringLiteral("تنبيه الانتهاء")
                                                                 : QStringLiteral("تذكير واتساب"),
           true, ready);
    button(Hit::billing, QStringLiteral("receipt_long"), QStringLiteral("الحساب"), false, true);
    button(Hit::print, QStringLiteral("print"), QStringLiteral("طباعة"), false, true);
    p.restore();
}

} // namespace corvane
