/*
 * Asks the user for a file, a line of text or one of several choices, through coroutines that
 * suspend until the answer is there. Files go through a QFileDialog and runDialog(), the other two
 * through a sheet from promptSheet(). Each prompt consults its own answerer first, and a reply
 * from it takes the place of the whole dialog. A cancelled prompt comes back as an empty path or
 * as nullopt.
 */
#include "widgets/ui/dialog_prompts.h"

#include "core/signal_wait.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace corvane {

namespace {

// One instance for each answerer type, kept for the life of the program. The type is the key: two
// prompts with the same function signature would share one answerer.
template<typename Answerer>
Answerer &answererOf()
{
    static Answerer instance;
    return instance;
}

// The strings are taken by value so that the coroutine owns them; a reference could dangle once it
// has been suspended.
QCoro::Task<QString> pickFile(QWidget *parent, bool saving, QString caption, QString proposed, QString filter)
{
    if (const auto &answerer = answererOf<FilePrompt::Answerer>())
        co_return answerer(saving, caption, proposed);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, FilePrompt::startingPoint(proposed), filter);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const int result = co_await runDialog(dialog);
    // The QPointer is null when the dialog was destroyed during the wait, for example along with
    // its parent, and then there is nothing to read from it.
    if (!dialog)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    co_return result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString();
}

// A prompt's sheet with its title and icon; the caller fills the body and actions.
ModalSheet *promptSheet(QWidget *parent, const QString &title, const char *name, const QString &icon)
{
    auto *sheet = new ModalSheet(parent, title);
    sheet->setObjectName(QLatin1String(name));
    // One answer, not a form: declining the question is what its cancel means.
    sheet->setKind(ModalSheet::Kind::question);
    sheet->setIcon(icon);
    sheet->setPanelWidth(460);
    return sheet;
}

} // namespace

// `dialog` must not be null, and deleting it stays with the caller.
QCoro::Task<int> runDialog(QDialog *dialog)
{
    // Taken as it is reported: the wait below resumes only after the dialog
    // has handled its own finished().
    auto result = std::make_shared<int>(QDialog::Rejected);
    // Connected before open(), so no finish comes too early to be recorded. The lambda holds its
    // own share of the result, which stays Rejected unless finished() brings another value.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [result](int value) { *result = value; }, Qt::DirectConnection);
    auto closed = nextEmission(dialog, &QDialog::finished);
    dialog->open();
    co_await closed;
    co_return *result;
}

QString FilePrompt::startingPoint(const QString &proposed)
{
    // An absolute path is used as it is. A bare name such as "report.csv" is placed in the
    // documents folder, or in the home folder when there is no such directory.
    if (!proposed.isEmpty() && QFileInfo(proposed).isAbsolute())
        return proposed;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return proposed.isEmpty() ? folder : QDir(folder).filePath(proposed);
}

QCoro::Task<QString> FilePrompt::open(QWidget *parent, QString caption, QString filter)
{
    return pickFile(parent, false, caption, QString(), filter);
}

QCoro::Task<std::optional<FilePrompt::Picked>> FilePrompt::read(QWidget *parent, QString caption, QString filter)
{
    const QString path = co_await open(parent, caption, filter);
    if (path.isEmpty())
        co_return std::nullopt;
    QFile file(path);
    // A file that cannot be opened gives nullopt just as a cancelled dialog does, while an empty
    // file gives a Picked with no bytes.
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return Picked{path, file.readAll()};
}

// Returns only the chosen path; writing the file is left to the caller.
QCoro::Task<QString> FilePrompt::save(QWidget *parent, QString caption, QString proposed, QString filter)
{
    return pickFile(parent, true, caption, proposed, filter);
}

void FilePrompt::setAnswerer(Answerer answerer)
{
    answererOf<Answerer>() = std::move(answerer);
}

// An accepted empty text comes back as an empty string and a dismissal as nullopt, so a caller can
// tell them apart.
QCoro::Task<std::optional<QString>> TextPrompt::run(QWidget *parent, QString title, QString label, QString initial)
{
    if (const auto &answerer = answererOf<Answerer>())
        co_return answerer(title, initial);
    auto *sheet = promptSheet(parent, title, "textPrompt", QStringLiteral("edit"));
    auto *field = new FormField(label, QString(), FormField::Kind::text, sheet->panel());
    field->setText(initial);
    // The initial text starts selected, so typing replaces it.
    field->edit()->selectAll();
    sheet->body()->addWidget(field);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::primary);
    QObject::connect(field->edit(), &QLineEdit::returnPressed, sheet, &ModalSheet::accept);
    // The text is read as the sheet finishes, before it deletes itself.
    auto text = std::make_shared<QString>(initial);
    // The shared string outlives the field, which may be gone by the time the wait below ends.
    QObject::connect(
        sheet, &ModalSheet::finished, field, [text, field] { *text = field->text(); }, Qt::DirectConnection);
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *text;
}

void TextPrompt::setAnswerer(Answerer answerer)
{
    answererOf<Answerer>() = std::move(answerer);
}

// Returns the index of the chosen entry in `choices`. `destructive` is an index into the same
// list, and a negative one marks no entry.
QCoro::Task<std::optional<int>> ChoicePrompt::run(QWidget *parent, QString title, QString text, QStringList choices,
                                                  int destructive)
{
    if (const auto &answerer = answererOf<Answerer>())
        co_return answerer(title, choices);
    auto *sheet = promptSheet(parent, title, "choicePrompt", QStringLiteral("help_outline"));
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Secondary, sheet->panel());
    body->setWordWrap(true);
    sheet->body()->addWidget(body);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    // Results above `accepted`, so a dismissal never reads as the first choice.
    const int first = ModalSheet::accepted + 1;
    // Turns true at the first choice that is not destructive, so only that one becomes the
    // default: with three choices and `destructive` 0 it is the second. Without a destructive
    // choice no default is set here.
    bool safeDefault = false;
    for (int i = 0; i < choices.size(); ++i) {
        QPushButton *button = sheet->addAction(
            choices[i], i == destructive ? ModalSheet::ActionRole::destructive : ModalSheet::ActionRole::secondary,
            first + i);
        // Beside a destructive choice, the first of the others takes Return.
        if (destructive >= 0 && i != destructive && !std::exchange(safeDefault, true))
            button->setDefault(true);
    }
    const int result = co_await ModalSheet::run(sheet);
    // Three choices use the results `first` to `first` + 2; anything outside that range is a
    // dismissal.
    if (result < first || result >= first + choices.size())
        co_return std::nullopt;
    // The second choice ends the sheet with `first` + 1 and is returned as 1.
    co_return result - first;
}

void ChoicePrompt::setAnswerer(Answerer answerer)
{
    answererOf<Answerer>() = std::move(answerer);
}

} // namespace corvane
