#pragma once

#include <QStackedWidget>
#include <QVariant>

#include <functional>

namespace corvane {

// A stack of pages: the first is the navigator's home, each push covers the
// current page, pop returns to the one below with an optional result.
class PageNavigator : public QStackedWidget
{
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const QVariant &result)>;

    explicit PageNavigator(QWidget *home = nullptr, QWidget *parent = nullptr);

    // The navigator that holds `widget` (the nearest one up its parents).
    static PageNavigator *of(const QWidget *widget);

    void setHome(QWidget *home);
    QWidget *home() const { return count() ? widget(0) : nullptr; }
    void push(QWidget *page, ResultHandler onResult = {});
    // Removes the top page (never the home page) and hands `result` to whoever pushed it.
    bool pop(const QVariant &result = {});
    void popToHome();
    bool canPop() const { return count() > 1; }
    QWidget *top() const { return currentWidget(); }
    // Whether `widget` sits on a page above the home page.
    bool isAboveHome(const QWidget *widget) const;

Q_SIGNALS:
    void pagesChanged();

private:
    QHash<QWidget *, ResultHandler> m_handlers;
};

} // namespace corvane
