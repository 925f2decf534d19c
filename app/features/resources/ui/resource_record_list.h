#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>

namespace corvane {

class ResourceScreenState;

// The records of a resource screen that pass its search, for a list view.
class ResourceRecordModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1 };

    explicit ResourceRecordModel(const ResourceScreenState &state, QObject *parent = nullptr);
    // Takes the state's filtered records again.
    void refresh();
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    int recordIndex(int row) const { return m_rows.value(row, -1); }
    const ResourceScreenState &state() const { return m_state; }

private:
    const ResourceScreenState &m_state;
    QList<int> m_rows;
};

// Paints one record card: the kind's emoji tile, the title with its status
// badge, the value pills and, when the record can be edited, the menu button
// "إجراءات السجل".
class ResourceCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 156;
    static constexpr int gap = 12;

    ResourceCardDelegate(const ResourceRecordModel &model, const QString &emoji, const QColor &accent, bool withMenu,
                         QObject *parent = nullptr);
    void setCellSize(const QSize &size) { m_cell = size; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the menu button of the card in `cell` sits.
    QRect menuRect(const QRect &cell, Qt::LayoutDirection direction) const;
    bool hasMenu() const { return m_withMenu; }

private:
    const ResourceRecordModel &m_model;
    QString m_emoji;
    QColor m_accent;
    bool m_withMenu;
    QSize m_cell{360, cardHeight + gap};
};

} // namespace corvane
