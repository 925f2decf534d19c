/*
 * Builds a sheet that asks for the reason of a reversal and hands the text back to the caller. The
 * constructor lays out the fixed parts and leaves an empty layout between note and reason, which a
 * subclass fills through addDetails and addIdentifier. Confirming goes through submit, which
 * either marks the field and keeps the sheet open or emits the reason and then closes the sheet as
 * accepted. The static ask listens for that signal, runs the sheet and turns the outcome into a
 * reason or none.
 */
#include "features/accounting/ui/accounting_reason_sheet.h"

#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/material_icon.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

// The button pair is built from the two buttons, so they must stay declared before it in the
// class: members are initialised in the order of declaration.
AccountingReasonSheet::AccountingReasonSheet(QWidget *over, const AccountingReasonSheetTexts &texts)
    : ModalSheet(over)
    , m_scroll(new AccountingSheetScroll(panel()))
    , m_subject(new QVBoxLayout)
    , m_reason(new FormField(texts.reasonLabel, texts.reasonHint, FormField::Kind::multiLine))
    , m_confirm(new QPushButton(texts.confirmText))
    , m_cancel(new QPushButton(QStringLiteral("إلغاء")))
    , m_buttons(new AccountingButtonPair(m_confirm, m_cancel))
    , m_required(texts.requiredText)
{
    setObjectName(texts.objectName);
    setPanelWidth(texts.panelWidth);
    const QColor red = accountingDangerColor();
    QVBoxLayout *column = m_scroll->column();
    column->addWidget(new AccountingSheetHeader(QStringLiteral("undo"), red, texts.title, texts.subtitle));
    column->addWidget(new AccountingTintedNote(red, QStringLiteral("info"), texts.note));
    m_subject->setContentsMargins(0, 0, 0, 0);
    m_subject->setSpacing(column->spacing());
    column->addLayout(m_subject);

    m_reason->setObjectName(QStringLiteral("reversalReason"));
    // The field's height follows the font: at a line spacing of 20 it ranges from 76 (3 lines) to
    // 116 (5 lines), with 16 added to both.
    const int line = m_reason->textEdit()->fontMetrics().lineSpacing();
    m_reason->textEdit()->setMinimumHeight(3 * line + 16);
    m_reason->textEdit()->setMaximumHeight(5 * line + 16);
    // The first edit after a refused confirm takes the error away; the check avoids setting an
    // empty error on every keystroke.
    connect(m_reason->textEdit(), &QPlainTextEdit::textChanged, this, [this] {
        if (!m_reason->error().isEmpty())
            m_reason->setError({});
    });
    column->addWidget(m_reason);
    // Room the sheet has beyond its content goes under the reason, not between its parts.
    column->addStretch(1);
    body()->addWidget(m_scroll, 1);

    m_confirm->setObjectName(QStringLiteral("confirmReversal"));
    m_confirm->setProperty("variant", QStringLiteral("danger"));
    m_confirm->setIcon(materialIcon(QStringLiteral("undo"), QColor(Qt::white), 18));
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_cancel->setObjectName(QStringLiteral("cancelReversal"));
    m_cancel->setProperty("variant", QStringLiteral("outlined"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    connect(m_confirm, &QPushButton::clicked, this, &AccountingReasonSheet::submit);
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    // The buttons are added beside the scroll area, not inside it, so they stay in view when long
    // details scroll.
    body()->addWidget(m_buttons);
}

// Each call adds a wrapping group of its own below the rows already there. The tiles become
// descendants of the sheet, which is how detailValue finds them.
void AccountingReasonSheet::addDetails(const QList<std::tuple<QString, QString, bool>> &tiles, int maxLines,
                                       int maxWidth)
{
    auto *details = new QWidget;
    auto *flow = new FlowLayout(details, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto &[label, value, leftToRight] : tiles) {
        auto *tile = new AccountingDetailTile(label, value, leftToRight, maxLines, details);
        tile->setMinimumWidth(150);
        tile->setMaximumWidth(maxWidth);
        flow->addWidget(tile);
    }
    m_subject->addWidget(details);
}

void AccountingReasonSheet::addIdentifier(const QString &label, const QString &value, const QString &objectName)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary));
    auto *text = new AppLabel(leftToRightRun(value), TextStyle::Body, TextTone::Main);
    text->setObjectName(objectName);
    text->setWeight(QFont::Bold);
    text->setLeftToRight(true);
    text->setElided(true);
    // The stretch gives the identifier the rest of the row, and it is cut when that is too little;
    // the label keeps its own width.
    row->addWidget(text, 1);
    m_subject->addLayout(row);
}

QString AccountingReasonSheet::detailValue(const QString &label) const
{
    // Searches the tiles of all groups. If two share a label, the first one found answers.
    const auto tiles = findChildren<AccountingDetailTile *>();
    for (const AccountingDetailTile *tile : tiles)
        if (tile->label() == label)
            return tile->value();
    return {};
}

void AccountingReasonSheet::submit()
{
    const QString reason = m_reason->text().trimmed();
    // A reason of spaces alone trims to nothing and gets the required text. A reason with text
    // must still pass the field's own validation.
    if (reason.isEmpty() || !m_reason->validate()) {
        if (reason.isEmpty())
            m_reason->setError(m_required);
        // Once the error line has its place: the whole field with its error in view, above the buttons.
        QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_reason, 0, 8); });
        return;
    }
    // The signal goes out before the sheet finishes, because ask reads the stored reason as soon
    // as the run ends.
    Q_EMIT submitted(reason);
    finish(accepted);
}

QCoro::Task<std::optional<QString>> AccountingReasonSheet::ask(AccountingReasonSheet *sheet)
{
    // Shared between the coroutine and the connected lambda, so the reason can be read after the
    // run without touching the sheet again, and the lambda never writes into a frame that has
    // ended.
    auto reason = std::make_shared<std::optional<QString>>();
    QObject::connect(sheet, &AccountingReasonSheet::submitted, sheet,
                     [reason](const QString &value) { *reason = value; });
    // Any result other than accepted, such as the cancel button's dismissal, counts as no reason.
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *reason;
}

} // namespace corvane
