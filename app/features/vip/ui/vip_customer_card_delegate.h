#pragma once

#include "features/vip/vip_billing_summary.h"
#include "features/vip/vip_customer.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

namespace corvane {

// One customer panel as the list shows it.
struct VipCardRow
{
    VipCustomer customer;
    VipReminderState reminder;
    VipBillingCardSnapshot billing;
    std::optional<int> remainingDays;
};

// The filtered customers of the VIP screen.
class VipCustomerListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    void setRows(QList<VipCardRow> rows);
    const QList<VipCardRow> &rows() const { return m_rows; }
    const VipCardRow &row(int i) const { return m_rows.at(i); }
    void setSelection(const QSet<QString> *selection) { m_selection = selection; }
    bool isSelected(const QString &id) const { return m_selection && m_selection->contains(id); }
    void refreshAll();

private:
    QList<VipCardRow> m_rows;
    const QSet<QString> *m_selection = nullptr;
};

// Paints a VIP customer's panel: check box, badge, name and card number,
// chips, the account summary, the reminder strip and the action buttons.
// Nothing is a widget, so thousands of customers scroll freely.
class VipCustomerCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Hit { none, checkBox, reminder, billing, print, menu };
    static constexpr int cardHeight = 356;

    explicit VipCustomerCardDelegate(VipCustomerListModel &model, QObject *parent = nullptr);
    void setCellSize(const QSize &size) { m_cell = size; }
    const QSize &cellSize() const { return m_cell; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // What lies under `pos` in a panel painted in `cell`.
    Hit hitTest(const QRect &cell, const QPoint &pos, Qt::LayoutDirection direction) const;
    QRect hitRect(const QRect &cell, Hit hit, Qt::LayoutDirection direction) const;

    static QColor stateColor(VipReminderAction action);
    static QString stateIcon(VipReminderAction action);
    // Every character in "+0-9A-Za-z_.:@/\-": the text runs left to right.
    static bool looksTechnical(const QString &text);

private:
    VipCustomerListModel &m_model;
    QSize m_cell{520, cardHeight};
};

} // namespace corvane
