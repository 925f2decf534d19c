#include "features/account/ui/account_auth_screen.h"

#include "features/account/ui/account_screen.h"
#include "features/account/ui/delete_account_screen.h"
#include "features/account/ui/edit_profile_screen.h"
#include "features/account/ui/form_field.h"
#include "features/account/ui/password_recovery_screen.h"

#include "core/build_settings.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/widgets/ui/app_text.h"
#include "core/providers/providers.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "core/theme/ui/theme_follower.h"
#include "features/account/account_deletion_service.h"
#include "features/account/biometric_auth_service.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/toast.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

std::function<bool()> &consentAnswerer()
{
    static std::function<bool()> answerer;
    return answerer;
}

std::function<void(const QString &)> &confirmationNotifier()
{
    static std::function<void(const QString &)> notifier;
    return notifier;
}

// A caught failure as the sign-in screen words it.
QString signInText(const std::exception_ptr &failure)
{
    return failureText(failure, FailureContext::signIn);
}

// The sync status's failure as the sign-in screen words it.
std::optional<QString> statusErrorText(const SyncStatus &status)
{
    if (status.failure)
        return failureText(*status.failure, FailureContext::signIn);
    return status.error;
}

QColor safeGreen()
{
    return QColor(0x16A34A);
}

QColor themePrimary()
{
    return AppTheme::current().scheme.primary;
}

QLabel *pill(const QString &text, QColor (*color)(), QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    followTheme(label, [label, color] {
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px;"
                                            " padding: 4px 12px; font-weight: 600; font-size: 9pt; }")
                                 .arg(color().name(), withOpacity(color(), 0.14).name(QColor::HexArgb)));
    });
    return label;
}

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

// A tile of the brand panel: emoji, title and subtitle.
QWidget *featureTile(const QString &emoji, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("featureTile"));
    followTheme(tile, [tile] {
        const AppTheme &theme = AppTheme::current();
        tile->setStyleSheet(
            QStringLiteral("#featureTile { background: %1; border: 1px solid %2; border-radius: 18px; }")
                .arg(withOpacity(theme.scheme.surface, theme.dark() ? 0.35 : 0.7).name(QColor::HexArgb),
                     withOpacity(theme.cardBorder, 0.8).name(QColor::HexArgb)));
    });
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(2);
    auto *glyph = new QLabel(emoji, tile);
    glyph->setStyleSheet(QStringLiteral("font-size: 18pt; background: transparent;"));
    column->addWidget(glyph);
    auto *name = new AppLabel(title, TextStyle::Body, TextTone::Main, tile);
    name->setWeight(QFont::Bold);
    column->addWidget(name);
    column->addWidget(new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, tile));
    return tile;
}

QLabel *brandLogo(int size, QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setFixedSize(size + 12, size + 12);
    logo->setAlignment(Qt::AlignCenter);
    followTheme(logo, [logo, size] {
        const QIcon icon(QStringLiteral(":/branding/app_icon_master.svg"));
        QPixmap picture = icon.pixmap(size, size);
        if (picture.isNull())
            picture =
                materialIcon(QStringLiteral("router"), AppTheme::current().scheme.primary, size).pixmap(size, size);
        logo->setPixmap(picture);
        logo->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(withOpacity(AppTheme::current().scheme.primary, 0.12).name(QColor::HexArgb))
                                .arg((size + 12) / 4));
    });
    return logo;
}

bool sixDigits(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

} // namespace

void AccountAuthScreen::setConsentAnswerer(std::function<bool()> answerer)
{
    consentAnswerer() = std::move(answerer);
}

void AccountAuthScreen::setConfirmationNotifier(std::function<void(const QString &)> notifier)
{
    confirmationNotifier() = std::move(notifier);
}

AccountAuthScreen::AccountAuthScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sync(container.read(syncControllerProvider))
    , m_biometric(container.read(biometricAuthProvider))
{
    setObjectName(QStringLiteral("AccountAuthScreen"));
    setLayoutDirection(Qt::RightToLeft);
    buildUi();
    connect(m_sync.get(), &SyncController::changed, this, &AccountAuthScreen::refresh);
    // First set-up: the stored account's e-mail and name.
    m_email->setText(m_sync->settings().email);
    m_name->setText(m_sync->settings().fullName);
    m_initialised = true;
    refresh();
}

AccountAuthScreen::~AccountAuthScreen() = default;

bool AccountAuthScreen::wideLayout() const
{
    return width() >= 980;
}

void AccountAuthScreen::buildUi()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto *canvas = new QWidget(scroll);
    scroll->setWidget(canvas);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 24, 24, 24);
    auto *content = new QWidget(canvas);
    content->setMaximumWidth(1180);
    centre->addWidget(content);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(32);

    // ---- brand panel (wide)
    m_brandPanel = new QWidget(content);
    m_brandPanel->setObjectName(QStringLiteral("brandPanel"));
    auto *brand = new QVBoxLayout(m_brandPanel);
    brand->setSpacing(14);
    brand->addStretch(1);
    brand->addWidget(brandLogo(72, m_brandPanel));
    auto *headline =
        new AppLabel(QStringLiteral("شبكتك أوضح.\nإدارتك أذكى. ✨"), TextStyle::Headline, TextTone::Main, m_brandPanel);
    QFont big = headline->font();
    big = scaledFont(big, 1.5);
    big.setBold(true);
    headline->setFont(big);
    brand->addWidget(headline);
    auto *pitch = new AppLabel(
        QStringLiteral("تحكم في راوترات MikroTik، أنشئ الكروت، راقب الجلسات، واحفظ بياناتك من تجربة واحدة مريحة."),
        TextStyle::BodyLarge, TextTone::Secondary, m_brandPanel);
    pitch->setMaxLines(3);
    brand->addWidget(pitch);
    auto *tiles = new QGridLayout();
    tiles->setSpacing(12);
    tiles->addWidget(
        featureTile(QStringLiteral("📡"), QStringLiteral("راوترات متعددة"), QStringLiteral("v6 وv7"), m_brandPanel), 0,
        0);
    tiles->addWidget(
        featureTile(QStringLiteral("🎫"), QStringLiteral("كروت وطباعة"), QStringLiteral("بخطوات واضحة"), m_brandPanel),
        0, 1);
    tiles->addWidget(featureTile(QStringLiteral("☁\uFE0F"), QStringLiteral("مزامنة آمنة"),
                                 QStringLiteral("Android وWindows"), m_brandPanel),
                     1, 0);
    tiles->addWidget(featureTile(QStringLiteral("🛡\uFE0F"), QStringLiteral("دخول ذكي"),
                                 QStringLiteral("بصمة وHello"), m_brandPanel),
                     1, 1);
    brand->addLayout(tiles);
    auto *footer = new QHBoxLayout();
    auto *shield = new QLabel(m_brandPanel);
    followTheme(shield, [shield] {
        shield->setPixmap(
            materialIcon(QStringLiteral("shield"), AppTheme::current().scheme.primary, 18).pixmap(18, 18));
    });
    footer->addWidget(shield);
    footer->addWidget(new AppLabel(QStringLiteral("إدارة الراوتر عبر VPS واتصال TLS آمن"), TextStyle::BodySmall,
                                   TextTone::Secondary, m_brandPanel));
    footer->addStretch(1);
    brand->addLayout(footer);
    brand->addStretch(1);
    row->addWidget(m_brandPanel, 11);

    // ---- card column (compact brand above the card when narrow)
    auto *cardColumn = new QWidget(content);
    auto *cardLayout = new QVBoxLayout(cardColumn);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(16);
    m_compactBrand = new QWidget(cardColumn);
    m_compactBrand->setObjectName(QStringLiteral("compactBrand"));
    auto *compact = new QHBoxLayout(m_compactBrand);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->addWidget(brandLogo(40, m_compactBrand));
    auto *compactText = new QVBoxLayout();
    compactText->setSpacing(0);
    auto *name = new AppLabel(QStringLiteral("Corvane"), TextStyle::Title, TextTone::Main, m_compactBrand);
    name->setWeight(QFont::Bold);
    name->setLeftToRight(true);
    compactText->addWidget(name);
    m_compactLine = new AppLabel(QStringLiteral("منصة موحّدة للراوترات والكروت والمزامنة"), TextStyle::BodySmall,
                                 TextTone::Secondary, m_compactBrand);
    compactText->addWidget(m_compactLine);
    compact->addLayout(compactText, 1);
    m_compactPill = pill(QStringLiteral("🔒  اتصال آمن"), safeGreen, m_compactBrand);
    compact->addWidget(m_compactPill);
    cardLayout->addWidget(m_compactBrand);

    m_card = new QFrame(cardColumn);
    m_card->setObjectName(QStringLiteral("authCard"));
    followTheme(m_card, [card = m_card] {
        const AppTheme &now = AppTheme::current();
        card->setStyleSheet(QStringLiteral("#authCard { background: %1; border: 1px solid %2; border-radius: 28px; }")
                                .arg(now.shared().cardSurface.name(), now.cardBorder.name()));
    });
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(28, 26, 28, 26);
    card->setSpacing(14);

    // heading
    auto *pills = new QHBoxLayout();
    pills->setSpacing(8);
    pills->addWidget(pill(QStringLiteral("🔒 اتصال آمن"), safeGreen, m_card));
    m_smartPill = pill(QStringLiteral("الدخول الذكي جاهز"), themePrimary, m_card);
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
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        modeRow->addWidget(button, 1);
    }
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

    m_name =
        new FormField(QStringLiteral("الاسم"), QStringLiteral("اسمك كما سيظهر داخل مساحة العمل"), m_credentialStep);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.trimmed().size() < 2)
            return QStringLiteral("أدخل اسمًا صحيحًا.");
        return std::nullopt;
    });
    cred->addWidget(m_name);
    m_email = new FormField(QStringLiteral("البريد الإلكتروني"), QStringLiteral("name@example.com"), m_credentialStep);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setLeftToRight();
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_email->setValidator([](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        if (!trimmed.contains(QLatin1Char('@')) || !trimmed.contains(QLatin1Char('.')))
            return QStringLiteral("أدخل بريدًا إلكترونيًا صحيحًا.");
        return std::nullopt;
    });
    cred->addWidget(m_email);
    m_password = new FormField(QStringLiteral("كلمة المرور"), QStringLiteral("••••••••"), m_credentialStep);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setLeftToRight();
    m_password->setObscured(QStringLiteral("إظهار كلمة المرور"), QStringLiteral("إخفاء كلمة المرور"));
    m_password->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.size() < 6)
            return QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف.");
        return std::nullopt;
    });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] {
        if (m_createMode)
            m_confirmation->edit()->setFocus();
        else if (!m_sync->busy())
            runDetached(submit());
    });
    cred->addWidget(m_password);
    m_confirmation = new FormField(QStringLiteral("تأكيد كلمة المرور"), QStringLiteral("••••••••"), m_credentialStep);
    m_confirmation->setObjectName(QStringLiteral("confirmationField"));
    m_confirmation->setLeftToRight();
    m_confirmation->setObscured(QStringLiteral("إظهار تأكيد كلمة المرور"), QStringLiteral("إخفاء تأكيد كلمة المرور"));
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
    connect(m_remember, &QCheckBox::toggled, this, [this](bool on) { m_rememberDevice = on; });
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
    m_code = new FormField(QStringLiteral("رمز التحقق"), QString(), m_codeStep);
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setLeftToRight();
    m_code->edit()->setAlignment(Qt::AlignCenter);
    m_code->edit()->setMaxLength(6);
    m_code->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code->edit()));
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont spaced = m_code->edit()->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    spaced = scaledFont(spaced, 1.3);
    m_code->edit()->setFont(spaced);
    m_code->setValidator([](const QString &text) -> std::optional<QString> {
        if (!sixDigits(text))
            return QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام.");
        return std::nullopt;
    });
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
    m_errorBox = new QFrame(m_card);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    auto *errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    auto *errorIcon = new QLabel(m_errorBox);
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    followTheme(m_errorBox, [box = m_errorBox, errorIcon, text = m_errorText] {
        const AppColorScheme &scheme = AppTheme::current().scheme;
        box->setStyleSheet(
            QStringLiteral("#errorBox { background: %1; border-radius: 14px; }").arg(scheme.errorContainer.name()));
        errorIcon->setPixmap(materialIcon(QStringLiteral("error_outline"), scheme.onErrorContainer, 18).pixmap(18, 18));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onErrorContainer.name()));
    });
    errorRow->addWidget(m_errorText, 1);
    card->addWidget(m_errorBox);

    cardLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    cardLayout->addStretch(1);
    row->addWidget(cardColumn, 10);
    updateLayoutForWidth();
}

void AccountAuthScreen::updateLayoutForWidth()
{
    const int w = width();
    const bool wide = w >= 980;
    m_brandPanel->setVisible(wide);
    m_compactBrand->setVisible(!wide);
    const bool small = w < 560;
    // A card of one width: its wrapped texts then take the height they need.
    m_card->setFixedWidth(std::clamp(wide ? 480 : w - 48, 300, 480));
    m_compactPill->setVisible(!small);
    m_compactLine->setText(small ? QStringLiteral("إدارة MikroTik ببساطة ✨")
                                 : QStringLiteral("منصة موحّدة للراوترات والكروت والمزامنة"));
}

void AccountAuthScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutForWidth();
}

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
    const auto glow = [&painter](QPointF centre, double radius, QColor colour) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, colour);
        colour.setAlpha(0);
        gradient.setColorAt(1, colour);
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, radius, radius);
    };
    glow(QPointF(width() * 0.85, height() * 0.1), 360, withOpacity(theme.scheme.primary, theme.dark() ? 0.22 : 0.16));
    glow(QPointF(width() * 0.1, height() * 0.95), 320, withOpacity(theme.scheme.tertiary, theme.dark() ? 0.18 : 0.12));
}

void AccountAuthScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    static const char *started = "firstFrameStarted";
    if (!property(started).toBool()) {
        setProperty(started, true);
        QTimer::singleShot(0, this, [this] { runDetached(firstFrame()); });
    }
}

QCoro::Task<void> AccountAuthScreen::firstFrame()
{
    QPointer<AccountAuthScreen> self(this);
    auto biometric = m_biometric;
    const bool supported = co_await biometric->supported();
    if (!self)
        co_return;
    m_biometricsSupported = supported;
    refresh();
    co_await tryBiometricUnlock();
}

void AccountAuthScreen::refresh()
{
    const bool busy = m_sync->busy();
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
    m_smartCard->setEnabled(!busy && !m_unlocking);
    m_smartCard->setText(busy || m_unlocking ? QStringLiteral("الدخول بالبصمة\nبانتظار التحقق الآمن…")
                                             : QStringLiteral("الدخول بالبصمة\nاضغط لإعادة فتح Windows Hello  ←"));
    m_name->setVisible(m_createMode);
    m_confirmation->setVisible(m_createMode);
    m_forgot->setVisible(!m_createMode);
    m_forgot->setEnabled(!busy);
    m_remember->setVisible(!m_createMode && !m_biometricsSupported);
    m_remember->setEnabled(!busy);
    m_remember->setChecked(m_rememberDevice);
    m_submit->setEnabled(!busy);
    m_submit->setText(busy
                          ? QStringLiteral("…")
                          : (m_createMode ? QStringLiteral("إنشاء الحساب والمتابعة") : QStringLiteral("تسجيل الدخول")));

    m_codeIntro->setText(QStringLiteral("أرسلنا رمز تحقق مكونًا من 6 أرقام إلى ") + m_email->text().trimmed() +
                         QStringLiteral("."));
    m_verify->setEnabled(!busy);
    m_verify->setText(busy ? QStringLiteral("…") : QStringLiteral("تحقق وتابع"));
    m_resend->setEnabled(!busy && !m_resending);
    m_resend->setText(m_resending ? QStringLiteral("…") : QStringLiteral("إعادة إرسال رمز التحقق"));
    m_back->setEnabled(!busy);

    const auto error = statusErrorText(m_sync->status());
    m_errorBox->setVisible(error.has_value() && !error->isEmpty());
    m_errorText->setText(error.value_or(QString()));
}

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

SupabaseSyncSettings AccountAuthScreen::buildSettings() const
{
    const SupabaseSyncSettings &current = m_sync->settings();
    const BuildSettings build = BuildSettings::current();
    SupabaseSyncSettings settings;
    // The controller's project is the built-in one (it forces it at start).
    settings.url = current.url.isEmpty() ? build.cloudUrl : current.url;
    settings.publishableKey = current.publishableKey.isEmpty() ? build.publishableKey : current.publishableKey;
    settings.email = m_email->text().trimmed().toLower();
    settings.fullName = m_name->text().trimmed();
    settings.workspaceId = current.workspaceId;
    settings.deviceName = current.deviceName;
    settings.syncIntervalMinutes = current.syncIntervalMinutes;
    settings.syncPdfHistory = current.syncPdfHistory;
    settings.autoCloudBackup = current.autoCloudBackup;
    settings.autoBackupEveryHours = current.autoBackupEveryHours;
    settings.workspaceName = QStringLiteral("Corvane");
    settings.enabled = true;
    settings.smartLoginEnabled = false;
    return settings;
}

bool AccountAuthScreen::confirmPrivacyConsent()
{
    if (consentAnswerer())
        return consentAnswerer()();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("privacyConsent"));
    dialog.setWindowTitle(QStringLiteral("الموافقة على الخصوصية"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setMaximumWidth(560);
    auto *column = new QVBoxLayout(&dialog);
    auto *header = new QHBoxLayout();
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(
        materialIcon(QStringLiteral("verified_user"), AppTheme::current().scheme.primary, 28).pixmap(28, 28));
    header->addWidget(icon);
    auto *title = new AppLabel(QStringLiteral("الموافقة على الخصوصية"), TextStyle::Title, TextTone::Main, &dialog);
    title->setWeight(QFont::Bold);
    header->addWidget(title, 1);
    column->addLayout(header);
    auto *intro = new AppLabel(QStringLiteral("قبل إنشاء الحساب، راجع طريقة استخدام بياناتك ثم أكد موافقتك."),
                               TextStyle::Body, TextTone::Main, &dialog);
    intro->setWordWrap(true);
    column->addWidget(intro);
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("cloud_sync"), QStringLiteral("تُستخدم Supabase لإنشاء الحساب ومزامنة مساحة العمل بين أجهزتك.")},
        {QStringLiteral("security"), QStringLiteral("تُحفظ بيانات الدخول الحساسة باستخدام التخزين الآمن، ولا تُعرض كلمة "
                                                    "المرور داخل التطبيق.")},
        {QStringLiteral("devices"),
         QStringLiteral("يمكن ربط الحساب بأجهزة Android وWindows واستخدام الدخول الذكي عند توفره.")},
    };
    for (const auto &[glyph, text] : rows) {
        auto *row = new QHBoxLayout();
        auto *mark = new QLabel(&dialog);
        mark->setPixmap(materialIcon(glyph, AppTheme::current().scheme.primary, 20).pixmap(20, 20));
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *label = new AppLabel(text, TextStyle::Body, TextTone::Secondary, &dialog);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        column->addLayout(row);
    }
    auto *rule = new QFrame(&dialog);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
    auto *agree = new QCheckBox(QStringLiteral("قرأت تفاصيل الخصوصية وأوافق على إنشاء الحساب ومساحة العمل."), &dialog);
    QFont bold = agree->font();
    bold.setBold(true);
    agree->setFont(bold);
    column->addWidget(agree);
    auto *buttons = new QDialogButtonBox(&dialog);
    auto *cancel = buttons->addButton(QStringLiteral("إلغاء"), QDialogButtonBox::RejectRole);
    auto *accept = buttons->addButton(QStringLiteral("أوافق وأنشئ الحساب"), QDialogButtonBox::AcceptRole);
    Q_UNUSED(cancel);
    accept->setIcon(materialIcon(QStringLiteral("person_add"), AppTheme::current().onPrimaryText, 18));
    accept->setProperty("variant", QStringLiteral("filled"));
    accept->setEnabled(false);
    connect(agree, &QCheckBox::toggled, accept, &QPushButton::setEnabled);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted && agree->isChecked();
}

void AccountAuthScreen::showEmailConfirmation(const QString &text)
{
    const QString content = text + QStringLiteral("\n\nبعد التأكيد ارجع للتطبيق وسجّل الدخول.");
    if (confirmationNotifier()) {
        confirmationNotifier()(content);
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("أكد بريدك الإلكتروني"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(&dialog);
    auto *header = new QHBoxLayout();
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(
        materialIcon(QStringLiteral("mark_email_read"), AppTheme::current().scheme.primary, 28).pixmap(28, 28));
    header->addWidget(icon);
    auto *title = new AppLabel(QStringLiteral("أكد بريدك الإلكتروني"), TextStyle::Title, TextTone::Main, &dialog);
    title->setWeight(QFont::Bold);
    header->addWidget(title, 1);
    column->addLayout(header);
    auto *body = new AppLabel(content, TextStyle::Body, TextTone::Main, &dialog);
    body->setWordWrap(true);
    column->addWidget(body);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("تم"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    column->addWidget(buttons);
    dialog.exec();
}

void AccountAuthScreen::openPasswordRecovery()
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator || m_sync->busy())
        return;
    auto *page = new PasswordRecoveryScreen(m_container, m_email->text().trimmed());
    QPointer<AccountAuthScreen> self(this);
    navigator->push(page, [self](const QVariant &result) {
        if (!self || result != QVariant(true))
            return;
        self->m_password->clear();
        self->m_code->clear();
        self->m_challengeId.reset();
        self->m_rememberDevice = false;
        self->refresh();
        self->showNotice(QStringLiteral("تم تغيير كلمة المرور. سجّل الدخول بالكلمة الجديدة ثم رمز التحقق."));
    });
}

QCoro::Task<void> AccountAuthScreen::submit()
{
    QPointer<AccountAuthScreen> self(this);
    const bool valid =
        m_createMode ? validateAll({m_name, m_email, m_password, m_confirmation}) : validateAll({m_email, m_password});
    if (!valid)
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    const bool create = m_createMode;
    if (create && !confirmPrivacyConsent())
        co_return;
    if (!self)
        co_return;
    const SupabaseSyncSettings settings = buildSettings();
    const QString password = m_password->text();
    auto sync = m_sync;
    std::exception_ptr failure;
    try {
        if (create) {
            co_await sync->configure(password, settings);
        } else {
            const QString challenge = co_await sync->beginLoginVerification(password, settings);
            if (self) {
                m_code->clear();
                m_challengeId = challenge;
                refresh();
                m_code->edit()->setFocus();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const SupabaseEmailConfirmationRequired &required) {
        m_createMode = false;
        m_password->clear();
        m_confirmation->clear();
        m_code->clear();
        m_challengeId.reset();
        refresh();
        showEmailConfirmation(required.message());
    } catch (...) {
        showNotice(signInText(failure));
    }
}

QCoro::Task<void> AccountAuthScreen::completeEmailVerification()
{
    if (!m_challengeId || !m_code->validate())
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    QPointer<AccountAuthScreen> self(this);
    auto sync = m_sync;
    auto biometric = m_biometric;
    const bool supported = m_biometricsSupported;
    const bool remember = m_rememberDevice;
    std::exception_ptr failure;
    try {
        co_await sync->completeLoginVerification(*m_challengeId, m_code->text(), m_password->text(), buildSettings());
        if (supported) {
            const bool verified = co_await biometric->authenticate(BiometricAuthService::enableReason);
            if (verified) {
                co_await sync->trustCurrentDevice(QStringLiteral("biometric"));
            } else if (self) {
                showNotice(biometric->lastError().value_or(
                    QStringLiteral("تم تسجيل الدخول، لكن لم يتم تفعيل الدخول بالبصمة.")));
            }
        } else if (remember) {
            co_await sync->trustCurrentDevice(QStringLiteral("remembered"));
        }
        co_await sync->syncNow(QStringLiteral("verified-login"));
        if (self) {
            m_challengeId.reset();
            m_code->clear();
            m_password->clear();
            refresh();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        showNotice(signInText(failure));
}

QCoro::Task<void> AccountAuthScreen::resendVerificationEmail()
{
    if (m_resending)
        co_return;
    QPointer<AccountAuthScreen> self(this);
    m_resending = true;
    refresh();
    auto sync = m_sync;
    std::exception_ptr failure;
    try {
        co_await sync->resendLoginCode(buildSettings());
        if (self) {
            m_code->clear();
            showNotice(QStringLiteral("تم إرسال رمز تحقق جديد إلى بريدك."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showNotice(signInText(failure));
    m_resending = false;
    refresh();
}

QCoro::Task<void> AccountAuthScreen::tryBiometricUnlock()
{
    if (!isVisible() || !m_sync->smartLoginAvailable() || m_sync->busy() || m_unlocking)
        co_return;
    QPointer<AccountAuthScreen> self(this);
    auto sync = m_sync;
    auto biometric = m_biometric;
    m_unlocking = true;
    refresh();
    try {
        const bool verified = co_await biometric->authenticate();
        if (!verified || !self) {
            if (self && biometric->lastError())
                showNotice(*biometric->lastError());
        } else {
            const bool opened = co_await sync->unlockStoredSession();
            if (!opened && self)
                showNotice(statusErrorText(sync->status())
                               .value_or(QStringLiteral("تعذر فتح الجلسة المحفوظة. سجّل الدخول يدويًا.")));
        }
    } catch (...) {
        if (self)
            showNotice(signInText(std::current_exception()));
    }
    if (!self)
        co_return;
    m_unlocking = false;
    refresh();
}

void registerAccountScreens()
{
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
    addOnce(QStringLiteral("DeleteAccountScreen"), [](ProviderContainer &container, const QVariantMap &arguments) {
        const QString email = arguments.value(QStringLiteral("email")).toString();
        return new DeleteAccountScreen(
            AccountDeletionService::forSignedInAccount(*container.read(syncControllerProvider), email), email);
    });
    addOnce(QStringLiteral("PasswordRecoveryScreen"), [](ProviderContainer &container, const QVariantMap &arguments) {
        return new PasswordRecoveryScreen(container, arguments.value(QStringLiteral("email")).toString());
    });
}

} // namespace corvane
