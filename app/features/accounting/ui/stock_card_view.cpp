/*
 * Shows voucher cards as a painted grid that grows to its full height instead of scrolling. The
 * model holds the cards and two lookups by card id, the delegate draws a card straight from that
 * model, and the grid chooses the columns and the card size. New cards reset the model, the reset
 * triggers relayout(), and relayout() sets the delegate size, the cell size and the widget height
 * together. These must agree, or cards are cut off or wrap wrongly. Copying a user name by mouse,
 * menu or keyboard ends in copyName().
 */
#include "features/accounting/ui/stock_card_view.h"

#include "core/presentation/display_text.h"
#include "core/presentation/app_status_tone.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <QResizeEvent>
#include <QScrollBar>

namespace corvane {

namespace {

// Space to the right of and below each card. It is part of the grid cell, so the width and the
// height calculations both have to count it.
constexpr int gap = 12;

// The wording, tone and icon that stand for one stock state, so that badge, tile and footer of a
// card cannot disagree.
struct Look
{
    QString badge;
    AppStatusTone tone;
    QString icon;
    QString footer;
};

// The reversed flag counts only for a sold card; in any other state it is ignored and the state's
// own look is used.
Look lookOf(VoucherStockState state, bool saleReversed = false)
{
    if (state == VoucherStockState::sold && saleReversed)
        return {QStringLiteral("بيع معكوس"), AppStatusTone::warning, QStringLiteral("undo"),
                QStringLiteral("بيع معكوس • لم يُعد إلى المخزون")};
    switch (state) {
    case VoucherStockState::available:
        return {QStringLiteral("متاح للبيع"), AppStatusTone::success, QStringLiteral("inventory_2"),
                QStringLiteral("غير مباع • متاح للبيع")};
    case VoucherStockState::sold:
        return {QStringLiteral("مباع"), AppStatusTone::info, QStringLiteral("shopping_cart_checkout"),
                QStringLiteral("مباع")};
    case VoucherStockState::missing:
        return {QStringLiteral("مفقود"), AppStatusTone::danger, QStringLiteral("error_outline"),
                QStringLiteral("مفقود")};
    case VoucherStockState::returned:
        return {QStringLiteral("مرتجع"), AppStatusTone::warning, QStringLiteral("keyboard_return"),
                QStringLiteral("مرتجع")};
    case VoucherStockState::transferred:
        return {QStringLiteral("منقول"), AppStatusTone::neutral, QStringLiteral("swap_horiz"), QStringLiteral("منقول")};
    }
    // Reached only by a value outside the cases above: the texts are then empty and the tone is
    // the enum's zero value. Leaving out a default label lets the compiler warn when a new state
    // has no case.
    return {};
}

} // namespace

// Replaces cards, sales and reversed ids inside one reset, so a view never pairs new cards with
// old lookups. The closing modelReset signal is also what makes the grid recompute its height.
void StockCardModel::setCards(QList<VoucherStockItem> items, QHash<QString, VoucherSale> latestSales,
                              QSet<QString> saleReversed)
{
    beginResetModel();
    m_items = std::move(items);
    m_sales = std::move(latestSales);
    m_saleReversed = std::move(saleReversed);
    endResetModel();
}

int StockCardModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so any valid parent reports zero rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

// The delegate does not read these roles; they serve screen readers and the view's own keyboard
// search.
QVariant StockCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const VoucherStockItem &card = m_items[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return card.username;
    return {};
}

// Looks the sale up by card id. A card without an entry gives nullopt, and its footer then shows
// no sale time.
std::optional<VoucherSale> StockCardModel::saleOf(const VoucherStockItem &card) const
{
    const auto it = m_sales.constFind(card.id);
    if (it == m_sales.constEnd())
        return std::nullopt;
    return *it;
}

QString StockCardDelegate::footerText(const VoucherStockItem &item, const std::optional<VoucherSale> &sale,
                                      bool saleReversed)
{
    QString text = lookOf(item.state, saleReversed).footer;
    // A reversed sale stops here, so its footer never carries the time of the sale.
    if (saleReversed)
        return text;
    if (item.state == VoucherStockState::sold && sale)
        text += QStringLiteral(" • ") + leftToRightRun(accountingDateTimeText(sale->soldAt.toDateTime()));
    return text;
}

QSize StockCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_size;
}

void StockCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Painting needs the item and its sale, which data() does not offer. With another model, such
    // as a proxy in between, nothing is drawn.
    const auto *model = qobject_cast<const StockCardModel *>(index.model());
    if (!model)
        return;
    const VoucherStockItem &card = model->item(index.row());
    const Look look = lookOf(card.state, model->saleReversed(card));
    const QColor tone = toneColor(look.tone);
    const AppTheme &theme = AppTheme::current();
    const bool rtl = option.direction == Qt::RightToLeft;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel antialiased border on pixel centres, which keeps it
    // sharp.
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    Surface surface = Surface::card(18);
    surface.border = withOpacity(tone, 0.45);
    paintSurface(*painter, box, surface);

    const int pad = 14;
    const QRect inner = option.rect.adjusted(pad, pad, -pad, -pad);
    // Top row: the state tile at the start side, the names, the badge at the end side.
    const QRect tile(rtl ? inner.right() - 40 : inner.left(), inner.top(), 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(tone, 0.13));
    painter->drawRoundedRect(tile, 12, 12);
    materialIcon(look.icon, tone, 22).paint(painter, tile.adjusted(9, 9, -9, -9));

    QFont badgeFont = fontFor(TextStyle::BodySmall, QFont::Bold);
    const QFontMetrics badgeMetrics(badgeFont);
    // The badge is as wide as its text plus 10 pixels on each side, and the names get what is
    // left. Its offset of 8 and height of 24 centre it on the 40-pixel tile.
    const int badgeWidth = badgeMetrics.horizontalAdvance(look.badge) + 20;
    const QRect badge(rtl ? inner.left() : inner.right() - badgeWidth, inner.top() + 8, badgeWidth, 24);
    painter->setBrush(withOpacity(tone, 0.14));
    painter->drawRoundedRect(badge, 12, 12);
    painter->setFont(badgeFont);
    painter->setPen(tone);
    painter->drawText(badge, Qt::AlignCenter, look.badge);

    // The names lie between tile and badge. Left to right, in a 300-pixel card at x 0 with an
    // 80-pixel badge, the tile ends at 53 and the badge starts at 205, so the names run from 63 to
    // 197.
    const int namesLeft = rtl ? badge.right() + 8 : tile.right() + 10;
    const int namesRight = rtl ? tile.left() - 10 : badge.left() - 8;
    // A long badge on a narrow card could make this width negative; the minimum of 10 keeps the
    // rectangle valid for eliding.
    const QRect nameRect(namesLeft, inner.top(), std::max(10, namesRight - namesLeft), 22);
    // Absolute: the rectangles above are already mirrored, so the painter's
    // right-to-left direction must not swap the sides a second time.
    const Qt::Alignment start = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    painter->setFont(fontFor(TextStyle::Body, QFont::Bold));
    painter->setPen(theme.mainText);
    painter->drawText(
        nameRect, start,
        painter->fontMetrics().elidedText(corvane::displayText(card.username), Qt::ElideRight, nameRect.width()));
    const QRect profileRect = nameRect.translated(0, 20);
    painter->setFont(fontFor(TextStyle::BodySmall));
    painter->setPen(theme.secondaryText);
    painter->drawText(profileRect, start,
                      painter->fontMetrics().elidedText(card.profileName.isEmpty()
                                                            ? QStringLiteral("بدون باقة")
                                                            : corvane::displayText(card.profileName),
                                                        Qt::ElideRight, profileRect.width()));

    // Three lines: price, commission, batch.
    const QList<std::pair<QString, QString>> lines = {
        {QStringLiteral("السعر"), accountingMoneyText(card.unitPrice)},
        {QStringLiteral("العمولة"), commissionBasisPointsText(card.commissionBasisPoints)},
        {QStringLiteral("الدفعة"), card.batchTag.isEmpty() ? QStringLiteral("—") : card.batchTag},
    };
    // For a card at y 0 the tile ends at 53, so the lines start at 65, 89 and 113 and the last
    // ends before 135. In a 220-pixel card the footer starts at 183, which leaves room for one
    // more line.
    int y = tile.bottom() + 12;
    const QFont labelFont = fontFor(TextStyle::BodySmall);
    const QFont valueFont = fontFor(TextStyle::BodySmall, QFont::Bold);
    for (const auto &[label, value] : lines) {
        const QRect row(inner.left(), y, inner.width(), 22);
        painter->setFont(labelFont);
        painter->setPen(theme.secondaryText);
        const QString head = label + QStringLiteral(": ");
        // Measured while the label font is still set; after the switch to the bold font the value
        // would start at the wrong place.
        const int headWidth = painter->fontMetrics().horizontalAdvance(head);
        painter->drawText(row, start, head);
        painter->setFont(valueFont);
        painter->setPen(theme.mainText);
        const QRect valueRect = rtl ? row.adjusted(0, 0, -headWidth, 0) : row.adjusted(headWidth, 0, 0, 0);
        painter->drawText(valueRect, start,
                          painter->fontMetrics().elidedText(leftToRightRun(value), Qt::ElideRight, valueRect.width()));
        y += 24;
    }

    // The tinted footer strip.
    const QRect footer(option.rect.left() + 1, option.rect.bottom() - 36, option.rect.width() - 2, 36);
    // The strip is a plain rectangle, so it is clipped to the card's rounded outline to keep its
    // lower corners from sticking out. It also stops one pixel short of the card's edges, where
    // the border runs.
    QPainterPath clip = roundedPath(box, 18);
    painter->setClipPath(clip);
    painter->fillRect(footer, withOpacity(tone, 0.12));
    painter->setClipping(false);
    // The icon follows the stock state alone: a reversed sale is still in the sold state and keeps
    // the check mark, but in the warning tone.
    const QRect mark(rtl ? footer.right() - 14 - 16 : footer.left() + 14, footer.center().y() - 8, 16, 16);
    materialIcon(card.state == VoucherStockState::sold ? QStringLiteral("check_circle")
                                                       : QStringLiteral("radio_button_unchecked"),
                 tone, 16)
        .paint(painter, mark);
    // Leaves 38 pixels on the icon's side: margin 14, icon 16 and gap 8. This local name hides the
    // static footerText(), hence the qualified call below.
    const QRect footerText = rtl ? footer.adjusted(14, 0, -(14 + 16 + 8), 0) : footer.adjusted(14 + 16 + 8, 0, -14, 0);
    painter->setFont(fontFor(TextStyle::BodySmall, QFont::Bold));
    painter->setPen(tone);
    painter->drawText(footerText, start,
                      painter->fontMetrics().elidedText(
                          StockCardDelegate::footerText(card, model->saleOf(card), model->saleReversed(card)),
                          Qt::ElideRight, footerText.width()));
    painter->restore();
}

// Model and delegate are children of the grid and are deleted with it.
StockCardGrid::StockCardGrid(QWidget *parent)
    : QListView(parent)
    , m_model(new StockCardModel(this))
    , m_delegate(new StockCardDelegate(this))
{
    setObjectName(QStringLiteral("stockGrid"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Holds because the delegate returns the same size for every index, and spares the view from
    // asking for each card.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // The height always fits all rows, so there is nothing to scroll here. A bar would also take
    // away width from which the columns are derived.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_model, &QAbstractItemModel::modelReset, this, &StockCardGrid::relayout);
}

// Each limit belongs to the wider layout: 619 gives one column, 620 two, 860 three and 1180 four.
int StockCardGrid::columnsFor(int width) const
{
    if (width >= 1180)
        return 4;
    if (width >= 860)
        return 3;
    return width >= 620 ? 2 : 1;
}

// Rounds the row count up: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows, so 3 * (220 + 12) = 696
// pixels. Without cards the height is 0. The card heights must match those in relayout().
int StockCardGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    const int rows = (m_model->rowCount() + columns - 1) / columns;
    const int cardHeight = columns >= 3 ? 220 : 226;
    return rows * (cardHeight + gap);
}

// Without a width yet, 800 is assumed, which means two columns: 5 cards then need 3 * (226 + 12) =
// 714 pixels.
QSize StockCardGrid::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 800;
    return {width, heightForWidth(width)};
}

// Copies the stored name, not the shortened text on the card. A row out of range changes nothing
// and emits no signal.
void StockCardGrid::copyName(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString name = m_model->item(row).username;
    QGuiApplication::clipboard()->setText(name);
    Q_EMIT nameCopied(name);
}

void StockCardGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    if (!index.isValid())
        return;
    // popup() returns at once, so the menu must outlive this method and deletes itself on closing.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Only the row number is kept; copyName() checks it again, as the model may have shrunk while
    // the menu was open.
    menu->addAction(materialIcon(QStringLiteral("content_copy"), AppTheme::current().mainText, 18),
                    QStringLiteral("نسخ رقم الكرت"), this, [this, row = index.row()] { copyName(row); });
    menu->popup(event->globalPos());
}

void StockCardGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        copyName(index.row());
    else
        QListView::mouseDoubleClickEvent(event);
}

// Selection is switched off, so the copy keys work on the current index.
void StockCardGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        copyName(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

bool StockCardGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid())
            QToolTip::showText(help->globalPos(),
                               leftToRightRun(m_model->item(index.row()).username) +
                                   QStringLiteral("\nانقر مرتين لنسخ رقم الكرت"),
                               viewport(), visualRect(index));
        else
            QToolTip::hideText();
        // The tooltip event ends here, because the model supplies no tooltip text for the base
        // class to show.
        return true;
    }
    return QListView::viewportEvent(event);
}

void StockCardGrid::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // relayout() changes the height and so causes another resize; reacting only to a new width
    // keeps that from going round in circles.
    if (event->oldSize().width() != event->size().width())
        relayout();
}

// For a width of 900: three columns, cells of 899 / 3 = 299, cards of 287 by 220. The three cells
// take 897 pixels, so they fit in one row.
void StockCardGrid::relayout()
{
    const int width = std::max(1, viewport()->width() > 0 ? viewport()->width() : this->width());
    const int columns = columnsFor(width);
    // A grid cell holds the card and the gap after it (the delegate paints
    // inside). The view wraps a row whose cells reach its last pixel, so the
    // cells stay short of it.
    const int cell = std::max(1 + gap, (width - 1) / columns);
    const int cardWidth = cell - gap;
    const int cardHeight = columns >= 3 ? 220 : 226;
    // The delegate only stores the size and tells nobody, so it is set before setGridSize() makes
    // the view lay out its items again.
    m_delegate->setCardSize(QSize(cardWidth, cardHeight));
    setGridSize(QSize(cardWidth + gap, cardHeight + gap));
    setFixedHeight(heightForWidth(width));
}

} // namespace corvane
