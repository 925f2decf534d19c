/*
 * Leads through the deletion of an account: password, e-mailed code, then the address typed again
 * beside the list of workspaces that will go. The workflow holds the state and the page mirrors
 * it: refresh() shows and enables the controls from that state, run() hands the input of a step to
 * the workflow, and showOutcome() deals with the result. Whether there is a preview decides which
 * half of the form is in view, so restart() is the way back from the last step. A finished
 * deletion closes the page with true as its result.
 */
#include "features/account/ui/delete_account_screen.h"

#include "core/presentation/display_text.h"
#include "widgets/ui/form_field.h"

#include "core/detached_task.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/account/account_deletion_service.h"
#include "features/account/account_deletion_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The name becomes the object name, and the variant a property for the style to match on. A null
// variant leaves the property unset, which gives the plain button.
QPushButton *button(const QString &text, const char *name, const char *variant, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    result->setObjectName(QString::fromLatin1(name));
    if (variant)
        result->setProperty("variant", QString::fromLatin1(variant));
    result->setMinimumHeight(44);
    return result;
}

} // namespace

// Connects the workflow first and builds the widgets after it. refresh() uses nearly all of them
// as well as m_shell, so nothing before the final refresh() may set off a change in the workflow
// or in the confirmation field.
DeleteAccountScreen::DeleteAccountScreen(std::shared_ptr<AccountDeletionService> service, const QString &email,
                                         QWidget *parent)
    : QWidget(parent)
    , m_service(std::move(service))
    , m_email(email.trimmed())
{
    setObjectName(QStringLiteral("DeleteAccountScreen"));
    // Takes m_service and not the parameter, which was moved from in the initialiser list and is
    // null by now.
    m_workflow = new AccountDeletionWorkflow(AccountDeletionBackend::of(m_service), this);
    connect(m_workflow, &AccountDeletionWorkflow::changed, this, &DeleteAccountScreen::refresh);
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // What goes and what stays.
    auto *warning = new QFrame(body);
    warning->setObjectName(QStringLiteral("deletionWarning"));
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(18, 16, 18, 16);
    warningRow->setSpacing(14);
    auto *sign = new QLabel(warning);
    // The colours are written into the style sheet and the pixmap, so both are made again for a
    // new theme. HexArgb keeps the opacity in the colour's name; the plain form would drop it and
    // paint the tint solid.
    followTheme(warning, [warning, sign] {
        const AppTheme &now = AppTheme::current();
        warning->setStyleSheet(QStringLiteral("QFrame#deletionWarning { background: %1; border: 1px solid %2;"
                                              " border-radius: 16px; }")
                                   .arg(withOpacity(now.scheme.error, now.dark() ? 0.16 : 0.07).name(QColor::HexArgb),
                                        withOpacity(now.scheme.error, 0.35).name(QColor::HexArgb)));
        sign->setPixmap(materialIcon(QStringLiteral("warning"), now.scheme.error, 36).pixmap(36, 36));
    });
    sign->setAlignment(Qt::AlignTop);
    warningRow->addWidget(sign, 0, Qt::AlignTop);
    auto *paragraphs = new QVBoxLayout();
    paragraphs->setSpacing(10);
    auto *what = new AppLabel(QStringLiteral("سيُحذف حسابك السحابي ومساحات العمل التي تملكها وملفاتها السحابية. الحذف "
                                             "نهائي ولا يمكن التراجع عنه. حسابات المستخدمين على الراوترات لا تُحذف."),
                              TextStyle::BodyLarge, TextTone::Main, warning);
    what->setObjectName(QStringLiteral("deletionWhat"));
    what->setWordWrap(true);
    paragraphs->addWidget(what);
    auto *retry = new AppLabel(QStringLiteral("إذا توقفت العملية أثناء تنظيف الملفات، قد تكون بعض الملفات حُذفت بالفعل. "
                                              "أعد المحاولة لإكمال الحذف. الملفات التي صدّرتها خارج التطبيق تبقى "
                                              "مسؤوليتك."),
                               TextStyle::Body, TextTone::Secondary, warning);
    retry->setWordWrap(true);
    paragraphs->addWidget(retry);
    warningRow->addLayout(paragraphs, 1);
    column->addWidget(warning);

    auto *card = new AppCard(body, QMargins(24, 22, 24, 22));
    QVBoxLayout *form = card->body();
    form->setSpacing(14);

    // Steps one and two: password, then the e-mailed code.
    m_verifyStep = new QWidget(card);
    auto *verifyColumn = new QVBoxLayout(m_verifyStep);
    verifyColumn->setContentsMargins(0, 0, 0, 0);
    verifyColumn->setSpacing(12);
    m_password =
        new FormField(QStringLiteral("كلمة المرور الحالية"), QString(), FormField::Kind::password, m_verifyStep);
    m_password->setObjectName(QStringLiteral("deletionPassword"));
    verifyColumn->addWidget(m_password);
    m_send = button(QStringLiteral("إرسال رمز التحقق"), "deletionSend", "filled", m_verifyStep);
    connect(m_send, &QPushButton::clicked, this, [this] { runDetached(run(Step::Send)); });
    verifyColumn->addWidget(m_send);
    m_code = new FormField(QStringLiteral("رمز التحقق"), QStringLiteral("000000"), FormField::Kind::text, m_verifyStep);
    m_code->setObjectName(QStringLiteral("deletionCode"));
    m_code->setLeftToRight();
    m_code->edit()->setMaxLength(6);
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The validator is what keeps other characters out, as the input hint only guides on-screen
    // keyboards. It accepts from none to six digits, so an incomplete code can still be submitted
    // and is left to the workflow to judge.
    m_code->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code->edit()));
    verifyColumn->addWidget(m_code);
    m_verify = button(QStringLiteral("التحقق وعرض أثر الحذف"), "deletionVerify", "filled", m_verifyStep);
    connect(m_verify, &QPushButton::clicked, this, [this] { runDetached(run(Step::Verify)); });
    verifyColumn->addWidget(m_verify);
    form->addWidget(m_verifyStep);

    // Step three: what goes, and the e-mail typed again.
    m_previewStep = new QWidget(card);
    auto *previewColumn = new QVBoxLayout(m_previewStep);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(10);
    m_workspaceCount = new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, m_previewStep);
    m_workspaceCount->setObjectName(QStringLiteral("deletionWorkspaceCount"));
    previewColumn->addWidget(m_workspaceCount);
    m_workspaceLines = new QVBoxLayout();
    m_workspaceLines->setSpacing(4);
    previewColumn->addLayout(m_workspaceLines);
    // The address is set as a left-to-right run, so that its parts keep their order inside the
    // Arabic sentence. The line can be selected, so the address can be copied.
    auto *typeIt = new AppLabel(QStringLiteral("اكتب ") + leftToRightRun(m_email) + QStringLiteral(" لتأكيد الحذف:"),
                                TextStyle::Body, TextTone::Secondary, m_previewStep);
    typeIt->setObjectName(QStringLiteral("deletionTypeEmail"));
    typeIt->setWordWrap(true);
    typeIt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewColumn->addSpacing(6);
    previewColumn->addWidget(typeIt);
    m_confirmation = new FormField(QStringLiteral("بريد الحساب"), QStringLiteral("name@example.com"),
                                   FormField::Kind::text, m_previewStep);
    m_confirmation->setObjectName(QStringLiteral("deletionConfirmation"));
    m_confirmation->setLeftToRight();
    // Each change of the text passes through refresh(), because the delete button depends on
    // whether the address matches.
    connect(m_confirmation->edit(), &QLineEdit::textChanged, this, &DeleteAccountScreen::refresh);
    previewColumn->addWidget(m_confirmation);
    m_delete = button(QStringLiteral("حذف حسابي نهائيًا"), "deletionDelete", "danger", m_previewStep);
    connect(m_delete, &QPushButton::clicked, this, [this] { runDetached(run(Step::Delete)); });
    previewColumn->addWidget(m_delete);
    m_reverify = button(QStringLiteral("إعادة التحقق"), "deletionReverify", nullptr, m_previewStep);
    // Goes to restart() directly and not through run(), as there is no outcome to wait for.
    connect(m_reverify, &QPushButton::clicked, this, &DeleteAccountScreen::restart);
    previewColumn->addWidget(m_reverify);
    form->addWidget(m_previewStep);

    m_message = new Notice(card);
    m_message->setObjectName(QStringLiteral("deletionMessage"));
    form->addWidget(m_message);
    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("deletionProgress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    form->addWidget(m_progress);
    column->addWidget(card);
    column->addStretch(1);

    AppShell::Options options;
    options.title = QStringLiteral("حذف الحساب");
    options.maxWidth = 640;
    m_shell = AppShell::fillPage(this, body, options);
    // Starts without a message, then lets refresh() bring the finished widgets in line with the
    // workflow. m_shell must be set by now, since refresh() asks it for the back button.
    m_message->setMessage(QString());
    refresh();
}

DeleteAccountScreen::~DeleteAccountScreen() = default;

bool DeleteAccountScreen::busy() const
{
    return m_workflow->busy();
}

bool DeleteAccountScreen::codeSent() const
{
    return m_workflow->codeSent();
}

const std::optional<QJsonObject> &DeleteAccountScreen::preview() const
{
    return m_workflow->preview();
}

bool DeleteAccountScreen::confirmationMatches() const
{
    return m_confirmation->text().trimmed().toLower() == m_email.toLower();
}

// Back to the password step. Ignored while a step runs, so that its result does not arrive on a
// form that has been reset. The fields are emptied before the workflow changes, so the refresh
// that follows finds them clean.
void DeleteAccountScreen::restart()
{
    if (busy())
        return;
    m_code->clear();
    m_confirmation->clear();
    m_message->setMessage(QString());
    // The workflow's change refreshes the page.
    m_workflow->restart();
}

// Fills the list of workspaces from the preview. The old lines go first, so verifying a second
// time does not add to the earlier list, and without a preview the list stays empty.
void DeleteAccountScreen::showPreview()
{
    while (QLayoutItem *item = m_workspaceLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!preview())
        return;
    // A missing or differently typed value turns into an empty array, which gives a count of 0 and
    // no lines.
    const QJsonArray workspaces = preview()->value(QStringLiteral("workspaces")).toArray();
    m_workspaceCount->setText(QStringLiteral("مساحات العمل التي ستُحذف: ") + QString::number(workspaces.size()));
    for (const QJsonValue &workspace : workspaces) {
        // A right-to-left line even when the name is in Latin letters.
        auto *line = new AppLabel(QChar(0x200F) + QStringLiteral("• ") +
                                      workspace.toObject().value(QStringLiteral("name")).toString(),
                                  TextStyle::Body, TextTone::Main, m_previewStep);
        line->setObjectName(QStringLiteral("deletionWorkspace"));
        line->setWordWrap(true);
        m_workspaceLines->addWidget(line);
    }
}

// Derives visibility, captions and enabling from the workflow and the typed address alone. It
// keeps no state of its own, so it can be called after any change and as often as needed.
void DeleteAccountScreen::refresh()
{
    const bool previewing = preview().has_value();
    m_verifyStep->setVisible(!previewing);
    m_previewStep->setVisible(previewing);
    m_send->setText(codeSent() ? QStringLiteral("طلب رمز جديد") : QStringLiteral("إرسال رمز التحقق"));
    // Once a code is out, the verify button is the filled one and asking for another code steps
    // back to the plain look.
    m_send->setProperty("variant", codeSent() ? QString() : QStringLiteral("filled"));
    // A style sheet does not look at a changed property by itself; taking the style off and
    // putting it on again makes the new variant visible.
    m_send->style()->unpolish(m_send);
    m_send->style()->polish(m_send);
    m_code->setVisible(codeSent());
    m_verify->setVisible(codeSent());
    for (QWidget *control :
         {static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_code), static_cast<QWidget *>(m_send),
          static_cast<QWidget *>(m_verify), static_cast<QWidget *>(m_confirmation), static_cast<QWidget *>(m_reverify)})
        control->setEnabled(!busy());
    // Kept out of the loop above because being idle is not enough: the typed address must match as
    // well.
    m_delete->setEnabled(!busy() && confirmationMatches());
    m_progress->setVisible(busy());
    // No leaving the page while a step runs.
    if (m_shell->backButton())
        m_shell->backButton()->setEnabled(!busy());
}

// Runs one step from click to result. A second call during a step returns at once, and the message
// of the previous step is cleared before the new one begins.
QCoro::Task<void> DeleteAccountScreen::run(Step step)
{
    if (busy())
        co_return;
    m_message->setMessage(QString());
    // Capturing by reference holds across the wait: step lives in the coroutine's frame, and the
    // lambda lasts until the awaited expression is done.
    showOutcome(co_await m_scope.step([&] {
        switch (step) {
        case Step::Send: return m_workflow->requestCode(m_password->text());
        case Step::Verify: return m_workflow->verify(m_code->text());
        // Deletion leaves the switch for the return below, so every path through the lambda gives
        // back a task. With no return type written out, the three calls must agree on theirs.
        case Step::Delete: break;
        }
        return m_workflow->deleteAccount(m_confirmation->text());
    }));
}

void DeleteAccountScreen::showOutcome(const WorkflowOutcome &outcome)
{
    // Tested before the outcome itself, since after a deletion there is no form left to update.
    // The true tells whoever opened the page that the account is gone. The return keeps the lines
    // below from touching a page that has just been closed.
    if (m_workflow->deleted()) {
        if (PageNavigator *navigator = PageNavigator::of(this))
            navigator->pop(true);
        return;
    }
    // A failure leaves the fields as they were typed, so the step can be tried again. Success with
    // a preview means the code was accepted, and the address has to be typed afresh for this list.
    // Success without one is a code request, after which the password is no longer needed and is
    // cleared.
    if (outcome.isFailure()) {
        m_message->setMessage(outcome.text, Notice::Kind::error);
    } else if (outcome.isDone() && preview()) {
        m_confirmation->clear();
        showPreview();
    } else if (outcome.isDone()) {
        m_password->clear();
        m_message->setMessage(outcome.text);
    }
    // Reached by the failures too, so the controls follow the workflow's state after every step
    // that did not end in a deletion.
    refresh();
}

} // namespace corvane
