#pragma once

#include "features/vouchers/voucher_template_models.h"

#include <QRectF>
#include <QWidget>

namespace corvane {

// A miniature of one printed sheet: the A4 page in the layout's orientation,
// always white paper, with the cells of its first page where the PDF puts
// them. Cells before the start cell read "فارغ"; the others carry their
// number. It does not react to the pointer.
class VoucherPageLayoutPreview : public QWidget
{
    Q_OBJECT
public:
    VoucherPageLayoutPreview(const VoucherPageLayout &layout, double aspectRatio, QWidget *parent = nullptr);

    void setLayout(const VoucherPageLayout &layout, double aspectRatio);
    const VoucherPageLayout &layout() const { return m_layout; }

    // The page and the cells, in the widget's coordinates (cells in index order).
    QRectF pageRect() const;
    QList<QRectF> cellRects() const;
    // A cell's text: "فارغ" before the start cell, else its number.
    QString cellLabel(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VoucherPageLayout m_layout;
    double m_aspectRatio;
};

} // namespace corvane
