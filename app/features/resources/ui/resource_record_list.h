#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace corvane {

class RecordListModel;
class ResourceScreenState;

// Paints one record card: the kind's emoji tile, the title with its status
// badge, the value pills and, when the record can be edited, the menu button
// "إجراءات السجل".
class ResourceCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 156;
    static constexpr int gap = 12;

    ResourceCardDelegate(const RecordListModel &model, const ResourceScreenState &state, const QString &emoji,
                         const QColor &accent, bool withMenu, QObject *parent = nullptr);
    void setCellSize(const QSize &size) { m_cell = size; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the menu button of the card in `cell` sits.
    QRect menuRect(const QRect &cell, Qt::LayoutDirection direction) const;
    bool hasMenu() const { return m_withMenu; }

private:
    const RecordListModel &m_model;
    const ResourceScreenState &m_state;
    QString m_emoji;
    QColor m_accent;
    bool m_withMenu;
    QSize m_cell{360, cardHeight + gap};
};

} // namespace corvane
