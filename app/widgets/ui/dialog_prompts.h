#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace corvane {

// Opens `dialog` window-modal (QDialog::open) and waits for its result
// without a nested event loop. QDialog::Rejected when the dialog is destroyed
// meanwhile. The dialog is left as it is: its owner reads its values and
// deletes it.
QCoro::Task<int> runDialog(QDialog *dialog);

// The file pickers: the chosen path, empty when cancelled.
class FilePrompt
{
public:
    struct Picked
    {
        QString path;
        QByteArray bytes;
    };
    static QCoro::Task<QString> open(QWidget *parent, QString caption, QString filter);
    // The picked file read whole; nothing when cancelled or unreadable.
    static QCoro::Task<std::optional<Picked>> read(QWidget *parent, QString caption, QString filter);
    static QCoro::Task<QString> save(QWidget *parent, QString caption, QString proposed, QString filter);
    // Where a picker opens: an absolute proposal as it is; a bare file name
    // (or nothing) in the user's documents folder, else the home folder:
    // never the folder the program happened to be started from.
    static QString startingPoint(const QString &proposed);

    // Tests pick the file in place of the operator (`saving` tells the two apart).
    using Answerer = std::function<QString(bool saving, const QString &caption, const QString &proposed)>;
    static void setAnswerer(Answerer answerer);
};

// One line of text asked on the window's modal sheet, under "إلغاء" and
// "حفظ"; nothing when cancelled. The answer is returned as typed.
class TextPrompt
{
public:
    static QCoro::Task<std::optional<QString>> run(QWidget *parent, QString title, QString label, QString initial);

    using Answerer = std::function<std::optional<QString>(const QString &title, const QString &initial)>;
    static void setAnswerer(Answerer answerer);
};

// A question with several answers on the window's modal sheet: "إلغاء" and
// one button per choice. The index of the chosen answer; nothing when
// cancelled or dismissed. The choice at `destructive` (if any) is red and
// never taken by Return: the first other choice is the default and has the
// focus (cancel when there is none).
class ChoicePrompt
{
public:
    static QCoro::Task<std::optional<int>> run(QWidget *parent, QString title, QString text, QStringList choices,
                                               int destructive = -1);

    using Answerer = std::function<std::optional<int>(const QString &title, const QStringList &choices)>;
    static void setAnswerer(Answerer answerer);
};

} // namespace corvane
