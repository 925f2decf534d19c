/*
 * Presents the filtered cards as a flat list by keeping only their positions in the state's users,
 * so refresh() must follow a change of the users or the filter.
 */
#include "features/users/users_list_model.h"

#include "features/users/users_tab_state.h"

namespace corvane {

UsersListModel::UsersListModel(UsersTabState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{}

int UsersListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UsersListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RouterRow &row = m_state.users().at(m_rows.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return UsersTabState::nameOf(row);
    case KeyRole: return UsersTabState::keyOf(row);
    case SelectedRole: return m_state.selection().contains(UsersTabState::keyOf(row));
    default: return {};
    }
}

void UsersListModel::refresh()
{
    QList<int> rows = m_state.filtered();
    // Equal positions can still hide changed cards, so the rows are repainted, without the reset
    // that would drop a view's selection.
    if (rows == m_rows) {
        repaintAll();
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void UsersListModel::repaintAll()
{
    // An empty list has no last row to name.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

} // namespace corvane
