#include "widgets/ui/resource_list_body.h"

#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "widgets/ui/loading_view.h"

#include <QEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A page that scrolls itself asks its parent for no more height than its
// least: a window's tab frame sizes a page by the height its layout prefers
// for the width, and the scroll area's own preference (its content's height,
// up to two dozen lines) would make the tab frame scroll the page as well.
class PageScroll : public QScrollArea
{
public:
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), minimumSizeHint().height()}; }

protected:
    // A focused widget that turns disabled or goes (a button while a bulk
    // action runs, the list while it reloads) hands the focus on to the next
    // one: the page stays where it is rather than scrolling to that one. Tab
    // and Shift+Tab still bring theirs into view.
    bool focusNextPrevChild(bool next) override
    {
        const QWidget *from = window()->focusWidget();
        if (from && (!from->isEnabled() || !from->isVisible()) && isAncestorOf(from))
            return QWidget::focusNextPrevChild(next);
        return QScrollArea::focusNextPrevChild(next);
    }
};

} // namespace

QScrollArea *resourceScrollPage(QWidget *page)
{
    auto *scroll = new PageScroll;
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    // The page never gets shorter than what is scrolled past and shown: a
    // list that empties or reloads under the operator leaves the page where
    // it was, rather than pulling it down to a shorter end. Scrolling back up
    // gives the room up again.
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, page, [scroll, page](int value) {
        page->setMinimumHeight(value > 0 ? value + scroll->viewport()->height() : 0);
    });
    return scroll;
}

std::optional<ConnectionProfile> activeResourceProfile(ProviderContainer &container)
{
    auto app = container.read(appControllerProvider);
    return app ? app->profile() : std::nullopt;
}

ResourceListBody::ResourceListBody(const QString &loadingText, QWidget *emptyPage, QWidget *noResultsPage,
                                   QWidget *parent)
    : ResourceBodyStack(parent)
    , m_list(new QListView)
    , m_loadingPage(new LoadingView(loadingText))
    , m_errorPage(new QWidget)
    , m_emptyPage(emptyPage)
    , m_noResultsPage(noResultsPage)
{
    new QVBoxLayout(m_errorPage);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    m_list->viewport()->installEventFilter(this);
    for (QWidget *w : {m_loadingPage, m_errorPage, m_emptyPage, m_noResultsPage, static_cast<QWidget *>(m_list)})
        addPage(w);
    for (QWidget *w : {m_loadingPage, m_errorPage, m_emptyPage, m_noResultsPage})
        w->setMinimumHeight(320);
}

void ResourceListBody::setCards(QAbstractItemModel *model, QStyledItemDelegate *delegate, int cellHeight,
                                Columns columns, CellSize cellSize)
{
    m_list->setModel(model);
    delegate->setParent(m_list);
    m_list->setItemDelegate(delegate);
    m_cellHeight = cellHeight;
    m_columnsFor = std::move(columns);
    m_cellSize = std::move(cellSize);
}

void ResourceListBody::show(bool loading, const std::optional<QString> &error, bool empty, int shown)
{
    if (loading) {
        setCurrentWidget(m_loadingPage);
    } else if (error) {
        if (m_shownError != *error || m_errorPage->layout()->count() == 0) {
            m_shownError = *error;
            QLayout *layout = m_errorPage->layout();
            while (QLayoutItem *item = layout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            auto *view = new ErrorView(m_shownError, m_errorPage);
            connect(view, &ErrorView::retryRequested, this, &ResourceListBody::retryRequested);
            layout->addWidget(view);
        }
        setCurrentWidget(m_errorPage);
    } else if (empty) {
        setCurrentWidget(m_emptyPage);
    } else if (shown == 0) {
        setCurrentWidget(m_noResultsPage);
    } else {
        setCurrentWidget(m_list);
        layoutCards();
    }
}

void ResourceListBody::layoutCards()
{
    const int width = m_list->viewport()->width();
    if (width <= 0 || !m_list->model() || !m_columnsFor)
        return;
    m_columns = std::max(1, m_columnsFor(width));
    const QSize cell(std::max(1, (width - 2) / m_columns), m_cellHeight);
    fitListToRows(m_list, m_list->model()->rowCount(), m_columns, cell);
    if (cell == m_list->gridSize())
        return;
    if (m_cellSize)
        m_cellSize(cell);
    m_list->setGridSize(cell);
    m_list->doItemsLayout();
}

bool ResourceListBody::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::Resize) {
            layoutCards();
        } else if (event->type() == QEvent::MouseButtonPress) {
            m_pressPos = static_cast<QMouseEvent *>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
            const QModelIndex index = m_list->indexAt(pos);
            if ((pos - m_pressPos).manhattanLength() < 12 && index.isValid())
                Q_EMIT tapped(index, pos);
        }
    }
    return ResourceBodyStack::eventFilter(watched, event);
}

} // namespace corvane
