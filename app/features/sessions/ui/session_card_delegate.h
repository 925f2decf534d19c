#pragma once

#include <QStyledItemDelegate>

namespace corvane {

class RecordListModel;
class SessionsTabState;

// Paints one session card: check box (selectable rows only), the status
// icon, the user with its badge, the information chips and technical lines.
class SessionCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 206;
    static constexpr int gap = 12;

    SessionCardDelegate(const RecordListModel &model, const SessionsTabState &state, QObject *parent = nullptr);
    void setCellSize(const QSize &size) { m_cell = size; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const RecordListModel &m_model;
    const SessionsTabState &m_state;
    QSize m_cell{320, cardHeight + gap};
};

} // namespace corvane
