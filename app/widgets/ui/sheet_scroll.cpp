#include "widgets/ui/sheet_scroll.h"

#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Scrolls a just-shown child into view at every step of the layout that
// follows its showing: its own move or resize and the page's new height.
class Reveal : public QObject
{
public:
    Reveal(QScrollArea *scroll, QWidget *child)
        : QObject(child)
        , m_scroll(scroll)
        , m_child(child)
    {
        setObjectName(QStringLiteral("revealWhenLaidOut"));
        child->installEventFilter(this);
        QScrollBar *bar = scroll->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this] { reveal(); });
        // The operator's own scroll ends it.
        connect(bar, &QScrollBar::actionTriggered, this, [this] { deleteLater(); });
        reveal();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            reveal();
        else if (event->type() == QEvent::Hide)
            deleteLater();
        return false;
    }

private:
    void reveal()
    {
        if (m_scroll && m_child->isVisible())
            m_scroll->ensureWidgetVisible(m_child, 0, 0);
    }

    QPointer<QScrollArea> m_scroll;
    QWidget *m_child;
};

} // namespace

SheetScroll::SheetScroll(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("sheetScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize SheetScroll::sizeHint() const
{
    const int width = std::max(viewport()->width(), 200);
    const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : widget()->sizeHint().height();
    return {widget()->sizeHint().width(), height};
}

QSize SheetScroll::minimumSizeHint() const
{
    return {200, std::min(sizeHint().height(), 160)};
}

void replacePage(QScrollArea *scroll, QWidget *page)
{
    // The reader stays where they were: a page redrawn after an action is
    // not a move to its top.
    QScrollBar *bar = scroll->verticalScrollBar();
    const int at = bar->value();
    QWidget *old = scroll->takeWidget();
    scroll->setWidget(page);
    if (old)
        old->deleteLater();
    if (at <= 0)
        return;
    if (page->layout())
        page->layout()->activate();
    bar->setValue(at);
    // The new page may get its full height only once laid out.
    QTimer::singleShot(0, bar, [bar = QPointer<QScrollBar>(bar), at] {
        if (bar && bar->value() < at)
            bar->setValue(at);
    });
}

void revealWhenLaidOut(QScrollArea *scroll, QWidget *child)
{
    if (!scroll || !child)
        return;
    // One at a time for a child: a new showing starts again.
    for (QObject *old : child->findChildren<QObject *>(QStringLiteral("revealWhenLaidOut"), Qt::FindDirectChildrenOnly))
        delete old;
    new Reveal(scroll, child);
}

} // namespace corvane
