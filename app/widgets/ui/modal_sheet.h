#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AppLabel;
class FieldEdits;
class IconTile;

// A dialog-like panel over a dimmed backdrop inside the window: a title with
// an optional icon, a body the caller fills, and a row of actions. While open
// it covers the whole window, so nothing under it takes clicks, and keeps the
// keyboard focus inside the panel.
//
// The operator dismisses it with Escape, a click on the backdrop or a cancel
// action, unless it is not dismissable (setDismissable(false)) or busy
// (setBusy(true): dismissal refused and every action disabled until the work
// ends). finish() always closes it. It reports finished() exactly once, with
// `rejected` when dismissed or destroyed while open, and deletes itself after.
//
// Return presses the default action. A destructive action is never the
// default, even when asked to be: a sheet whose only other way out is its
// cancel action makes that one the default, so a stray Return loses nothing.
class ModalSheet : public QWidget
{
    Q_OBJECT
public:
    enum Result { rejected = 0, accepted = 1 };
    // What leaving the sheet unfinished means. A form holds work the operator
    // typed: leaving it edited asks first. A question's fields are its answer
    // (a password asked for, a confirmation with options, a choice): declining
    // it is what its cancel means, so it closes at once, touched or not.
    enum class Kind { form, question };
    enum class ActionRole {
        cancel,      // finishes with `rejected`; a dismissal, so refused while locked
        primary,     // filled; finishes with `accepted`
        destructive, // red; finishes with `accepted`; never the default
        secondary,   // plain; finishes with `accepted`
        other,       // plain; does not close (the caller connects it)
    };

    // Over the window of `anchor`.
    explicit ModalSheet(QWidget *anchor, const QString &title = {});
    ~ModalSheet() override;

    void setTitle(const QString &title);
    QString title() const;
    void setIcon(const QString &materialName);
    // The caller's content, between the title and the actions.
    QVBoxLayout *body() const { return m_body; }
    QWidget *panel() const { return m_panel; }
    // The widest the panel grows (the window may make it narrower).
    void setPanelWidth(int width);

    QPushButton *addAction(const QString &text, ActionRole role);
    // Finishes with `result` when clicked.
    QPushButton *addAction(const QString &text, ActionRole role, int result);

    void setDismissable(bool dismissable);
    bool dismissable() const { return m_dismissable; }
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    // Whether Escape, the backdrop and cancel actions close it now.
    bool canDismiss() const { return m_dismissable && !m_busy; }
    // Whether it holds edits not saved yet. Leaving it then by Escape, the
    // backdrop or a cancel action asks first; "تجاهل التعديلات" leaves,
    // "إلغاء" or Escape stays in the form with its edits. By default a sheet
    // is edited when a field the operator worked on since it opened or was
    // last marked clean (text, number, date, drop-down, switch or check box)
    // reads otherwise than before the first key or click on it; what the
    // program puts in a field is no edit. A form with its own notion of edits
    // replaces the check (and may build on fieldsEdited()); a question
    // (setKind(Kind::question)) is never edited. Finishing (a save) never asks.
    void setEditedCheck(std::function<bool()> check) { m_edited = std::move(check); }
    void setKind(Kind kind) { m_kind = kind; }
    Kind kind() const { return m_kind; }
    bool edited() const;
    // Takes the fields as they read now as unedited (open() does it; a sheet
    // that stays open after its work was kept calls it then): all of them,
    // or those inside `within` when a save kept only that part of the form.
    void markClean(const QWidget *within = nullptr);
    // Whether a field shown now that the operator worked on reads otherwise
    // than before it was first touched.
    bool fieldsEdited() const;
    // The question is open over the sheet.
    bool askingToLeave() const { return m_askingToLeave; }

    // Shows it over the window and focuses its first input.
    void open();
    bool isOpen() const { return m_open; }
    // The operator's way out; false (and nothing happens) while it cannot be
    // dismissed. Over edits not saved it asks first and answers false.
    bool dismiss();
    // The operator's Escape: what is open inside the sheet (a picker) closes
    // first, then the sheet as by dismiss(). False while the sheet stays.
    bool escape();
    // Closes what is open inside the sheet and answers true, or answers false
    // when nothing is.
    void setInnerClose(std::function<bool()> close) { m_innerClose = std::move(close); }
    // Closes it with `result`.
    void finish(int result);
    void accept() { finish(accepted); }
    void reject() { finish(rejected); }

    // Opens the sheet and waits for its result. The sheet is gone when it resumes.
    static QCoro::Task<int> run(ModalSheet *sheet);

    // The sheet open over the window of `widget`, if any (the top one).
    static ModalSheet *openOver(const QWidget *widget);

Q_SIGNALS:
    void finished(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void place();
    void keepFocusInside(QWidget *focused);
    QCoro::Task<void> askToLeave();
    QPushButton *settleDefault();

    QPointer<QWidget> m_window;
    QWidget *m_panel;
    IconTile *m_icon;
    AppLabel *m_title;
    QVBoxLayout *m_body;
    QHBoxLayout *m_actions;
    QList<QPushButton *> m_actionButtons;
    QList<QPushButton *> m_cancelButtons;
    QList<QPushButton *> m_destructiveButtons;
    QPointer<QWidget> m_focusBefore;
    QMetaObject::Connection m_focusWatch;
    bool m_dismissable = true;
    bool m_busy = false;
    bool m_open = false;
    bool m_finished = false;
    std::function<bool()> m_edited;
    std::function<bool()> m_innerClose;
    Kind m_kind = Kind::form;
    // The fields the operator touched, each with what it read before.
    std::unique_ptr<FieldEdits> m_touched;
    bool m_askingToLeave = false;
};

} // namespace corvane
