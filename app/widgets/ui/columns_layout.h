#pragma once

#include <QLayout>
#include <QList>

namespace corvane {

// Lays its items out in equal columns, in rows from the start side (the right
// in a right-to-left layout): as many columns as the width gives each at least
// `minimumColumnWidth` (and at least every item's own minimum width), down to
// one column on a narrow sheet. Its minimum width is that of one column, so a
// narrow parent never cuts it.
class ColumnsLayout : public QLayout
{
public:
    explicit ColumnsLayout(QWidget *parent = nullptr, int minimumColumnWidth = 220, int spacing = 12);
    ~ColumnsLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    // How many columns `width` takes.
    int columnsFor(int width) const;

private:
    int arrange(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> visibleItems() const;
    QList<QLayoutItem *> m_items;
    int m_minimumColumnWidth;
    int m_spacing;
};

} // namespace corvane
