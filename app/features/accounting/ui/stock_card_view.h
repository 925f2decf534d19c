#pragma once

#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>

namespace corvane {

// The shown stock cards of a point, with the latest active sale of each, and
// the sold ones whose sale was reversed without the card put back in stock.
class StockCardModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setCards(QList<VoucherStockItem> items, QHash<QString, VoucherSale> latestSales,
                  QSet<QString> saleReversed = {});
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const VoucherStockItem &item(int row) const { return m_items[row]; }
    std::optional<VoucherSale> saleOf(const VoucherStockItem &item) const;
    bool saleReversed(const VoucherStockItem &item) const { return m_saleReversed.contains(item.id); }

private:
    QList<VoucherStockItem> m_items;
    QHash<QString, VoucherSale> m_sales;
    QSet<QString> m_saleReversed;
};

// Paints one stock card: the state's tile, the user name and profile, the
// state badge, price, commission and batch lines and the tinted footer.
class StockCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setCardSize(QSize size) { m_size = size; }
    // The footer text of a card ("مباع • 2026-03-07 09:05").
    static QString footerText(const VoucherStockItem &item, const std::optional<VoucherSale> &sale,
                              bool saleReversed = false);

private:
    QSize m_size{300, 220};
};

// The cards in a grid of 1 to 4 columns as wide as the page allows; as high as
// all its rows (the page scrolls), painting only what is exposed.
class StockCardGrid : public QListView
{
    Q_OBJECT
public:
    explicit StockCardGrid(QWidget *parent = nullptr);
    StockCardModel *cards() const { return m_model; }
    int columnsFor(int width) const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Puts the user name of the card in `row` on the clipboard: a double
    // click on a card, its menu or the copy keys on the current card.
    void copyName(int row);

Q_SIGNALS:
    void nameCopied(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    StockCardModel *m_model;
    StockCardDelegate *m_delegate;
};

} // namespace corvane
