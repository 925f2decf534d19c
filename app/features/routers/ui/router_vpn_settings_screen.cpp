/*
 * Shows whether the router may be reached from the device's VPN and lets the operator change that
 * after reviewing what it does to the router. The widgets are built once and hold no state of
 * their own: the controller's changed signal leads to refresh(), which copies the whole state into
 * them. A click on the switch starts the controller's save, which is given confirm() as its way to
 * ask; that shows the planned changes and returns the chosen optional services or a refusal.
 * Loading and saving are detached coroutines, so the page stays responsive meanwhile.
 */
#include "features/routers/ui/router_vpn_settings_screen.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Reads the three providers once, when the screen is made; the controller works with these values
// from then on.
RouterVpnSettingsController::Dependencies dependenciesOf(ProviderContainer &container)
{
    RouterVpnSettingsController::Dependencies deps;
    deps.app = container.read(appControllerProvider);
    deps.sync = container.read(syncControllerProvider);
    deps.preferences = container.read(preferencesProvider);
    return deps;
}

// A range of 0 to 0 makes Qt draw a moving bar without a percentage, as the length of the work is
// not known.
QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    return bar;
}

} // namespace

RouterVpnSettingsScreen::RouterVpnSettingsScreen(ProviderContainer &container, QWidget *parent)
    : RouterVpnSettingsScreen(dependenciesOf(container), parent)
{}

// The order matters: refresh() writes to widgets that build() creates, and the signal is connected
// before load() starts so that no change it reports is lost. The direct refresh() shows the
// controller's initial state without waiting for a signal.
RouterVpnSettingsScreen::RouterVpnSettingsScreen(RouterVpnSettingsController::Dependencies dependencies,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_controller(new RouterVpnSettingsController(std::move(dependencies), this))
{
    setObjectName(QStringLiteral("RouterVpnSettingsScreen"));
    build();
    connect(m_controller, &RouterVpnSettingsController::changed, this, &RouterVpnSettingsScreen::refresh);
    refresh();
    runDetached(m_controller->load());
}

RouterVpnSettingsScreen::~RouterVpnSettingsScreen() = default;

// Creates each widget once and leaves texts and visibility that depend on the state to refresh().
// Labels made here with an empty string get their text there.
void RouterVpnSettingsScreen::build()
{
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *card = new AppCard(body);
    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(AppShell::leadingIcon(QStringLiteral("vpn_lock"), card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    m_routerName = new AppLabel(QString(), TextStyle::Title, TextTone::Main, card);
    m_routerName->setObjectName(QStringLiteral("vpnRouterName"));
    texts->addWidget(m_routerName);
    auto *explanation = new AppLabel(
        QStringLiteral("اختر هذا الراوتر للوصول إليه من VPN الجهاز. هذا الخيار مشترك للحساب، ولا يشغّل VPN على الجهاز "
                       "ولا يوقف نفق التطبيق."),
        TextStyle::Body, TextTone::Secondary, card);
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    head->addLayout(texts, 1);
    card->body()->addLayout(head);

    // This row and the switch row take turns: refresh() shows this one while the settings load and
    // the switch only afterwards, so nobody can click a choice that is not known yet.
    m_loadingRow = new QWidget(card);
    auto *loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->addWidget(
        new AppLabel(QStringLiteral("جارٍ تحميل الإعدادات..."), TextStyle::Body, TextTone::Secondary, m_loadingRow));
    auto *spinner = busyBar(m_loadingRow);
    spinner->setObjectName(QStringLiteral("vpnLoading"));
    spinner->setMaximumWidth(120);
    loading->addWidget(spinner);
    loading->addStretch(1);
    card->body()->addWidget(m_loadingRow);

    m_switchRow = new QWidget(card);
    auto *toggle = new QHBoxLayout(m_switchRow);
    toggle->setContentsMargins(0, 0, 0, 0);
    auto *toggleText = new QVBoxLayout();
    toggleText->setSpacing(2);
    toggleText->addWidget(
        new AppLabel(QStringLiteral("السماح بوصول VPN الجهاز"), TextStyle::TitleSmall, TextTone::Main, m_switchRow));
    auto *hint =
        new AppLabel(QStringLiteral("تُعرض التغييرات على الراوتر للمراجعة قبل تطبيقها، ويُزال ما أضيف عند السحب."),
                     TextStyle::BodySmall, TextTone::Faint, m_switchRow);
    hint->setWordWrap(true);
    toggleText->addWidget(hint);
    toggle->addLayout(toggleText, 1);
    m_switch = new AppSwitch(m_switchRow);
    m_switch->setObjectName(QStringLiteral("deviceVpnSwitch"));
    // The switch asks for the change and applies it; it holds no edit.
    FieldEdits::setTakesEffectAtOnce(m_switch);
    m_switch->setAccessibleName(QStringLiteral("السماح بوصول VPN الجهاز"));
    toggle->addWidget(m_switch, 0, Qt::AlignVCenter);
    card->body()->addWidget(m_switchRow);
    // With access stored as off, a click brings wanted = true; the switch goes back to off at
    // once, and save(true) runs. It turns on only when the controller reports the new choice and
    // refresh() copies it. If the operator declines, there is nothing to undo. The callback passed
    // to save() is a plain lambda that returns the task of confirm(), and the preview is moved
    // into that coroutine's own parameter.
    connect(m_switch, &AppSwitch::clicked, this, [this](bool wanted) {
        // The switch shows the stored choice until the change is done.
        m_switch->setChecked(m_controller->selected());
        // The controller is the screen's: it asks only while the screen is there.
        runDetached(
            m_controller->save(wanted, [this](DeviceVpnChangePreview preview) { return confirm(std::move(preview)); }));
    });

    // Separate from the loading bar above: this one follows busy(), the other follows loading().
    m_busyBar = busyBar(card);
    m_busyBar->setObjectName(QStringLiteral("vpnBusy"));
    card->body()->addWidget(m_busyBar);

    // The error, the remaining lines and the outcome share the card, and refresh() decides which
    // of them show. The remaining lines can be selected with the mouse so they can be copied.
    m_error = new Notice(Notice::Kind::error, QString(), card);
    m_error->setObjectName(QStringLiteral("vpnError"));
    card->body()->addWidget(m_error);
    m_remaining = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Main, card);
    m_remaining->setObjectName(QStringLiteral("vpnRemaining"));
    m_remaining->setWordWrap(true);
    m_remaining->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->body()->addWidget(m_remaining);
    m_outcome = new Notice(Notice::Kind::success, QString(), card);
    m_outcome->setObjectName(QStringLiteral("vpnOutcome"));
    card->body()->addWidget(m_outcome);

    m_reload = new QPushButton(QStringLiteral("إعادة تحميل الإعدادات"), card);
    m_reload->setObjectName(QStringLiteral("vpnReload"));
    connect(m_reload, &QPushButton::clicked, this, [this] { runDetached(m_controller->load()); });
    auto *reloadRow = new QHBoxLayout();
    reloadRow->addWidget(m_reload);
    reloadRow->addStretch(1);
    card->body()->addLayout(reloadRow);
    column->addWidget(card);

    auto *note =
        new Notice(Notice::Kind::info,
                   QStringLiteral("الوصول للخدمات يعتمد أيضًا على قيود عناوينها والجدار الناري في الراوتر."), body);
    note->setObjectName(QStringLiteral("vpnNote"));
    column->addWidget(note);
    column->addStretch(1);

    // The icon is drawn in the theme's primary colour, so it has to be made again when the theme
    // changes; a single setIcon() in build() would keep the old colour.
    followTheme(this, [this] {
        m_reload->setIcon(materialIcon(QStringLiteral("refresh"), AppTheme::current().scheme.primary, 18));
    });

    AppShell::Options options;
    options.title = QStringLiteral("إعدادات VPN للراوتر");
    options.maxWidth = 760;
    AppShell::fillPage(this, body, options);
}

// Copies the complete state on each call and does not ask what changed, so it can run at any time
// after build() and repeated calls do no harm.
void RouterVpnSettingsScreen::refresh()
{
    const RouterVpnSettingsController &c = *m_controller;
    m_routerName->setText(c.routerName());
    m_loadingRow->setVisible(c.loading());
    m_switchRow->setVisible(!c.loading());
    {
        // Moving the switch from code must not look like an action of the operator, so its signals
        // are held back for this one call.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(c.selected());
    }
    m_switch->setEnabled(c.switchEnabled());
    m_busyBar->setVisible(c.busy());
    m_error->setVisible(c.error().has_value());
    // The optional is read only when it holds a value. Without an error the old text stays in the
    // notice, but the notice is hidden.
    if (c.error())
        m_error->setMessage(*c.error(), Notice::Kind::error);
    m_remaining->setVisible(!c.remaining().isEmpty());
    QStringList lines;
    // Each line becomes one bullet on its own row. The embedding keeps the left-to-right order of
    // a line that stands in right-to-left text.
    for (const QString &line : c.remaining())
        lines << QStringLiteral("• ") + leftToRightEmbedded(line);
    m_remaining->setText(lines.join(QLatin1Char('\n')));
    // An error takes precedence: when both are set, the outcome gets its new text below but stays
    // hidden, so success and failure never show together.
    m_outcome->setVisible(c.outcome().has_value() && !c.error());
    if (c.outcome())
        m_outcome->setMessage(*c.outcome(), Notice::Kind::success);
    m_reload->setVisible(c.reloadShown());
    // Reloading is blocked while the controller is busy, so a click cannot start a load in the
    // middle of a running change.
    m_reload->setEnabled(!c.busy());
}

// Asks the operator to approve the changes and has three kinds of answer. No value means declined;
// an empty list means approved without extra services; a filled list holds the ids of the extra
// services to open. A caller must therefore test for a value and not for an empty list. The
// preview is taken by value so that it lives in the coroutine while the sheet is open.
QCoro::Task<std::optional<QStringList>> RouterVpnSettingsScreen::confirm(DeviceVpnChangePreview preview)
{
    auto *sheet = new ModalSheet(this, preview.enabling ? QStringLiteral("مراجعة التغييرات قبل السماح بالوصول")
                                                        : QStringLiteral("مراجعة التغييرات قبل سحب الوصول"));
    sheet->setObjectName(QStringLiteral("vpnChangesSheet"));
    // The options are part of the answer: declining closes at once.
    sheet->setKind(ModalSheet::Kind::question);
    sheet->setIcon(preview.enabling ? QStringLiteral("vpn_lock") : QStringLiteral("lock_reset"));
    sheet->setPanelWidth(620);
    QWidget *panel = sheet->panel();
    // The list can be empty, and the sheet is shown all the same: the intro then says that the
    // router needs no change, the bullet list is hidden, and the operator still has to approve.
    const QStringList lines = preview.lines();
    auto *intro =
        new AppLabel(lines.isEmpty() ? QStringLiteral("لا يلزم أي تغيير على الراوتر.")
                                     : QStringLiteral("سيُطبَّق ما يلي على الراوتر %1:").arg(m_controller->routerName()),
                     TextStyle::Body, TextTone::Main, panel);
    intro->setWordWrap(true);
    sheet->body()->addWidget(intro);
    auto *list = new AppLabel(QString(), TextStyle::Body, TextTone::Secondary, panel);
    list->setObjectName(QStringLiteral("vpnChangeLines"));
    list->setWordWrap(true);
    QStringList bullets;
    for (const QString &line : lines)
        bullets << QStringLiteral("• ") + line;
    list->setText(bullets.join(QLatin1Char('\n')));
    list->setVisible(!lines.isEmpty());
    sheet->body()->addWidget(list);
    // Pairs each check box with its service id, since the box shows only the name while the answer
    // needs the id.
    QList<QPair<QCheckBox *, QString>> options;
    // Extra services are offered only when access is being granted. When it is withdrawn no boxes
    // exist, so an approval returns an empty list.
    if (preview.enabling && !preview.services.optional.isEmpty()) {
        auto *more = new AppLabel(
            QStringLiteral("خدمات أخرى مقيدة العناوين لا يحتاجها التطبيق؛ اخترها إن أردت فتحها لأجهزة VPN أيضًا:"),
            TextStyle::BodySmall, TextTone::Secondary, panel);
        more->setWordWrap(true);
        sheet->body()->addWidget(more);
        for (const RouterServiceChange &change : preview.services.optional) {
            // The boxes start unticked, so an extra service is opened only if the operator picks
            // it.
            auto *box = new QCheckBox(QStringLiteral("توسيع عناوين خدمة %1").arg(change.name), panel);
            box->setObjectName(QStringLiteral("vpnOptionalService_") + change.name);
            sheet->body()->addWidget(box);
            options.append({box, change.id});
        }
    }
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel)
        ->setObjectName(QStringLiteral("vpnChangesCancel"));
    // Withdrawing removes things from the router, so its button gets the destructive role, while
    // granting uses the primary one.
    QPushButton *apply = sheet->addAction(
        preview.enabling ? QStringLiteral("تطبيق والسماح بالوصول") : QStringLiteral("حذف ما أضيف وسحب الوصول"),
        preview.enabling ? ModalSheet::ActionRole::primary : ModalSheet::ActionRole::destructive);
    apply->setObjectName(QStringLiteral("vpnChangesApply"));
    // The choices are read when the sheet closes; it deletes itself after.
    auto chosen = std::make_shared<QStringList>();
    connect(sheet, &ModalSheet::finished, this, [options, chosen](int) {
        // Runs for any result of the sheet, a cancelled one included; ticks made before cancelling
        // are collected too but dropped below. The ids keep the order of the boxes: with services
        // a, b and c, ticking c and then a gives a, c.
        for (const auto &[box, id] : options)
            if (box->isChecked())
                chosen->append(id);
    });
    const int result = co_await ModalSheet::run(sheet);
    // From here on only the result and the collected ids are used, because the sheet and its boxes
    // may already be gone.
    if (result != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace corvane
