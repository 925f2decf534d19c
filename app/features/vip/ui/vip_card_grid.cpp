/*
 * Places one customer card for each model row and turns mouse releases into a customer id plus the
 * part of the card that was hit. A model reset, or a resize that alters the columns or panel
 * width, goes through relayout, which stores those two numbers. cellRect derives positions from
 * them, and painting and hit testing both ask cellRect, so cards react where they are drawn.
 */
#include "features/vip/ui/vip_card_grid.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <cmath>

namespace corvane {

namespace {
constexpr int kSpacing = 12;
constexpr int kMaxPanel = 520;
} // namespace

VipCardGrid::VipCardGrid(VipCustomerListModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_delegate(model)
{
    setObjectName(QStringLiteral("vipCardGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { relayout(); });
    connect(&m_model, &QAbstractItemModel::dataChanged, this, [this] { update(); });
}

int VipCardGrid::columnsFor(int width)
{
    if (width <= kMaxPanel)
        return 1;
    // n panels with n - 1 gaps span n * 520 + (n - 1) * 12, so the spacing is added to both sides
    // of the division: 1052 gives 2 columns, 1053 gives 3.
    return static_cast<int>(std::ceil((width + kSpacing) / double(kMaxPanel + kSpacing)));
}

int VipCardGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    const int rows = (int(m_model.rowCount()) + columns - 1) / columns;
    return rows * (VipCustomerCardDelegate::cardHeight + 2);
}

QSize VipCardGrid::sizeHint() const
{
    return {kMaxPanel, heightForWidth(width() > 0 ? width() : kMaxPanel)};
}

void VipCardGrid::relayout()
{
    const int w = std::max(1, width());
    m_columns = columnsFor(w);
    m_panelWidth = (w - (m_columns - 1) * kSpacing) / m_columns;
    // The delegate trims 5 px from each side of a cell, so the extra 10 leave a card exactly as
    // wide as the panel: 494 for two columns at width 1000.
    m_delegate.setCellSize(QSize(m_panelWidth + 10, VipCustomerCardDelegate::cardHeight));
    const int h = heightForWidth(w);
    if (minimumHeight() != h || maximumHeight() != h)
        setFixedHeight(h);
    update();
}

QRect VipCardGrid::cellRect(int i) const
{
    const int row = i / m_columns;
    const int col = i % m_columns;
    const int rowHeight = VipCustomerCardDelegate::cardHeight + 2;
    const QRect logical(col * (m_panelWidth + kSpacing) - 5, row * rowHeight, m_panelWidth + 10,
                        VipCustomerCardDelegate::cardHeight);
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

void VipCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int columns = columnsFor(width());
    const int panel = (width() - (columns - 1) * kSpacing) / columns;
    // A change of height alone, such as setFixedHeight causes in relayout, passes without a second
    // layout.
    if (columns != m_columns || panel != m_panelWidth)
        relayout();
}

void VipCardGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const int rowHeight = VipCustomerCardDelegate::cardHeight + 2;
    const int firstRow = std::max(0, event->rect().top() / rowHeight);
    const int lastRow = event->rect().bottom() / rowHeight;
    QStyleOptionViewItem option;
    option.direction = layoutDirection();
    option.palette = palette();
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const int i = r * m_columns + c;
            // Indexes rise across and then down, so the first one past the end finishes the paint.
            if (i >= m_model.rowCount())
                return;
            option.rect = cellRect(i);
            m_delegate.paint(&painter, option, m_model.index(i));
        }
    }
}

void VipCardGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < m_model.rowCount(); ++i) {
        const QRect cell = cellRect(i);
        if (!cell.contains(pos))
            continue;
        const auto what = m_delegate.hitTest(cell, pos, layoutDirection());
        if (what != VipCustomerCardDelegate::Hit::none)
            Q_EMIT hit(m_model.row(i).customer.id, what, event->globalPosition().toPoint());
        // Cells do not overlap, so no later one can contain the point.
        return;
    }
}

} // namespace corvane
