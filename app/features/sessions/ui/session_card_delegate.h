#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace corvane {

class SessionsTabState;

// The session rows that pass the tab's filter and search.
class SessionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { UserRole = Qt::UserRole + 1, KeyRole };
    explicit SessionListModel(const SessionsTabState &state, QObject *parent = nullptr);
    void refresh();
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    int sessionIndex(int row) const { return m_rows.value(row, -1); }
    const SessionsTabState &state() const { return m_state; }

private:
    const SessionsTabState &m_state;
    QList<int> m_rows;
};

// Paints one session card: check box (selectable rows only), the status
// icon, the user with its badge, the information chips and technical lines.
class SessionCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 206;
    static constexpr int gap = 12;

    explicit SessionCardDelegate(const SessionListModel &model, QObject *parent = nullptr);
    void setCellSize(const QSize &size) { m_cell = size; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const SessionListModel &m_model;
    QSize m_cell{320, cardHeight + gap};
};

} // namespace corvane
