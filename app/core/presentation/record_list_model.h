#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

#include <functional>

namespace corvane {

// The rows of a record list that pass its screen's filter, for a list view:
// each row points at one record of the screen's state. The screen names where
// the records and the passing indexes come from, what a row's title is (the
// plain text, for search and lookups), how the card shows it (the display
// role: the title as an isolated run) and, when rows are picked by key, its key.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, KeyRole };

    struct Source
    {
        std::function<const QList<QVariantMap> &()> records;
        std::function<QList<int>()> filtered;
        std::function<QString(const QVariantMap &)> title;
        std::function<QString(const QVariantMap &)> key;   // optional
        std::function<QString(const QVariantMap &)> shown; // optional; the title when absent
    };

    explicit RecordListModel(Source source, QObject *parent = nullptr);
    // Takes the passing indexes again.
    void refresh();
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The index into the records of a row, -1 outside the list.
    int recordIndex(int row) const { return m_rows.value(row, -1); }

private:
    Source m_source;
    QList<int> m_rows;
};

} // namespace corvane
