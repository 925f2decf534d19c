#pragma once

#include <QHash>
#include <QRect>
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
    // Below this card width the status badge stands under the user, not at the line's end.
    static constexpr int narrowWidth = 520;

    SessionCardDelegate(const RecordListModel &model, const SessionsTabState &state, QObject *parent = nullptr);
    void setCellSize(const QSize &size) { m_cell = size; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A note cut short on its card is read whole in the tooltip over it.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    struct CutNote
    {
        QRect area; // within the card's cell
        QString text;
    };
    const RecordListModel &m_model;
    const SessionsTabState &m_state;
    QSize m_cell{320, cardHeight + gap};
    // The notes drawn cut at the last paint, by the session's key.
    mutable QHash<QString, CutNote> m_cutNotes;
};

} // namespace corvane
