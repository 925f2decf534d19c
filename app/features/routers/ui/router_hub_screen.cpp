/*
 * Builds the hub from what the controller's backend reports: a top bar with menus, the device VPN
 * card, then a loading bar, an error card, the saved routers or an invitation to add one. Changes
 * of data, router states or width schedule a rebuild, which discards the scrolled content and
 * makes it anew; the VPN card and the failure notice outlive it. Clicks go to the controller,
 * which holds this screen for the questions that need the operator. Those are coroutines, resumed
 * when a sheet or the pushed editor has its answer.
 */
#include "features/routers/ui/router_hub_screen.h"

#include "core/presentation/router_value_text.h"
#include "core/detached_task.h"
#include "core/signal_wait.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/ui/device_vpn_card.h"
#include "features/routers/ui/router_editor_screen.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"
#include "platform/host_system.h"

#include <algorithm>

#include <QIcon>
#include <QLabel>
#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace corvane {

namespace {

// Fires once when a page or dialog hands back its answer.
class Completion : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Carries no value: openEditor keeps the answer in a shared pointer, which has to be filled
    // before this is called, because the waiting coroutine reads it once it resumes.
    void complete() { Q_EMIT done(); }
Q_SIGNALS:
    void done();
};

// Pads with a zero to two places, so 7 gives "07" and 12 stays "12". The date and time labels
// below rely on it to keep a steady width.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A router without a recorded connection gets a sentence of its own instead of a date. Otherwise
// the time is shown in the computer's zone as day/month and hour:minute, without the year: 5 March
// at 14:07 reads 05/03 and 14:07.
QString lastConnectionLabel(const ManagedRouter &router)
{
    if (!router.lastConnectedAt())
        return QStringLiteral("لم يُسجل اتصال ناجح بعد");
    const QDateTime local = router.lastConnectedAt()->toLocal().toDateTime().toLocalTime();
    return QStringLiteral("آخر اتصال ") + twoDigits(local.date().day()) + QLatin1Char('/') +
           twoDigits(local.date().month()) + QStringLiteral(" • ") + twoDigits(local.time().hour()) + QLatin1Char(':') +
           twoDigits(local.time().minute());
}

// Gives the hour and minute without the day, so a sync from yesterday at 09:05 reads the same as
// one from today at 09:05. Before the first sync a waiting text stands in its place.
QString lastSyncLabel(const SyncStatus &status)
{
    if (!status.lastSyncAt)
        return QStringLiteral("بانتظار أول مزامنة");
    const QDateTime local = status.lastSyncAt->toDateTime().toLocalTime();
    return QStringLiteral("آخر مزامنة ") + twoDigits(local.time().hour()) + QLatin1Char(':') +
           twoDigits(local.time().minute());
}

QString modeLabel(RouterOsConnectionMode mode)
{
    return RouterEditorModel::modeInfo(mode).shortLabel;
}

// One row of a router card: icon, label, value. The value takes the spare width and is cut with an
// ellipsis when it is too long, so a long endpoint can't widen the card. It runs left to right
// because endpoints and user names are not Arabic prose.
QWidget *detailLine(const QString &icon, const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *mark = new QLabel(row);
    mark->setPixmap(materialIcon(icon, AppTheme::current().secondaryText, 16).pixmap(16, 16));
    // "Endpoint:" keeps its colon after the word at the start of an Arabic line.
    auto *name = new AppLabel(displayText(label + QLatin1Char(':')), TextStyle::BodySmall, TextTone::Secondary, row);
    auto *text = new AppLabel(value, TextStyle::BodySmall, TextTone::Main, row);
    text->setLeftToRight(true);
    text->setElided(true);
    text->setWeight(QFont::DemiBold);
    layout->addWidget(mark);
    layout->addWidget(name);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// `options` is moved into the controller, so later code has to read it through
// m_controller->options(). The controller also receives this screen, both to put its questions to
// and as its parent. The scroll area and the failure notice start without a parent and get one
// when the page's layout takes them in.
RouterHubScreen::RouterHubScreen(RouterHubBackend *backend, DeviceVpnSessionLifecycle *lifecycle,
                                 RouterHubController::Options options, Destinations destinations, QWidget *parent)
    : QWidget(parent)
    , m_controller(new RouterHubController(backend, this, std::move(options), this))
    , m_lifecycle(lifecycle)
    , m_destinations(std::move(destinations))
    , m_scroll(new QScrollArea)
    , m_failure(new corvane::Notice)
{
    setObjectName(QStringLiteral("routerHubScreen"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // A failed connection stays above the list, where the operator is looking
    // whatever the list's scroll position, until dismissed.
    m_failure->setObjectName(QStringLiteral("connectionFailureNotice"));
    // The widget needs its namespace spelled out: inside this class plain `Notice` is the kind
    // that showNotice() takes, with values such as connectionFailure.
    m_failure->setKind(corvane::Notice::Kind::error);
    m_failure->setIcon(QStringLiteral("portable_wifi_off"));
    m_failure->setClosable(true);
    // The page factory is looked up at the click, but whether the button is enabled is settled
    // here once, so `diagnostics` has to be in `destinations` at construction.
    m_failure->setAction(QStringLiteral("التشخيص"), [this] { openPage(m_destinations.diagnostics); })
        ->setEnabled(bool(m_destinations.diagnostics));
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(12);
    pageColumn->addWidget(m_failure);
    pageColumn->addWidget(m_scroll, 1);
    AppShell::Options shellOptions;
    shellOptions.maxWidth = 1500;
    AppShell::fillPage(this, page, shellOptions);
    // Made once and kept for the life of the screen. rebuild() moves this same widget from the old
    // content to the new one, so it has to exist before the first rebuild below.
    m_vpnCard = new DeviceVpnCard(lifecycle);

    // Pulling the page down refreshes; on the desktop that is F5.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, m_controller, &RouterHubController::refresh);
    // Goes through scheduleRebuild() and not straight to rebuild(), so several changes reported in
    // a row cost one rebuild.
    connect(m_controller, &RouterHubController::changed, this, &RouterHubScreen::scheduleRebuild);
    // The first build runs at once, so the page has content before it is shown. The width and the
    // back button may still be wrong at this point; resizeEvent() and showEvent() check them
    // again.
    rebuild();
}

// Takes the relay's list, router id to online or not. The first list counts even when it is empty
// and so equal to the initial m_online: it must still set m_statesKnown, or v7 cards would go on
// saying "checking" instead of "not linked". Later lists that bring no change are dropped without
// a rebuild.
void RouterHubScreen::setRouterStates(const QHash<QString, bool> &online)
{
    if (online == m_online && m_statesKnown)
        return;
    m_statesKnown = true;
    m_online = online;
    scheduleRebuild();
}

// Joins requests: the first one sets the flag and queues a rebuild for the next turn of the event
// loop, and those that come before it runs return at once. The delay also lets a click handler in
// the old content finish before that content is replaced.
void RouterHubScreen::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild(), so a change reported during the rebuild queues another one and
        // is not lost.
        m_rebuildPending = false;
        rebuild();
    });
}

void RouterHubScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The list's own width is known once the page's layout has placed it.
    QTimer::singleShot(0, this, [this] { checkWidth(); });
}

// Compares the present width with m_lastWidth, the width the content was last built for. Dragging
// the window edge therefore costs a rebuild when a step is crossed and not at each pixel.
void RouterHubScreen::checkWidth()
{
    const int width = m_scroll->viewport()->width();
    // Columns and tiles change at fixed widths; rebuild only when one is crossed.
    static const int steps[] = {560, 640, 720, 860, 1180};
    auto band = [](int w) {
        int b = 0;
        // The band is the number of steps reached. The 48 is what rebuild() takes off the viewport
        // to get the inner width, so step 720 is reached at a viewport of 768. Going from 760 to
        // 770 moves the band from 2 to 3, and the rebuild then has an inner width of 722 and lays
        // out two columns.
        for (int s : steps)
            b += w >= s + 48 ? 1 : 0;
        return b;
    };
    if (band(width) != band(m_lastWidth))
        scheduleRebuild();
}

// The constructor builds the top bar before the screen need be inside a navigator, and the page
// stack can differ from one showing to the next. So the condition for the back button is worked
// out again here and compared with what buildTopBar() last used.
void RouterHubScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const PageNavigator *navigator = PageNavigator::of(this);
    const bool back = m_controller->options().popOnConnect && navigator && navigator->canPop();
    if (back != m_builtWithBack)
        scheduleRebuild();
    // The window may have changed size while another page was shown.
    QTimer::singleShot(0, this, [this] { checkWidth(); });
}

// Replaces the whole scrolled content. The order matters: the width is stored first because
// buildTopBar() reads it, the VPN card is taken out before the old content goes, and the scroll
// position is read before the old content is removed and put back after the new one is set.
void RouterHubScreen::rebuild()
{
    // Without a backend there is nothing to read, so the page keeps what it last showed.
    RouterHubBackend *backend = m_controller->backend();
    if (!backend)
        return;
    // Before the first layout the viewport may have no width yet; the screen's own width stands in
    // for it.
    const int viewport = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : width();
    m_lastWidth = viewport;
    // The width the cards are laid out for, with a floor: a viewport of 300 gives 280, not 252.
    const int inner = qMax(280, viewport - 48);
    const int scroll = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    // takeWidget() hands the old content over to this code, which has to delete it. The VPN card
    // is a child of that content and would be deleted with it, so it is detached first.
    // deleteLater() leaves the old widgets alive until control is back in the event loop.
    if (QWidget *old = m_scroll->takeWidget()) {
        m_vpnCard->setParent(nullptr);
        old->deleteLater();
    }

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    m_column->addWidget(buildTopBar());
    m_vpnCard->setParent(content);
    m_column->addWidget(m_vpnCard);

    const QList<ManagedRouter> routers = backend->routers();
    const std::optional<ConnectionProfile> legacy = backend->storedProfile();
    // The old single connection is offered for import while the registry holds no router; once one
    // is saved the card is gone at the next rebuild.
    if (legacy && routers.isEmpty())
        m_column->addWidget(buildLegacyImport(*legacy, inner));

    // The order of these cases decides what an empty list means. While the registry loads, or
    // after it failed, the list may be empty too, and the invitation to add a first router would
    // mislead; it is the last case for that reason.
    if (backend->registryLoading()) {
        auto *progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("registryLoading"));
        // Equal minimum and maximum make Qt draw a busy bar without a percentage, as the length of
        // the load is not known.
        progress->setRange(0, 0);
        progress->setMaximumWidth(220);
        m_column->addWidget(progress, 0, Qt::AlignHCenter);
    } else if (const std::optional<QString> error = backend->registryError()) {
        m_column->addWidget(buildMessageCard(*error));
    } else if (!routers.isEmpty()) {
        m_column->addWidget(buildOverview(inner));
        auto *count = new StatusBadge(QString::number(routers.size()), AppStatusTone::info, QStringLiteral("router"));
        m_column->addWidget(new SectionHeader(m_controller->options().popOnConnect
                                                  ? QStringLiteral("اختر اتصالًا محفوظًا")
                                                  : QStringLiteral("أجهزة الشبكة"),
                                              QString(), QStringLiteral("🛜"), QString(), count));
        // Decided by the inner width: 1200 gives three columns, 800 two, 700 one. These limits
        // also stand in checkWidth()'s steps; a limit changed here has to change there, or
        // resizing won't trigger the new layout.
        const int columns = inner >= 1180 ? 3 : inner >= 720 ? 2 : 1;
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(16);
        QList<ManagedRouter> ordered = RouterHubController::orderedRouters(routers);
        if (!m_shownOrder.isEmpty()) {
            // The cards keep the places the operator has seen them in, while
            // the hub is shown and when it is shown again after a connection:
            // a connection never moves its router under the pointer. A router
            // new to the list goes first, as the newest; the others keep their places.
            std::stable_sort(ordered.begin(), ordered.end(), [this](const ManagedRouter &a, const ManagedRouter &b) {
                // indexOf() gives -1 for a router not shown before, which sorts it ahead of place
                // 0. With A, B, C shown and D, B, A, C coming in, the result is D, A, B, C.
                // Several new routers compare equal, and the stable sort leaves them in the
                // controller's order.
                return m_shownOrder.indexOf(a.id()) < m_shownOrder.indexOf(b.id());
            });
        }
        // Written anew from the sorted list, which also drops the ids of deleted routers. The
        // loading, error and empty cases don't come through here, so the remembered places survive
        // a reload.
        m_shownOrder.clear();
        for (const ManagedRouter &router : std::as_const(ordered))
            m_shownOrder.append(router.id());
        // Fills the grid row by row: with three columns the fifth card, i = 4, lands in row 1,
        // column 1. Top alignment keeps a short card from being stretched to the height of its
        // neighbour.
        for (int i = 0; i < ordered.size(); ++i)
            grid->addWidget(buildRouterCard(ordered[i]), i / columns, i % columns, Qt::AlignTop);
        // Equal stretch gives the columns equal shares, so a lone card in a two-column grid
        // doesn't spread over the full row.
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c, 1);
        m_column->addLayout(grid);
    } else {
        auto *empty =
            new EmptyStateWidget(QStringLiteral("ابدأ بإضافة أول راوتر"),
                                 QStringLiteral("احفظ اتصال RouterOS مرة واحدة، ثم افتحه بسرعة من الجوال أو ") +
                                     platform::hostSystemName() + QStringLiteral(" مع بقاء التوافق مع v6 وv7."),
                                 QStringLiteral("📡"), QStringLiteral("add"), QStringLiteral("إضافة راوتر"),
                                 [this] { m_controller->openEditor(); });
        empty->setObjectName(QStringLiteral("hubEmptyState"));
        m_column->addWidget(empty);
    }
    // Takes up the spare height, so a short page stays at the top instead of spreading its parts.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    // The scroll bar clamps a value to its range, and the range of the new content is known after
    // it has been laid out. Set right away, the old position could be cut down to 0.
    QTimer::singleShot(0, this, [this, scroll] { m_scroll->verticalScrollBar()->setValue(scroll); });
}

// Made anew with each rebuild, so texts, ticks and enabled states are those of that moment.
// Several click handlers keep values captured here, and they hold until the next rebuild replaces
// the bar.
QWidget *RouterHubScreen::buildTopBar()
{
    RouterHubBackend *backend = m_controller->backend();
    const AppTheme &theme = AppTheme::current();
    auto *card = new AppCard(nullptr, QMargins(14, 8, 14, 8));
    card->setObjectName(QStringLiteral("hubTopBar"));
    card->setFixedHeight(74);
    const bool compact = m_lastWidth < 640;

    QString name = backend->accountName().trimmed();
    // The fallback also serves the avatar below, which draws the first letter of the name and so
    // needs a name with at least one letter.
    if (name.isEmpty())
        name = QStringLiteral("حسابي");
    const SyncStatus status = backend->syncStatus();
    const bool syncing = status.busy();
    const bool ready = backend->cloudReady();

    // Account menu.
    auto *account = new QToolButton(card);
    account->setObjectName(QStringLiteral("accountMenuButton"));
    account->setPopupMode(QToolButton::InstantPopup);
    account->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    account->setAutoRaise(true);
    account->setText(name);
    {
        QPixmap avatar(42, 42);
        avatar.fill(Qt::transparent);
        QPainter painter(&avatar);
        painter.setRenderHint(QPainter::Antialiasing);
        const QImage picture = backend->avatarImage();
        QPainterPath circle;
        circle.addEllipse(0, 0, 42, 42);
        // The clip is set before anything is drawn, so a square picture comes out round.
        painter.setClipPath(circle);
        if (!picture.isNull()) {
            // Scaled until it covers the circle and then centred, so the overhang is cut off
            // instead of the picture being squeezed. One of 100 by 50 becomes 84 by 42 and is
            // drawn at x = -21, which shows its middle.
            const QImage shown = picture.scaled(42, 42, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawImage(QPoint((42 - shown.width()) / 2, (42 - shown.height()) / 2), shown);
        } else {
            painter.fillPath(circle, theme.scheme.primary);
            painter.setPen(theme.onPrimaryText);
            painter.setFont(fontFor(TextStyle::Title, QFont::Bold));
            painter.drawText(QRect(0, 0, 42, 42), Qt::AlignCenter, name.left(1).toUpper());
        }
        // Painting has to be finished before the pixmap is copied into the icon.
        painter.end();
        account->setIcon(QIcon(avatar));
        account->setIconSize(QSize(42, 42));
    }
    auto *menu = new QMenu(account);
    // The identity header: the name in bold over the e-mail, smaller and
    // muted, as a left-to-right run. A menu entry shows one line only.
    auto *identity = new QWidgetAction(menu);
    identity->setObjectName(QStringLiteral("accountIdentity"));
    auto *identityCard = new QWidget(menu);
    auto *lines = new QVBoxLayout(identityCard);
    lines->setContentsMargins(18, 8, 18, 8);
    lines->setSpacing(2);
    auto *nameLine = new AppLabel(displayText(name), TextStyle::Body, TextTone::Main, identityCard);
    nameLine->setObjectName(QStringLiteral("accountName"));
    nameLine->setWeight(QFont::Bold);
    lines->addWidget(nameLine);
    auto *emailLine =
        new AppLabel(leftToRightRun(backend->accountEmail()), TextStyle::BodySmall, TextTone::Secondary, identityCard);
    emailLine->setObjectName(QStringLiteral("accountEmail"));
    emailLine->setVisible(!backend->accountEmail().isEmpty());
    lines->addWidget(emailLine);
    // The action takes ownership of the widget and shows it in place of a plain menu line.
    identity->setDefaultWidget(identityCard);
    // Not an entry to choose; the labels keep their tones while disabled.
    identity->setEnabled(false);
    menu->addAction(identity);
    auto *accountMenu = menu->addMenu(QStringLiteral("الحساب"));
    auto *profile = accountMenu->addAction(QStringLiteral("الملف الشخصي وكلمة المرور"));
    // A destination without a factory leaves its entry visible but disabled. The vault entry and
    // the settings pages below follow the same rule.
    profile->setEnabled(bool(m_destinations.account));
    connect(profile, &QAction::triggered, this, [this] { openPage(m_destinations.account); });
    auto *security = menu->addMenu(QStringLiteral("الأمان وتسجيل الدخول"));
    const bool smart = backend->smartLoginOn();
    auto *biometric =
        security->addAction(smart ? QStringLiteral("إيقاف الدخول بالبصمة") : QStringLiteral("تفعيل الدخول بالبصمة"));
    biometric->setObjectName(QStringLiteral("biometricEntry"));
    biometric->setCheckable(!m_controller->biometricWorking());
    biometric->setChecked(smart);
    // Smart login that is on can be turned off even where biometrics are not available now;
    // otherwise the operator would be stuck with it. Turning it on needs them. While a change is
    // under way the entry is disabled either way.
    biometric->setEnabled(!m_controller->biometricWorking() && (m_controller->biometricAvailable() || smart));
    // Asks for the opposite of the state the menu was built with. The action's own tick is no
    // guide, since Qt has already flipped it when `triggered` arrives.
    connect(biometric, &QAction::triggered, this, [this, smart] { m_controller->setBiometricLogin(!smart); });
    auto *vault = security->addAction(QStringLiteral("استرداد خزنة الراوترات"));
    vault->setEnabled(bool(m_destinations.vaultRecovery));
    connect(vault, &QAction::triggered, this, [this] { openPage(m_destinations.vaultRecovery); });
    auto *sync = menu->addMenu(ready ? QStringLiteral("المزامنة متصلة") : QStringLiteral("المزامنة غير متصلة"));
    QString syncText;
    // A running sync comes first, with its own message if it has one, then the number of changes
    // waiting for upload, and a plain "sync now" when there are none.
    if (syncing)
        syncText = status.message.value_or(QStringLiteral("جارٍ المزامنة"));
    else if (status.pendingChanges > 0)
        syncText = QStringLiteral("رفع ") +
                   pluralText(status.pendingChanges, {QStringLiteral("تغيير واحد"), QStringLiteral("تغييرين"),
                                                      QStringLiteral("%1 تغييرات"), QStringLiteral("%1 تغيير")}) +
                   QStringLiteral(" الآن");
    else
        syncText = QStringLiteral("مزامنة الآن");
    auto *syncNow = sync->addAction(syncText);
    syncNow->setObjectName(QStringLiteral("syncEntry"));
    // Disabled during a sync, so a second one can't be started from this menu.
    syncNow->setEnabled(!syncing);
    connect(syncNow, &QAction::triggered, m_controller, &RouterHubController::syncAccountData);
    sync->addAction(lastSyncLabel(status))->setEnabled(false);
    menu->addSeparator();
    auto *signOut = menu->addAction(QStringLiteral("تسجيل الخروج"));
    connect(signOut, &QAction::triggered, m_controller, &RouterHubController::signOut);
    account->setMenu(menu);

    // Settings menu.
    auto *settings = new QToolButton(card);
    settings->setObjectName(QStringLiteral("appSettingsButton"));
    settings->setToolTip(QStringLiteral("إعدادات التطبيق"));
    settings->setIcon(materialIcon(QStringLiteral("settings"), theme.mainText, 24));
    settings->setIconSize(QSize(24, 24));
    settings->setAutoRaise(true);
    settings->setPopupMode(QToolButton::InstantPopup);
    auto *settingsMenu = new QMenu(settings);
    settingsMenu->addAction(QStringLiteral("إعدادات التطبيق"))->setEnabled(false);
    auto *themes = settingsMenu->addMenu(QStringLiteral("المظهر والثيم"));
    const AppThemeMode current = backend->themeMode();
    const std::pair<AppThemeMode, QString> modes[] = {{AppThemeMode::light, QStringLiteral("فاتح")},
                                                      {AppThemeMode::system, QStringLiteral("حسب الجهاز")},
                                                      {AppThemeMode::dark, QStringLiteral("داكن")}};
    for (const auto &[mode, label] : modes) {
        auto *entry = themes->addAction(label);
        entry->setCheckable(true);
        entry->setChecked(mode == current);
        // The handler holds a guarded pointer because the backend is not owned by this screen and
        // could be gone by the time of the click.
        QPointer<RouterHubBackend> target(backend);
        connect(entry, &QAction::triggered, this, [target, m = mode] {
            if (target)
                runDetached(target->setThemeMode(m));
        });
    }
    const std::pair<QString, std::function<QWidget *()> Destinations::*> pages[] = {
        {QStringLiteral("تخصيص التصميم بالكامل"), &Destinations::appearance},
        {QStringLiteral("المزامنة والنسخ الاحتياطي"), &Destinations::syncCenter},
        {QStringLiteral("التشخيص وسجل الأخطاء"), &Destinations::diagnostics},
    };
    for (const auto &[label, member] : pages) {
        auto *entry = settingsMenu->addAction(label);
        // Reads the factory out of m_destinations through the member pointer in the table, so a
        // further page needs one more row there and no code here. The copy goes into the click
        // handler, which doesn't depend on the table after that.
        const auto factory = m_destinations.*member;
        entry->setEnabled(bool(factory));
        connect(entry, &QAction::triggered, this, [this, factory] { openPage(factory); });
    }
    settingsMenu->addSeparator();
    // Locking closes the router connection as well; signing out of the account is the account menu's.
    auto *lock = settingsMenu->addAction(materialIcon(QStringLiteral("lock"), AppTheme::current().mainText, 18),
                                         QStringLiteral("قفل التطبيق وقطع الاتصال"));
    lock->setObjectName(QStringLiteral("lockEntry"));
    connect(lock, &QAction::triggered, m_controller, &RouterHubController::lockApp);
    settings->setMenu(settingsMenu);

    // Logo and name.
    auto *logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("hubLogo"));
    logo->setPixmap(QIcon(QStringLiteral(":/branding/app_icon_master.svg")).pixmap(38, 38));
    logo->setFixedSize(38, 38);
    auto *title = new AppLabel(QStringLiteral("Corvane"), TextStyle::Title, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    title->setLeftToRight(true);
    title->setVisible(!compact);

    auto *start = new QHBoxLayout;
    start->setSpacing(6);
    start->addWidget(account);
    PageNavigator *navigator = PageNavigator::of(this);
    // Remembered for showEvent(), which compares it with the state at the time of showing. The
    // button needs both the option and a page to go back to.
    m_builtWithBack = m_controller->options().popOnConnect && navigator && navigator->canPop();
    if (m_builtWithBack) {
        auto *back = new QToolButton(card);
        back->setObjectName(QStringLiteral("hubBackButton"));
        back->setToolTip(QStringLiteral("رجوع"));
        back->setAutoRaise(true);
        // Arabic reads from right to left, so "back" points to the right, which is the forward
        // arrow of the icon set.
        back->setIcon(materialIcon(QStringLiteral("arrow_forward"), theme.mainText, 22));
        connect(back, &QToolButton::clicked, this, [this] {
            if (PageNavigator *nav = PageNavigator::of(this))
                nav->pop();
        });
        start->addWidget(back);
    }
    start->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->setSpacing(8);
    centre->addStretch(1);
    centre->addWidget(logo);
    centre->addWidget(title);
    centre->addStretch(1);
    auto *end = new QHBoxLayout;
    end->addStretch(1);
    end->addWidget(settings);
    auto *row = new QHBoxLayout;
    // The three parts get equal stretch, which keeps the logo near the middle although the account
    // side is wider than the settings side.
    row->addLayout(start, 1);
    row->addLayout(centre, 1);
    row->addLayout(end, 1);
    card->body()->addLayout(row);
    return card;
}

// `width` is the inner width from rebuild(), not the card's own, which isn't laid out yet. The
// active router, if there is one, decides both the accent colour and the subtitle.
QWidget *RouterHubScreen::buildOverview(int width)
{
    RouterHubBackend *backend = m_controller->backend();
    const QList<ManagedRouter> routers = backend->routers();
    int v7 = 0;
    for (const ManagedRouter &router : routers)
        v7 += router.generation() == RouterOsGeneration::v7 ? 1 : 0;
    // Every router is reached through the relay over TLS, whatever service the
    // relay then speaks to the router: each connection from here is encrypted.
    const int encrypted = int(routers.size());
    const std::optional<ManagedRouter> active = m_controller->activeRouter();
    const QColor accent = active ? QColor::fromRgba(0xFF22C55E) : QColor::fromRgba(0xFF246BFD);
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("routerOverview"));
    card->setAccent(accent);
    auto *title = new AppLabel(QStringLiteral("ملخص الاتصالات"), TextStyle::TitleLarge, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    auto *subtitle = new AppLabel(active ? QStringLiteral("متصل الآن بـ ") + displayText(active->name())
                                         : QStringLiteral("اختر راوترًا لبدء الإدارة"),
                                  TextStyle::Body, TextTone::Secondary, card);
    subtitle->setObjectName(QStringLiteral("overviewSubtitle"));
    subtitle->setElided(true);
    auto *add = new QPushButton(materialIcon(QStringLiteral("add"), AppTheme::current().onPrimaryText, 18),
                                QStringLiteral("إضافة راوتر"), card);
    add->setObjectName(QStringLiteral("addRouterBadge"));
    add->setToolTip(QStringLiteral("إضافة راوتر جديد"));
    add->setProperty("variant", QStringLiteral("filled"));
    // Like the cards' open buttons, this follows the state at build time; it is enabled again by
    // the rebuild that comes with the controller's next change.
    add->setEnabled(!m_controller->connecting());
    connect(add, &QPushButton::clicked, this, [this] { m_controller->openEditor(); });
    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(subtitle);
    auto *head = new QHBoxLayout;
    head->addLayout(texts, 1);
    head->addWidget(add, 0, Qt::AlignTop);
    card->body()->setSpacing(14);
    card->body()->addLayout(head);

    struct Metric
    {
        QString icon;
        int value;
        QString label;
        QColor color;
    };
    // The v6 figure is what remains after v7 is counted, so the two add up to the total: five
    // routers with two on v7 show 5, 2 and 3.
    const Metric metrics[] = {
        {QStringLiteral("settings_input_antenna"), int(routers.size()), QStringLiteral("إجمالي الراوترات"),
         QColor::fromRgba(0xFF246BFD)},
        {QStringLiteral("filter_7"), v7, QStringLiteral("RouterOS v7"), QColor::fromRgba(0xFF06B6D4)},
        {QStringLiteral("filter_6"), int(routers.size()) - v7, QStringLiteral("RouterOS v6"),
         QColor::fromRgba(0xFFF59E0B)},
        {QStringLiteral("lock"), encrypted, QStringLiteral("اتصالات مشفرة"), QColor::fromRgba(0xFF22C55E)},
    };
    // Four tiles in one row from an inner width of 896 (896 - 36 = 860), below that two rows of
    // two.
    const int columns = width - 36 >= 860 ? 4 : 2;
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    // The 4 is the length of `metrics`; a metric added to or taken from the table has to change it
    // as well.
    for (int i = 0; i < 4; ++i) {
        const Metric &m = metrics[i];
        auto *tile = new QWidget(card);
        tile->setObjectName(QStringLiteral("metric%1").arg(i));
        tile->setAutoFillBackground(true);
        QPalette palette = tile->palette();
        // A dark background swallows a faint tint, so the dark theme gets the stronger one. The
        // colour shows because the tile fills its own background.
        palette.setColor(QPalette::Window, withOpacity(m.color, AppTheme::current().dark() ? 0.16 : 0.09));
        tile->setPalette(palette);
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(4);
        auto *mark = new IconTile(30, tile);
        mark->setIcon(m.icon, m.color);
        mark->setFill(withOpacity(m.color, 0.16));
        auto *value =
            new AppLabel(rightToLeftParagraph(QString::number(m.value)), TextStyle::Headline, TextTone::Fixed, tile);
        value->setObjectName(QStringLiteral("metricValue"));
        value->setFixedColor(m.color);
        value->setWeight(QFont::Bold);
        auto *label = new AppLabel(rightToLeftParagraph(m.label), TextStyle::BodySmall, TextTone::Secondary, tile);
        column->addWidget(mark);
        column->addWidget(value);
        column->addWidget(label);
        grid->addWidget(tile, i / columns, i % columns);
    }
    card->body()->addLayout(grid);
    return card;
}

// The handlers below capture a copy of the router, not the reference, because they run long after
// this call has returned. They act on the router as it was when the card was built; a changed one
// reaches them through the next rebuild.
QWidget *RouterHubScreen::buildRouterCard(const ManagedRouter &router)
{
    const bool connected = m_controller->isConnected(router);
    const bool connecting = m_controller->connecting();
    const QColor accent = connected ? QColor::fromRgba(0xFF22C55E) : QColor::fromRgba(0xFF246BFD);
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("routerCard_") + router.id());
    card->setAccent(accent);
    card->setClickable(true);
    // The card stays clickable during a connection attempt, so the handler asks the controller at
    // the moment of the click. The open button needs no such test, being disabled instead.
    connect(card, &AppCard::clicked, this, [this, router] {
        if (!m_controller->connecting())
            m_controller->connectRouter(router);
    });

    auto *mark = new IconTile(46, card);
    mark->setIcon(connected ? QStringLiteral("check_circle") : QStringLiteral("network_wifi"), QColor(Qt::white));
    mark->setFill(accent);
    auto *name = new AppLabel(displayText(router.name()), TextStyle::Title, TextTone::Main, card);
    name->setWeight(QFont::Bold);
    name->setElided(true);
    auto *badges = new QWidget(card);
    auto *flow = new FlowLayout(badges, 6, 6);
    flow->addWidget(connected ? new StatusBadge(QStringLiteral("متصل"), AppStatusTone::success)
                              : new StatusBadge(QStringLiteral("محفوظ"), AppStatusTone::neutral));
    // The relay's view of the router: every paired router has one, whatever
    // its generation; "checking" lasts only until the first list arrives.
    const auto state = m_online.constFind(router.id());
    // A listed router shows Online or Offline. An unlisted v7 router shows "checking" before the
    // first list and "not linked to the server" after it. An unlisted v6 router gets no badge
    // here.
    if (state != m_online.constEnd() || router.generation() == RouterOsGeneration::v7) {
        StatusBadge *cloud = nullptr;
        if (state != m_online.constEnd())
            cloud = *state ? new StatusBadge(QStringLiteral("Online"), AppStatusTone::success)
                           : new StatusBadge(QStringLiteral("Offline"), AppStatusTone::danger);
        else if (m_statesKnown)
            cloud = new StatusBadge(QStringLiteral("غير مربوط بالخادم"), AppStatusTone::warning);
        else
            cloud = new StatusBadge(QStringLiteral("جارٍ الفحص"), AppStatusTone::neutral);
        cloud->setObjectName(QStringLiteral("cloudState"));
        flow->addWidget(cloud);
    }
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(name);
    titles->addWidget(badges);

    auto *options = new QToolButton(card);
    options->setObjectName(QStringLiteral("routerOptions"));
    options->setToolTip(QStringLiteral("خيارات الراوتر"));
    options->setAutoRaise(true);
    options->setPopupMode(QToolButton::InstantPopup);
    options->setIcon(materialIcon(QStringLiteral("more_vert"), AppTheme::current().mainText, 22));
    auto *menu = new QMenu(options);
    auto *edit = menu->addAction(QStringLiteral("تعديل الاتصال"));
    edit->setData(QStringLiteral("edit"));
    connect(edit, &QAction::triggered, this, [this, router] { m_controller->openEditor(router); });
    auto *copy = menu->addAction(QStringLiteral("نسخ Endpoint"));
    copy->setData(QStringLiteral("copy"));
    connect(copy, &QAction::triggered, this, [this, router] { m_controller->copyEndpoint(router); });
    // The script entry needs a handler in the options and a router that is either on v7 or reached
    // through the `api` transport. A v6 router on another transport doesn't get it.
    if (m_controller->options().onOpenScript &&
        (router.generation() == RouterOsGeneration::v7 || router.transport() == RouterOsTransport::api)) {
        auto *script = menu->addAction(QStringLiteral("عرض / نسخ السكربت المحفوظ"));
        script->setData(QStringLiteral("script"));
        connect(script, &QAction::triggered, this, [this, router] { m_controller->openScript(router); });
    }
    menu->addSeparator();
    auto *remove = menu->addAction(QStringLiteral("حذف"));
    remove->setData(QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, [this, router] { m_controller->deleteRouter(router); });
    options->setMenu(menu);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(mark, 0, Qt::AlignTop);
    head->addLayout(titles, 1);
    head->addWidget(options, 0, Qt::AlignTop);

    auto *details = new QWidget(card);
    details->setAutoFillBackground(true);
    QPalette palette = details->palette();
    palette.setColor(QPalette::Window, AppTheme::current().chipBackground);
    details->setPalette(palette);
    auto *detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(12, 10, 12, 10);
    detailColumn->setSpacing(6);
    detailColumn->addWidget(detailLine(QStringLiteral("link"), QStringLiteral("Endpoint"), router.endpoint(), details));
    detailColumn->addWidget(
        detailLine(QStringLiteral("person"), QStringLiteral("المستخدم"), router.username(), details));

    auto *chips = new QWidget(card);
    auto *chipFlow = new FlowLayout(chips, 6, 6);
    const bool v7 = router.generation() == RouterOsGeneration::v7;
    chipFlow->addWidget(new StatusBadge(v7 ? QStringLiteral("RouterOS v7") : QStringLiteral("RouterOS v6"),
                                        v7 ? AppStatusTone::info : AppStatusTone::warning,
                                        v7 ? QStringLiteral("filter_7") : QStringLiteral("filter_6")));
    // Colour and lock follow useTls(), which is about the service spoken to the router. A card can
    // therefore show an open lock although the overview counts its connection from here as
    // encrypted.
    chipFlow->addWidget(new StatusBadge(modeLabel(router.connectionMode()),
                                        router.useTls() ? AppStatusTone::success : AppStatusTone::warning,
                                        router.useTls() ? QStringLiteral("lock") : QStringLiteral("lock_open")));
    chipFlow->addWidget(new StatusBadge(router.serviceName(), AppStatusTone::neutral));

    // Both texts lead to the same connectRouter() call; telling an open connection from a new one
    // is left to the controller.
    auto *open =
        new QPushButton(connected ? QStringLiteral("فتح الاتصال الحالي") : QStringLiteral("فتح لوحة التحكم"), card);
    open->setObjectName(QStringLiteral("openRouterButton"));
    open->setProperty("variant", QStringLiteral("filled"));
    open->setEnabled(!connecting);
    connect(open, &QPushButton::clicked, this, [this, router] { m_controller->connectRouter(router); });
    auto *last = new AppLabel(lastConnectionLabel(router), TextStyle::BodySmall, TextTone::Faint, card);
    last->setAlignment(Qt::AlignCenter);

    card->body()->setSpacing(12);
    card->body()->addLayout(head);
    card->body()->addWidget(details);
    card->body()->addWidget(chips);
    card->body()->addWidget(open);
    card->body()->addWidget(last);
    return card;
}

// Offers to move the one connection stored outside the registry into it. The handler keeps its own
// copy of the profile, as the argument belongs to the rebuild that made the card.
QWidget *RouterHubScreen::buildLegacyImport(const ConnectionProfile &profile, int width)
{
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("legacyImportCard"));
    auto *title = new AppLabel(QStringLiteral("تم العثور على اتصال محفوظ"), TextStyle::Title, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    auto *text = new AppLabel(QStringLiteral("يمكن نقله إلى سجل الراوترات الجديد دون فقد بياناته."), TextStyle::Body,
                              TextTone::Secondary, card);
    text->setWordWrap(true);
    auto *button = new QPushButton(QStringLiteral("استيراد الاتصال"), card);
    button->setObjectName(QStringLiteral("importButton"));
    button->setProperty("variant", QStringLiteral("filled"));
    connect(button, &QPushButton::clicked, this, [this, profile] { m_controller->importLegacy(profile); });
    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(text);
    // From an inner width of 560 the parts stand side by side with an icon. Below that the button
    // goes under the text and the icon is left out, to give the text the full width.
    if (width >= 560) {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        auto *mark = new IconTile(44, card);
        mark->setIcon(QStringLiteral("move_to_inbox"), QColor::fromRgba(0xFF246BFD));
        mark->setFill(withOpacity(QColor::fromRgba(0xFF246BFD), 0.14));
        row->addWidget(mark);
        row->addLayout(texts, 1);
        row->addWidget(button);
        card->body()->addLayout(row);
    } else {
        card->body()->addLayout(texts);
        card->body()->addWidget(button);
    }
    return card;
}

// Takes the place of the router list when the registry can't be read; the top bar and the VPN card
// stay above it and remain usable.
QWidget *RouterHubScreen::buildMessageCard(const QString &error)
{
    auto *card = new corvane::Notice(corvane::Notice::Kind::error, error);
    card->setObjectName(QStringLiteral("registryErrorCard"));
    card->setTitle(QStringLiteral("تعذر تحميل الراوترات"));
    return card;
}

// Both conditions are tested before the factory runs, so no page is built that would have nowhere
// to go. Each call makes a new page.
void RouterHubScreen::openPage(const std::function<QWidget *()> &factory)
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!factory || !navigator)
        return;
    navigator->push(factory());
}

// Gives the text exactly as typed, untrimmed and possibly empty, or none when the sheet ends in
// another way than accepted. The parameters are taken by value because a coroutine outlives the
// call that started it, and references could dangle across the wait.
QCoro::Task<std::optional<QString>> RouterHubScreen::askPassword(ManagedRouter router, QString reason)
{
    auto *sheet = new ModalSheet(this, QStringLiteral("🔐 كلمة مرور ") + displayText(router.name()));
    sheet->setObjectName(QStringLiteral("routerPasswordDialog"));
    // The password is the answer: declining closes at once, typed or not.
    sheet->setKind(ModalSheet::Kind::question);
    sheet->setPanelWidth(440);
    if (!reason.isEmpty()) {
        // Asked again: the router refused the password it had.
        auto *why = new corvane::Notice(corvane::Notice::Kind::error, reason, sheet->panel());
        why->setObjectName(QStringLiteral("routerPasswordReason"));
        sheet->body()->addWidget(why);
    }
    auto *field =
        new FormField(QStringLiteral("كلمة مرور RouterOS"), QString(), FormField::Kind::password, sheet->panel());
    field->edit()->setLayoutDirection(Qt::LeftToRight);
    sheet->body()->addWidget(field);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("حفظ واتصال"), ModalSheet::ActionRole::primary);
    // The text as typed, read while the field still exists.
    auto typed = std::make_shared<QString>();
    QObject::connect(field->edit(), &QLineEdit::textChanged, sheet, [typed](const QString &text) { *typed = text; });
    // Enter ends the sheet with the same result that the code below accepts as an answer.
    QObject::connect(field->edit(), &QLineEdit::returnPressed, sheet, [sheet] { sheet->finish(ModalSheet::accepted); });
    const int result = co_await ModalSheet::run(sheet);
    if (result != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *typed;
}

// Gives true for the accepted result alone; cancelling or closing the sheet in another way counts
// as no. The deletion itself is left to the caller.
QCoro::Task<bool> RouterHubScreen::confirmDelete(ManagedRouter router)
{
    auto *sheet = new ModalSheet(this, QStringLiteral("حذف الراوتر"));
    sheet->setObjectName(QStringLiteral("deleteRouterDialog"));
    sheet->setIcon(QStringLiteral("delete_outline"));
    sheet->setPanelWidth(440);
    auto *text =
        new AppLabel(QStringLiteral("هل تريد حذف «") + displayText(router.name()) + QStringLiteral("» من حسابك؟"),
                     TextStyle::Body, TextTone::Secondary, sheet->panel());
    text->setWordWrap(true);
    sheet->body()->addWidget(text);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("حذف"), ModalSheet::ActionRole::destructive);
    co_return co_await ModalSheet::run(sheet) == ModalSheet::accepted;
}

// Asks for consent and locks nothing itself. As in confirmDelete(), a result other than accepted
// means no.
QCoro::Task<bool> RouterHubScreen::confirmLock()
{
    auto *sheet = new ModalSheet(this, QStringLiteral("قفل التطبيق؟"));
    sheet->setObjectName(QStringLiteral("lockDialog"));
    sheet->setIcon(QStringLiteral("lock"));
    sheet->setPanelWidth(460);
    auto *text = new AppLabel(QStringLiteral("سيُقطع الاتصال بالراوتر الحالي وتُقفل الجلسة حتى تدخل من جديد. "
                                             "يبقى حسابك وراوتراتك المحفوظة كما هي."),
                              TextStyle::Body, TextTone::Secondary, sheet->panel());
    text->setWordWrap(true);
    sheet->body()->addWidget(text);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("قفل وقطع الاتصال"), ModalSheet::ActionRole::destructive);
    co_return co_await ModalSheet::run(sheet) == ModalSheet::accepted;
}

// Turns the editor page into an awaitable question: push the page, wait for its result handler,
// return what it left in `answer`. No router means a new one is added. Without a navigator, or
// when the page is left unsaved, the result is none.
QCoro::Task<std::optional<RouterEditorResult>> RouterHubScreen::openEditor(std::optional<ManagedRouter> router,
                                                                           bool hasStoredPassword)
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator)
        co_return std::nullopt;
    auto *editor = new RouterEditorScreen(std::move(router), hasStoredPassword, m_controller->backend()->clock());
    // Shared by the handler and this coroutine, since either may still need it after the other is
    // done.
    auto answer = std::make_shared<std::optional<RouterEditorResult>>();
    // A child of the hub, so it goes when the hub goes. The guarded pointers here and below turn
    // null in that case and are tested before use.
    QPointer<Completion> completion = new Completion(this);
    QPointer<PageNavigator> nav(navigator);
    QPointer<RouterEditorScreen> page(editor);
    editor->setResultHandler([answer, completion, nav, page](const std::optional<RouterEditorResult> &result) {
        *answer = result;
        // A saved editor is still open and has to be closed from here. The pop waits for the next
        // turn of the event loop because this handler is called from the editor, whose code is
        // still running. Without a result the page is already on its way out, and a pop would take
        // away the page beneath it.
        if (result && nav && page)
            QTimer::singleShot(0, nav, [nav, page] {
                if (nav && page)
                    nav->pop();
            });
        if (completion)
            completion->complete();
    });
    navigator->push(editor);
    // Waits for an emission, not for a stored state: `done` has to be emitted after this wait has
    // begun.
    if (completion)
        co_await nextEmission(completion.data(), &Completion::done);
    // deleteLater() and not delete, because this code may be running inside the object's own
    // signal. The hub may have taken the object with it during the wait, hence the second test.
    if (completion)
        completion->deleteLater();
    std::optional<RouterEditorResult> result = *answer;
    co_return result;
}

// A connection failure goes to the lasting notice above the list, which replaces its earlier text.
// Other kinds become a passing toast, with failures in the error style. The text is recorded in
// m_lastNotice whichever way it is shown.
void RouterHubScreen::showNotice(const QString &text, Notice kind)
{
    m_lastNotice = text;
    if (kind == Notice::connectionFailure) {
        m_failure->setMessage(text, corvane::Notice::Kind::error);
        return;
    }
    if (kind == Notice::failure)
        Toast::error(this, text);
    else
        Toast::show(this, text);
}

// Takes the text out of the lasting notice; m_lastNotice keeps it, as a record of what was last
// said.
void RouterHubScreen::clearConnectionFailure()
{
    m_failure->setMessage(QString());
}

void RouterHubScreen::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

// Hands `result` to the navigator along with the pop. A hub that is not inside a navigator has no
// page to leave, and the call does nothing.
void RouterHubScreen::closeHub(bool result)
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->pop(result);
}

// Unlike closeHub(), goes back to the navigator's home page and hands over no result.
void RouterHubScreen::closeToFirstPage()
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->popToHome();
}

} // namespace corvane

#include "router_hub_screen.moc"
