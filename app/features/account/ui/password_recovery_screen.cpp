/*
 * Recovers an account password in two stages on one form: the e-mail address requests a code, then
 * the code and a new password are sent together. The workflow holds the stage and the busy state;
 * its changed signal drives refresh(), which shows, locks and relabels the controls to match.
 * submit() validates, awaits the step and passes the result to showOutcome(), which leaves the
 * page with true once the password is reset.
 */
#include "features/account/ui/password_recovery_screen.h"

#include "widgets/ui/form_field.h"

#include "core/build_settings.h"
#include "core/detached_task.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/account/password_recovery_service.h"
#include "features/account/password_recovery_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/page_navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

PasswordRecoveryScreen::PasswordRecoveryScreen(ProviderContainer &container, const QString &email, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PasswordRecoveryScreen"));
    // The project the sign-in uses: the controller's, which is the built-in one.
    const auto sync = container.read(syncControllerProvider);
    const BuildSettings build = BuildSettings::current();
    // An empty address or key in the controller's settings is replaced by the built-in value, each
    // checked separately.
    const QString url = sync->settings().url.isEmpty() ? build.cloudUrl : sync->settings().url;
    const QString key =
        sync->settings().publishableKey.isEmpty() ? build.publishableKey : sync->settings().publishableKey;
    m_service = std::make_shared<PasswordRecoveryService>(url, key);
    m_workflow = new PasswordRecoveryWorkflow(PasswordRecoveryBackend::of(m_service), this);
    // refresh() uses widgets created further down, so the workflow must not be asked to do
    // anything before the constructor ends.
    connect(m_workflow, &PasswordRecoveryWorkflow::changed, this, &PasswordRecoveryScreen::refresh);

    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *card = new AppCard(body, QMargins(24, 22, 24, 22));
    card->setMaximumWidth(520);
    QVBoxLayout *form = card->body();
    form->setSpacing(14);
    auto *intro = new AppLabel(QStringLiteral("تغيير كلمة مرور الحساب لا يغيّر كلمات مرور الراوترات. نحافظ على المفاتيح "
                                              "المتوفرة على هذا الجهاز. على جهاز جديد قد تحتاج إلى إعادة إدخال كلمات "
                                              "مرور الراوترات؛ لا يمكن استعادتها من البريد وحده."),
                               TextStyle::Body, TextTone::Secondary, card);
    intro->setWordWrap(true);
    form->addWidget(intro);
    m_email = new FormField(QStringLiteral("البريد الإلكتروني"), QStringLiteral("name@example.com"),
                            FormField::Kind::text, card);
    m_email->setObjectName(QStringLiteral("recoveryEmail"));
    m_email->setLeftToRight();
    m_email->setText(email);
    // A light check only: some text with an @ sign passes, and the real test is whether the code
    // arrives.
    m_email->setValidator([](const QString &text) -> std::optional<QString> {
        if (!text.trimmed().contains(QLatin1Char('@')))
            return QStringLiteral("أدخل البريد الإلكتروني.");
        return std::nullopt;
    });
    form->addWidget(m_email);
    m_code = new FormField(QStringLiteral("رمز الاستعادة"), QString(), FormField::Kind::text, card);
    m_code->setObjectName(QStringLiteral("recoveryCode"));
    m_code->setLeftToRight();
    m_code->edit()->setMaxLength(6);
    // This filter limits typing to at most six digits and has to accept shorter text while it is
    // being entered. The field's validator below then demands exactly six, so 12345 can be typed
    // but is refused on submit.
    m_code->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code->edit()));
    m_code->setValidator([](const QString &text) -> std::optional<QString> {
        static const QRegularExpression six(QStringLiteral("^[0-9]{6}$"));
        if (!six.match(text.trimmed()).hasMatch())
            return QStringLiteral("أدخل 6 أرقام.");
        return std::nullopt;
    });
    form->addWidget(m_code);
    m_password = new FormField(QStringLiteral("كلمة المرور الجديدة"), QString(), FormField::Kind::password, card);
    m_password->setObjectName(QStringLiteral("recoveryPassword"));
    m_password->setValidator([](const QString &text) -> std::optional<QString> {
        // Seven characters are refused and eight accepted. Spaces count, as the text is not
        // trimmed.
        if (text.size() < 8)
            return QStringLiteral("استخدم 8 أحرف على الأقل.");
        return std::nullopt;
    });
    form->addWidget(m_password);
    m_confirmation = new FormField(QStringLiteral("تأكيد كلمة المرور"), QString(), FormField::Kind::password, card);
    m_confirmation->setObjectName(QStringLiteral("recoveryConfirmation"));
    // Compares with the password field at the time of the check, so a password edited after it was
    // confirmed is caught on the next submit.
    m_confirmation->setValidator([this](const QString &text) -> std::optional<QString> {
        if (text != m_password->text())
            return QStringLiteral("كلمتا المرور غير متطابقتين.");
        return std::nullopt;
    });
    form->addWidget(m_confirmation);
    m_message = new Notice(card);
    m_message->setObjectName(QStringLiteral("recoveryMessage"));
    form->addWidget(m_message);
    m_submit = new QPushButton(card);
    m_submit->setObjectName(QStringLiteral("recoverySubmit"));
    m_submit->setProperty("variant", QStringLiteral("filled"));
    m_submit->setMinimumHeight(44);
    connect(m_submit, &QPushButton::clicked, this, [this] { runDetached(submit(false)); });
    form->addWidget(m_submit);
    m_resend = new QPushButton(QStringLiteral("إعادة إرسال الرمز"), card);
    m_resend->setObjectName(QStringLiteral("recoveryResend"));
    m_resend->setFlat(true);
    connect(m_resend, &QPushButton::clicked, this, [this] { runDetached(submit(true)); });
    form->addWidget(m_resend, 0, Qt::AlignHCenter);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch(1);

    AppShell::Options options;
    options.title = QStringLiteral("استعادة الحساب");
    options.maxWidth = 560;
    m_shell = AppShell::fillPage(this, body, options);
    m_message->setMessage(QString());
    // Comes after fillPage(), because refresh() reads m_shell.
    refresh();
}

PasswordRecoveryScreen::~PasswordRecoveryScreen() = default;

bool PasswordRecoveryScreen::busy() const
{
    return m_workflow->busy();
}

bool PasswordRecoveryScreen::codeSent() const
{
    return m_workflow->codeSent();
}

// Derives the whole form from codeSent() and busy(). The address is locked once a code was sent,
// so a resend goes to the same one; the code and password fields stay hidden until then.
void PasswordRecoveryScreen::refresh()
{
    m_email->edit()->setReadOnly(codeSent() || busy());
    for (FormField *field : {m_code, m_password, m_confirmation}) {
        field->setVisible(codeSent());
        field->setEnabled(!busy());
    }
    m_submit->setEnabled(!busy());
    // Busy is tested first, so a running request shows the progress text in either stage.
    m_submit->setText(busy()       ? QStringLiteral("جارٍ التنفيذ...")
                      : codeSent() ? QStringLiteral("حفظ كلمة المرور")
                                   : QStringLiteral("إرسال رمز الاستعادة"));
    m_resend->setVisible(codeSent());
    m_resend->setEnabled(!busy());
    // Leaving the page is blocked while a request runs.
    PageNavigator::setBackAllowed(this, !busy());
    // The button is disabled along with the navigator's block, so it does not look usable while a
    // request runs. A page may have none, hence the check.
    if (m_shell->backButton())
        m_shell->backButton()->setEnabled(!busy());
}

// Serves both buttons. Before a code was sent, or on a resend, it requests one; otherwise it
// resets the password. A resend skips validation, so half-filled code and password fields do not
// stand in its way.
QCoro::Task<void> PasswordRecoveryScreen::submit(bool resend)
{
    // A second click while a step runs is dropped here, before it can clear the message or start
    // another request.
    if (busy())
        co_return;
    // The stage is read once, so the validation and the choice of request below agree.
    const bool codeSent = m_workflow->codeSent();
    if (!resend) {
        // In the first stage only the address is checked; the other fields are hidden, and their
        // errors would block the form without being seen.
        const bool valid =
            codeSent ? validateAll({m_email, m_code, m_password, m_confirmation}) : validateAll({m_email});
        if (!valid)
            co_return;
    }
    m_message->setMessage(QString());
    showOutcome(co_await m_scope.step([&] {
        return !codeSent || resend ? m_workflow->requestCode(m_email->text())
                                   : m_workflow->resetPassword(m_code->text(), m_password->text());
    }));
}

void PasswordRecoveryScreen::showOutcome(const WorkflowOutcome &outcome)
{
    // Success is read from the workflow and not from the outcome. After the pop the page is on its
    // way out, so it returns without a refresh. With no navigator around the page, the outcome is
    // shown here instead.
    if (m_workflow->passwordReset()) {
        if (PageNavigator *navigator = PageNavigator::of(this)) {
            navigator->pop(true);
            return;
        }
    }
    if (outcome.isFailure()) {
        m_message->setMessage(outcome.text, Notice::Kind::error);
    } else if (outcome.isDone() && !outcome.text.isEmpty()) {
        // A finished step that has text and did not leave the page empties the code field, so an
        // earlier code is not sent with the next try.
        m_code->clear();
        m_message->setMessage(outcome.text);
    }
    // Also reached by a cancelled step, which shows no message; the old one was already cleared in
    // submit().
    refresh();
}

} // namespace corvane
