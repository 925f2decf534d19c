/*
 * Carries out what the operator does with user cards, from the selection panel, a card's menu and
 * the statistics sheet. An entry method copies its input, checks it where needed and starts a
 * detached coroutine, which may ask in a sheet, calls the workflow and reports the outcome.
 * Changes to the selected cards go through act(), which keeps the panel up and counted while they
 * run, and changes made in the statistics sheet go through runInsightsAction(), which renews its
 * page. Waits on the workflow and on sheets are taken through m_scope, and pointers to widgets are
 * tested again after them.
 */
#include "features/users/ui/users_card_actions.h"

#include "core/presentation/plural_text.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/router/user_profile_assignment_service.h"
#include "core/presentation/router_value_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/sheet_scroll.h"
#include "widgets/ui/status_badge.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/resources/resource_definitions.h"
#include "features/resources/ui/resource_editor_sheet.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/users/user_insights.h"
#include "features/users/users_bulk_actions.h"
#include "features/users/users_tab_state.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
#include "features/users/users_card_workflow.h"
#include "core/router/v6_user_lifecycle.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/toast.h"
#include "core/presentation/byte_size_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace corvane {

namespace {

// A label whose lines wrap to the sheet's width.
AppLabel *wrapped(AppLabel *label)
{
    label->setWordWrap(true);
    return label;
}

// A value the operator may select and copy, with the mouse or the keys.
AppLabel *selectable(AppLabel *label, const QString &name)
{
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Each item shows the readable name and carries the raw one as its data, which is what callers
// read. An unnamed profile shows a dash with empty data, and callers treat that as no choice.
QComboBox *profileChoice(const QList<RouterRow> &profiles, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("profileChoice"));
    for (const RouterRow &p : profiles) {
        const QString name = p.text(QStringLiteral("name"));
        box->addItem(name.isEmpty() ? QStringLiteral("-") : displayText(name), name);
    }
    return box;
}

// Goes through text, so numbers and strings are read alike. Empty, fractional or overflowing input
// gives 0: " 1500 " is 1500, while "1.5" is 0.
qint64 wholeNumber(const QVariant &v)
{
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QString statusIcon(CardStatus status)
{
    // Has no default branch, so a compiler can point out a status that was added but not handled.
    // The return after it covers a value outside the enum.
    switch (status) {
    case CardStatus::active: return QStringLiteral("play_circle_outline");
    case CardStatus::waiting: return QStringLiteral("schedule");
    case CardStatus::expired: return QStringLiteral("event_busy");
    case CardStatus::disabled: return QStringLiteral("pause_circle_outline");
    }
    return QStringLiteral("schedule");
}

} // namespace

// The screen is the parent of this object and of the panel's card, and the workflow is a child of
// this object, so all of them go with the screen.
UsersCardActions::UsersCardActions(ProviderContainer &container, UsersTabState &state, QWidget *screen)
    : QObject(screen)
    , m_container(container)
    , m_state(state)
    , m_screen(screen)
    , m_workflow(new UsersCardWorkflow(state, makeUsersCardBackend(container, state), this))
{
    auto *card = new AppCard(screen, QMargins(14, 8, 14, 8));
    card->setObjectName(QStringLiteral("selectionActions"));
    card->setAccent(QColor::fromRgba(0xFF8B5CF6));
    auto *head = new QHBoxLayout;
    m_panelTitle = new AppLabel({}, TextStyle::TitleSmall, TextTone::Main, card);
    m_panelTitle->setWeight(QFont::Bold);
    head->addWidget(m_panelTitle, 1);
    auto *clear = new QPushButton(materialIcon(QStringLiteral("close"), AppTheme::current().secondaryText, 18),
                                  QStringLiteral("إلغاء التحديد"), card);
    clear->setObjectName(QStringLiteral("clearSelection"));
    connect(clear, &QPushButton::clicked, this, [this] { m_state.clearSelection(); });
    head->addWidget(clear);
    card->body()->addLayout(head);
    // The buttons wrap onto more lines when the tab is narrow.
    auto *buttons = new QWidget(card);
    QSizePolicy flowPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The block of buttons grows taller as it gets narrower, and the policy declares that to the
    // layout around it.
    flowPolicy.setHeightForWidth(true);
    buttons->setSizePolicy(flowPolicy);
    auto *flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The texts are labels and keys at once: refreshPanel() finds the assign button by its text,
    // so the two places have to change together.
    const QList<std::pair<QString, std::function<void()>>> actions = {
        {QStringLiteral("إسناد / تمديد"), [this] { assignProfile(); }},
        {QStringLiteral("طباعة بالقالب"), [this] { printSelected(); }},
        {QStringLiteral("إضافة إلى نقطة بيع"), [this] { handToSalesPoint(); }},
        {QStringLiteral("تفعيل"), [this] { setDisabled(false); }},
        {QStringLiteral("إيقاف"), [this] { setDisabled(true); }},
        {QStringLiteral("حذف وتنظيف"), [this] { deleteSelected(); }},
    };
    for (const auto &[text, run] : actions) {
        auto *button = new QPushButton(text, buttons);
        button->setCursor(Qt::PointingHandCursor);
        // connect() copies the function, so the local list may end with the constructor.
        connect(button, &QPushButton::clicked, this, run);
        flow->addWidget(button);
        m_buttons.append(button);
    }
    card->body()->addWidget(buttons);
    // While an action runs: a bar that moves until it ends.
    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("actionProgress"));
    // Equal limits of zero put the bar in its busy mode, as the length of an action is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setAccessibleName(QStringLiteral("جارٍ تنفيذ الإجراء"));
    card->body()->addWidget(m_progress);
    card->body()->setSpacing(6);
    // The panel's colours follow the theme: again for a new one.
    followTheme(card, [card] {
        const AppTheme &theme = AppTheme::current();
        // All five colours go into one arg() call, so the numbering follows the argument order and
        // %2 serves both the button text and the bar's chunk. HexArgb keeps a colour's alpha,
        // which plain name() would drop.
        card->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 13px;"
                           " padding: 3px 12px; min-height: 0px; font-weight: 600; }"
                           "QPushButton:disabled { color: %4; }"
                           "QProgressBar { background: %5; border: none; border-radius: 2px; }"
                           "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                .arg(theme.chipBackground.name(QColor::HexArgb), theme.scheme.primary.name(),
                     theme.cardBorder.name(QColor::HexArgb), theme.faintText.name(QColor::HexArgb),
                     theme.chipBackground.name(QColor::HexArgb)));
    });
    m_panel = card;
    // Gives the title, the bar and the buttons their first state, as nothing above sets them.
    refreshPanel();
}

UsersCardActions::~UsersCardActions() = default;

// Matches the whole text exactly and gives null when no button has it.
QPushButton *UsersCardActions::panelButton(const QString &text) const
{
    for (QPushButton *b : m_buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Brings the title, the progress bar and the buttons in line with the tab state. The panel is not
// shown or hidden here: the signal tells whoever places it, and so this has to run again after
// each change of selection, busy state or profiles.
void UsersCardActions::refreshPanel()
{
    const int selected = int(m_state.selection().size());
    // An action's own reload (or one on coming back to the tab) clears the
    // selection while the action still runs: the panel stays, with the cards
    // the action works on, until it ends.
    const int cards = selected > 0 ? selected : m_actingOn;
    m_panelTitle->setText(QStringLiteral("إجراءات على ") + pluralText(cards, plural::cards()));
    m_progress->setVisible(m_state.busy());
    // Emits only when the answer changes. The new answer is stored before the signal goes out, so
    // a slot that comes back into this method finds it already in place and does not set off a
    // second one.
    if (std::exchange(m_panelShown, cards > 0) != (cards > 0))
        Q_EMIT panelShownChanged(cards > 0);
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!m_state.busy());
    // Comes after the loop, which has just enabled all buttons alike: assigning also needs at
    // least one profile to choose from.
    if (QPushButton *assign = panelButton(QStringLiteral("إسناد / تمديد")))
        assign->setEnabled(!m_state.busy() && !m_state.profiles().isEmpty());
}

void UsersCardActions::message(const QString &text, int seconds)
{
    // Callers give seconds, the toast takes milliseconds. The message is dropped when the screen
    // is gone.
    if (m_screen)
        Toast::show(m_screen, text, seconds * 1000);
}

void UsersCardActions::show(const WorkflowOutcome &outcome)
{
    Toast::outcome(m_screen, outcome);
}

void UsersCardActions::cancel()
{
    // Asks the workflow to stop and nothing more. A waiting act() goes on when the action returns,
    // and the panel is reset there.
    m_workflow->cancel();
}

// The frame around an action on selected cards. The function is taken by value, so it lives in the
// coroutine's frame for as long as the action needs what it captured.
QCoro::Task<void> UsersCardActions::act(int cards, std::function<QCoro::Task<WorkflowOutcome>()> action)
{
    // Set before the refresh, because it stands in for the selection once that is cleared. With 3
    // cards at work and an empty selection the title still counts 3.
    m_actingOn = cards;
    refreshPanel();
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return action(); });
    // Reset before the refresh, or the panel would stay up for cards that are no longer being
    // worked on.
    m_actingOn = 0;
    refreshPanel();
    show(outcome);
}

void UsersCardActions::setDisabled(bool disabled)
{
    // The list is taken at the click, so a selection that changes later does not alter what the
    // action works on.
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (users.isEmpty() || m_state.busy())
        return;
    // Captures the users by value, since this method returns while the action is still running.
    runDetached(act(int(users.size()), [this, users, disabled] { return m_workflow->setDisabled(users, disabled); }));
}

void UsersCardActions::deleteSelected()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (!users.isEmpty() && !m_state.busy())
        runDetached(runDelete(users));
}

// Asks first and deletes after. The list comes by value: a reference would outlive the caller's
// variable at the first wait.
QCoro::Task<void> UsersCardActions::runDelete(QList<QVariantMap> users)
{
    const bool v7 = m_workflow->isV7();
    const int count = int(m_state.selection().size());
    auto *sheet = new ModalSheet(m_screen, QStringLiteral("حذف ") + pluralText(count, plural::cards()) +
                                               QStringLiteral(" نهائيًا"));
    sheet->setObjectName(QStringLiteral("deleteSheet"));
    sheet->setKind(ModalSheet::Kind::question);
    // Said of one card, of two, or of more.
    const QString which = count == 1   ? QStringLiteral("الحساب المحدد")
                          : count == 2 ? QStringLiteral("الحسابين المحددين")
                                       : QStringLiteral("الحسابات المحددة");
    auto *intro =
        new AppLabel(QStringLiteral("سيتم حذف ") + which + QStringLiteral(". اختر التنظيف المرتبط الذي تريده:"),
                     TextStyle::Body, TextTone::Main);
    intro->setObjectName(QStringLiteral("deleteIntro"));
    intro->setWordWrap(true);
    sheet->body()->addWidget(intro);
    QCheckBox *closeSessions = nullptr;
    QCheckBox *deleteAssignments = nullptr;
    // On v7 both clean-up steps are offered and ticked from the start. Otherwise the boxes stay
    // null, and the handler below then leaves both choices false.
    if (v7) {
        closeSessions = new QCheckBox(QStringLiteral("فصل الجلسات النشطة أولًا"));
        closeSessions->setObjectName(QStringLiteral("closeSessions"));
        closeSessions->setChecked(true);
        deleteAssignments = new QCheckBox(QStringLiteral("حذف إسنادات الباقات الخاصة بالمستخدم"));
        deleteAssignments->setObjectName(QStringLiteral("deleteAssignments"));
        deleteAssignments->setChecked(true);
        sheet->body()->addWidget(closeSessions);
        sheet->body()->addWidget(deleteAssignments);
        sheet->body()->addWidget(new AppLabel(QStringLiteral("لا يحذف الباقة العامة التي يستخدمها عملاء آخرون."),
                                              TextStyle::BodySmall, TextTone::Secondary));
    } else {
        auto *note = new AppLabel(QStringLiteral("في RouterOS v6 سيتم حذف الحساب فقط من هذه الشاشة. لن يتم فتح جدول "
                                                 "session الكبير أو تنظيف سجله هنا."),
                                  TextStyle::BodySmall, TextTone::Main);
        note->setWordWrap(true);
        sheet->body()->addWidget(note);
    }
    auto *warning =
        new AppLabel(QStringLiteral("لا يمكن التراجع عن حذف المستخدم."), TextStyle::BodySmall, TextTone::Fixed);
    warning->setFixedColor(AppTheme::current().scheme.error);
    sheet->body()->addWidget(warning);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("حذف وتنظيف"), ModalSheet::ActionRole::destructive);
    bool close = false;
    bool assignments = false;
    // Reads the boxes while the sheet still has them, as they belong to it and may be gone when
    // the wait ends. The two flags live in the coroutine's frame, which is suspended in the
    // meantime.
    QObject::connect(sheet, &ModalSheet::finished, sheet, [&, closeSessions, deleteAssignments] {
        close = closeSessions && closeSessions->isChecked();
        assignments = deleteAssignments && deleteAssignments->isChecked();
    });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    // Cancelling ends here without a toast, and nothing has been sent.
    if (answer != ModalSheet::accepted)
        co_return;
    co_await act(int(users.size()),
                 [this, users, close, assignments] { return m_workflow->deleteUsers(users, close, assignments); });
}

void UsersCardActions::assignProfile()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    // The same conditions that enable the button, tested again for calls that come another way.
    if (!users.isEmpty() && !m_state.profiles().isEmpty() && !m_state.busy())
        runDetached(runAssign(users));
}

// Offers the known profiles and applies the chosen one to all users in the list, which is held by
// value across the wait for the sheet.
QCoro::Task<void> UsersCardActions::runAssign(QList<QVariantMap> users)
{
    const qsizetype count = m_state.selection().size();
    auto *sheet = new ModalSheet(m_screen, QStringLiteral("إسناد أو تمديد ") + pluralText(count, plural::cards()));
    sheet->setObjectName(QStringLiteral("assignSheet"));
    sheet->setKind(ModalSheet::Kind::question);
    sheet->body()->addWidget(new AppLabel(QStringLiteral("الباقة"), TextStyle::Label, TextTone::Secondary));
    QComboBox *choice = profileChoice(m_state.profiles(), sheet);
    sheet->body()->addWidget(choice);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(count == 1   ? QStringLiteral("تطبيق على الكرت")
                     : count == 2 ? QStringLiteral("تطبيق على الكرتين")
                                  : QStringLiteral("تطبيق على الجميع"),
                     ModalSheet::ActionRole::primary);
    QString profile;
    // Takes the item's data, the raw profile name, and not the text on show, which has been
    // through displayText(). It is read as the sheet finishes, while the choice still exists.
    QObject::connect(sheet, &ModalSheet::finished, sheet,
                     [&profile, choice] { profile = choice->currentData().toString(); });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    // An unnamed profile carries empty data, so accepting it changes nothing.
    if (answer != ModalSheet::accepted || profile.isEmpty())
        co_return;
    co_await act(int(users.size()), [this, users, profile] { return m_workflow->assignProfile(users, profile); });
}

void UsersCardActions::printSelected()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (users.isEmpty())
        return;
    // Without a profile filter the selection may mix profiles, so the print gets no tag.
    const std::optional<QString> tag =
        m_state.profileFilter().isEmpty()
            ? std::nullopt
            : std::optional<QString>(QStringLiteral("باقة: ") + displayText(m_state.profileFilter()));
    runDetached(runPrint(users, tag));
}

void UsersCardActions::printWaitingProfile()
{
    // Goes by the profile filter and not by the selection. Without a filter there is no profile to
    // print for.
    const QString profile = m_state.profileFilter();
    if (profile.isEmpty())
        return;
    runDetached(runPrintWaiting(profile));
}

// Fetches the waiting cards first and then prints them like a selection. A refusal from the
// workflow and an empty result are reported differently, and both end before the print sheet.
QCoro::Task<void> UsersCardActions::runPrintWaiting(QString profile)
{
    const UsersCardWorkflow::WaitingCards cards =
        co_await m_scope.step([&] { return m_workflow->unusedWaitingCardsOfProfile(); });
    if (cards.refusal) {
        show(*cards.refusal);
        co_return;
    }
    if (cards.users.isEmpty()) {
        message(QStringLiteral("لا توجد كروت انتظار في هذه الباقة."), 4);
        co_return;
    }
    // Awaited directly, because runPrint() takes its own waits through the scope.
    co_await runPrint(cards.users, QStringLiteral("كروت انتظار - ") + displayText(profile));
}

// Works in two stages: the workflow prepares the job, which holds either a refusal or the login
// address, host and credentials, and the print sheet then works from that job.
QCoro::Task<void> UsersCardActions::runPrint(QList<QVariantMap> users, std::optional<QString> tag)
{
    const UsersCardWorkflow::PrintJob job = co_await m_scope.step([&] { return m_workflow->preparePrint(users); });
    if (job.refusal) {
        show(*job.refusal);
        co_return;
    }
    co_await m_scope.step([&] {
        return VoucherPrintSheet::showSheet(m_screen, m_container, tag, job.loginUrl, job.host, job.credentials);
    });
    // Cards look up their print mark while they are painted, so a repaint is needed once the sheet
    // has closed. The screen may have gone during the wait.
    if (m_screen)
        m_screen->update();
}

void UsersCardActions::handToSalesPoint()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (!users.isEmpty() && !m_state.busy())
        runDetached(runSalesPoint(users));
}

// Gets the offer before any sheet is built, so a refusal is shown at once and the operator is not
// asked for a choice that would lead nowhere.
QCoro::Task<void> UsersCardActions::runSalesPoint(QList<QVariantMap> users)
{
    const UsersCardWorkflow::SalesPointOffer offer = m_workflow->salesPointOffer(users);
    if (offer.refusal) {
        show(*offer.refusal);
        co_return;
    }
    // An offer without a refusal has to bring at least one point, as the currency label below
    // starts with the first.
    const QList<SalesPoint> points = offer.points;
    auto *sheet =
        new ModalSheet(m_screen, QStringLiteral("إضافة ") + pluralText(m_state.selection().size(), plural::cards()) +
                                     QStringLiteral(" إلى نقطة بيع"));
    sheet->setObjectName(QStringLiteral("salesPointSheet"));
    sheet->setKind(ModalSheet::Kind::question);
    sheet->body()->addWidget(new AppLabel(QStringLiteral("نقطة البيع"), TextStyle::Label, TextTone::Secondary));
    auto *choice = new QComboBox(sheet);
    choice->setObjectName(QStringLiteral("salesPointChoice"));
    for (const SalesPoint &point : points)
        choice->addItem(displayText(point.name), point.id);
    sheet->body()->addWidget(choice);
    sheet->body()->addWidget(
        new AppLabel(QStringLiteral("سعر الكرت من الباقة"), TextStyle::Label, TextTone::Secondary));
    auto *price = new QLineEdit(offer.handOff.price, sheet);
    // For reading only: the price reaches the workflow inside the offer and not from this field's
    // text.
    price->setReadOnly(true);
    price->setLayoutDirection(Qt::LeftToRight);
    sheet->body()->addWidget(price);
    auto *currency = new AppLabel(points.first().currencyCode, TextStyle::Label, TextTone::Secondary);
    // Keeps the currency in step with the chosen point. The list is captured by value, and value()
    // gives a blank currency for an index outside it, such as the -1 of an empty choice.
    QObject::connect(choice, &QComboBox::currentIndexChanged, currency,
                     [currency, points](int i) { currency->setText(points.value(i).currencyCode); });
    sheet->body()->addWidget(currency);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("إضافة"), ModalSheet::ActionRole::primary);
    int chosen = 0;
    // The index is copied out as the sheet finishes, since the choice belongs to the sheet.
    QObject::connect(sheet, &ModalSheet::finished, sheet, [&chosen, choice] { chosen = choice->currentIndex(); });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    if (answer != ModalSheet::accepted)
        co_return;
    // A choice with nothing selected reports -1, which is raised to the first point.
    const SalesPoint point = points.value(std::max(0, chosen));
    // The offer the operator was shown goes along, and so do the users it was made for.
    co_await act(int(users.size()),
                 [this, users, offer, point] { return m_workflow->handToSalesPoint(users, offer, point); });
}

void UsersCardActions::openMenu(const QVariantMap &row, const QPoint &globalPos)
{
    auto *menu = new QMenu(m_screen);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setTitle(QStringLiteral("خيارات المستخدم"));
    menu->setAccessibleName(menu->title());
    // The menu deletes itself when it closes, so nobody keeps or frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor ink = AppTheme::current().mainText;
    menu->addAction(materialIcon(QStringLiteral("insights"), ink, 18), QStringLiteral("الإحصاءات"), this,
                    [this, row] { openInsights(row); });
    menu->addAction(materialIcon(QStringLiteral("edit"), ink, 18), QStringLiteral("تعديل"), this,
                    [this, row] { editUser(row); });
    // Taking a print mark off is offered just for a card that has one.
    if (m_state.isPrinted(UsersTabState::nameOf(row))) {
        menu->addAction(materialIcon(QStringLiteral("print_disabled"), ink, 18), QStringLiteral("إلغاء علامة الطباعة"),
                        this, [this, row] { clearPrintMark(row); });
    }
    // popup() returns at once, so the actions run after this method has ended. That is why they
    // hold copies of the row.
    menu->popup(globalPos);
}

void UsersCardActions::editUser(const QVariantMap &row)
{
    runDetached(runEdit(row));
}

void UsersCardActions::addUser()
{
    if (!m_state.busy())
        runDetached(runEdit(std::nullopt));
}

// One flow for adding and editing, told apart by whether there is a row. The row is held by value
// while the editor is open, and the name in the message is the one it had before the edit.
QCoro::Task<void> UsersCardActions::runEdit(std::optional<QVariantMap> row)
{
    const bool saved = co_await m_scope.step(
        [&] { return ResourceEditorSheet::edit(m_screen, m_container, resourceDefinition(ResourceKind::users), row); });
    if (!saved)
        co_return;
    // The sheet closes on success: say so, or the operator cannot tell a save from a cancel.
    const QString name = row ? UsersTabState::nameOf(*row) : QString();
    if (m_screen)
        Toast::show(m_screen,
                    !row ? QStringLiteral("تمت إضافة المستخدم.")
                    : name.isEmpty()
                        ? QStringLiteral("تم حفظ تعديلات المستخدم.")
                        : QStringLiteral("تم حفظ تعديلات المستخدم ") + displayText(name) + QLatin1Char('.'),
                    AppStatusTone::success);
    // Comes after the toast, so the confirmation does not wait for the list to load.
    co_await m_scope.step([&] { return m_workflow->reloadList(); });
}

// Only the name is passed on, as print marks are kept by name and not by the row's key.
void UsersCardActions::clearPrintMark(const QVariantMap &row)
{
    runDetached(runClearPrintMark(UsersTabState::nameOf(row)));
}

QCoro::Task<void> UsersCardActions::runClearPrintMark(QString name)
{
    co_await m_scope.step([&] { return m_workflow->clearPrintMark(name); });
    // The mark is drawn from the state at paint time, so the card changes with the next repaint.
    if (m_screen)
        m_screen->update();
}

void UsersCardActions::openInsights(const QVariantMap &row)
{
    if (!m_state.busy())
        runDetached(runInsights(row));
}

// Gathers everything about the card first and opens the sheet afterwards, so the sheet never shows
// an empty page. No data, or a screen that went during the wait, ends the flow without a sheet.
QCoro::Task<void> UsersCardActions::runInsights(QVariantMap row)
{
    const std::optional<CardInsights> insights = co_await m_scope.step([&] { return m_workflow->gatherInsights(row); });
    if (!insights || !m_screen)
        co_return;
    // The customer name kept in the app heads the sheet when there is one, otherwise the user's
    // own name does.
    const QString customer = insights->local.value(QStringLiteral("customerName")).toString().trimmed();
    const QString name = UsersTabState::nameOf(row);
    auto *sheet = new ModalSheet(m_screen, displayText(customer.isEmpty() ? name : customer));
    sheet->setObjectName(QStringLiteral("userInsights"));
    sheet->setIcon(QStringLiteral("insights"));
    sheet->setPanelWidth(760);
    // As tall as the window allows, never wider than the sheet: every line wraps.
    auto *scroll = new SheetScroll;
    // runInsightsAction() finds the scroll area by this name when it puts in a fresh page.
    scroll->setObjectName(QStringLiteral("insightsScroll"));
    replacePage(scroll, insightsContent(sheet, *insights));
    sheet->body()->addWidget(scroll, 1);
    sheet->addAction(QStringLiteral("إغلاق"), ModalSheet::ActionRole::cancel);
    co_await m_scope.step([&] { return ModalSheet::run(sheet); });
}

// Runs one assignment action from the open statistics sheet, reports it and renews the page. The
// sheet is held by a guarded pointer because the operator may close it during a wait, so it is
// tested again after both of them.
QCoro::Task<void> UsersCardActions::runInsightsAction(QPointer<ModalSheet> sheet, QVariantMap row,
                                                      std::function<QCoro::Task<WorkflowOutcome>()> action)
{
    if (sheet)
        sheet->setBusy(true);
    // The action lives in this frame until it has finished. The delete action depends on that,
    // being a coroutine that reads its captures after its own waits.
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return action(); });
    show(outcome);
    // The sheet shows the card as it is now.
    std::optional<CardInsights> fresh;
    // The card is read again only after a completed action with the sheet still open. A cancelled
    // or failed one leaves the page as it was.
    if (outcome.isDone() && sheet)
        fresh = co_await m_scope.step([&] { return m_workflow->gatherInsights(row); });
    // The outcome has been shown by now, so closing the sheet early does not hide how the action
    // ended.
    if (!sheet)
        co_return;
    // Lifted on success, failure and cancel alike, and also when the second read brought nothing,
    // or the sheet would stay blocked.
    sheet->setBusy(false);
    if (fresh) {
        // The whole page is replaced, because its buttons hold copies of the assignments and of
        // their state from when it was built.
        if (auto *scroll = sheet->findChild<QScrollArea *>(QStringLiteral("insightsScroll")))
            replacePage(scroll, insightsContent(sheet, *fresh));
    }
}

// Asks for the profile on a second sheet and returns an outcome on every path, cancelling
// included, so that runInsightsAction() can free the first sheet again.
QCoro::Task<WorkflowOutcome> UsersCardActions::askAddAssignment(QString name)
{
    // With no profiles there would be nothing to choose, so no sheet opens and the workflow
    // decides the outcome from an empty profile name.
    if (m_state.profiles().isEmpty())
        co_return co_await m_scope.step([&] { return m_workflow->addAssignment(name, {}, false); });
    const bool v7 = m_workflow->isV7();
    auto *sheet = new ModalSheet(m_screen, QStringLiteral("إضافة إسناد إلى ") + displayText(name));
    sheet->setObjectName(QStringLiteral("addAssignmentSheet"));
    sheet->setKind(ModalSheet::Kind::question);
    sheet->body()->addWidget(new AppLabel(QStringLiteral("الباقة"), TextStyle::Label, TextTone::Secondary));
    QComboBox *choice = profileChoice(m_state.profiles(), sheet);
    sheet->body()->addWidget(choice);
    QCheckBox *activate = nullptr;
    if (v7) {
        activate = new QCheckBox(QStringLiteral("تفعيل الإسناد فورًا"));
        activate->setObjectName(QStringLiteral("activateNow"));
        sheet->body()->addWidget(activate);
    } else {
        sheet->body()->addWidget(new AppLabel(QStringLiteral("سيتم تفعيل الباقة مباشرة على Corvane v6."),
                                              TextStyle::BodySmall, TextTone::Secondary));
    }
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("إضافة"), ModalSheet::ActionRole::primary);
    QString profile;
    // Off v7 there is no box and the assignment is activated at once. On v7 this starts as false
    // and the box, which begins unticked, decides when the sheet finishes.
    bool now = !v7;
    QObject::connect(sheet, &ModalSheet::finished, sheet, [&profile, &now, choice, activate] {
        profile = choice->currentData().toString();
        if (activate)
            now = activate->isChecked();
    });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    // Closing the sheet and accepting a profile without a name both count as cancelled.
    if (answer != ModalSheet::accepted || profile.isEmpty())
        co_return WorkflowOutcome::cancelled();
    co_return co_await m_scope.step([&] { return m_workflow->addAssignment(name, profile, now); });
}

// Builds the whole page from one snapshot and asks the router nothing. It serves the first opening
// and each renewal after an action. The references to the snapshot are good for the length of this
// call, so the button handlers capture copies. The page is returned without a parent, and the
// callers hand it to replacePage().
QWidget *UsersCardActions::insightsContent(ModalSheet *sheet, const CardInsights &insights)
{
    const QVariantMap &row = insights.user;
    const CardInfo &info = insights.info;
    const QVariantMap &monitor = insights.monitor;
    const QList<QVariantMap> &sessions = insights.sessions;
    const QVariantMap &profileRow = insights.profile;
    const QString name = UsersTabState::nameOf(row);
    const QString userName = name.isEmpty() ? QStringLiteral("-") : name;
    const QString customer = insights.local.value(QStringLiteral("customerName")).toString().trimmed();
    const QColor statusColour = QColor::fromRgba(cardStatusColor(info.status));
    const QPointer<ModalSheet> sheetGuard(sheet);
    // Measured once, while the page is built: a later change of width does not move the assignment
    // buttons until the page is built again.
    const bool narrowSheet = sheet->panel()->width() < 600;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("insightsContent"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    // Counts over all sessions and not just the 20 listed further down, so the badge can name more
    // than the list shows.
    const qsizetype connected = std::count_if(sessions.begin(), sessions.end(),
                                              [](const QVariantMap &s) { return SessionsTabState::isActive(s); });
    auto *head = new QHBoxLayout;
    auto *tile = new IconTile(40, content);
    tile->setObjectName(QStringLiteral("statusTile"));
    tile->setIcon(statusIcon(info.status), statusColour);
    QColor tint = statusColour;
    // 40 of 255 is about 16 percent, a light tint of the icon's own colour.
    tint.setAlpha(40);
    tile->setFill(tint);
    head->addWidget(tile);
    // The card's own name stays in sight when a customer name heads the sheet.
    const QString profileText = info.profile ? displayText(*info.profile) : QStringLiteral("بدون باقة");
    const QString subtitle = customer.isEmpty()
                                 ? cardStatusLabel(info.status) + QStringLiteral(" • ") + profileText
                                 : displayText(userName) + QStringLiteral(" • ") + cardStatusLabel(info.status) +
                                       QStringLiteral(" • ") + profileText;
    auto *subtitleLabel = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setObjectName(QStringLiteral("insightsSubtitle"));
    head->addWidget(subtitleLabel, 1);
    // The wordings stand in the order one, two, a few, many and none. Only the third and fourth
    // have a place for the number, since Arabic has its own form for two.
    auto *online =
        new StatusBadge(pluralText(connected, {QStringLiteral("متصل"), QStringLiteral("متصل بجلستين"),
                                               QStringLiteral("متصل بـ%1 جلسات"), QStringLiteral("متصل بـ%1 جلسة"),
                                               QStringLiteral("غير متصل")}),
                        connected > 0 ? AppStatusTone::success : AppStatusTone::neutral, {}, {}, content);
    online->setObjectName(QStringLiteral("connectedBadge"));
    head->addWidget(online);
    column->addLayout(head);
    // The traffic, the time and the count from one read, so they agree.
    const CardUse use = CardUse::of(monitor, row, sessions, !insights.sessionsError, profileRow);
    // The session count is optional in this result: when it is not known, the tile below shows a
    // dash and not a 0 that could be taken for a real count.
    const UserUsage &usage = use.usage;
    auto *metrics = new QGridLayout;
    metrics->setSpacing(10);
    // Filled by position in the list below, so the order of these fields has to match the entries.
    struct Figure
    {
        QString label, value, icon;
        QRgb colour;
    };
    // Download blue, upload purple, time orange, sessions teal: each tile in its colour, with its icon.
    const QList<Figure> figures = {
        {QStringLiteral("التنزيل الكلي"), quantityText(byteSizeText(usage.download)), QStringLiteral("download"),
         0xFF3B82F6},
        {QStringLiteral("الرفع الكلي"), quantityText(byteSizeText(usage.upload)), QStringLiteral("upload"), 0xFF8B5CF6},
        {QStringLiteral("وقت الاستخدام"),
         use.uptime == QLatin1String("-") ? use.uptime : routerDurationText(use.uptime), QStringLiteral("timer"),
         0xFFF97316},
        {QStringLiteral("عدد الجلسات"), use.sessions ? QString::number(*use.sessions) : QStringLiteral("-"),
         QStringLiteral("history"), 0xFF14B8A6}};
    for (int i = 0; i < figures.size(); ++i) {
        const QColor colour = QColor::fromRgba(figures[i].colour);
        auto *metricTile = new AppCard(content, QMargins(12, 10, 12, 10));
        metricTile->setObjectName(QStringLiteral("insightsMetric"));
        metricTile->setAccent(colour);
        // The icon heads the tile, so the figure keeps the tile's whole width.
        auto *icon = new IconTile(32, metricTile);
        icon->setObjectName(QStringLiteral("insightsIcon"));
        icon->setIcon(figures[i].icon, colour);
        icon->setFill(withOpacity(colour, 0.13));
        metricTile->body()->addWidget(icon, 0, Qt::AlignLeading);
        auto *value = new AppLabel(figures[i].value, TextStyle::Title, TextTone::Main, metricTile);
        value->setObjectName(QStringLiteral("insightsValue"));
        value->setWeight(QFont::Bold);
        // A long reading ("4 ساعات و5 دقائق" in a narrow column) takes a second line rather than being cut.
        value->setWordWrap(true);
        value->setMaxLines(2);
        metricTile->body()->addWidget(value);
        metricTile->body()->addWidget(
            new AppLabel(figures[i].label, TextStyle::Label, TextTone::Secondary, metricTile));
        // Two tiles to a row: the third figure, index 2, goes to row 1, column 0.
        metrics->addWidget(metricTile, i / 2, i % 2);
    }
    // Two columns of one width, whatever each figure's length (a long one wraps).
    metrics->setColumnStretch(0, 1);
    metrics->setColumnStretch(1, 1);
    column->addLayout(metrics);
    // When a failed read still brought some sessions, these are listed and the error is left out.
    if (insights.sessionsError && sessions.isEmpty())
        column->addWidget(wrapped(new AppLabel(QStringLiteral("تعذر تحميل سجل الجلسات: ") + *insights.sessionsError,
                                               TextStyle::BodySmall, TextTone::Secondary)));

    // How much of the profile's transfer limit the card has used.
    auto *usageCard = new AppCard(content, QMargins(14, 10, 14, 10));
    usageCard->setObjectName(QStringLiteral("usageCard"));
    auto *usageLine = new QHBoxLayout;
    auto *usageIcon = new QLabel(usageCard);
    usageIcon->setPixmap(materialIcon(QStringLiteral("data_usage"), AppTheme::current().scheme.primary, 20).pixmap(20));
    usageLine->addWidget(usageIcon);
    auto *usageTitle = new AppLabel(QStringLiteral("استهلاك الباقة"), TextStyle::BodySmall, TextTone::Main, usageCard);
    usageTitle->setWeight(QFont::Bold);
    usageLine->addWidget(usageTitle, 1);
    auto *usageFigure = new AppLabel(quantityText(usage.figure()), TextStyle::BodySmall, TextTone::Main, usageCard);
    usageFigure->setObjectName(QStringLiteral("usageFigure"));
    usageFigure->setWeight(QFont::Bold);
    usageFigure->setLeftToRight(true);
    usageLine->addWidget(usageFigure);
    usageCard->body()->addLayout(usageLine);
    auto *bar = new QProgressBar(usageCard);
    bar->setObjectName(QStringLiteral("usageBar"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    // The bar counts in thousandths, so a share of 0.256 becomes 256. QProgressBar ignores a value
    // outside its range, which makes this rely on a share between 0 and 1.
    bar->setRange(0, 1000);
    // Without a limit the bar stays empty: a moving bar would read as a load that never ends.
    bar->setValue(usage.share() ? int(std::lround(*usage.share() * 1000)) : 0);
    usageCard->body()->addWidget(bar);
    auto *usageNote = new AppLabel(usage.note(), TextStyle::BodySmall, TextTone::Secondary, usageCard);
    usageNote->setObjectName(QStringLiteral("usageNote"));
    usageNote->setWordWrap(true);
    usageCard->body()->addWidget(usageNote);
    column->addWidget(usageCard);

    auto *details = new AppCard(content, QMargins(14, 10, 14, 10));
    // The monitor's profile steps in only when the card has none at all. One that is present but
    // empty is kept and ends as a dash.
    const QString currentProfile = info.profile.value_or(monitor.value(QStringLiteral("actual-profile")).toString());
    // Missing values are passed on as empty text, and addDetails() puts a dash for any that is
    // still empty. The remaining time is worked out against the clock as the page is built and
    // does not count down while the sheet is open.
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("الباقة الحالية"), displayText(currentProfile)},
        {QStringLiteral("تاريخ الانتهاء"),
         routerValueText(QStringLiteral("end-time"), info.endTime.value_or(QString()))},
        {QStringLiteral("المتبقي"), userRemainingLabel(info.endTime, QDateTime::currentDateTime())},
        {QStringLiteral("حالة ") + leftToRightRun(QStringLiteral("User Profile")),
         routerValueText(QStringLiteral("state"), info.state.value_or(QString()))},
        {QStringLiteral("الجلسات المتزامنة"),
         routerValueText(QStringLiteral("shared-users"), row.value(QStringLiteral("shared-users")).toString())},
        {QStringLiteral("Caller ID / MAC"), leftToRightRun(row.value(QStringLiteral("caller-id")).toString())},
        {QStringLiteral("المجموعة"), displayText(row.value(QStringLiteral("group")).toString())},
        {QStringLiteral("السعر"), quantityText(profileRow.value(QStringLiteral("price")).toString())},
        {QStringLiteral("الصلاحية"),
         routerValueText(QStringLiteral("validity"), profileRow.value(QStringLiteral("validity")).toString())}};
    // Shared by the router's details and the app's own data. The label takes the spare width,
    // while the value wraps and can be selected for copying.
    const auto addDetails = [](AppCard *card, const QList<QPair<QString, QString>> &lines) {
        for (const auto &[label, value] : lines) {
            auto *line = new QHBoxLayout;
            line->addWidget(wrapped(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, card)), 1);
            auto *v = selectable(
                new AppLabel(value.isEmpty() ? QStringLiteral("-") : value, TextStyle::BodySmall, TextTone::Main, card),
                QStringLiteral("detailValue"));
            v->setWeight(QFont::Bold);
            v->setWordWrap(true);
            line->addWidget(v);
            card->body()->addLayout(line);
        }
    };
    addDetails(details, rows);
    column->addWidget(details);

    // The section is left out altogether when the app holds nothing for this card.
    if (!insights.local.isEmpty()) {
        auto *localTitle =
            new AppLabel(QStringLiteral("بيانات محفوظة داخل التطبيق"), TextStyle::TitleSmall, TextTone::Main);
        localTitle->setWeight(QFont::Bold);
        column->addWidget(localTitle);
        auto *localCard = new AppCard(content, QMargins(14, 10, 14, 10));
        // Captures the snapshot by reference, which is fine here because it is used just in the
        // next statement and not in a handler.
        const auto localText = [&insights](const char *key) {
            return insights.local.value(QLatin1String(key)).toString();
        };
        // Numbers and dates are wrapped as left-to-right runs, so the text around them, which runs
        // from right to left, does not reorder their parts.
        addDetails(localCard, {{QStringLiteral("اسم صاحب الكرت"), displayText(localText("customerName"))},
                               {QStringLiteral("رقم واتساب"), leftToRightRun(localText("whatsapp"))},
                               {QStringLiteral("انتهاء محلي"), leftToRightRun(localText("expiryAt"))},
                               {QStringLiteral("ملاحظة محلية"), displayText(localText("localNote"))}});
        column->addWidget(localCard);
        column->addWidget(
            wrapped(new AppLabel(QStringLiteral("هذه البيانات لا تُرسل إلى RouterOS؛ التطبيق يدمجها تلقائيًا مع "
                                                "بيانات Corvane عند العرض والطباعة."),
                                 TextStyle::BodySmall, TextTone::Secondary)));
    }

    auto *assignHead = new QHBoxLayout;
    auto *assignTitle = new AppLabel(QStringLiteral("إسنادات الباقات"), TextStyle::TitleSmall, TextTone::Main);
    assignTitle->setWeight(QFont::Bold);
    assignTitle->setWordWrap(true);
    assignHead->addWidget(assignTitle, 1);
    auto *add = new QPushButton(materialIcon(QStringLiteral("add_link"), AppTheme::current().scheme.primary, 18),
                                QStringLiteral("إضافة إسناد"));
    add->setObjectName(QStringLiteral("addAssignment"));
    add->setEnabled(insights.canAdd);
    // The page is the context, so the connection ends when the page is replaced. Row, name and the
    // guarded sheet are copies, because the snapshot is gone by the time of the click.
    QObject::connect(add, &QPushButton::clicked, content, [this, sheetGuard, row, name] {
        runDetached(runInsightsAction(sheetGuard, row, [this, name] { return askAddAssignment(name); }));
    });
    assignHead->addWidget(add);
    column->addLayout(assignHead);
    auto *assignCard = new AppCard(content, QMargins(14, 10, 14, 10));
    assignCard->setObjectName(QStringLiteral("assignmentsCard"));
    if (insights.assignments.isEmpty())
        assignCard->body()->addWidget(wrapped(new AppLabel(QStringLiteral("لا توجد إسنادات باقات لهذا الكرت."),
                                                           TextStyle::BodySmall, TextTone::Secondary)));
    for (const QVariantMap &a : insights.assignments) {
        const QString state = a.value(QStringLiteral("state")).toString();
        // The same whole-word test as the card's own status: "inactive" is not active.
        const bool active = assignmentStateIsActive(normalizedAssignmentState(state));
        // A narrow sheet puts the assignment's buttons under its line.
        auto *line = new QBoxLayout(narrowSheet ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        const QString profileName = a.value(QStringLiteral("profile")).toString();
        const QString end = a.value(QStringLiteral("end-time")).toString();
        auto *label = new AppLabel(
            (profileName.isEmpty() ? QStringLiteral("-") : displayText(profileName)) + QStringLiteral("  —  ") +
                (end.isEmpty() ? QStringLiteral("-") : routerValueText(QStringLiteral("end-time"), end)) +
                QStringLiteral(" • ") +
                (state.isEmpty() ? QStringLiteral("غير معروف") : routerValueText(QStringLiteral("state"), state)),
            TextStyle::BodySmall, TextTone::Main, assignCard);
        // The name tells an active assignment from an idle one, as both lines are otherwise built
        // alike.
        label->setObjectName(active ? QStringLiteral("activeAssignment") : QStringLiteral("idleAssignment"));
        label->setWordWrap(true);
        line->addWidget(label, 1);
        // Switching and deleting an assignment are offered for v7 alone. For other routers the
        // line is just for reading.
        if (insights.v7) {
            auto *toggle = new QPushButton(active ? QStringLiteral("إيقاف الإسناد") : QStringLiteral("تفعيل الإسناد"));
            // The state is the one from when the page was built, and the click asks for its
            // opposite. After a success the page is built anew, so the next button carries the new
            // state.
            QObject::connect(toggle, &QPushButton::clicked, content, [this, sheetGuard, row, a, active] {
                runDetached(runInsightsAction(
                    sheetGuard, row, [this, a, active] { return m_workflow->setAssignmentActive(a, !active); }));
            });
            auto *remove = new QPushButton(QStringLiteral("حذف الإسناد"));
            QObject::connect(remove, &QPushButton::clicked, content, [this, sheetGuard, row, a, profileName] {
                // The inner lambda is itself a coroutine: its captures sit in the function object
                // that runInsightsAction() keeps, and not in the coroutine's own frame.
                runDetached(
                    runInsightsAction(sheetGuard, row, [this, a, profileName]() -> QCoro::Task<WorkflowOutcome> {
                        // Asked before the confirmation, so nobody has to confirm a deletion that
                        // would then be refused.
                        if (auto refusal = m_workflow->assignmentRefusal(a, true))
                            co_return *refusal;
                        const bool sure = co_await m_scope.step([&] {
                            return ConfirmDialog::run(
                                m_screen, QStringLiteral("حذف إسناد الباقة"),
                                QStringLiteral("حذف إسناد «") +
                                    (profileName.isEmpty() ? QStringLiteral("-") : displayText(profileName)) +
                                    QStringLiteral("» من الكرت؟"),
                                QStringLiteral("حذف"), true);
                        });
                        // Declining returns an outcome like any other, which frees the sheet and
                        // leaves the page alone.
                        if (!sure)
                            co_return WorkflowOutcome::cancelled();
                        co_return co_await m_scope.step([&] { return m_workflow->deleteAssignment(a); });
                    }));
            });
            auto *buttons = new QHBoxLayout;
            buttons->addWidget(toggle);
            buttons->addWidget(remove);
            // Under the line the two buttons keep their own width at its start, and the stretch
            // takes the rest.
            if (narrowSheet)
                buttons->addStretch(1);
            line->addLayout(buttons);
        }
        assignCard->body()->addLayout(line);
    }
    column->addWidget(assignCard);

    auto *sessionTitle = new AppLabel(QStringLiteral("الجلسات"), TextStyle::TitleSmall, TextTone::Main);
    sessionTitle->setWeight(QFont::Bold);
    column->addWidget(sessionTitle);
    auto *sessionCard = new AppCard(content, QMargins(14, 10, 14, 10));
    sessionCard->setObjectName(QStringLiteral("sessionsCard"));
    if (sessions.isEmpty())
        sessionCard->body()->addWidget(wrapped(new AppLabel(QStringLiteral("لا توجد جلسات محاسبية لهذا الكرت."),
                                                            TextStyle::BodySmall, TextTone::Secondary)));
    // Lists the first 20 at most, in the order they came. With fewer, mid() gives what there is.
    for (const QVariantMap &s : sessions.mid(0, 20)) {
        // Some rows carry the start under the second name, which is read when the first is empty
        // or missing.
        QString started = s.value(QStringLiteral("started")).toString();
        if (started.isEmpty())
            started = s.value(QStringLiteral("from-time")).toString();
        auto *line = new QHBoxLayout;
        // Missing counters are shown as zero through wholeNumber(). The two amounts and their
        // arrows form one left-to-right run, so each arrow stays beside its own amount.
        line->addWidget(
            selectable(
                wrapped(new AppLabel(
                    (SessionsTabState::isActive(s) ? QStringLiteral("جلسة نشطة") : QStringLiteral("جلسة منتهية")) +
                        QStringLiteral(" — ") +
                        (started.isEmpty() ? QStringLiteral("-")
                                           : routerValueText(QStringLiteral("started"), started)) +
                        QStringLiteral("  ") +
                        leftToRightRun(
                            byteSizeText(wholeNumber(s.value(QStringLiteral("download")))) + QStringLiteral(" ↓  ") +
                            byteSizeText(wholeNumber(s.value(QStringLiteral("upload")))) + QStringLiteral(" ↑")),
                    TextStyle::BodySmall, TextTone::Main, sessionCard)),
                QStringLiteral("sessionLine")),
            1);
        // Kept apart from the start and the traffic, so the durations stand in their own label at
        // the line's end, with a dash when there is none.
        const QString uptime = s.value(QStringLiteral("uptime")).toString();
        auto *uptimeLabel = selectable(new AppLabel(uptime.isEmpty() ? QStringLiteral("-") : routerDurationText(uptime),
                                                    TextStyle::BodySmall, TextTone::Secondary, sessionCard),
                                       QStringLiteral("sessionUptime"));
        line->addWidget(uptimeLabel);
        sessionCard->body()->addLayout(line);
    }
    column->addWidget(sessionCard);
    // Trimmed first, so a comment of nothing but spaces adds no card.
    const QString comment = row.value(QStringLiteral("comment")).toString().trimmed();
    if (!comment.isEmpty()) {
        auto *note = new AppCard(content, QMargins(14, 10, 14, 10));
        note->body()->addWidget(new AppLabel(QStringLiteral("الملاحظة"), TextStyle::Label, TextTone::Secondary, note));
        auto *commentLabel = selectable(new AppLabel(displayText(comment), TextStyle::Body, TextTone::Main, note),
                                        QStringLiteral("commentValue"));
        commentLabel->setWordWrap(true);
        note->body()->addWidget(commentLabel);
        column->addWidget(note);
    }
    // Takes up the spare height, so the cards stay at the top at their own size when the page is
    // shorter than the scroll area.
    column->addStretch();
    return content;
}

} // namespace corvane
