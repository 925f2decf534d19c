#include "widgets/ui/page_navigator.h"

#include "core/detached_task.h"

#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/list_escape.h"
#include "widgets/ui/modal_sheet.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>

namespace corvane {

namespace {

const char *const backRefused = "corvaneBackRefused";

} // namespace

PageNavigator::PageNavigator(QWidget *home, QWidget *parent)
    : QStackedWidget(parent)
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), this))
    , m_back(new QShortcut(this))
{
    setObjectName(QStringLiteral("PageNavigator"));
    escapeClosedAList(); // starts watching where each Escape begins
    // Shortcuts rather than a key handler: they are offered the key before
    // the focused control, which would otherwise take or drop it (a scroll
    // area scrolls on Alt+Left, a slider steps), and they answer in the whole
    // window, also while no control of the page has the focus.
    QList<QKeySequence> keys{QKeySequence(Qt::Key_Back)};
    keys += QKeySequence::keyBindings(QKeySequence::Back);
    m_back->setKeys(keys);
    for (QShortcut *shortcut : {m_escape, m_back}) {
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        shortcut->setEnabled(false);
    }
    // A sheet over the page has the keys first: Escape closes the sheet, the
    // other ways back do nothing under it.
    connect(m_escape, &QShortcut::activated, this, [this] {
        // An open list or pop-up closes by its own Escape; nothing under it goes.
        if (QApplication::activePopupWidget() || escapeClosedAList())
            return;
        if (ModalSheet *sheet = ModalSheet::openOver(this))
            sheet->escape();
        else
            goBack();
    });
    connect(m_back, &QShortcut::activated, this, [this] {
        if (!ModalSheet::openOver(this))
            goBack();
    });
    connect(this, &PageNavigator::pagesChanged, this, [this] {
        m_escape->setEnabled(canPop());
        m_back->setEnabled(canPop());
    });
    // Mouse buttons have no shortcuts, and a control under the pointer may
    // take the press before the page sees it.
    qApp->installEventFilter(this);
    if (home)
        setHome(home);
}

PageNavigator *PageNavigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<PageNavigator *>(w))
            return navigator;
    return nullptr;
}

void PageNavigator::setHome(QWidget *home)
{
    QWidget *old = this->home();
    if (old == home)
        return;
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
    insertWidget(0, home);
    if (count() == 1)
        setCurrentIndex(0);
    Q_EMIT pagesChanged();
}

void PageNavigator::push(QWidget *page, ResultHandler onResult)
{
    addWidget(page);
    if (onResult)
        m_handlers.insert(page, std::move(onResult));
    setCurrentWidget(page);
    Q_EMIT pagesChanged();
}

bool PageNavigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    QWidget *page = widget(count() - 1);
    m_edits.remove(page);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    const ResultHandler handler = m_handlers.take(page);
    page->deleteLater();
    Q_EMIT pagesChanged();
    if (handler)
        handler(result);
    return true;
}

namespace {

QHash<const QWidget *, PageNavigator::LeaveQuestion> &leaveQuestions()
{
    static QHash<const QWidget *, PageNavigator::LeaveQuestion> questions;
    return questions;
}

} // namespace

bool PageNavigator::goBack()
{
    if (!canPop() || !backAllowed(top()) || m_asking)
        return false;
    auto question = leaveQuestions().value(top());
    if (!question) {
        if (!fieldsEdited(top()))
            return pop();
        question = [page = QPointer<QWidget>(top())]() -> QCoro::Task<bool> {
            co_return co_await ConfirmDialog::discardEdits(
                page, QStringLiteral("لم تُحفظ تعديلات هذه الصفحة. الرجوع الآن يتجاهلها."));
        };
    }
    m_asking = true;
    runDetached([](QPointer<PageNavigator> self, QPointer<QWidget> page, LeaveQuestion ask) -> QCoro::Task<void> {
        bool leave = false;
        try {
            auto asked = ask();
            leave = co_await asked;
        } catch (...) {
            leave = false;
        }
        if (!self)
            co_return;
        self->m_asking = false;
        if (leave && page && self->top() == page)
            self->pop();
    }(this, top(), std::move(question)));
    return false;
}

bool PageNavigator::fieldsEdited(const QWidget *page) const
{
    const auto edits = m_edits.constFind(page);
    return edits != m_edits.constEnd() && edits->edited(page);
}

void PageNavigator::markClean(const QWidget *widget)
{
    PageNavigator *navigator = of(widget);
    if (!navigator)
        return;
    const QWidget *page = navigator->pageOf(widget);
    if (!page)
        return;
    if (page == widget)
        navigator->m_edits.remove(page);
    else if (const auto edits = navigator->m_edits.find(page); edits != navigator->m_edits.end())
        edits->clear(widget);
}

void PageNavigator::setLeaveQuestion(QWidget *page, LeaveQuestion question)
{
    if (!page)
        return;
    const bool known = leaveQuestions().contains(page);
    leaveQuestions().insert(page, std::move(question));
    if (!known)
        QObject::connect(page, &QObject::destroyed, page, [page] { leaveQuestions().remove(page); });
}

void PageNavigator::setBackAllowed(QWidget *page, bool allowed)
{
    page->setProperty(backRefused, !allowed);
}

bool PageNavigator::backAllowed(const QWidget *page)
{
    return !page || !page->property(backRefused).toBool();
}

QWidget *PageNavigator::pageOf(const QWidget *widget) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->parentWidget() && indexOf(const_cast<QWidget *>(w)) >= 0)
            return const_cast<QWidget *>(w);
    return nullptr;
}

bool PageNavigator::eventFilter(QObject *watched, QEvent *event)
{
    // The operator's keys and clicks reach a field through the application first.
    if (FieldEdits::isOperatorInput(event) && canPop() && watched->isWidgetType() &&
        top()->isAncestorOf(static_cast<QWidget *>(watched)))
        m_edits[top()].note(watched, event, top());
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return QStackedWidget::eventFilter(watched, event);
    const auto *press = static_cast<QMouseEvent *>(event);
    auto *widget = static_cast<QWidget *>(watched);
    // Only a press inside this navigator's top page: a sheet over the page
    // is no child of the navigator, a popup is a window of its own.
    if (press->button() == Qt::BackButton && canPop() && top() && (widget == top() || top()->isAncestorOf(widget)) &&
        of(widget) == this) {
        goBack();
        return true;
    }
    return QStackedWidget::eventFilter(watched, event);
}

void PageNavigator::popToHome()
{
    while (canPop())
        pop();
}

bool PageNavigator::isAboveHome(const QWidget *widget) const
{
    const QWidget *page = pageOf(widget);
    return page && indexOf(const_cast<QWidget *>(page)) > 0;
}

} // namespace corvane
