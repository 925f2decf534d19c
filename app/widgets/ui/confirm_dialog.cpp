/*
 * Asks a yes-or-no question on a modal sheet, as a coroutine that ends with the answer. run()
 * looks for an answerer first and builds a sheet only when there is none; discardEdits() is run()
 * with its own wording and the destructive look.
 */
#include "widgets/ui/confirm_dialog.h"

#include "widgets/ui/app_text.h"
#include "widgets/ui/modal_sheet.h"

#include <QVBoxLayout>

namespace corvane {

namespace {
// Built at first use, so it can be set at any point of start-up. An empty function means the sheet
// is shown.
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
    sheet->setKind(ModalSheet::Kind::question);
    sheet->setIcon(destructive ? QStringLiteral("delete_outline") : QStringLiteral("help_outline"));
    sheet->setPanelWidth(460);
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Secondary, sheet->panel());
    body->setWordWrap(true);
    sheet->body()->addWidget(body);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(confirmLabel, destructive ? ModalSheet::ActionRole::destructive : ModalSheet::ActionRole::primary);
    return sheet;
}

QCoro::Task<bool> ConfirmDialog::run(QWidget *parent, const QString &title, const QString &text,
                                     const QString &confirmLabel, bool destructive)
{
    if (answerer())
        co_return answerer()(title, text);
    // Only `accepted` confirms; every other result reads as no.
    co_return co_await ModalSheet::run(sheet(parent, title, text, confirmLabel, destructive)) == ModalSheet::accepted;
}

QCoro::Task<bool> ConfirmDialog::discardEdits(QWidget *parent, const QString &text)
{
    co_return co_await run(parent, QStringLiteral("تجاهل التعديلات؟"), text, QStringLiteral("تجاهل التعديلات"), true);
}

} // namespace corvane
