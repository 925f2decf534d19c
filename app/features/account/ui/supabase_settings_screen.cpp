/*
 * Edits and stores the cloud options of the signed-in account, starts a sync by hand and signs
 * out. The constructor copies the stored settings into m_pdfHistory, m_autoBackup and m_interval,
 * which hold the page's edits until save() hands them to the settings workflow. refresh() draws
 * from those fields and from the live SyncController; it runs on controller changes, theme
 * changes, resizes and edits of the backup options. save() and signOut() are coroutines that await
 * one workflow step inside m_scope and then show its outcome as a toast.
 */
#include "features/account/ui/supabase_settings_screen.h"

#include "features/account/cloud_settings_workflow.h"
#include "core/presentation/plural_text.h"
#include "features/account/sign_out_workflow.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/presentation/app_status_tone.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace corvane {

namespace {

// A switch row: title and explanation, the switch at the trailing side.
AppSwitch *toggleRow(const QString &title, const QString &text, const char *objectName, QVBoxLayout *into,
                     QWidget *parent)
{
    // Neither layout has a parent yet; the closing addLayout() hands the row, and the text column
    // inside it, to the caller's layout. The widgets belong to parent from the start.
    auto *row = new QHBoxLayout();
    auto *texts = new QVBoxLayout();
    texts->addWidget(new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, parent));
    auto *explain = new AppLabel(text, TextStyle::BodySmall, TextTone::Secondary, parent);
    explain->setWordWrap(true);
    texts->addWidget(explain);
    // Stretch 1 against the switch's 0 gives the texts all the spare width, so a long explanation
    // wraps instead of pushing the switch out.
    row->addLayout(texts, 1);
    auto *control = new AppSwitch(parent);
    control->setObjectName(QString::fromLatin1(objectName));
    control->setCheckable(true);
    // The title is a separate label, so a screen reader would find the switch nameless without
    // this.
    control->setAccessibleName(title);
    row->addWidget(control, 0, Qt::AlignVCenter);
    into->addLayout(row);
    return control;
}

} // namespace

// The hours travel as each combo box item's data: the activated handler reads them back with
// itemData(), and refresh() finds the item to select with findData(). The labels are for display
// and nothing is parsed from them.
QList<QPair<int, QString>> SupabaseSettingsScreen::intervalChoices()
{
    return {{6, QStringLiteral("6 ساعات")},
            {12, QStringLiteral("12 ساعة")},
            {24, QStringLiteral("يوميًا")},
            {72, QStringLiteral("كل 3 أيام")},
            {168, QStringLiteral("أسبوعيًا")}};
}

SupabaseSettingsScreen::SupabaseSettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sync(container.read(syncControllerProvider))
{
    setObjectName(QStringLiteral("SupabaseSettingsScreen"));
    m_signOut = new SignOutWorkflow(SignOutBackend::of(container), this);
    m_settings = new CloudSettingsWorkflow(CloudSettingsBackend::of(m_sync), this);
    // Copied once, here. refresh() does not read these three values from the controller again, so
    // a change signalled during a sync leaves unsaved edits on the page alone.
    const auto &stored = m_sync->settings();
    m_pdfHistory = stored.syncPdfHistory;
    m_autoBackup = stored.autoCloudBackup;
    m_interval = stored.autoBackupEveryHours;

    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *hero = new AppCard(content, QMargins(20, 18, 20, 18));
    hero->setObjectName(QStringLiteral("accountHero"));
    auto *heroRow = new QBoxLayout(QBoxLayout::LeftToRight);
    heroRow->setSpacing(14);
    m_avatar = new QLabel(hero);
    m_avatar->setFixedSize(52, 52);
    m_avatar->setAlignment(Qt::AlignCenter);
    heroRow->addWidget(m_avatar);
    auto *names = new QVBoxLayout();
    m_name = new AppLabel(QString(), TextStyle::Title, TextTone::Main, hero);
    m_name->setObjectName(QStringLiteral("accountName"));
    m_email = new AppLabel(QString(), TextStyle::Body, TextTone::Secondary, hero);
    m_email->setLeftToRight(true);
    m_email->setElided(true);
    names->addWidget(m_name);
    names->addWidget(m_email);
    m_connection = new StatusBadge(QString(), AppStatusTone::neutral, QString(), QString(), hero);
    m_connection->setObjectName(QStringLiteral("connectionBadge"));
    names->addWidget(m_connection, 0, Qt::AlignLeading);
    heroRow->addLayout(names, 1);
    hero->body()->addLayout(heroRow);
    column->addWidget(hero);

    auto *panel = new AppCard(content, QMargins(18, 16, 18, 16));
    panel->body()->setSpacing(14);
    m_pdfSwitch = toggleRow(QStringLiteral("مزامنة سجل PDF"),
                            QStringLiteral("تتم مزامنة بيانات السجل، وملفات PDF نفسها عند إنشاء نسخة احتياطية سحابية."),
                            "pdfHistorySwitch", panel->body(), panel);
    m_autoSwitch =
        toggleRow(QStringLiteral("نسخة سحابية تلقائية"), QStringLiteral("يحافظ التطبيق على آخر خمس نسخ تلقائية."),
                  "autoBackupSwitch", panel->body(), panel);
    m_intervalRow = new QWidget(panel);
    // A starting direction: refresh() at the end of the constructor sets it again by the page's
    // width.
    auto *intervalLayout = new QBoxLayout(QBoxLayout::RightToLeft, m_intervalRow);
    intervalLayout->setContentsMargins(0, 0, 0, 0);
    auto *intervalTexts = new QVBoxLayout();
    intervalTexts->addWidget(
        new AppLabel(QStringLiteral("فترة النسخة السحابية"), TextStyle::TitleSmall, TextTone::Main, m_intervalRow));
    intervalTexts->addWidget(new AppLabel(QStringLiteral("حدد عدد الساعات بين كل نسخة تلقائية."), TextStyle::BodySmall,
                                          TextTone::Secondary, m_intervalRow));
    intervalLayout->addLayout(intervalTexts, 1);
    m_intervalBox = new QComboBox(m_intervalRow);
    m_intervalBox->setObjectName(QStringLiteral("intervalBox"));
    // With a stored interval of 48, findData() matches none of the five choices and returns -1, so
    // a sixth item with the data 48 is added below. Without it the box would show a choice that is
    // not the stored one.
    for (const auto &choice : intervalChoices())
        m_intervalBox->addItem(choice.second, choice.first);
    // A stored interval outside the choices is shown as its hours.
    if (m_intervalBox->findData(m_interval) < 0)
        m_intervalBox->addItem(pluralText(m_interval, plural::hoursAlone()), m_interval);
    intervalLayout->addWidget(m_intervalBox);
    panel->body()->addWidget(m_intervalRow);
    column->addWidget(panel);

    // The PDF flag changes nothing else on the page, so it is just recorded. The backup switch
    // goes through setAutoBackup() because the interval row appears and disappears with it.
    connect(m_pdfSwitch, &AppSwitch::toggled, this, [this](bool on) { m_pdfHistory = on; });
    connect(m_autoSwitch, &AppSwitch::toggled, this, [this](bool on) { setAutoBackup(on); });
    // activated is sent for the user's choice and not for setCurrentIndex(), so the selection made
    // in refresh() does not come back here as an edit.
    connect(m_intervalBox, &QComboBox::activated, this,
            [this](int index) { setInterval(m_intervalBox->itemData(index).toInt()); });

    auto *buttons = new QHBoxLayout();
    auto *saveButton = new QPushButton(QStringLiteral("حفظ إعدادات المزامنة"), content);
    saveButton->setObjectName(QStringLiteral("saveSettings"));
    connect(saveButton, &QPushButton::clicked, this, [this] { runDetached(save()); });
    m_syncNow = new QPushButton(QStringLiteral("مزامنة الآن"), content);
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    connect(m_syncNow, &QPushButton::clicked, this, [this] { runDetached(m_settings->syncNow()); });
    buttons->addWidget(saveButton);
    buttons->addWidget(m_syncNow);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto *logout = new AppCard(content, QMargins(18, 16, 18, 16));
    logout->body()->addWidget(
        new AppLabel(QStringLiteral("تسجيل الخروج من الحساب"), TextStyle::TitleSmall, TextTone::Main, logout));
    auto *logoutText = new AppLabel(QStringLiteral("لن تُحذف بياناتك السحابية. يمكنك تسجيل الدخول مجددًا من أي جهاز."),
                                    TextStyle::BodySmall, TextTone::Secondary, logout);
    logoutText->setWordWrap(true);
    logout->body()->addWidget(logoutText);
    auto *logoutButton = new QPushButton(QStringLiteral("تسجيل الخروج"), logout);
    logoutButton->setObjectName(QStringLiteral("signOut"));
    connect(logoutButton, &QPushButton::clicked, this, [this] { runDetached(signOut()); });
    logout->body()->addWidget(logoutButton, 0, Qt::AlignLeading);
    column->addWidget(logout);
    column->addStretch(1);

    auto *scroll = new QScrollArea();
    // The content follows the viewport's width, which lets the explanations wrap. With the
    // horizontal bar switched off, anything wider would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the content's background filling on. Set earlier,
    // it would be undone and the page's own background would be covered.
    content->setAutoFillBackground(false);

    AppShell::Options options;
    options.title = QStringLiteral("الحساب والمزامنة");
    options.subtitle = QStringLiteral("إعدادات Supabase والنسخ السحابية الآمنة");
    options.maxWidth = 820;
    AppShell::fillPage(this, scroll, options);

    connect(m_sync.get(), &SyncController::changed, this, &SupabaseSettingsScreen::refresh);
    // The avatar's style sheet holds fixed colour values, so a theme change needs refresh() to
    // write it again.
    followTheme(this, [this] { refresh(); });
    refresh();
}

// Changes the page's own value and redraws, which shows or hides the interval row. Nothing is
// stored until save(). When the switch itself made the call, refresh() sets it to the state it
// already has.
void SupabaseSettingsScreen::setAutoBackup(bool on)
{
    m_autoBackup = on;
    refresh();
}

void SupabaseSettingsScreen::setInterval(int hours)
{
    m_interval = hours;
    refresh();
}

void SupabaseSettingsScreen::refresh()
{
    const AppTheme &theme = AppTheme::current();
    const QString name = m_sync->currentUserName().trimmed();
    // A missing or blank user name falls back to the account label, so the avatar below has a
    // first letter to show in either case.
    const QString shown = name.isEmpty() ? QStringLiteral("حساب Corvane") : name;
    m_name->setText(shown);
    m_avatar->setText(shown.left(1).toUpper());
    m_avatar->setStyleSheet(QStringLiteral("border-radius: 26px; background: %1; color: %2; font-size: 18pt; "
                                           "font-weight: 700;")
                                .arg(theme.scheme.primary.name(), theme.onPrimaryText.name()));
    m_email->setText(m_sync->currentUserEmail());
    // A session that cannot reach the cloud is not connected.
    const bool ready = m_sync->connected() && !m_sync->status().cloudUnreachable;
    m_connection->set(ready ? QStringLiteral("متصل ومزامن") : QStringLiteral("غير متصل"),
                      ready ? AppStatusTone::success : AppStatusTone::danger,
                      ready ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"));
    m_pdfSwitch->setChecked(m_pdfHistory);
    m_autoSwitch->setChecked(m_autoBackup);
    m_intervalRow->setVisible(m_autoBackup);
    // An interval without an item, as setInterval() may pass, gives -1 and leaves the current
    // selection in place.
    const int index = m_intervalBox->findData(m_interval);
    if (index >= 0)
        m_intervalBox->setCurrentIndex(index);
    m_syncNow->setEnabled(!m_sync->status().busy());
    // At 560 pixels and up the texts and the box share a line; at 559 the box moves below the
    // texts. This width test is why resizeEvent() calls refresh().
    if (auto *layout = qobject_cast<QBoxLayout *>(m_intervalRow->layout()))
        layout->setDirection(width() >= 560 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void SupabaseSettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

QCoro::Task<void> SupabaseSettingsScreen::save()
{
    // Takes the values before the first suspension, so an edit made while the save runs is not
    // part of it. The step's lambda refers to this local, which the coroutine frame keeps alive
    // until the step ends.
    SupabaseSyncSettings::Changes changes;
    changes.syncPdfHistory = m_pdfHistory;
    changes.autoCloudBackup = m_autoBackup;
    changes.autoBackupEveryHours = m_interval;
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return m_settings->save(changes); });
    // The edits are marked clean after a finished save and not otherwise, so a failed one leaves
    // the page's edit state as it was. The toast follows for either outcome.
    if (outcome.isDone())
        PageNavigator::markClean(this);
    Toast::outcome(this, outcome);
}

QCoro::Task<void> SupabaseSettingsScreen::signOut()
{
    // The question is passed in as a callback, so the workflow decides when to ask it. A cancelled
    // outcome still reaches the toast call, but does not leave the page.
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_signOut->signOut({}, [this] {
            return ConfirmDialog::run(this, QStringLiteral("تسجيل الخروج"),
                                      QStringLiteral("سيتم إغلاق اتصال الراوتر والحساب على هذا الجهاز فقط."),
                                      QStringLiteral("تسجيل الخروج"), true);
        });
    });
    Toast::outcome(this, outcome);
    // Signed out: the account's pages are left.
    if (!outcome.isFailure() && !outcome.isCancelled())
        if (PageNavigator *navigator = PageNavigator::of(this))
            navigator->popToHome();
}

} // namespace corvane
