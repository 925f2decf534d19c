#include "features/vouchers/ui/voucher_page_layout_preview.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace {

constexpr int maxPageHeight = 260;

} // namespace

VoucherPageLayoutPreview::VoucherPageLayoutPreview(const VoucherPageLayout &layout, double aspectRatio, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
    , m_aspectRatio(aspectRatio)
{
    setObjectName(QStringLiteral("VoucherPageLayoutPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(maxPageHeight + 12);
}

void VoucherPageLayoutPreview::setLayout(const VoucherPageLayout &layout, double aspectRatio)
{
    m_layout = layout;
    m_aspectRatio = aspectRatio;
    update();
}

QSize VoucherPageLayoutPreview::sizeHint() const
{
    return {320, maxPageHeight + 12};
}

QSize VoucherPageLayoutPreview::minimumSizeHint() const
{
    return {120, maxPageHeight + 12};
}

int VoucherPageLayoutPreview::heightForWidth(int) const
{
    return maxPageHeight + 12;
}

QRectF VoucherPageLayoutPreview::pageRect() const
{
    const double w = m_layout.sheetWidthMm();
    const double h = m_layout.sheetHeightMm();
    const QRectF space = QRectF(rect()).adjusted(6, 6, -6, -6);
    const double height = std::min<double>(maxPageHeight, space.height());
    const double s = std::min(space.width() / w, height / h);
    const QSizeF size(w * s, h * s);
    return QRectF(space.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QList<QRectF> VoucherPageLayoutPreview::cellRects() const
{
    const VoucherPageLayout &l = m_layout;
    const QRectF page = pageRect();
    const double W = l.sheetWidthMm();
    const double H = l.sheetHeightMm();
    const double s = page.width() / W;
    const auto [w, h] = l.resolvedCardSize(m_aspectRatio);
    double cx = 0;
    double cy = 0;
    if (l.centerGrid) {
        cx = (W - l.marginLeftMm - l.marginRightMm - (l.columns * w + l.horizontalGapMm * (l.columns - 1))) / 2;
        cy = (H - l.marginTopMm - l.marginBottomMm - (l.rows * h + l.verticalGapMm * (l.rows - 1))) / 2;
    }
    const double x0 = l.marginLeftMm + cx + l.offsetXmm;
    const double y0 = l.marginTopMm + cy + l.offsetYmm;
    QList<QRectF> cells;
    const int count = l.columns * l.rows;
    cells.reserve(count);
    for (int i = 0; i < count; ++i) {
        int row = 0;
        int column = 0;
        if (l.fillOrder == VoucherFillOrder::rowsFirst) {
            row = i / l.columns;
            column = i % l.columns;
        } else {
            column = i / l.rows;
            row = i % l.rows;
        }
        cells.append(QRectF(page.left() + (x0 + column * (w + l.horizontalGapMm)) * s,
                            page.top() + (y0 + row * (h + l.verticalGapMm)) * s, w * s, h * s));
    }
    return cells;
}

QString VoucherPageLayoutPreview::cellLabel(int index) const
{
    return index < m_layout.startCell ? QStringLiteral("فارغ") : QString::number(index + 1);
}

void VoucherPageLayoutPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorScheme &scheme = AppTheme::current().scheme;
    const QRectF page = pageRect();
    // A faint shadow, then white paper whatever the theme.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRect(page.translated(1.5, 2.5));
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
    p.drawRect(page);
    p.save();
    p.setClipRect(page);
    const double border = m_layout.cutStyle == VoucherCutStyle::none ? 0.5 : 1.0;
    const QList<QRectF> cells = cellRects();
    for (int i = 0; i < cells.size(); ++i) {
        const QRectF cell = cells.at(i);
        const bool empty = i < m_layout.startCell;
        QColor fill = empty ? QColor(0xEE, 0xEE, 0xEE) : scheme.primaryContainer;
        if (!empty)
            fill.setAlphaF(0.75);
        p.setBrush(fill);
        p.setPen(QPen(empty ? QColor(0x9E, 0x9E, 0x9E) : scheme.primary, border));
        p.drawRect(cell);
        // Labels are small and shrink to fit their cell.
        QFont font = p.font();
        double size = 9;
        font.setPointSizeF(size);
        const QString label = cellLabel(i);
        while (size > 3) {
            const QFontMetricsF metrics(font);
            if (metrics.horizontalAdvance(label) <= cell.width() - 2 && metrics.height() <= cell.height())
                break;
            size -= 0.5;
            font.setPointSizeF(size);
        }
        p.setFont(font);
        p.setPen(empty ? QColor(0x61, 0x61, 0x61) : scheme.onPrimaryContainer);
        p.drawText(cell, Qt::AlignCenter, label);
    }
    p.restore();
}

} // namespace corvane
