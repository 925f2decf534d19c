#include "widgets/ui/confirm_dialog.h"

#include "core/presentation/widgets/ui/app_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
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

bool ConfirmDialog::ask(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                        bool destructive)
{
    if (answerer())
        return answerer()(title, text);
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    column->addWidget(new AppLabel(title, TextStyle::Title, TextTone::Main, &dialog));
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Secondary, &dialog);
    body->setWordWrap(true);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), &dialog);
    auto *confirm = new QPushButton(confirmLabel, &dialog);
    confirm->setProperty("variant", destructive ? QStringLiteral("danger") : QStringLiteral("filled"));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    dialog.setMinimumWidth(420);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace corvane
