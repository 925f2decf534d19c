#pragma once

#include <QAbstractListModel>

namespace corvane {

class UsersTabState;

// The cards that pass the tab's filters, as a list model: one row per card,
// the user row and its card information read from the tab's state on demand,
// so that a list of ten thousand cards costs one index per card.
class UsersListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, NameRole, SelectedRole };

    explicit UsersListModel(UsersTabState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Recomputes the filtered list.
    void refresh();
    // Repaints the cards in place (selection, print marks), keeping the list.
    void repaintAll();
    // The position of the row in the state's users.
    int userIndex(int row) const { return m_rows.at(row); }
    const QList<int> &rows() const { return m_rows; }
    UsersTabState &state() const { return m_state; }

private:
    UsersTabState &m_state;
    QList<int> m_rows;
};

} // namespace corvane
