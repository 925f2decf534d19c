/*
 * Lays out and drives the account sign-in page: a credential step that signs in or creates an
 * account, a six-digit code step, and a Windows Hello unlock. The widgets are built once;
 * afterwards refresh() derives what is shown and enabled from the screen's own flags, the sync
 * controller and the workflow, and it runs again whenever either of those two reports a change.
 * Each action validates its fields, awaits a step of the workflow through m_scope, and hands the
 * result to a method that updates the page. A stored challenge id is what moves the page from
 * credentials to the code. The file also registers the account feature's screens by name.
 */
#include "features/account/ui/account_auth_screen.h"
#include "features/account/account_sign_in_workflow.h"
#include "features/account/ui/audit_log_screen.h"
#include "features/account/ui/supabase_settings_screen.h"
#include "features/account/ui/sync_center_screen.h"
#include "features/account/ui/vault_recovery_screen.h"

#include "features/account/account_providers.h"
#include "features/account/ui/account_auth_dialogs.h"
#include "features/account/ui/account_brand_panel.h"
#include "features/account/ui/account_screen.h"
#include "features/account/ui/delete_account_screen.h"
#include "features/account/ui/edit_profile_screen.h"
#include "features/account/ui/password_recovery_screen.h"

#include "core/build_settings.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/theme_follower.h"
#include "features/account/account_deletion_service.h"
#include "features/account/biometric_auth_service.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/toast.h"

#include <QCheckBox>
#include <QShortcut>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Passed to accountPill() as a function rather than called there, so the colour is looked up from
// whatever theme is current when the pill asks for it.
QColor themePrimary()
{
    return AppTheme::current().scheme.primary;
}

// The colours are read inside the followTheme() callback, not captured as values, so each run of
// it builds the style sheet from the theme of that moment.
QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    followTheme(button, [button] {
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                           " font-weight: 600; } QPushButton:disabled { color: %2; }")
                .arg(AppTheme::current().scheme.primary.name(), AppTheme::current().faintText.name()));
    });
    return button;
}

QPushButton *filledButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("filled"));
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The text is trimmed first and must then be exactly six ASCII digits: " 123456 " passes, "12345"
// and "12345a" do not. The pattern is static, so it is built once and shared by later calls.
bool sixDigits(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

} // namespace

// The order matters: refresh() asks m_workflow for its state and writes to nearly every widget, so
// both the workflow and buildUi() must come before it. m_shownEmail and m_shownName are set
// together with the fields because refresh() compares against them to tell whether the operator
// has typed something else.
AccountAuthScreen::AccountAuthScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sync(container.read(syncControllerProvider))
    , m_prompter(std::make_shared<AccountAuthDialogs>())
{
    setObjectName(QStringLiteral("AccountAuthScreen"));
    m_workflow =
        new AccountSignInWorkflow(AccountSignInBackend::of(m_sync, container.read(biometricAuthProvider)), this);
    connect(m_workflow, &AccountSignInWorkflow::changed, this, &AccountAuthScreen::refresh);
    // The page reads right to left; the e-mail and code fields are switched back to left to right
    // one by one in buildUi().
    setLayoutDirection(Qt::RightToLeft);
    buildUi();
    connect(m_sync.get(), &SyncController::changed, this, &AccountAuthScreen::refresh);
    // First set-up: the stored account's e-mail and name.
    m_shownEmail = m_sync->settings().email;
    m_shownName = m_sync->settings().fullName;
    m_email->setText(m_shownEmail);
    m_name->setText(m_shownName);
    m_initialised = true;
    refresh();
}

AccountAuthScreen::~AccountAuthScreen() = default;

// Passing null brings the application's own dialogs back, so m_prompter is never empty and callers
// need not check it. A submit() already under way keeps using the prompter it started with, since
// it holds its own copy of the pointer.
void AccountAuthScreen::setPrompter(std::shared_ptr<AccountAuthPrompter> prompter)
{
    m_prompter = prompter ? std::move(prompter) : std::make_shared<AccountAuthDialogs>();
}

// updateLayoutForWidth() repeats this 980 limit for itself, so a change to one has to be made in
// the other as well.
bool AccountAuthScreen::wideLayout() const
{
    return width() >= 980;
}

// Runs once, from the constructor. Both steps and both brand panels are created here whatever the
// mode; refresh() and updateLayoutForWidth() later show or hide them. Texts that depend on the
// mode, such as the title and the submit button's label, start empty and are filled in by
// refresh().
void AccountAuthScreen::buildUi()
{
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its canvas must stay transparent, or they would cover the gradient that
    // paintEvent() draws on this widget.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto *canvas = new QWidget(scroll);
    scroll->setWidget(canvas);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 24, 24, 24);
    auto *content = new QWidget(canvas);
    // On very wide windows the content stops growing here, so the two columns do not drift apart.
    content->setMaximumWidth(1180);
    centre->addWidget(content);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(32);

    // ---- brand panel (wide)
    m_brandPanel = new AccountBrandPanel(AccountBrandPanel::Form::wide, content);
    // The stretch factors 11 here and 10 for the card column share the row: at the full 1180, less
    // the spacing of 32, that is about 601 to 547 before size hints are weighed. When this panel
    // is hidden the card column gets the whole row.
    row->addWidget(m_brandPanel, 11);

    // ---- card column (compact brand above the card when narrow)
    auto *cardColumn = new QWidget(content);
    auto *cardLayout = new QVBoxLayout(cardColumn);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(16);
    m_compactBrand = new AccountBrandPanel(AccountBrandPanel::Form::compact, cardColumn);
    cardLayout->addWidget(m_compactBrand);

    m_card = new QFrame(cardColumn);
    m_card->setObjectName(QStringLiteral("authCard"));
    followTheme(m_card, [card = m_card] {
        const AppTheme &now = AppTheme::current();
        // The rule names the card by its object name, so the border and background do not spread
        // to the frames and labels inside it.
        card->setStyleSheet(QStringLiteral("#authCard { background: %1; border: 1px solid %2; border-radius: 28px; }")
                                .arg(now.shared().cardSurface.name(), now.cardBorder.name()));
    });
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(28, 26, 28, 26);
    card->setSpacing(14);

    // heading
    auto *pills = new QHBoxLayout();
    pills->setSpacing(8);
    pills->addWidget(accountPill(QStringLiteral("🔒 اتصال آمن"), accountSafeGreen, m_card));
    m_smartPill = accountPill(QStringLiteral("الدخول الذكي جاهز"), themePrimary, m_card);
    m_smartPill->setObjectName(QStringLiteral("smartLoginPill"));
    pills->addWidget(m_smartPill);
    pills->addStretch(1);
    card->addLayout(pills);
    m_title = new AppLabel(QString(), TextStyle::Headline, TextTone::Main, m_card);
    m_title->setWeight(QFont::Bold);
    card->addWidget(m_title);
    m_subtitle = new AppLabel(QString(), TextStyle::Body, TextTone::Secondary, m_card);
    m_subtitle->setWordWrap(true);
    card->addWidget(m_subtitle);

    // ---- credential step
    m_credentialStep = new QWidget(m_card);
    auto *cred = new QVBoxLayout(m_credentialStep);
    cred->setContentsMargins(0, 0, 0, 0);
    cred->setSpacing(12);
    auto *modes = new QFrame(m_credentialStep);
    modes->setObjectName(QStringLiteral("modeSelector"));
    followTheme(modes, [modes] {
        const AppTheme &now = AppTheme::current();
        modes->setStyleSheet(
            QStringLiteral("#modeSelector { background: %1; border-radius: 14px; }"
                           "#modeSelector QPushButton { border: none; border-radius: 11px; min-height: 34px; }"
                           "#modeSelector QPushButton:checked { background: %2; color: %3; font-weight: 700; }")
                .arg(now.chipBackground.name(), now.scheme.primary.name(), now.onPrimaryText.name()));
    });
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(4, 4, 4, 4);
    modeRow->setSpacing(4);
    m_signInMode = new QPushButton(QStringLiteral("تسجيل الدخول"), modes);
    m_createModeButton = new QPushButton(QStringLiteral("حساب جديد"), modes);
    for (QPushButton *button : {m_signInMode, m_createModeButton}) {
        // The two buttons form no exclusive group, so clicking the one already checked would
        // switch it off. The click handlers call setCreateMode(), whose refresh() sets both checks
        // again from m_createMode. Such a click still clears the password fields.
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        modeRow->addWidget(button, 1);
    }
    // Choosing between signing in and a new account is no edit.
    FieldEdits::setTakesEffectAtOnce(modes);
    m_signInMode->setObjectName(QStringLiteral("signInMode"));
    m_createModeButton->setObjectName(QStringLiteral("createMode"));
    connect(m_signInMode, &QPushButton::clicked, this, [this] { setCreateMode(false); });
    connect(m_createModeButton, &QPushButton::clicked, this, [this] { setCreateMode(true); });
    cred->addWidget(modes);

    m_smartCard = new QPushButton(m_credentialStep);
    m_smartCard->setObjectName(QStringLiteral("smartLoginCard"));
    m_smartCard->setToolTip(QStringLiteral("إعادة فتح Windows Hello"));
    m_smartCard->setAccessibleName(QStringLiteral("الدخول بالبصمة أو Windows Hello"));
    m_smartCard->setIconSize(QSize(28, 28));
    m_smartCard->setMinimumHeight(62);
    followTheme(m_smartCard, [smart = m_smartCard] {
        const QColor primary = AppTheme::current().scheme.primary;
        smart->setIcon(materialIcon(QStringLiteral("fingerprint"), primary, 28));
        smart->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding: 8px 16px; border-radius: 18px;"
                                            " background: %1; border: 1px solid %2; }")
                                 .arg(withOpacity(primary, 0.08).name(QColor::HexArgb),
                                      withOpacity(primary, 0.3).name(QColor::HexArgb)));
    });
    // No busy check is needed here, unlike at the submit button: tryBiometricUnlock() makes its
    // own before it starts.
    connect(m_smartCard, &QPushButton::clicked, this, [this] { runDetached(tryBiometricUnlock()); });
    cred->addWidget(m_smartCard);
    m_smartDivider = new QWidget(m_credentialStep);
    auto *divider = new QHBoxLayout(m_smartDivider);
    divider->setContentsMargins(0, 0, 0, 0);
    auto line = [this] {
        auto *l = new QFrame(m_smartDivider);
        l->setFrameShape(QFrame::HLine);
        followTheme(l, [l] { l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().divider.name())); });
        return l;
    };
    divider->addWidget(line(), 1);
    divider->addWidget(
        new AppLabel(QStringLiteral("أو استخدم بيانات الحساب"), TextStyle::BodySmall, TextTone::Faint, m_smartDivider));
    divider->addWidget(line(), 1);
    cred->addWidget(m_smartDivider);

    m_name = new FormField(QStringLiteral("الاسم"), QStringLiteral("اسمك كما سيظهر داخل مساحة العمل"),
                           FormField::Kind::text, m_credentialStep);
    m_name->setObjectName(QStringLiteral("nameField"));
    // Surrounding spaces do not count towards the two characters, so " a " is refused. submit()
    // checks this field in create mode alone, as it is hidden when signing in.
    m_name->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.trimmed().size() < 2)
            return QStringLiteral("أدخل اسمًا صحيحًا.");
        return std::nullopt;
    });
    cred->addWidget(m_name);
    m_email = new FormField(QStringLiteral("البريد الإلكتروني"), QStringLiteral("name@example.com"),
                            FormField::Kind::text, m_credentialStep);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setLeftToRight();
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    // A loose check for typing slips, not a full address check: after trimming, an "@" and a dot
    // must appear somewhere, in any order.
    m_email->setValidator([](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        if (!trimmed.contains(QLatin1Char('@')) || !trimmed.contains(QLatin1Char('.')))
            return QStringLiteral("أدخل بريدًا إلكترونيًا صحيحًا.");
        return std::nullopt;
    });
    cred->addWidget(m_email);
    m_password = new FormField(QStringLiteral("كلمة المرور"), QStringLiteral("••••••••"), FormField::Kind::password,
                               m_credentialStep);
    m_password->setObjectName(QStringLiteral("passwordField"));
    // The password is not trimmed, here or when it is handed to the workflow, so spaces count as
    // characters: five letters and a space are long enough.
    m_password->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.size() < 6)
            return QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف.");
        return std::nullopt;
    });
    // In create mode Enter moves on to the confirmation, since there is still a field to fill;
    // otherwise it submits. The busy check is needed because refresh() disables the submit button
    // during a request but not this field.
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] {
        if (m_createMode)
            m_confirmation->edit()->setFocus();
        else if (!m_sync->busy())
            runDetached(submit());
    });
    cred->addWidget(m_password);
    m_confirmation = new FormField(QStringLiteral("تأكيد كلمة المرور"), QStringLiteral("••••••••"),
                                   FormField::Kind::password, m_credentialStep);
    m_confirmation->setObjectName(QStringLiteral("confirmationField"));
    m_confirmation->setRevealTips(QStringLiteral("إظهار تأكيد كلمة المرور"), QStringLiteral("إخفاء تأكيد كلمة المرور"));
    // The password is read when the check runs, not when the validator is set, so a later change
    // to it is noticed. Length is tested first: with "secret1" above, "sec" gets the message about
    // retyping it in full and "secret2" the one about a mismatch.
    m_confirmation->setValidator([this](const QString &text) -> std::optional<QString> {
        if (text.size() < 6)
            return QStringLiteral("أعد كتابة كلمة المرور كاملة.");
        if (text != m_password->text())
            return QStringLiteral("كلمتا المرور غير متطابقتين.");
        return std::nullopt;
    });
    connect(m_confirmation->edit(), &QLineEdit::returnPressed, this, [this] {
        if (!m_sync->busy())
            runDetached(submit());
    });
    cred->addWidget(m_confirmation);

    auto *extras = new QHBoxLayout();
    m_remember = new QCheckBox(QStringLiteral("تذكر هذا الجهاز"), m_credentialStep);
    m_remember->setObjectName(QStringLiteral("rememberDevice"));
    // The flag, not the box, is what completeEmailVerification() passes on. refresh() writes the
    // flag back into the box; when the two already agree no toggled signal follows, so this does
    // not loop.
    connect(m_remember, &QCheckBox::toggled, this, [this](bool on) { m_rememberDevice = on; });
    // Enter on the box signs in, as it does from the password field.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys to Qt, so each gets its own shortcut.
        // WidgetShortcut limits them to the moments when the box itself has the focus, leaving
        // Enter in the other fields to their own handlers.
        auto *enter = new QShortcut(QKeySequence(key), m_remember, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            if (!m_createMode && !m_sync->busy())
                runDetached(submit());
        });
    }
    extras->addWidget(m_remember);
    extras->addStretch(1);
    m_forgot = textButton(QStringLiteral("نسيت كلمة المرور؟"), m_credentialStep);
    m_forgot->setObjectName(QStringLiteral("forgotPassword"));
    connect(m_forgot, &QPushButton::clicked, this, &AccountAuthScreen::openPasswordRecovery);
    extras->addWidget(m_forgot);
    cred->addLayout(extras);
    m_submit = filledButton(QString(), m_credentialStep);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (!m_sync->busy())
            runDetached(submit());
    });
    cred->addWidget(m_submit);
    card->addWidget(m_credentialStep);

    // ---- code step
    m_codeStep = new QWidget(m_card);
    auto *codeColumn = new QVBoxLayout(m_codeStep);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(12);
    auto *introBox = new QFrame(m_codeStep);
    introBox->setObjectName(QStringLiteral("codeIntro"));
    followTheme(introBox, [introBox] {
        introBox->setStyleSheet(QStringLiteral("#codeIntro { background: %1; border-radius: 16px; }")
                                    .arg(withOpacity(AppTheme::current().scheme.primary, 0.08).name(QColor::HexArgb)));
    });
    auto *intro = new QVBoxLayout(introBox);
    intro->setContentsMargins(16, 12, 16, 12);
    auto *introTitle = new AppLabel(QStringLiteral("أدخل رمز التحقق"), TextStyle::Title, TextTone::Main, introBox);
    introTitle->setWeight(QFont::Bold);
    intro->addWidget(introTitle);
    m_codeIntro = new AppLabel(QString(), TextStyle::Body, TextTone::Secondary, introBox);
    m_codeIntro->setWordWrap(true);
    intro->addWidget(m_codeIntro);
    codeColumn->addWidget(introBox);
    m_code = new FormField(QStringLiteral("رمز التحقق"), QString(), FormField::Kind::text, m_codeStep);
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setLeftToRight();
    m_code->edit()->setAlignment(Qt::AlignCenter);
    m_code->edit()->setMaxLength(6);
    // This validator governs typing and must accept unfinished input, hence zero to six digits.
    // The field's own validator below demands all six when the code is submitted: "12" can be
    // typed but not sent.
    m_code->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code->edit()));
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // Wide letter spacing and a larger font set the six digits apart, which makes a code easier to
    // compare with the one in the mail.
    QFont spaced = m_code->edit()->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    spaced = scaledFont(spaced, 1.3);
    m_code->edit()->setFont(spaced);
    m_code->setValidator([](const QString &text) -> std::optional<QString> {
        if (!sixDigits(text))
            return QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام.");
        return std::nullopt;
    });
    // The key handler repeats the busy check because Enter reaches the field even while refresh()
    // has the verify button disabled.
    connect(m_code->edit(), &QLineEdit::returnPressed, this, [this] {
        if (!m_sync->busy())
            runDetached(completeEmailVerification());
    });
    codeColumn->addWidget(m_code);
    auto *note = new QHBoxLayout();
    auto *timer = new QLabel(m_codeStep);
    followTheme(timer, [timer] {
        timer->setPixmap(materialIcon(QStringLiteral("timer"), AppTheme::current().secondaryText, 16).pixmap(16, 16));
    });
    note->addWidget(timer, 0, Qt::AlignTop);
    auto *noteText = new AppLabel(QStringLiteral("استخدم أحدث رمز وصل إلى بريدك. طلب تسجيل الدخول صالح لمدة محدودة، "
                                                 "ولا تشارك الرمز مع أي شخص."),
                                  TextStyle::BodySmall, TextTone::Secondary, m_codeStep);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
    codeColumn->addLayout(note);
    m_verify = filledButton(QStringLiteral("تحقق وتابع"), m_codeStep);
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    connect(m_verify, &QPushButton::clicked, this, [this] {
        if (!m_sync->busy())
            runDetached(completeEmailVerification());
    });
    codeColumn->addWidget(m_verify);
    auto *codeActions = new QHBoxLayout();
    m_resend = textButton(QStringLiteral("إعادة إرسال رمز التحقق"), m_codeStep);
    m_resend->setObjectName(QStringLiteral("resendButton"));
    // Relies on refresh() disabling the button while the controller is busy or a resend is
    // running; neither this handler nor the method it calls looks at those states.
    connect(m_resend, &QPushButton::clicked, this, [this] { runDetached(resendVerificationEmail()); });
    m_back = textButton(QStringLiteral("الرجوع لتسجيل الدخول"), m_codeStep);
    m_back->setObjectName(QStringLiteral("backToSignIn"));
    connect(m_back, &QPushButton::clicked, this, &AccountAuthScreen::backToCredentials);
    codeActions->addWidget(m_resend);
    codeActions->addStretch(1);
    codeActions->addWidget(m_back);
    codeColumn->addLayout(codeActions);
    card->addWidget(m_codeStep);

    // ---- controller error
    m_errorBox = new Notice(m_card);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    card->addWidget(m_errorBox);

    // Centred between stretches rather than by alignment: the column then
    // asks the card for its height at the card's own width, so an error box
    // that wraps to more lines makes the card taller instead of squeezing
    // the fields.
    auto *cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->addStretch(1);
    cardRow->addWidget(m_card);
    cardRow->addStretch(1);
    cardLayout->addLayout(cardRow);
    cardLayout->addStretch(1);
    row->addWidget(cardColumn, 10);
    // Sets the card's width and picks one of the two brand panels before any resize event arrives.
    // It has to come last, as it uses the scroll area, both panels and the card.
    updateLayoutForWidth();
}

// Picks the layout from this widget's own width: from 980 up the large brand panel stands beside
// the card, below that the compact one sits above it, and under 560 the compact one turns small.
void AccountAuthScreen::updateLayoutForWidth()
{
    const int w = width();
    const bool wide = w >= 980;
    m_brandPanel->setVisible(wide);
    m_compactBrand->setVisible(!wide);
    const bool small = w < 560;
    // A card of one width: its wrapped texts then take the height they need.
    // Room is kept for the vertical scroll bar a short window shows, so the
    // card never pushes the page sideways.
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    // The 48 is the canvas's left and right margins of 24 each. With a scroll bar 15 wide, a
    // window of 600 leaves 537 and is cut to 480, one of 400 gives 337, and one of 340 would give
    // 277 and is raised to 300.
    m_card->setFixedWidth(std::clamp(wide ? 480 : w - 48 - scrollBar, 300, 480));
    m_compactBrand->setSmall(small);
}

void AccountAuthScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutForWidth();
}

// The base gradient is painted first over the whole widget and the glows on top of it; being
// partly transparent, they tint it rather than replace it. The colours are read from the theme at
// every paint.
void AccountAuthScreen::paintEvent(QPaintEvent *)
{
    // A soft gradient with two glows that follow the theme.
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(0, 0, width(), height());
    base.setColorAt(0, theme.pageBackground);
    base.setColorAt(1, theme.dark() ? theme.scheme.surfaceContainer : theme.scheme.surfaceContainerLow);
    painter.fillRect(rect(), base);
    // `colour` is taken by value, so clearing its alpha changes the copy alone. Both stops keep
    // the same hue, which lets the glow fade out at its rim without turning grey.
    const auto glow = [&painter](QPointF centre, double radius, QColor colour) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, colour);
        colour.setAlpha(0);
        gradient.setColorAt(1, colour);
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, radius, radius);
    };
    // Centres are fractions of the widget's size while the radii are fixed: in a 1000 by 800
    // window the glows sit at (850, 80) and (100, 760).
    glow(QPointF(width() * 0.85, height() * 0.1), 360, withOpacity(theme.scheme.primary, theme.dark() ? 0.22 : 0.16));
    glow(QPointF(width() * 0.1, height() * 0.95), 320, withOpacity(theme.scheme.tertiary, theme.dark() ? 0.18 : 0.12));
}

// A widget is shown again each time it is hidden and brought back, so a dynamic property on the
// screen marks that the first-show work has started and keeps it from running twice.
void AccountAuthScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    static const char *started = "firstFrameStarted";
    if (!property(started).toBool()) {
        setProperty(started, true);
        // The zero timer puts the work off until the event loop runs again, after this event has
        // been handled. Having the screen as its context drops the call if the screen is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { runDetached(firstFrame()); });
    }
}

QCoro::Task<void> AccountAuthScreen::firstFrame()
{
    const WorkflowResult<bool> read = co_await m_scope.step([&] { return m_workflow->readBiometrics(); });
    // A device that cannot say is left as it is.
    if (read.isDone())
        takeBiometrics(read.value);
}

// The answer is stored and shown before the unlock is tried, so the "remember this device" box is
// already right while the prompt is open. The unlock is tried whatever the answer was;
// tryBiometricUnlock() and the workflow decide whether anything comes of it.
void AccountAuthScreen::takeBiometrics(bool supported)
{
    m_biometricsSupported = supported;
    refresh();
    runDetached(tryBiometricUnlock());
}

// The one place that turns state into visible widgets. Any method that changes m_createMode,
// m_challengeId, m_rememberDevice or m_biometricsSupported must call it afterwards or the page
// stays out of date, except the remember box's own handler, where the box already shows the new
// value.
void AccountAuthScreen::refresh()
{
    // The page can open while a sign-out is still clearing the account: the
    // fields follow the stored account until the operator types over them,
    // so a cleared account's address is not offered back.
    const auto &stored = m_sync->settings();
    // If the store goes from A to B while the field reads A, the field becomes B; if the operator
    // has typed C, it stays C. Either way B becomes the new value to compare with, so the next
    // change is judged against what was stored last.
    if (stored.email != m_shownEmail) {
        if (m_email->text() == m_shownEmail)
            m_email->setText(stored.email);
        m_shownEmail = stored.email;
    }
    if (stored.fullName != m_shownName) {
        if (m_name->text() == m_shownName)
            m_name->setText(stored.fullName);
        m_shownName = stored.fullName;
    }
    const bool busy = m_sync->busy();
    // A challenge alone is not enough: create mode always shows the credential step. The two steps
    // exclude each other through this single flag.
    const bool codeStep = m_challengeId.has_value() && !m_createMode;
    const bool smart = m_sync->smartLoginAvailable() && !m_createMode;
    m_smartPill->setVisible(smart);
    m_title->setText(m_createMode ? QStringLiteral("ابدأ مساحة عملك 🚀") : QStringLiteral("مرحبًا بعودتك 👋"));
    m_subtitle->setText(m_createMode ? QStringLiteral("أنشئ حسابًا موحدًا للوصول إلى راوتراتك من الهاتف واللابتوب.")
                                     : QStringLiteral("ادخل إلى راوتراتك والكروت والمزامنة من مكان واحد."));
    m_credentialStep->setVisible(!codeStep);
    m_codeStep->setVisible(codeStep);

    m_signInMode->setChecked(!m_createMode);
    m_createModeButton->setChecked(m_createMode);
    m_signInMode->setEnabled(!busy);
    m_createModeButton->setEnabled(!busy);
    m_smartCard->setVisible(smart);
    m_smartDivider->setVisible(smart);
    // The workflow tracks a running unlock apart from the controller's busy state, so both are
    // checked here to keep a second press from starting another prompt.
    m_smartCard->setEnabled(!busy && !m_workflow->unlocking());
    m_smartCard->setText(busy || m_workflow->unlocking()
                             ? QStringLiteral("الدخول بالبصمة\nبانتظار التحقق الآمن…")
                             : QStringLiteral("الدخول بالبصمة\nاضغط لإعادة فتح Windows Hello  ←"));
    m_name->setVisible(m_createMode);
    m_confirmation->setVisible(m_createMode);
    m_forgot->setVisible(!m_createMode);
    m_forgot->setEnabled(!busy);
    // The box is offered for signing in on a device without biometric support. Where support was
    // found it stays hidden, and completeEmailVerification() passes both facts on to the workflow.
    m_remember->setVisible(!m_createMode && !m_biometricsSupported);
    m_remember->setEnabled(!busy);
    m_remember->setChecked(m_rememberDevice);
    m_submit->setEnabled(!busy);
    m_submit->setText(busy
                          ? QStringLiteral("…")
                          : (m_createMode ? QStringLiteral("إنشاء الحساب والمتابعة") : QStringLiteral("تسجيل الدخول")));

    // The address comes from the e-mail field, which buildSettings() also reads when the code is
    // verified or sent again, so apart from letter case the text names the address in use.
    m_codeIntro->setText(QStringLiteral("أرسلنا رمز تحقق مكونًا من 6 أرقام إلى ") + m_email->text().trimmed() +
                         QStringLiteral("."));
    m_verify->setEnabled(!busy);
    m_verify->setText(busy ? QStringLiteral("…") : QStringLiteral("تحقق وتابع"));
    m_resend->setEnabled(!busy && !m_workflow->resending());
    m_resend->setText(m_workflow->resending() ? QStringLiteral("…") : QStringLiteral("إعادة إرسال رمز التحقق"));
    m_back->setEnabled(!busy);

    const auto error = m_workflow->sessionFailure();
    // No failure and a failure without words are treated alike: both empty the box, so an old
    // message does not outlast the failure it belonged to.
    m_errorBox->setMessage(error && !error->isEmpty() ? *error : QString(), Notice::Kind::error);
}

// A change of mode starts the form afresh: passwords, code, challenge and the remember choice are
// dropped, while name and e-mail stay for use in the other mode. It is refused while a request is
// running, because that request was started with the present mode and fields.
void AccountAuthScreen::setCreateMode(bool create)
{
    if (m_sync->busy())
        return;
    m_createMode = create;
    m_password->clear();
    m_confirmation->clear();
    m_code->clear();
    m_challengeId.reset();
    m_rememberDevice = false;
    m_password->obscure();
    m_confirmation->obscure();
    refresh();
}

// Gives up the challenge, which makes refresh() show the credential step again. The e-mail and the
// remember choice are kept; the password has to be typed again, and submitting it is what brings a
// new challenge.
void AccountAuthScreen::backToCredentials()
{
    m_challengeId.reset();
    m_code->clear();
    m_password->clear();
    refresh();
}

void AccountAuthScreen::showNotice(const QString &message)
{
    Toast::show(this, message);
}

// Relies on refresh() having put the current session failure into the box already, since the box's
// state decides whether a toast is needed. isHidden() asks about the box itself, so the answer
// holds even while the window is not on screen.
void AccountAuthScreen::showFailure(const QString &message)
{
    // A refusal without words (no stored session to unlock) has nothing to
    // tell. When the card already shows the failure in its error box, a toast
    // at the foot of the window would only cover it: the box says it.
    if (message.isEmpty() || (!m_errorBox->isHidden() && !m_errorBox->text().isEmpty()))
        return;
    Toast::error(this, message);
}

// The whole text is selected so that the first key typed replaces it. A field that is hidden, for
// instance because the page has moved to the other step, or still disabled is left alone.
void AccountAuthScreen::focusForRetry(FormField *field)
{
    // The failure re-enabled the fields as the busy state ended.
    if (!field->isVisible() || !field->edit()->isEnabled())
        return;
    field->edit()->setFocus(Qt::OtherFocusReason);
    field->edit()->selectAll();
}

// Builds a fresh settings object from three sources: the typed e-mail and name, the stored
// settings, and the build's defaults for a missing project. Nothing is copied wholesale, so a
// setting that must survive signing in has to be carried over here by its own line.
SupabaseSyncSettings AccountAuthScreen::buildSettings() const
{
    const SupabaseSyncSettings &current = m_sync->settings();
    const BuildSettings build = BuildSettings::current();
    SupabaseSyncSettings settings;
    // The controller's project is the built-in one (it forces it at start).
    settings.url = current.url.isEmpty() ? build.cloudUrl : current.url;
    settings.publishableKey = current.publishableKey.isEmpty() ? build.publishableKey : current.publishableKey;
    // Trimmed and put in lower case, so the same address typed with capitals or stray spaces gives
    // the same account e-mail.
    settings.email = m_email->text().trimmed().toLower();
    settings.fullName = m_name->text().trimmed();
    settings.workspaceId = current.workspaceId;
    settings.deviceName = current.deviceName;
    settings.syncIntervalMinutes = current.syncIntervalMinutes;
    settings.syncPdfHistory = current.syncPdfHistory;
    settings.autoCloudBackup = current.autoCloudBackup;
    settings.autoBackupEveryHours = current.autoBackupEveryHours;
    settings.workspaceName = QStringLiteral("Corvane");
    // Signing in switches sync on, while smart login starts as off: biometric support and the
    // remember choice travel to completeVerification() as separate arguments, not through these
    // settings.
    settings.enabled = true;
    settings.smartLoginEnabled = false;
    return settings;
}

// Does nothing without a navigator above this widget or while a request is running. The e-mail
// typed so far is handed to the recovery page so it need not be entered again.
void AccountAuthScreen::openPasswordRecovery()
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator || m_sync->busy())
        return;
    auto *page = new PasswordRecoveryScreen(m_container, m_email->text().trimmed());
    // The callback runs when the recovery page returns its result, possibly after this screen is
    // gone, so the token is tested before any member is touched. Anything but true leaves the form
    // as it was. On success the typed password is out of date, and so is a challenge obtained with
    // it, so both are dropped.
    navigator->push(page, [this, token = m_scope.token()](const QVariant &result) {
        if (token.ownerGone() || result != QVariant(true))
            return;
        m_password->clear();
        m_code->clear();
        m_challengeId.reset();
        m_rememberDevice = false;
        refresh();
        showNotice(QStringLiteral("تم تغيير كلمة المرور. سجّل الدخول بالكلمة الجديدة ثم رمز التحقق."));
    });
}

// Covers both modes: it validates just the fields the mode shows, since a hidden empty name or
// confirmation would otherwise block signing in. Invalid input ends it before the workflow is
// called.
QCoro::Task<void> AccountAuthScreen::submit()
{
    const bool valid =
        m_createMode ? validateAll({m_name, m_email, m_password, m_confirmation}) : validateAll({m_email, m_password});
    if (!valid)
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // The local copy keeps this prompter alive and in use until the step ends, even if
    // setPrompter() puts another in its place while the consent question is open.
    const std::shared_ptr<AccountAuthPrompter> prompter = m_prompter;
    showSubmitted(co_await m_scope.step([&] {
        // The consent question goes along as a function, so the workflow decides if and when to
        // ask it; this method does not ask it itself.
        return m_workflow->submit(m_createMode, m_password->text(), buildSettings(),
                                  [this, prompter] { return prompter->askPrivacyConsent(this); });
    }));
}

// Sorts the result of submit() three ways: a failure, a challenge that opens the code step, or a
// note that the address needs confirming. A result with none of these leaves the page as it is.
void AccountAuthScreen::showSubmitted(const WorkflowResult<SignInStep> &result)
{
    if (result.isFailure()) {
        showFailure(result.text);
        // Back to the password, selected, to type it again.
        focusForRetry(m_password);
        return;
    }
    if (result.value.challengeId) {
        // The password is deliberately left in its field here, because completeEmailVerification()
        // sends it again together with the code.
        m_code->clear();
        m_challengeId = result.value.challengeId;
        // The code step is hidden until refresh() sees the new challenge, so this has to happen
        // before its field is given the focus.
        refresh();
        m_code->edit()->setFocus();
    }
    // The new account cannot be used until its address is confirmed, so the page returns to
    // sign-in mode with the e-mail still filled in. Should a result carry a challenge as well, the
    // reset below drops it and the credential step is shown.
    if (const std::optional<QString> confirmation = result.value.confirmation) {
        m_createMode = false;
        m_password->clear();
        m_confirmation->clear();
        m_code->clear();
        m_challengeId.reset();
        refresh();
        runDetached(m_prompter->showEmailConfirmation(this, *confirmation));
    }
}

// Second half of signing in: the challenge id from submit(), the typed code and the password still
// held in its hidden field go to the workflow together. It ends quietly without a challenge, and
// then the code field is not even validated.
QCoro::Task<void> AccountAuthScreen::completeEmailVerification()
{
    if (!m_challengeId || !m_code->validate())
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    showVerified(co_await m_scope.step([&] {
        return m_workflow->completeVerification(*m_challengeId, m_code->text(), m_password->text(), buildSettings(),
                                                m_biometricsSupported, m_rememberDevice);
    }));
}

// A failure keeps the challenge and the password, so another code can be tried at once; a
// cancelled outcome changes nothing. Success wipes challenge, code and password, so none of them
// stays behind in the form.
void AccountAuthScreen::showVerified(const WorkflowOutcome &outcome)
{
    if (outcome.isFailure()) {
        showFailure(outcome.text);
        focusForRetry(m_code);
        return;
    }
    if (outcome.isCancelled())
        return;
    Toast::outcome(this, outcome);
    m_challengeId.reset();
    m_code->clear();
    m_password->clear();
    refresh();
}

// m_challengeId is left as it is, so a code from the new mail is verified against the same
// challenge. On success the digits typed so far are cleared, as they came from an earlier mail;
// after a failure they stay and can still be submitted.
QCoro::Task<void> AccountAuthScreen::resendVerificationEmail()
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return m_workflow->resendCode(buildSettings()); });
    if (outcome.isFailure()) {
        showFailure(outcome.text);
    } else if (outcome.isDone()) {
        m_code->clear();
        Toast::outcome(this, outcome);
    }
}

// Called once after the first show and again from the smart login card. The visibility check
// matters for the first: the page may have been left while biometric support was being read, and a
// prompt should not appear over another page. Success needs no handling here, since the change
// signals bring refresh().
QCoro::Task<void> AccountAuthScreen::tryBiometricUnlock()
{
    if (!isVisible() || m_sync->busy())
        co_return;
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return m_workflow->unlockWithBiometrics(); });
    if (outcome.isFailure())
        showFailure(outcome.text);
}

void registerAccountScreens()
{
    // A name that is already registered is kept, so calling this function twice does no harm and a
    // factory added earlier under the same name stays in force.
    const auto addOnce = [](const QString &name, ScreenRegistry::Factory factory) {
        if (!ScreenRegistry::has(name))
            ScreenRegistry::add(name, std::move(factory));
    };
    addOnce(QStringLiteral("AccountAuthScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new AccountAuthScreen(container); });
    addOnce(QStringLiteral("AccountScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new AccountScreen(container); });
    addOnce(QStringLiteral("EditProfileScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new EditProfileScreen(container); });
    // The e-mail argument goes both to the deletion service and to the screen, so the two concern
    // the same account. If the caller leaves it out, value() gives an invalid variant and the
    // e-mail is an empty string.
    addOnce(QStringLiteral("DeleteAccountScreen"), [](ProviderContainer &container, const QVariantMap &arguments) {
        const QString email = arguments.value(QStringLiteral("email")).toString();
        return new DeleteAccountScreen(
            AccountDeletionService::forSignedInAccount(*container.read(syncControllerProvider), email), email);
    });
    addOnce(QStringLiteral("SyncCenterScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new SyncCenterScreen(container); });
    addOnce(QStringLiteral("SupabaseSettingsScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new SupabaseSettingsScreen(container); });
    addOnce(QStringLiteral("AuditLogScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new AuditLogScreen(container); });
    addOnce(QStringLiteral("VaultRecoveryScreen"),
            [](ProviderContainer &container, const QVariantMap &) { return new VaultRecoveryScreen(container); });
    // openPasswordRecovery() creates this page directly with the typed e-mail; opened by name, it
    // takes the address from the "email" argument instead, or starts with an empty one.
    addOnce(QStringLiteral("PasswordRecoveryScreen"), [](ProviderContainer &container, const QVariantMap &arguments) {
        return new PasswordRecoveryScreen(container, arguments.value(QStringLiteral("email")).toString());
    });
}

} // namespace corvane
