#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace corvane {

class ModalSheet;

// A question on the window's modal sheet with "إلغاء" (false) and a confirm
// button (true, red when `destructive`); dismissing it any other way is false.
class ConfirmDialog
{
public:
    // Waits for the answer without a nested event loop: the sheet keeps the
    // rest of the window from taking input meanwhile.
    static QCoro::Task<bool> run(QWidget *parent, const QString &title, const QString &text,
                                 const QString &confirmLabel, bool destructive = false);

    // Asked before the operator leaves a form with edits not saved yet (`text`
    // says what goes): true when they chose to drop them.
    static QCoro::Task<bool> discardEdits(QWidget *parent, const QString &text);

    // Tests answer the question in place of the operator.
    using Answerer = std::function<bool(const QString &title, const QString &text)>;
    static void setAnswerer(Answerer answerer);

private:
    static ModalSheet *sheet(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                             bool destructive);
};

} // namespace corvane
