/*
 * Shows the filtered records of a screen as list rows without copying the records. refresh()
 * stores the indexes that pass the filter, and data() uses them to look up the live record on each
 * call. The list stays empty until the first refresh(), and it needs another whenever the records
 * or the filter change.
 */
#include "core/presentation/record_list_model.h"

namespace corvane {

RecordListModel::RecordListModel(Source source, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(std::move(source))
{}

void RecordListModel::refresh()
{
    beginResetModel();
    m_rows = m_source.filtered();
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QList<QVariantMap> &records = m_source.records();
    // The stored index may be older than the record list; if the list has shrunk since the last
    // refresh(), the row gives an empty value instead of reading past the end.
    const int at = m_rows.at(index.row());
    if (at < 0 || at >= records.size())
        return {};
    const QVariantMap &record = records.at(at);
    if (role == TitleRole || role == Qt::AccessibleTextRole)
        return m_source.title(record);
    if (role == Qt::DisplayRole)
        return m_source.shown ? m_source.shown(record) : m_source.title(record);
    if (role == KeyRole && m_source.key)
        return m_source.key(record);
    return {};
}

} // namespace corvane
