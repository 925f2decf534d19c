#pragma once

#include "widgets/ui/field_edits.h"

#include <QCoroTask>
#include <QStackedWidget>
#include <QVariant>

#include <functional>

class QShortcut;

namespace corvane {

// A stack of pages: the first is the navigator's home, each push covers the
// current page, pop returns to the one below with an optional result.
//
// The operator leaves a pushed page with Escape, Alt+Left (the platform's
// "back" keys) or the mouse's back button wherever the focus sits in the
// window, as with the page's back control. The navigator takes these itself,
// ahead of the focused control: a page's own key handler would only ever see
// the keys its children pass on, and none while nothing has the focus. A
// control that claims a key first (an item editor cancelling its edit, an
// open drop-down) keeps it; while a sheet covers the page, Escape closes the
// sheet and nothing goes back.
//
// Leaving a pushed page with fields the operator edited asks first, as a
// sheet does: while a field of the page that the operator worked on (see
// FieldEdits) reads otherwise than before, the way back asks "تجاهل
// التعديلات؟"; "تجاهل التعديلات" leaves, "إلغاء" or Escape stays on the page
// with its edits. A page whose save keeps it open calls markClean() then; a
// page with its own notion of edits sets its own leave question. pop() (a
// save that leaves) never asks.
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
    // The operator's way back: pop() without a result, refused while the top
    // page does not allow it.
    bool goBack();
    // Whether the operator may leave `page`, the widget pushed (a page busy
    // with a request refuses). Pages allow it unless told.
    static void setBackAllowed(QWidget *page, bool allowed);
    static bool backAllowed(const QWidget *page);
    // Asked before the operator leaves `page` by the way back (a page with
    // edits not saved yet); true lets it go. While it is asked the page stays.
    using LeaveQuestion = std::function<QCoro::Task<bool>()>;
    // It replaces the question about the page's edited fields.
    static void setLeaveQuestion(QWidget *page, LeaveQuestion question);
    // Whether a field of the pushed `page` that the operator worked on since
    // it was pushed or last marked clean reads otherwise now.
    bool fieldsEdited(const QWidget *page) const;
    // Takes the fields inside `widget` (the page itself, or the part of it
    // that a save kept), as they read now, as unedited: after a save that
    // keeps the page open.
    static void markClean(const QWidget *widget);
    void popToHome();
    bool canPop() const { return count() > 1; }
    QWidget *top() const { return currentWidget(); }
    // Whether `widget` sits on a page above the home page.
    bool isAboveHome(const QWidget *widget) const;

Q_SIGNALS:
    void pagesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The page directly on the navigator that holds `widget`, if any.
    QWidget *pageOf(const QWidget *widget) const;

    QHash<QWidget *, ResultHandler> m_handlers;
    // The fields the operator worked on, per pushed page.
    QHash<const QWidget *, FieldEdits> m_edits;
    // A page's leave question is being asked.
    bool m_asking = false;
    QShortcut *m_escape;
    QShortcut *m_back;
};

} // namespace corvane
