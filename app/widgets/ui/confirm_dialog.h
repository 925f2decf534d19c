#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace corvane {

// A modal question with "إلغاء" (false) and a confirm button (true); closing
// it any other way is false.
class ConfirmDialog
{
public:
    static bool ask(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                    bool destructive = false);

    // Tests answer the question in place of the operator.
    using Answerer = std::function<bool(const QString &title, const QString &text)>;
    static void setAnswerer(Answerer answerer);
};

} // namespace corvane
