/*
 * Shows the sync state, the linked devices and the cloud backups, and starts syncs, backups,
 * restores and deletions. State lives in SyncController and SyncCenterWorkflow; their changed
 * signals go to scheduleRefresh(), which folds them into one refresh() that redraws the status and
 * rebuilds both lists. Actions run as detached coroutines: the backup, restore and delete ones
 * await a workflow step inside m_scope, hand it callbacks for the questions it may ask, and show
 * the outcome as a toast. All widgets must exist before the first refresh(), so the constructor
 * calls it after building the page.
 */
#include "features/account/ui/sync_center_screen.h"

#include "core/database/local_app_database.h"
#include "core/presentation/router_value_text.h"
#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/presentation/app_status_tone.h"
#include "core/providers/providers.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/theme_follower.h"
#include "features/account/sync_center_workflow.h"
#include "platform/host_system.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/resource_list_body.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"
#include "core/presentation/byte_size_text.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Converts to this computer's zone before formatting: an instant of 06:15 UTC reads 09:15 on a
// machine set to UTC+3.
QString localTime(const Timestamp &time, const QString &format)
{
    return time.toDateTime().toLocalTime().toString(format);
}

// An action card: icon, title and subtitle; disabled without an action.
QPushButton *actionCard(const QString &icon, const QString &title, const QString &subtitle, const QColor &color,
                        QWidget *parent)
{
    auto *card = new QPushButton(parent);
    card->setAccessibleName(title);
    card->setCursor(Qt::PointingHandCursor);
    // A push button takes its size hint from its own text and icon, not from a layout placed on
    // it, so room for the glyph, title and subtitle has to be asked for here.
    card->setMinimumHeight(112);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto *glyph = new QLabel(card);
    column->addWidget(glyph);
    auto *name = new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, card);
    column->addWidget(name);
    auto *sub = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, card);
    sub->setWordWrap(true);
    column->addWidget(sub);
    // The labels cover most of the button. Letting the mouse pass through them makes a click on
    // the title or the glyph land on the button, and keeps its hover style working.
    for (QLabel *label : card->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Captured by value because the callback is kept for later theme changes, when this function's
    // reference parameters are long gone. The style sheet and the pixmap both hold fixed colours,
    // so both are made again.
    followTheme(card, [=] {
        const AppTheme &theme = AppTheme::current();
        card->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px; background: %2; "
                           "text-align: right; }"
                           "QPushButton:hover { border-color: %3; }"
                           "QPushButton:disabled { background: %4; }")
                .arg(theme.cardBorder.name(), theme.inputFill.name(), color.name(), theme.chipBackground.name()));
        glyph->setPixmap(materialIcon(icon, color, 26).pixmap(26, 26));
    });
    return card;
}

// Builds a card with a heading and a wrapped text, used where a list has no tiles to show. The
// button is added when its text is not empty; with a text but no action, a click does nothing.
AppCard *messageCard(const QString &title, const QString &text, QWidget *parent, const QString &button = {},
                     std::function<void()> action = {})
{
    auto *card = new AppCard(parent, QMargins(16, 14, 16, 14));
    auto *heading = new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, card);
    card->body()->addWidget(heading);
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Secondary, card);
    body->setWordWrap(true);
    card->body()->addWidget(body);
    if (!button.isEmpty()) {
        auto *push = new QPushButton(button, card);
        push->setObjectName(QStringLiteral("messageCardButton"));
        // The card is the connection's context object and the lambda holds its own copy of the
        // action, so the handler goes when the card is deleted in a rebuild.
        QObject::connect(push, &QPushButton::clicked, card, [action] {
            if (action)
                action();
        });
        card->body()->addWidget(push, 0, Qt::AlignLeading);
    }
    return card;
}

// Empties a list layout before rebuildLists() fills it again. Items that hold a nested layout
// would lose just the item and leave that layout's widgets behind; both lists here are filled with
// addWidget() alone.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // deleteLater() leaves the deletion to the event loop, so a widget is not destroyed in the
        // middle of this call. Deleting the layout item does not delete its widget, and takeAt()
        // hands the item over, so each needs its own release.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

// One set of replaceable prompts shared by every screen in the process. A function that is set
// here answers in place of the matching file or choice prompt, and it stays in force until it is
// cleared.
SyncCenterScreen::Dialogs &SyncCenterScreen::dialogs()
{
    static Dialogs instance;
    return instance;
}

// Gives the archive's bytes, not its path. An empty result means that no file was read, which is
// different from a file with no bytes in it.
QCoro::Task<std::optional<QByteArray>> SyncCenterScreen::pickArchive()
{
    if (dialogs().pickArchive)
        co_return dialogs().pickArchive(this);
    auto picked = co_await FilePrompt::read(this, QStringLiteral("اختيار نسخة Corvane"),
                                            QStringLiteral("Corvane (*.cvbackup *.zip)"));
    if (!picked)
        co_return std::nullopt;
    // Moves the bytes out of the prompt's result, since an archive can be large and the local is
    // finished with here.
    co_return std::move(picked->bytes);
}

// proposedName is taken by value so that the coroutine frame owns it while the dialog is open; a
// reference could outlive the caller's string.
QCoro::Task<std::optional<QString>> SyncCenterScreen::chooseSavePath(QString proposedName)
{
    if (dialogs().chooseSavePath)
        co_return dialogs().chooseSavePath(this, proposedName);
    const QString path = co_await FilePrompt::save(this, QStringLiteral("حفظ نسخة Corvane الاحتياطية"), proposedName,
                                                   QStringLiteral("Corvane (*.cvbackup *.zip)"));
    // The dialog closed without a file (its cancel, Escape, its close button).
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

// Has three answers: true for a full replace, false for a merge, and no value when the prompt was
// closed without a choice. Callers must not read the missing value as a merge.
QCoro::Task<std::optional<bool>> SyncCenterScreen::askRestoreMode()
{
    if (dialogs().askRestoreMode)
        co_return dialogs().askRestoreMode(this);
    const QString text = QStringLiteral("الاستبدال يمسح بيانات التطبيق الحالية ثم يعيد النسخة. الدمج يحتفظ "
                                        "بالأحدث من كل سجل.");
    QStringList choices;
    choices << QStringLiteral("دمج") << QStringLiteral("استبدال كامل");
    const auto choice = co_await ChoicePrompt::run(this, QStringLiteral("طريقة الاستعادة"), text, choices, 1);
    if (!choice)
        co_return std::nullopt;
    // Tied to the order of the choices above: index 0 is merge and gives false, index 1 is replace
    // and gives true. Swapping the two labels alone would swap what they do.
    co_return *choice == 1;
}

// The workflow is made from m_sync, and members are initialised in the order the class declares
// them, so m_sync has to be declared before m_workflow.
SyncCenterScreen::SyncCenterScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sync(container.read(syncControllerProvider))
    , m_workflow(new SyncCenterWorkflow(SyncCenterBackend::of(m_sync), this))
{
    setObjectName(QStringLiteral("SyncCenterScreen"));
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Status hero.
    auto *hero = new AppCard(content, QMargins(20, 18, 20, 18));
    hero->setObjectName(QStringLiteral("syncHero"));
    auto *top = new QHBoxLayout();
    top->setSpacing(12);
    m_heroIcon = new QLabel(hero);
    top->addWidget(m_heroIcon);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(new AppLabel(QStringLiteral("Supabase Sync"), TextStyle::Title, TextTone::Main, hero));
    m_workspace = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, hero);
    m_workspace->setElided(true);
    titles->addWidget(m_workspace);
    top->addLayout(titles, 1);
    m_badge = new StatusBadge(QStringLiteral("غير متصل"), AppStatusTone::neutral, QString(), QString(), hero);
    m_badge->setObjectName(QStringLiteral("syncBadge"));
    top->addWidget(m_badge, 0, Qt::AlignTop);
    hero->body()->addLayout(top);
    m_statusLine = new AppLabel(QString(), TextStyle::Body, TextTone::Main, hero);
    m_statusLine->setObjectName(QStringLiteral("syncStatusLine"));
    m_statusLine->setWordWrap(true);
    hero->body()->addWidget(m_statusLine);
    // What the operator must read (a replace made on another device) stays
    // here through later syncs until it is dismissed.
    m_notice = new Notice(hero);
    m_notice->setObjectName(QStringLiteral("syncNotice"));
    m_notice->setTitle(QStringLiteral("تنبيه من المزامنة"));
    m_notice->setIcon(QStringLiteral("restore"));
    // The click asks the workflow to drop the notices and does not touch the text itself;
    // refresh() takes that from status.notices.
    m_notice->setAction(QStringLiteral("تم"), [this] { runDetached(m_workflow->dismissNotices()); })
        ->setObjectName(QStringLiteral("dismissNotice"));
    hero->body()->addWidget(m_notice);
    auto *chipRow = new QWidget(hero);
    auto *chips = new FlowLayout(chipRow, 14, 6);
    chips->setContentsMargins(0, 0, 0, 0);
    // Loops over the addresses of the members, so each new label is stored in the member as well
    // as placed in the row.
    for (AppLabel **chip : {&m_lastSync, &m_pending, &m_device}) {
        *chip = new AppLabel(QString(), TextStyle::Label, TextTone::Secondary, chipRow);
        chips->addWidget(*chip);
    }
    m_lastSync->setObjectName(QStringLiteral("lastSyncChip"));
    m_pending->setObjectName(QStringLiteral("pendingChip"));
    m_device->setLeftToRight(true);
    hero->body()->addWidget(chipRow);
    // A running restore: where it stands, and a way out before it writes.
    m_restoreRow = new QWidget(hero);
    m_restoreRow->setObjectName(QStringLiteral("restoreProgress"));
    auto *restoreLayout = new QHBoxLayout(m_restoreRow);
    restoreLayout->setContentsMargins(0, 0, 0, 0);
    auto *restoreTexts = new QVBoxLayout();
    m_restoreText = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, m_restoreRow);
    m_restoreText->setObjectName(QStringLiteral("restoreProgressText"));
    m_restoreText->setWordWrap(true);
    restoreTexts->addWidget(m_restoreText);
    m_restoreBar = new QProgressBar(m_restoreRow);
    m_restoreBar->setTextVisible(false);
    m_restoreBar->setMaximumHeight(4);
    restoreTexts->addWidget(m_restoreBar);
    restoreLayout->addLayout(restoreTexts, 1);
    m_restoreCancel = new QPushButton(QStringLiteral("إلغاء"), m_restoreRow);
    m_restoreCancel->setObjectName(QStringLiteral("cancelRestore"));
    connect(m_restoreCancel, &QPushButton::clicked, this, [this] { m_workflow->cancel(); });
    restoreLayout->addWidget(m_restoreCancel, 0, Qt::AlignVCenter);
    // Hidden until showRestoreProgress() finds a running restore.
    m_restoreRow->hide();
    hero->body()->addWidget(m_restoreRow);
    column->addWidget(hero);

    // Action cards.
    auto *cards = new QWidget(content);
    m_cardGrid = new QGridLayout(cards);
    m_cardGrid->setContentsMargins(0, 0, 0, 0);
    m_cardGrid->setSpacing(12);
    struct CardData
    {
        const char *objectName;
        QString icon;
        QString title;
        QString subtitle;
        QColor color;
    };
    // The order is part of the logic: the connections below and the enabling in refresh() address
    // the cards by index, 0 sync, 1 local backup, 2 cloud backup, 3 restore from file. A new card
    // belongs at the end, or those indices must change with it.
    const QList<CardData> cardData{
        {"syncNowCard", QStringLiteral("sync"), QStringLiteral("مزامنة الآن"),
         QStringLiteral("دمج تغييرات الهاتف و%1 والأجهزة الأخرى.").arg(platform::hostSystemName()), QColor(0x5B8CFF)},
        {"localBackupCard", QStringLiteral("save"), QStringLiteral("نسخة محلية"),
         QStringLiteral("ملف قابل للنقل والاستعادة بدون إنترنت."), QColor(0x22C55E)},
        {"cloudBackupCard", QStringLiteral("cloud_upload"), QStringLiteral("نسخة سحابية"),
         QStringLiteral("حفظ نسخة كاملة داخل Supabase Storage."), QColor(0x06B6D4)},
        {"restoreFileCard", QStringLiteral("restore"), QStringLiteral("استعادة ملف"),
         QStringLiteral("استعادة VIP والقوالب والإعدادات والسجلات."), QColor(0xF59E0B)},
    };
    for (const auto &item : cardData) {
        QPushButton *card = actionCard(item.icon, item.title, item.subtitle, item.color, cards);
        card->setObjectName(QString::fromLatin1(item.objectName));
        m_cards.append(card);
    }
    connect(m_cards.at(0), &QPushButton::clicked, this, [this] { runDetached(m_workflow->syncNow()); });
    connect(m_cards.at(1), &QPushButton::clicked, this, [this] { runDetached(createLocalBackup()); });
    connect(m_cards.at(2), &QPushButton::clicked, this, [this] { runDetached(createCloudBackup()); });
    connect(m_cards.at(3), &QPushButton::clicked, this, [this] { runDetached(restoreLocalBackup()); });
    column->addWidget(cards);

    // Include the PDF archive.
    auto *toggle = new AppCard(content, QMargins(18, 14, 18, 14));
    auto *toggleRow = new QHBoxLayout();
    auto *toggleTexts = new QVBoxLayout();
    toggleTexts->addWidget(
        new AppLabel(QStringLiteral("تضمين ملفات PDF في النسخة"), TextStyle::TitleSmall, TextTone::Main, toggle));
    auto *explain = new AppLabel(QStringLiteral("يزيد حجم النسخة. سجل الطباعة يُحفظ دائمًا، أما ملفات PDF نفسها "
                                                "فتُضاف عند تفعيل هذا الخيار."),
                                 TextStyle::BodySmall, TextTone::Secondary, toggle);
    explain->setWordWrap(true);
    toggleTexts->addWidget(explain);
    toggleRow->addLayout(toggleTexts, 1);
    m_pdfSwitch = new AppSwitch(toggle);
    m_pdfSwitch->setObjectName(QStringLiteral("includePdfSwitch"));
    // A choice for the next backup made here, not a setting to save.
    FieldEdits::setTakesEffectAtOnce(m_pdfSwitch);
    m_pdfSwitch->setCheckable(true);
    // The flag is read when a backup is started, so a later flip of the switch does not change a
    // backup that has already been given its value.
    connect(m_pdfSwitch, &AppSwitch::toggled, this, [this](bool on) { m_includePdf = on; });
    toggleRow->addWidget(m_pdfSwitch, 0, Qt::AlignVCenter);
    toggle->body()->addLayout(toggleRow);
    column->addWidget(toggle);

    // Devices.
    auto *devicesHead = new QHBoxLayout();
    devicesHead->addWidget(new AppLabel(QStringLiteral("الأجهزة المرتبطة"), TextStyle::Title, TextTone::Main, content));
    m_deviceCount = new AppLabel(QString(), TextStyle::Label, TextTone::Secondary, content);
    devicesHead->addWidget(m_deviceCount);
    devicesHead->addStretch(1);
    column->addLayout(devicesHead);
    // Holds nothing but what rebuildLists() puts in. A fixed widget added here would be deleted at
    // the next refresh.
    m_devices = new QVBoxLayout();
    m_devices->setSpacing(8);
    column->addLayout(m_devices);

    // Cloud backups.
    auto *backupsHead = new QHBoxLayout();
    backupsHead->addWidget(new AppLabel(QStringLiteral("النسخ السحابية"), TextStyle::Title, TextTone::Main, content));
    backupsHead->addStretch(1);
    m_refreshBackups = new QPushButton(content);
    m_refreshBackups->setObjectName(QStringLiteral("refreshBackups"));
    m_refreshBackups->setToolTip(QStringLiteral("تحديث"));
    m_refreshBackups->setAccessibleName(QStringLiteral("تحديث"));
    followTheme(m_refreshBackups, [this] {
        m_refreshBackups->setIcon(materialIcon(QStringLiteral("refresh"), AppTheme::current().scheme.primary, 20));
    });
    connect(m_refreshBackups, &QPushButton::clicked, this, [this] { runDetached(m_workflow->loadCloudData()); });
    backupsHead->addWidget(m_refreshBackups);
    column->addLayout(backupsHead);
    m_backups = new QVBoxLayout();
    m_backups->setSpacing(8);
    column->addLayout(m_backups);

    auto *security = new AppCard(content, QMargins(16, 14, 16, 14));
    auto *securityText = new AppLabel(
        QStringLiteral("تتزامن بيانات الراوتر، وتُحفظ كلمات مرور MikroTik في السحابة كنص AES-256-GCM مشفر من طرف إلى "
                       "طرف فقط. لا يُضمّن التطبيق Supabase Secret Key؛ استخدم Publishable Key وسياسات RLS المرفقة."),
        TextStyle::BodySmall, TextTone::Secondary, security);
    securityText->setWordWrap(true);
    security->body()->addWidget(securityText);
    column->addWidget(security);
    column->addStretch(1);

    // The kit's scroll page: the lists reading again (after a restore, a
    // backup) leave the page where the operator left it.
    QScrollArea *scroll = resourceScrollPage(content);

    auto *audit = new QPushButton(QStringLiteral("سجل العمليات"));
    audit->setObjectName(QStringLiteral("openAuditLog"));
    // The tooltip doubles as the button's label: resizeEvent() copies it back into the text when
    // the page is wide enough, so the two strings have to stay the same.
    audit->setToolTip(QStringLiteral("سجل العمليات"));
    connect(audit, &QPushButton::clicked, this,
            [this] { openScreen(QStringLiteral("AuditLogScreen"), QStringLiteral("سجل العمليات")); });
    auto *settings = new QPushButton(QStringLiteral("إعدادات Supabase"));
    settings->setObjectName(QStringLiteral("openCloudSettings"));
    settings->setToolTip(QStringLiteral("إعدادات Supabase"));
    m_headerButtons = {audit, settings};
    // One callback paints both header icons, with the audit button as the followed widget. It uses
    // the settings button through a plain pointer, so that button must live as long as the audit
    // one.
    followTheme(audit, [audit, settings] {
        const QColor color = AppTheme::current().scheme.primary;
        audit->setIcon(materialIcon(QStringLiteral("history"), color, 20));
        settings->setIcon(materialIcon(QStringLiteral("settings"), color, 20));
    });
    connect(settings, &QPushButton::clicked, this,
            [this] { openScreen(QStringLiteral("SupabaseSettingsScreen"), QStringLiteral("الحساب والمزامنة")); });

    AppShell::Options options;
    options.title = QStringLiteral("المزامنة والنسخ الاحتياطي");
    options.subtitle = QStringLiteral("Supabase والنسخ المحلية والسحابية وسجل الاستعادة");
    options.actions = {audit, settings};
    options.maxWidth = 1100;
    AppShell::fillPage(this, scroll, options);

    // Both sources can signal several times in a row, and a refresh rebuilds every tile, so they
    // go to the queued version.
    connect(m_sync.get(), &SyncController::changed, this, &SyncCenterScreen::scheduleRefresh);
    connect(m_workflow, &SyncCenterWorkflow::changed, this, &SyncCenterScreen::scheduleRefresh);
    followTheme(this, [this] { scheduleRefresh(); });
    // Called directly, not queued, so the page has its texts, card grid and lists before it is
    // first painted.
    refresh();
    // After the first frame: the cloud lists, when the session is ready.
    QTimer::singleShot(0, this, [this] {
        // Tested when the timer fires, after the constructor has returned. With the screen as its
        // context, the timer does nothing if the page is gone by then.
        if (m_sync->connected())
            runDetached(m_workflow->loadCloudData());
    });
    // The lists follow the cloud while the screen is open: each sync that
    // went through wrote this device's last-seen time and may have met
    // another device; a copy made elsewhere announces nothing, so the lists
    // are also read again now and then.
    connect(m_sync.get(), &SyncController::cycleEnded, this, [this] {
        // A cycle that ended in another phase, such as failed, gives no reason to read the lists
        // again.
        if (m_sync->status().phase == SyncPhase::complete)
            refreshCloudLists();
    });
    auto *listTimer = new QTimer(this);
    listTimer->setInterval(listRefreshMs);
    connect(listTimer, &QTimer::timeout, this, &SyncCenterScreen::refreshCloudLists);
    listTimer->start();
    // This computer's id, to mark it in the device list.
    runDetached(m_workflow->loadOwnDeviceId());
}

// The switch has no default, so a compiler that checks enum switches can point out a new phase.
// The failed phase, and any number outside the enum, reach the failure text at the end.
QString SyncCenterScreen::phaseText(int phase)
{
    switch (static_cast<SyncPhase>(phase)) {
    case SyncPhase::disabled: return QStringLiteral("المزامنة متوقفة.");
    case SyncPhase::disconnected: return QStringLiteral("تحتاج تسجيل دخول.");
    case SyncPhase::idle: return QStringLiteral("جاهز للمزامنة.");
    case SyncPhase::capturing: return QStringLiteral("تجهيز البيانات المحلية...");
    case SyncPhase::pulling: return QStringLiteral("تنزيل التغييرات...");
    case SyncPhase::merging: return QStringLiteral("دمج البيانات...");
    case SyncPhase::pushing: return QStringLiteral("رفع التغييرات...");
    // Only what this device knows: another may hold changes it has not sent.
    case SyncPhase::complete: return QStringLiteral("تمت مزامنة هذا الجهاز مع السحابة.");
    case SyncPhase::failed: break;
    }
    return QStringLiteral("تعذر إكمال المزامنة.");
}

// Picks the title in three steps: a fixed text for automatic copies, then the trimmed label, then
// the file name. A label of two spaces trims to nothing and so shows the file name.
QString SyncCenterScreen::backupTitle(const CloudBackupEntry &entry)
{
    // The automatic copies carry a label for the program, not for people.
    if (entry.isAutomatic())
        return QStringLiteral("نسخة تلقائية");
    const QString label = entry.label.value_or(QString()).trimmed();
    return label.isEmpty() ? entry.fileName : label;
}

// The order is the priority: an error, then a lost connection, then the cycle's message, then the
// text of the phase. If a cycle leaves a message and the cloud then becomes unreachable, the lost
// connection is what shows.
QString SyncCenterScreen::statusLine() const
{
    const SyncStatus &status = m_sync->status();
    if (status.error)
        return *status.error;
    // The connection went away after the last cycle: its message is old news.
    if (status.cloudUnreachable)
        return QStringLiteral("انقطع الاتصال بـSupabase. ستتم المزامنة تلقائيًا عند عودة الاتصال.");
    if (status.message)
        return *status.message;
    return phaseText(static_cast<int>(status.phase));
}

// Has two triggers, the timer and a completed cycle, which can fall close together. The loading
// test drops a call that arrives while a read is already running.
void SyncCenterScreen::refreshCloudLists()
{
    // Only while the operator looks at them: a page left under another
    // reads nothing.
    if (isVisible() && m_sync->connected() && !m_sync->loadingCloudData())
        runDetached(m_workflow->loadCloudData(true));
}

// Folds a burst of change signals into one redraw: if three arrive before control returns to the
// event loop, the first queues the refresh and the other two return at the flag.
void SyncCenterScreen::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change signalled while refresh() runs queues
        // another one instead of being lost.
        m_refreshQueued = false;
        refresh();
    });
}

// Redraws the whole page from the controller's and the workflow's current state and keeps no
// record of what changed. It can therefore run at any time once the constructor has built the
// widgets.
void SyncCenterScreen::refresh()
{
    const SyncStatus &status = m_sync->status();
    const bool ready = m_sync->connected();
    const AppTheme &theme = AppTheme::current();
    m_workspace->setText(m_sync->settings().workspaceName);
    // A session that cannot reach the cloud is not connected.
    const bool reachable = ready && !status.cloudUnreachable;
    // A failed phase gives danger even with a working connection, and so does a session that
    // cannot reach the cloud. A reachable session is success, and no session at all is neutral,
    // since being signed out is not an error. The badge's text looks at reachability alone, so a
    // failed cycle can read as connected in the danger tone.
    const AppStatusTone tone = status.phase == SyncPhase::failed || (ready && !reachable) ? AppStatusTone::danger
                               : reachable                                                ? AppStatusTone::success
                                                                                          : AppStatusTone::neutral;
    m_badge->set(reachable ? QStringLiteral("متصل") : QStringLiteral("غير متصل"), tone, QStringLiteral("circle"));
    // A running sync takes precedence over both connection icons.
    m_heroIcon->setPixmap(materialIcon(status.busy() ? QStringLiteral("sync")
                                       : reachable   ? QStringLiteral("cloud_done")
                                                     : QStringLiteral("cloud_off"),
                                       theme.scheme.primary, 34)
                              .pixmap(34, 34));
    m_statusLine->setText(statusLine());
    m_notice->setMessage(status.notices.join(QStringLiteral("\n\n")), Notice::Kind::warning);
    m_lastSync->setText(status.lastSyncAt ? QStringLiteral("آخر مزامنة ") + dateTimeText(*status.lastSyncAt)
                                          : QStringLiteral("لم تتم مزامنة بعد"));
    m_pending->setText(pluralText(status.pendingChanges, plural::pendingChanges()));
    m_device->setText(m_sync->settings().deviceName);

    // Two kinds of busy are kept apart: the workflow's covers backups and restores started through
    // it, the status covers the sync cycle. The sync card depends on the second, the other three
    // on the first.
    const bool working = m_workflow->busy();
    m_cards.at(0)->setEnabled(ready && !status.busy());
    // Local backup and restore from a file need no session, so these two cards stay usable while
    // signed out; the sync and cloud backup cards also require ready.
    m_cards.at(1)->setEnabled(!working);
    m_cards.at(2)->setEnabled(ready && !working);
    m_cards.at(3)->setEnabled(!working);
    showRestoreProgress();
    m_pdfSwitch->setChecked(m_includePdf);
    layoutCards();
    rebuildLists();
}

// Throws away every tile and builds both sections from the controller's lists. Tiles hold no state
// worth keeping, and a pointer to one must not be kept past this call.
void SyncCenterScreen::rebuildLists()
{
    const bool ready = m_sync->connected();
    const bool loading = m_sync->loadingCloudData();
    const auto &devices = m_sync->cloudDevices();
    const auto &backups = m_sync->cloudBackups();
    const AppTheme &theme = AppTheme::current();
    m_deviceCount->setVisible(ready);
    m_deviceCount->setText(pluralText(devices.size(), plural::devices()));
    m_refreshBackups->setVisible(ready);
    m_refreshBackups->setEnabled(!loading);

    clearLayout(m_devices);
    // The label's parent is the page's content widget, which also has to own the tiles, messages
    // and progress bar made below.
    QWidget *owner = m_deviceCount->parentWidget();
    if (ready && !devices.isEmpty()) {
        // (The cloud's time, as the devices' are: this computer's clock may be off.)
        const QDateTime now = m_sync->clock()->now().toDateTime();
        for (const auto &device : devices) {
            auto *tile = new AppCard(owner, QMargins(14, 10, 14, 10));
            tile->setObjectName(QStringLiteral("deviceTile"));
            auto *row = new QHBoxLayout();
            auto *icon = new QLabel(tile);
            const QDateTime seen = device.lastSeenAt.toDateTime().toLocalTime();
            // The limit is 900 seconds: a device last seen at 09:15:00 counts as online at
            // 09:29:59 and as away at 09:30:00. The two times may be in different zones, as
            // secsTo() compares instants. A last-seen time ahead of now gives a negative number
            // and also counts as online.
            const bool online = seen.secsTo(now) < 15 * 60;
            icon->setObjectName(online ? QStringLiteral("deviceOnline") : QStringLiteral("deviceAway"));
            // The name is a second hint beside the platform value: a device named "OFFICE-Windows"
            // gets the desktop icon whatever its platform says.
            const bool desktop = platform::isDesktopPlatform(device.platform) ||
                                 device.name.toLower().contains(QLatin1String("windows"));
            icon->setPixmap(materialIcon(desktop ? QStringLiteral("desktop_windows") : QStringLiteral("smartphone"),
                                         online ? QColor(0x22C55E) : theme.scheme.primary, 24)
                                .pixmap(24, 24));
            row->addWidget(icon);
            auto *texts = new QVBoxLayout();
            auto *name = new AppLabel(displayText(device.name), TextStyle::TitleSmall, TextTone::Main, tile);
            name->setElided(true);
            // The own id is loaded by a task started at the end of the constructor, so it can
            // still be empty here. The test for that keeps a device with an empty id from being
            // marked as this one.
            if (!m_workflow->ownDeviceId().isEmpty() && device.deviceId == m_workflow->ownDeviceId()) {
                auto *nameRow = new QHBoxLayout();
                nameRow->setSpacing(8);
                nameRow->addWidget(name, 1);
                auto *own =
                    new StatusBadge(QStringLiteral("هذا الجهاز"), AppStatusTone::info, QString(), QString(), tile);
                own->setObjectName(QStringLiteral("thisDeviceBadge"));
                nameRow->addWidget(own, 0, Qt::AlignVCenter);
                texts->addLayout(nameRow);
            } else {
                texts->addWidget(name);
            }
            // The system, then when it was last seen: "Linux • آخر ظهور 2026-01-31 09:15".
            QString seenText =
                QStringLiteral("آخر ظهور ") + leftToRightRun(seen.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            // Without a known system name the separator is left out too, so the line starts with
            // the last-seen text.
            const QString system = platform::platformDisplayName(device.platform);
            if (!system.isEmpty())
                seenText = leftToRightRun(system) + QStringLiteral(" • ") + seenText;
            auto *seenLabel = new AppLabel(seenText, TextStyle::BodySmall, TextTone::Secondary, tile);
            seenLabel->setObjectName(QStringLiteral("deviceSeen"));
            texts->addWidget(seenLabel);
            row->addLayout(texts, 1);
            tile->body()->addLayout(row);
            m_devices->addWidget(tile);
        }
    } else if (ready && !loading) {
        // Reached when the list is empty and no read is running. During a first read neither
        // branch applies and the section stays blank, so the page does not claim that there are no
        // devices before the answer is in.
        m_devices->addWidget(messageCard(QStringLiteral("لم يتم تسجيل أجهزة بعد"),
                                         QStringLiteral("سيظهر هذا الجهاز بعد أول مزامنة ناجحة."), owner));
    }

    clearLayout(m_backups);
    const auto openSettings = [this] {
        openScreen(QStringLiteral("SupabaseSettingsScreen"), QStringLiteral("الحساب والمزامنة"));
    };
    // The order of the branches matters: each one assumes that those above it did not apply. A
    // failed read gets its own message when there is nothing to list; if earlier entries are still
    // held, the chain falls through to the tiles and keeps showing them.
    if (!m_sync->configured()) {
        m_backups->addWidget(
            messageCard(QStringLiteral("Supabase غير مُعدّ"),
                        QStringLiteral("أدخل رابط المشروع وPublishable Key وحسابك لبدء المزامنة المجانية."), owner,
                        QStringLiteral("إعداد Supabase"), openSettings));
    } else if (!ready) {
        // The controller's own error explains the lost session when there is one; the fixed
        // request for the password stands in otherwise.
        m_backups->addWidget(messageCard(
            QStringLiteral("تحتاج إعادة تسجيل الدخول"),
            m_sync->status().error.value_or(QStringLiteral("أدخل كلمة مرور Supabase لاستعادة الجلسة على هذا الجهاز.")),
            owner, QStringLiteral("إعادة الاتصال"), openSettings));
    } else if (loading) {
        auto *progress = new QProgressBar(owner);
        progress->setObjectName(QStringLiteral("cloudLoading"));
        // Equal limits make the bar run without a percentage, as the length of the read is not
        // known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(4);
        m_backups->addWidget(progress);
    } else if (m_workflow->listError() && backups.isEmpty()) {
        // Not read is not empty: say why, and offer to try again.
        m_backups->addWidget(messageCard(QStringLiteral("تعذر تحميل النسخ السحابية"), *m_workflow->listError(), owner,
                                         QStringLiteral("إعادة المحاولة"),
                                         [this] { runDetached(m_workflow->loadCloudData()); }));
    } else if (backups.isEmpty()) {
        m_backups->addWidget(messageCard(QStringLiteral("لا توجد نسخ سحابية"),
                                         QStringLiteral("أنشئ أول نسخة سحابية من الزر أعلاه."), owner));
    } else {
        // Measured on the whole screen and fixed when the tile is built. A tile does not rearrange
        // itself, so resizeEvent() has to queue a rebuild for a new width to show.
        const bool wide = width() >= 520;
        for (const auto &entry : backups) {
            auto *tile = new AppCard(owner, QMargins(14, 10, 14, 10));
            tile->setObjectName(QStringLiteral("cloudBackupTile"));
            auto *texts = new QVBoxLayout();
            auto *title = new AppLabel(backupTitle(entry), TextStyle::TitleSmall, TextTone::Main, tile);
            title->setObjectName(QStringLiteral("cloudBackupTitle"));
            title->setWordWrap(true);
            title->setMaxLines(2);
            texts->addWidget(title);
            auto *meta = new AppLabel(localTime(entry.createdAt, QStringLiteral("yyyy-MM-dd  HH:mm")) +
                                          QStringLiteral(" • ") + byteSizeText(entry.sizeBytes),
                                      TextStyle::BodySmall, TextTone::Secondary, tile);
            meta->setLeftToRight(true);
            texts->addWidget(meta);
            auto *menuButton = new QToolButton(tile);
            menuButton->setObjectName(QStringLiteral("cloudBackupMenu"));
            menuButton->setToolTip(QStringLiteral("خيارات النسخة"));
            menuButton->setIcon(materialIcon(QStringLiteral("more_vert"), theme.mainText, 20));
            menuButton->setPopupMode(QToolButton::InstantPopup);
            // The button is made the parent because setMenu() does not take ownership; the menu is
            // then deleted along with its tile.
            auto *menu = new QMenu(menuButton);
            QAction *restore = menu->addAction(QStringLiteral("استعادة"));
            QAction *remove = menu->addAction(QStringLiteral("حذف"));
            // The entry is copied into the handler. A reference into the controller's list could
            // dangle once a new read replaces that list.
            connect(restore, &QAction::triggered, this, [this, entry] { runDetached(restoreCloudBackup(entry)); });
            connect(remove, &QAction::triggered, this, [this, entry] { runDetached(deleteCloudBackup(entry)); });
            menuButton->setMenu(menu);
            if (wide) {
                auto *row = new QHBoxLayout();
                row->addLayout(texts, 1);
                row->addWidget(menuButton, 0, Qt::AlignTop);
                tile->body()->addLayout(row);
            } else {
                tile->body()->addLayout(texts);
                tile->body()->addWidget(menuButton, 0, Qt::AlignLeading);
            }
            m_backups->addWidget(tile);
        }
    }
}

// Gives four columns from 900 pixels, two from 560 and one below that: 899 gives two, 559 gives
// one. In two columns the card with index 3 lands in row 1, column 1, by the division and
// remainder in the last loop.
void SyncCenterScreen::layoutCards()
{
    const int available = width();
    const int columns = available >= 900 ? 4 : available >= 560 ? 2 : 1;
    // Most resizes stay within one range, so the grid is left alone unless the count changes.
    if (columns == m_cardColumns)
        return;
    m_cardColumns = columns;
    // Every card is taken out before any is placed, so that no cell holds an old and a new card at
    // once. removeWidget() neither deletes nor hides the card.
    for (QPushButton *card : std::as_const(m_cards))
        m_cardGrid->removeWidget(card);
    for (int i = 0; i < m_cards.size(); ++i)
        m_cardGrid->addWidget(m_cards.at(i), i / columns, i % columns);
}

void SyncCenterScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Narrow: the header buttons keep their icons and leave the title its room.
    const bool narrow = width() < 640;
    for (QPushButton *button : std::as_const(m_headerButtons)) {
        // The full label comes back from the tooltip, which stays in place while the text is empty
        // and so still names the icon.
        button->setText(narrow ? QString() : button->toolTip());
        // A property that was not set yet reads as false, so a button that starts on a wide page
        // needs no restyling. The comparison also spares the costly step below on every other
        // resize.
        if (button->property("iconOnly").toBool() != narrow) {
            button->setProperty("iconOnly", narrow);
            // Qt does not apply a style sheet again when a dynamic property changes. Taking the
            // style off and putting it back makes rules that select on iconOnly take effect.
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
    // Any column count above zero reads as true, so this tells whether the cards had been laid out
    // before this resize. The refresh that follows is queued, so a window being dragged does not
    // rebuild the lists for every event in a burst.
    const bool wasWide = m_cardColumns;
    layoutCards();
    if (wasWide)
        scheduleRefresh();
}

// Draws the restore's row from the workflow's progress, or hides it when there is none. It is
// called by refresh(), and directly by confirmRestore(), which cannot wait for the queued refresh.
void SyncCenterScreen::showRestoreProgress()
{
    const auto &progress = m_workflow->restoreProgress();
    m_restoreRow->setVisible(progress.has_value());
    if (!progress) {
        // Forgets the size line with the restore it described; otherwise the next restore could
        // show the old one while it imports.
        m_restoreSize.clear();
        return;
    }
    using Stage = BackupRestoreProgress::Stage;
    // A total of 0 gives 0 and avoids the division. The fraction is cut off: 3 of 8 shows as 37.
    const auto percent = [&] { return progress->total > 0 ? int(progress->done * 100 / progress->total) : 0; };
    QString text;
    switch (progress->stage) {
    case Stage::reading: text = QStringLiteral("قراءة النسخة والتحقق منها... %1%").arg(percent()); break;
    case Stage::checked:
        // How big the restore is, before anything is written; kept on the line until it ends.
        m_restoreSize = QStringLiteral("تُستعاد النسخة (%1)%2.")
                            .arg(quantityText(byteSizeText(progress->preview.bytes)),
                                 progress->preview.kinds.isEmpty()
                                     ? QString()
                                     : QStringLiteral(": ") + SyncCenterWorkflow::kindsText(progress->preview.kinds));
        text = m_restoreSize;
        break;
    case Stage::importing:
    // The size line found at the check stays up while the records are written. The general text
    // stands in if this page did not see the checked stage, as when it was opened later.
    case Stage::done: text = m_restoreSize.isEmpty() ? QStringLiteral("استعادة السجلات...") : m_restoreSize; break;
    case Stage::writingFiles: text = QStringLiteral("كتابة ملفات النسخة... %1%").arg(percent()); break;
    }
    m_restoreText->setText(text);
    // Reading and writing files report a done and a total. The other stages do not use them here,
    // so the range becomes 0 to 0 and the bar runs without a value.
    const bool measured = progress->stage == Stage::reading || progress->stage == Stage::writingFiles;
    m_restoreBar->setRange(0, measured ? 100 : 0);
    if (measured)
        m_restoreBar->setValue(percent());
    // Up to the check nothing is written: the restore can still be left.
    m_restoreCancel->setVisible(progress->stage == Stage::reading);
    // One request is enough: after it the button stays visible but disabled until the workflow
    // leaves the reading stage.
    m_restoreCancel->setEnabled(!m_workflow->cancelRequested());
}

// Screens are made by name through the registry, so this page does not depend on their classes.
// When the page is not inside a navigator, nothing is made or opened.
void SyncCenterScreen::openScreen(const QString &name, const QString &title)
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(name, m_container, title));
}

bool SyncCenterScreen::busy() const
{
    return m_workflow->busy();
}

bool SyncCenterScreen::askingRestoreMode() const
{
    return m_workflow->askingRestoreMode();
}

// Wraps confirmRestore() in the form the workflow expects. The callable holds a plain pointer to
// this screen, so it must not be called after the screen is gone.
BackupRestoreConfirmation SyncCenterScreen::confirmation()
{
    return [this](BackupRestorePreview preview) { return confirmRestore(std::move(preview)); };
}

// Takes the preview by value, so the coroutine frame owns it for as long as the question is open.
// The result is the dialog's own answer, passed on unchanged.
QCoro::Task<bool> SyncCenterScreen::confirmRestore(BackupRestorePreview preview)
{
    // The restore's line stays up behind the question, so the operator sees where it stands.
    showRestoreProgress();
    co_return co_await ConfirmDialog::run(
        this, restoreQuestionTitle(preview), restoreQuestion(preview),
        preview.replace ? QStringLiteral("استبدال") : QStringLiteral("متابعة الاستعادة"), true);
}

// A reason takes precedence over the mode: replacing from an unverified cloud copy is titled by
// the missing checksum, and the replace is then told by the question's text and its button.
// Without a reason the title names the replace.
QString SyncCenterScreen::restoreQuestionTitle(const BackupRestorePreview &preview)
{
    switch (preview.reason) {
    case BackupRestorePreview::Reason::unverifiedCloudCopy: return QStringLiteral("نسخة سحابية بلا بصمة تحقق");
    case BackupRestorePreview::Reason::madeOutsideWorkspace: return QStringLiteral("نسخة من خارج مساحة العمل");
    case BackupRestorePreview::Reason::none: break;
    }
    return QStringLiteral("استبدال كامل بالنسخة الاحتياطية");
}

// Builds up to three paragraphs: the reason for asking, the effect of a replace, and the contents
// of the copy. The last is there in every case, so a merge without a reason gets that one alone.
QString SyncCenterScreen::restoreQuestion(const BackupRestorePreview &preview)
{
    QStringList paragraphs;
    if (preview.reason == BackupRestorePreview::Reason::unverifiedCloudCopy)
        paragraphs << QStringLiteral("لا تحمل هذه النسخة بصمة SHA-256 محفوظة، فلا يمكن التأكد من سلامتها.");
    else if (preview.reason == BackupRestorePreview::Reason::madeOutsideWorkspace)
        paragraphs << QStringLiteral("أُنشئت هذه النسخة دون تسجيل الدخول، وستُضاف بياناتها إلى مساحة العمل الحالية.");
    // A creation time that cannot be parsed does not stop the question; the text then says that
    // the date is unknown.
    const auto created = Timestamp::parse(preview.createdAt);
    // Date first, then the hour, as the sentence is read.
    const QString date = created ? dateAtTimeText(created->toDateTime()) : QStringLiteral("تاريخ غير معروف");
    if (preview.replace) {
        // The lines about the replace are gathered apart and joined with single line breaks, so
        // they read as one paragraph between the blank lines that separate the others.
        QStringList effect;
        effect << QStringLiteral("ستعود بيانات مساحة العمل إلى ما كانت عليه في النسخة المحفوظة في %1.").arg(date);
        const QString removed = SyncCenterWorkflow::kindsText(preview.removed);
        const QString reverted = SyncCenterWorkflow::kindsText(preview.reverted);
        const QString returned = SyncCenterWorkflow::kindsText(preview.returned);
        // When all three lists of kinds are empty, this line says that nothing will be lost.
        // Otherwise each list that has something in it adds its own line below, and the empty ones
        // are left out.
        if (removed.isEmpty() && reverted.isEmpty() && returned.isEmpty())
            effect << QStringLiteral("لن يُحذف شيء ولن يُلغى أي تعديل: البيانات الحالية مطابقة للنسخة.");
        if (!removed.isEmpty())
            effect << QStringLiteral("سيُحذف ما أُضيف بعدها: %1.").arg(removed);
        if (!reverted.isEmpty())
            effect << QStringLiteral("وتُلغى التعديلات التي جرت بعدها على: %1.").arg(reverted);
        if (!returned.isEmpty())
            effect << QStringLiteral("ويعود ما ليس موجودًا الآن: %1.").arg(returned);
        effect << QStringLiteral("يصل الاستبدال إلى كل أجهزة مساحة العمل مع المزامنة التالية.");
        paragraphs << effect.join(QLatin1Char('\n'));
    }
    // An empty list of kinds is replaced by words for no records, so the sentence does not end at
    // its colon. The file count is appended just when it is above zero, and the full stop is added
    // after both.
    const QString held = SyncCenterWorkflow::kindsText(preview.kinds);
    QString contents =
        QStringLiteral("في النسخة المحفوظة في %1: %2").arg(date, held.isEmpty() ? QStringLiteral("لا سجلات") : held);
    if (preview.files > 0)
        contents += QStringLiteral("، والملفات: %1").arg(preview.files);
    paragraphs << contents + QLatin1Char('.');
    return paragraphs.join(QStringLiteral("\n\n"));
}

// The save path is asked for through the callback, at the point where the workflow wants it. If
// the screen goes while the step runs, m_scope ends the flow and the toast is not reached, so it
// does not touch a deleted page.
QCoro::Task<void> SyncCenterScreen::createLocalBackup()
{
    Toast::outcome(this, co_await m_scope.step([&] {
        return m_workflow->createLocalBackup(m_includePdf, [this](QString name) { return chooseSavePath(name); });
    }));
}

// Needs no question: the copy goes to the cloud, so there is no path to choose.
QCoro::Task<void> SyncCenterScreen::createCloudBackup()
{
    Toast::outcome(this, co_await m_scope.step([&] { return m_workflow->createCloudBackup(m_includePdf); }));
}

// Hands over three callbacks, for the mode, the archive and the final confirmation. The workflow
// chooses when to call each one; this method supplies the dialogs and reports the outcome.
QCoro::Task<void> SyncCenterScreen::restoreLocalBackup()
{
    Toast::outcome(this, co_await m_scope.step([&] {
        return m_workflow->restoreLocalBackup([this] { return askRestoreMode(); }, [this] { return pickArchive(); },
                                              confirmation());
    }));
}

// Takes the entry by value because the lists can be read again, and their tiles deleted, while the
// mode and the confirmation are being asked. There is no archive to pick, since the entry already
// names the copy.
QCoro::Task<void> SyncCenterScreen::restoreCloudBackup(CloudBackupEntry entry)
{
    Toast::outcome(this, co_await m_scope.step([&] {
        return m_workflow->restoreCloudBackup(
            entry, [this] { return askRestoreMode(); }, confirmation());
    }));
}

// The question shows the file name and not the tile's title. Automatic copies share one title, so
// the file name is what tells the operator which of them is about to go.
QCoro::Task<void> SyncCenterScreen::deleteCloudBackup(CloudBackupEntry entry)
{
    Toast::outcome(this, co_await m_scope.step([&] {
        // The callback keeps its own copy of the entry, so the question can be put at any point of
        // the step without relying on the caller's variables.
        return m_workflow->deleteCloudBackup(entry, [this, entry] {
            return ConfirmDialog::run(this, QStringLiteral("حذف النسخة السحابية"),
                                      QStringLiteral("حذف %1 نهائيًا من Supabase؟").arg(entry.fileName),
                                      QStringLiteral("حذف"), true);
        });
    }));
}

} // namespace corvane
