#include "widgets/ui/page_navigator.h"

namespace corvane {

PageNavigator::PageNavigator(QWidget *home, QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("PageNavigator"));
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
    removeWidget(page);
    setCurrentIndex(count() - 1);
    const ResultHandler handler = m_handlers.take(page);
    page->deleteLater();
    Q_EMIT pagesChanged();
    if (handler)
        handler(result);
    return true;
}

void PageNavigator::popToHome()
{
    while (canPop())
        pop();
}

bool PageNavigator::isAboveHome(const QWidget *widget) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->parentWidget() && indexOf(const_cast<QWidget *>(w)) >= 0)
            return indexOf(const_cast<QWidget *>(w)) > 0;
    }
    return false;
}

} // namespace corvane
