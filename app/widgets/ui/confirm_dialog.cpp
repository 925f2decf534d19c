#include "widgets/ui/confirm_dialog.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/modal_sheet.h"

#include <QEventLoop>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {
ConfirmDialog::Answerer &answerer()
{
    static ConfirmDialog::Answerer instance;
    return instance;
}
} // namespace

void ConfirmDialog::setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

ModalSheet *ConfirmDialog::sheet(QWidget *parent, const QString &title, const QString &text,
                                 const QString &confirmLabel, bool destructive)
{
    auto *sheet = new ModalSheet(parent, title);
    sheet->setObjectName(QStringLiteral("confirmDialog"));
    sheet->setIcon(destructive ? QStringLiteral("delete_outline") : QStringLiteral("help_outline"));
    sheet->setPanelWidth(460);
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Secondary, sheet->panel());
    body->setWordWrap(true);
    sheet->body()->addWidget(body);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(confirmLabel, destructive ? ModalSheet::ActionRole::destructive : ModalSheet::ActionRole::primary);
    return sheet;
}

bool ConfirmDialog::ask(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                        bool destructive)
{
    if (answerer())
        return answerer()(title, text);
    QPointer<ModalSheet> question = sheet(parent, title, text, confirmLabel, destructive);
    // The caller waits for the answer as it would for a modal dialog; the
    // sheet keeps the rest of the window from taking input meanwhile.
    QEventLoop loop;
    int answer = ModalSheet::rejected;
    QObject::connect(question, &ModalSheet::finished, &loop, [&](int result) {
        answer = result;
        loop.quit();
    });
    question->open();
    if (question && question->isOpen())
        loop.exec(QEventLoop::DialogExec);
    return answer == ModalSheet::accepted;
}

QCoro::Task<bool> ConfirmDialog::run(QWidget *parent, const QString &title, const QString &text,
                                     const QString &confirmLabel, bool destructive)
{
    if (answerer())
        co_return answerer()(title, text);
    co_return co_await ModalSheet::run(sheet(parent, title, text, confirmLabel, destructive)) == ModalSheet::accepted;
}

} // namespace corvane
