#pragma once

#include "features/vip/ui/vip_customer_card_delegate.h"

#include <QWidget>

namespace corvane {

// The customer panels laid out as a grid (one column up to 520 wide, else as
// many as keep each panel at most 520 wide), painting only what is visible.
class VipCardGrid : public QWidget
{
    Q_OBJECT
public:
    explicit VipCardGrid(VipCustomerListModel &model, QWidget *parent = nullptr);

    VipCustomerCardDelegate &delegate() { return m_delegate; }
    int columns() const { return m_columns; }
    int panelWidth() const { return m_panelWidth; }
    // The cell of row `i` in this widget's coordinates.
    QRect cellRect(int i) const;
    void relayout();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static int columnsFor(int width);

Q_SIGNALS:
    void hit(const QString &customerId, corvane::VipCustomerCardDelegate::Hit what, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VipCustomerListModel &m_model;
    VipCustomerCardDelegate m_delegate;
    int m_columns = 1;
    int m_panelWidth = 520;
};

} // namespace corvane
