#pragma once

#include "widgets/ui/resource_components.h"

#include <QModelIndex>
#include <QPoint>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QListView;
class QScrollArea;
class QStyledItemDelegate;

namespace corvane {

class ProviderContainer;

// The page of a resource screen in a scroll area of its own: header and list
// scroll as one.
QScrollArea *resourceScrollPage(QWidget *page);

// The connection profile of the active router, none without one.
std::optional<ConnectionProfile> activeResourceProfile(ProviderContainer &container);

// The body of a resource page (records, sessions): the loading view, the
// error view with a retry, the empty and no-results pages, and the list of
// cards. The list is as tall as its rows inside the page's scroll area and
// takes as many columns as its width allows; a tap on a card (a press and a
// release close together) is reported with the card.
class ResourceListBody : public ResourceBodyStack
{
    Q_OBJECT
public:
    // How many columns a width takes.
    using Columns = std::function<int(int width)>;
    // Tells the delegate the size of one cell.
    using CellSize = std::function<void(const QSize &cell)>;

    ResourceListBody(const QString &loadingText, QWidget *emptyPage, QWidget *noResultsPage, QWidget *parent = nullptr);

    // The cards of `model`, painted by `delegate`, each `cellHeight` tall.
    void setCards(QAbstractItemModel *model, QStyledItemDelegate *delegate, int cellHeight, Columns columns,
                  CellSize cellSize);

    QListView *list() const { return m_list; }
    QWidget *loadingPage() const { return m_loadingPage; }
    QWidget *errorPage() const { return m_errorPage; }
    QWidget *emptyPage() const { return m_emptyPage; }
    int columns() const { return m_columns; }

    // Shows the page that fits, in this order: loading, the error, no rows at
    // all, no row passing the search, else the `shown` cards.
    void show(bool loading, const std::optional<QString> &error, bool empty, int shown);
    // Lays the cards out again for the list's width (after a change of the rows or of the width).
    void layoutCards();

Q_SIGNALS:
    void retryRequested();
    // A tap on the card at `index`; `pos` is in the list's viewport.
    void tapped(const QModelIndex &index, const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListView *m_list;
    QWidget *m_loadingPage;
    QWidget *m_errorPage;
    QWidget *m_emptyPage;
    QWidget *m_noResultsPage;
    QString m_shownError;
    int m_cellHeight = 1;
    Columns m_columnsFor;
    CellSize m_cellSize;
    int m_columns = 1;
    QPoint m_pressPos;
};

} // namespace corvane
