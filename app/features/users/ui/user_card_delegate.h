#pragma once

#include <QStyledItemDelegate>

namespace corvane {

class UsersListModel;

// Paints one card of the cards tab: check box, status badge, name and comment,
// the chips (status, profile, group, shared users, print mark), the end time
// and the hint line. Nothing is a widget, so ten thousand cards scroll freely.
class UserCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit UserCardDelegate(UsersListModel &model, QObject *parent = nullptr);

    void setCellSize(const QSize &size, bool compact);
    bool compact() const { return m_compact; }
    static int cardHeight(bool compact) { return compact ? 150 : 184; }
    static int spacing(bool compact) { return compact ? 8 : 12; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The check box of a card painted in `cell`, in the view's coordinates.
    QRect checkBoxRect(const QRect &cell, Qt::LayoutDirection direction) const;
    // The menu mark of a card painted in `cell`.
    QRect menuRect(const QRect &cell, Qt::LayoutDirection direction) const;

private:
    UsersListModel &m_model;
    QSize m_cell{320, 196};
    bool m_compact = false;
};

} // namespace corvane
