/*
 * Shows the signed-in account's page and starts what can be done there: editing the profile,
 * changing the password, deleting the account and signing out. The constructor builds the widgets
 * and ties refresh to the sign-out workflow, the sync controller and the media controller, so the
 * page reads its state again on their changes. Pages opened from here report back through
 * callbacks that may outlive the screen, hence the lifetime token checked before a member is
 * touched. A successful password change or deletion ends in the same sign-out workflow as the
 * logout row.
 */
#include "features/account/ui/account_screen.h"

#include "features/account/account_providers.h"
#include "features/account/ui/account_hero.h"
#include "features/account/ui/delete_account_screen.h"
#include "features/account/ui/edit_profile_screen.h"
#include "features/account/ui/password_recovery_screen.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/account/account_deletion_service.h"
#include "features/account/account_media_controller.h"
#include "features/account/sign_out_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QScopeGuard>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A tappable row of a card: icon on the leading side, the title over a
// subtitle beside it. A danger row is drawn in the theme's error colour.
// A button laid out as a row of its own widgets: as high as they need (a
// push button's own size knows only its text), and never under 60.
class RowButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    // Takes the largest of the button's own hint, the layout's hint and a height of 60: heights of
    // 30 and 52 give 60, 30 and 74 give 74. Without a layout the invalid QSize() counts as -1 by
    // -1 and changes nothing.
    QSize sizeHint() const override
    {
        return fitted(QPushButton::sizeHint(), layout() ? layout()->sizeHint() : QSize());
    }
    // Never squeezed below that: a row pressed into less height cuts the
    // marks under its title's letters. The page scrolls instead.
    QSize minimumSizeHint() const override
    {
        // Only the height is held at the full hint; the width may still shrink to the push
        // button's own minimum.
        return QSize(QPushButton::minimumSizeHint().width(), sizeHint().height());
    }

private:
    static QSize fitted(QSize own, QSize laidOut) { return own.expandedTo(laidOut).expandedTo(QSize(0, 60)); }
};

QPushButton *actionRow(const QString &icon, const QString &title, const QString &subtitle, bool danger, QWidget *parent)
{
    auto *row = new RowButton(parent);
    row->setAccessibleName(title);
    row->setCursor(Qt::PointingHandCursor);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(14);
    auto *glyph = new QLabel(row);
    line->addWidget(glyph);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    // The application's text labels: each as high as its font's ascent and
    // descent, so the title keeps the marks under its letters over the subtitle.
    auto *name = new AppLabel(title, TextStyle::BodyLarge, TextTone::Main, row);
    name->setWeight(QFont::Bold);
    texts->addWidget(name);
    AppLabel *sub =
        subtitle.isEmpty() ? nullptr : new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, row);
    if (sub)
        texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto *chevron = new QLabel(row);
    line->addWidget(chevron);
    // Mouse events pass through the labels, so a click on a text or icon reaches the button. The
    // loop must follow the last label's creation, since findChildren returns just what exists by
    // then.
    for (QLabel *label : row->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    followTheme(row, [=] {
        const AppTheme &theme = AppTheme::current();
        const QColor color = danger ? theme.scheme.error : theme.scheme.primary;
        // No least height of the buttons' own: the row's is its texts' (a
        // least height from the style sheet would let the page squeeze it).
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; min-height: 0px;"
                                          " padding: 0px; }"
                                          "QPushButton:hover { background: %1; border-radius: 14px; }")
                               .arg(theme.chipBackground.name()));
        glyph->setPixmap(materialIcon(icon, color, 24).pixmap(24, 24));
        if (danger)
            name->setFixedColor(color);
        chevron->setPixmap(materialIcon(QStringLiteral("chevron_left"), theme.faintText, 20).pixmap(20, 20));
    });
    return row;
}

} // namespace

AccountScreen::AccountScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sync(container.read(syncControllerProvider))
{
    setObjectName(QStringLiteral("AccountScreen"));
    // Created before anything can call refresh, because busy() dereferences it.
    m_signOut = new SignOutWorkflow(SignOutBackend::of(container), this);
    connect(m_signOut, &SignOutWorkflow::changed, this, &AccountScreen::refresh);
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_hero = new AccountHero(body);
    column->addWidget(m_hero);

    auto *profileCard = new AppCard(body, QMargins(8, 8, 8, 8));
    auto *edit = actionRow(QStringLiteral("manage_accounts"), QStringLiteral("تعديل الملف الشخصي"),
                           QStringLiteral("الاسم والبريد وصورة الحساب والغلاف"), false, profileCard);
    edit->setObjectName(QStringLiteral("editProfileRow"));
    connect(edit, &QPushButton::clicked, this, &AccountScreen::openEditor);
    auto *password = actionRow(QStringLiteral("lock"), QStringLiteral("تغيير كلمة المرور"),
                               QStringLiteral("تحقق بالبريد ثم اختر كلمة مرور جديدة"), false, profileCard);
    password->setObjectName(QStringLiteral("changePasswordRow"));
    connect(password, &QPushButton::clicked, this, &AccountScreen::openPasswordChange);
    profileCard->body()->addWidget(edit);
    profileCard->body()->addWidget(password);
    column->addWidget(profileCard);

    auto *sessionCard = new AppCard(body, QMargins(8, 8, 8, 8));
    auto *remove = actionRow(QStringLiteral("person_remove"), QStringLiteral("حذف الحساب"),
                             QStringLiteral("حذف نهائي بعد التحقق من الهوية"), true, sessionCard);
    remove->setObjectName(QStringLiteral("deleteAccountRow"));
    connect(remove, &QPushButton::clicked, this, &AccountScreen::openDeletion);
    auto *logout = actionRow(QStringLiteral("logout"), QStringLiteral("تسجيل الخروج"), QString(), false, sessionCard);
    logout->setObjectName(QStringLiteral("signOutRow"));
    // A clicked handler cannot await, so the coroutine runs detached and shows its outcome itself
    // in a toast.
    connect(logout, &QPushButton::clicked, this, [this] { runDetached(signOut()); });
    sessionCard->body()->addWidget(remove);
    sessionCard->body()->addWidget(logout);
    column->addWidget(sessionCard);
    // refresh disables these together while a sign-out runs, so a new row belongs in this list
    // too.
    m_rows = {edit, password, remove, logout};

    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("signOutProgress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    column->addWidget(m_progress);
    column->addStretch(1);

    AppShell::Options options;
    options.title = QStringLiteral("حسابي");
    options.maxWidth = 760;
    // The page scrolls inside the window rather than making it taller than the screen.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, while the heights the rows insist on in
    // minimumSizeHint turn into vertical scrolling when the window is short.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    AppShell::fillPage(this, scroll, options);

    connect(m_sync.get(), &SyncController::changed, this, &AccountScreen::refresh);
    container.watch(accountMediaControllerProvider, this, [this] { refresh(); });
    // The first fill comes last because refresh uses the hero, the rows, the progress bar and the
    // workflow.
    refresh();
}

bool AccountScreen::busy() const
{
    return m_signOut->busy();
}

// Reads everything afresh, so it can be called repeatedly and whichever source changed. The rows
// and the bar both depend on busy(), which keeps a second sign-out from being started by a row
// while one is running.
void AccountScreen::refresh()
{
    auto media = m_container.read(accountMediaControllerProvider);
    m_hero->setAccount(m_sync->currentUserName(), m_sync->currentUserEmail(), media->avatarImage(),
                       media->coverImage());
    for (QWidget *row : m_rows)
        row->setEnabled(!busy());
    m_progress->setVisible(busy());
}

void AccountScreen::openEditor()
{
    if (PageNavigator *navigator = PageNavigator::of(this)) {
        // The token is captured by value because the screen may be destroyed before the editor
        // closes. The editor's result is ignored, as refresh reads the current data anyway.
        navigator->push(new EditProfileScreen(m_container), [this, token = m_scope.token()](const QVariant &) {
            if (!token.ownerGone())
                refresh();
        });
    }
}

void AccountScreen::openPasswordChange()
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator)
        return;
    // Only a result of true leads to a sign-out; closing the page in another way leaves the
    // session as it is. The owner check stands first, so a destroyed screen never starts the
    // coroutine.
    navigator->push(new PasswordRecoveryScreen(m_container, m_sync->currentUserEmail()),
                    [this, token = m_scope.token()](const QVariant &result) {
                        if (!token.ownerGone() && result == QVariant(true))
                            runDetached(signOut());
                    });
}

void AccountScreen::openDeletion()
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator)
        return;
    const QString email = m_sync->currentUserEmail();
    // Made only after a navigator is found, because the callback below is what sees to
    // closeVerified(). The e-mail is read once, so the service and the page work on the same
    // address.
    std::shared_ptr<AccountDeletionService> service = AccountDeletionService::forSignedInAccount(*m_sync, email);
    navigator->push(new DeleteAccountScreen(service, email),
                    [this, token = m_scope.token(), service](const QVariant &result) {
                        // After a confirmed deletion finishDeletion takes over the service and
                        // closes it when the sign-out ends; on any other result, or with the
                        // screen gone, it is closed right here. The captured shared pointer keeps
                        // the service alive until then.
                        if (!token.ownerGone() && result == QVariant(true))
                            runDetached(finishDeletion(service));
                        else
                            service->closeVerified();
                    });
}

// The service is taken by value so that the coroutine's frame owns it across the suspension; a
// reference could dangle once the callback is gone.
QCoro::Task<void> AccountScreen::finishDeletion(std::shared_ptr<AccountDeletionService> service)
{
    // The deletion's verified session closes however the sign-out ends, also
    // when this screen went meanwhile (the root shows the sign-in gate).
    const auto close = qScopeGuard([service] { service->closeVerified(); });
    // The workspace ids are read before the guard closes the session, since the guard runs only
    // when the coroutine ends. Passing them is what sets this sign-out apart from the ordinary
    // one.
    Toast::outcome(this, co_await m_scope.step([&] { return m_signOut->signOut(service->deletedWorkspaceIds()); }));
}

// Serves both the logout row and a completed password change, so it passes no workspace ids.
QCoro::Task<void> AccountScreen::signOut()
{
    Toast::outcome(this, co_await m_scope.step([&] { return m_signOut->signOut(); }));
}

} // namespace corvane
