/*
 * Lets the operator recover stored router records, either with the account's previous password or
 * by replacing one record with a router's current password. The workflow holds the records, the
 * selection, the busy state and the message, while the widgets only mirror them. Button clicks
 * start detached coroutines that call the workflow through the lifetime scope, and its changed
 * signal brings control back to refresh(), which redraws everything. Replacing adds a round trip:
 * the workflow is handed a callback that asks the operator for a yes.
 */
#include "features/account/ui/vault_recovery_screen.h"

#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "features/account/vault_recovery_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/form_field.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Keeps the keyboard from altering or learning a typed password: prediction and automatic capitals
// could change a case-sensitive secret, and the sensitive-data hint asks the input method not to
// store it.
void noSuggestions(FormField *field)
{
    field->edit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
}

} // namespace

// Builds the form first and connects it last, because refresh() touches nearly every widget made
// here and must not run before they exist.
VaultRecoveryScreen::VaultRecoveryScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_workflow(std::make_unique<VaultRecoveryWorkflow>(container.read(syncControllerProvider)))
{
    setObjectName(QStringLiteral("VaultRecoveryScreen"));
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *card = new AppCard(content, QMargins(24, 22, 24, 22));
    card->setMaximumWidth(620);
    QVBoxLayout *form = card->body();
    form->setSpacing(14);
    auto *intro = new AppLabel(QStringLiteral("تُستخدم كلمة الحساب القديمة على هذا الجهاز فقط لفك السجلات المتاحة. إذا "
                                              "نسيتها، أدخل كلمة المرور الحالية لراوتر محدد واستبدل سجله بعد التأكيد."),
                               TextStyle::Body, TextTone::Secondary, card);
    intro->setWordWrap(true);
    form->addWidget(intro);
    m_count = new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, card);
    m_count->setObjectName(QStringLiteral("vaultCount"));
    form->addWidget(m_count);

    m_previous = new FormField(QStringLiteral("كلمة مرور الحساب السابقة"), QString(), FormField::Kind::password, card);
    m_previous->setObjectName(QStringLiteral("previousPassword"));
    noSuggestions(m_previous);
    form->addWidget(m_previous);
    m_recover = new QPushButton(QStringLiteral("استرداد بالكلمة السابقة"), card);
    m_recover->setObjectName(QStringLiteral("recoverButton"));
    form->addWidget(m_recover, 0, Qt::AlignLeading);

    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    form->addWidget(divider);

    form->addWidget(
        new AppLabel(QStringLiteral("الراوتر المراد استبدال سجله"), TextStyle::Label, TextTone::Main, card));
    m_routers = new QComboBox(card);
    m_routers->setObjectName(QStringLiteral("routerMenu"));
    m_routers->setAccessibleName(QStringLiteral("الراوتر المراد استبدال سجله"));
    // A chooser for the next repair, not a value that waits for a save: what
    // it shows after a repair or a refresh is never an edit to discard.
    FieldEdits::setTakesEffectAtOnce(m_routers);
    form->addWidget(m_routers);
    m_routerPassword =
        new FormField(QStringLiteral("كلمة مرور الراوتر الحالية"), QString(), FormField::Kind::password, card);
    m_routerPassword->setObjectName(QStringLiteral("routerPassword"));
    noSuggestions(m_routerPassword);
    form->addWidget(m_routerPassword);
    m_replace = new QPushButton(QStringLiteral("استبدال سجل الراوتر المختار"), card);
    m_replace->setObjectName(QStringLiteral("replaceButton"));
    form->addWidget(m_replace, 0, Qt::AlignLeading);
    m_refresh = new QPushButton(QStringLiteral("تحديث القائمة"), card);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    form->addWidget(m_refresh, 0, Qt::AlignLeading);
    m_progress = new QProgressBar(card);
    // An empty range of 0 to 0 turns the bar into a moving busy indicator, so no progress value is
    // ever set.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    form->addWidget(m_progress);
    m_message = new AppLabel(QString(), TextStyle::Body, TextTone::Main, card);
    m_message->setObjectName(QStringLiteral("vaultMessage"));
    m_message->setWordWrap(true);
    form->addWidget(m_message);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which switches background filling on for the widget it is given;
    // done earlier, it would be undone.
    content->setAutoFillBackground(false);
    AppShell::Options options;
    options.title = QStringLiteral("استرداد خزنة الراوترات");
    options.maxWidth = 760;
    AppShell::fillPage(this, scroll, options);

    VaultRecoveryWorkflow *workflow = m_workflow.get();
    connect(workflow, &VaultRecoveryWorkflow::changed, this, &VaultRecoveryScreen::refresh);
    // activated fires only on the operator's own choice, so the clearing and refilling in
    // refresh() does not write a selection back into the workflow. The router's id travels as item
    // data, independent of the shown name.
    connect(m_routers, &QComboBox::activated, this,
            [this, workflow](int index) { workflow->select(m_routers->itemData(index).toString()); });
    connect(m_recover, &QPushButton::clicked, this, [this] { runDetached(recover()); });
    connect(m_replace, &QPushButton::clicked, this, [this] { runDetached(replace()); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { runDetached(reload()); });
    // Shows the workflow's starting state at once, without waiting for its first changed signal.
    refresh();
    // The first load waits for the event loop, after construction has finished. With this as the
    // timer's context, the load is dropped if the screen is destroyed before then.
    QTimer::singleShot(0, this, [this] { runDetached(reload()); });
}

// Defined here, where the workflow's type is complete, as the unique pointer needs to delete it.
VaultRecoveryScreen::~VaultRecoveryScreen() = default;

QCoro::Task<void> VaultRecoveryScreen::reload()
{
    co_await m_scope.step([&] { return m_workflow->refresh(); });
}

// The password is cleared only when the workflow reports success; after a failure it stays in the
// field for another try.
QCoro::Task<void> VaultRecoveryScreen::recover()
{
    if (co_await m_scope.step([&] { return m_workflow->recover(m_previous->text()); }))
        m_previous->clear();
}

QCoro::Task<void> VaultRecoveryScreen::replace()
{
    // Handed to the workflow, which calls it with the router's name when it needs the answer. The
    // name is taken by value, so the coroutine's frame owns it while the dialog is open.
    auto confirm = [this, token = m_scope.token()](QString name) -> QCoro::Task<bool> {
        // The frame keeps its own token: the closure need not outlive the question.
        const LifetimeScope::Token screen = token;
        // Checked before this is used as the dialog's parent, since the screen may be gone by the
        // time the question is due.
        if (screen.ownerGone())
            co_return false;
        const bool confirmed = co_await ConfirmDialog::run(
            this, QStringLiteral("استبدال السجل المشفّر؟"),
            QStringLiteral("سيُستبدل السجل المحفوظ للراوتر «") + name +
                QStringLiteral("» بالكلمة التي أدخلتها، ثم يُزامن مع أجهزتك. لا يغيّر هذا كلمة المرور على الراوتر "
                               "نفسه. بقية السجلات لن تتغير."),
            QStringLiteral("تأكيد الاستبدال"), true);
        // The screen can also go while the question is open; a yes then counts as a no. The token
        // is read from the frame, not through this.
        co_return confirmed && !screen.ownerGone();
    };
    if (co_await m_scope.step([&] { return m_workflow->replace(m_routerPassword->text(), confirm); }))
        m_routerPassword->clear();
}

QString VaultRecoveryScreen::message() const
{
    return m_message->text();
}

// Refuses to close while an operation runs; refresh() disables the back button under the same
// condition, so both ways out are held together.
void VaultRecoveryScreen::closeEvent(QCloseEvent *event)
{
    if (m_workflow->busy())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

// Redraws the whole screen from the workflow and changes nothing in it, so it can run after any
// change.
void VaultRecoveryScreen::refresh()
{
    const auto &workflow = *m_workflow;
    const bool busy = workflow.busy();
    const auto &records = workflow.records();
    m_count->setText(QStringLiteral("السجلات التي تحتاج استردادًا: ") + QString::number(records.size()));
    // The list is rebuilt each time, which loses the combo box's current item; the selection is
    // restored from the workflow below.
    m_routers->clear();
    // A record with an empty name is listed by its router id, so no row is blank.
    for (const auto &record : records)
        m_routers->addItem(record.name.isEmpty() ? record.routerId : displayText(record.name), record.routerId);
    // If the selected id is no longer listed, findData() gives -1 and the combo box shows no
    // choice.
    if (workflow.selected())
        m_routers->setCurrentIndex(m_routers->findData(*workflow.selected()));
    for (QWidget *control : {static_cast<QWidget *>(m_previous), static_cast<QWidget *>(m_routers),
                             static_cast<QWidget *>(m_routerPassword), static_cast<QWidget *>(m_refresh)})
        control->setEnabled(!busy);
    // Both repairs need at least one record. With 0 records and no work running, these two buttons
    // are off while the list can still be refreshed.
    m_recover->setEnabled(!busy && !records.isEmpty());
    m_replace->setEnabled(!busy && !records.isEmpty());
    m_progress->setVisible(busy);
    // Without a message the label is emptied as well as hidden, so message() returns an empty
    // string rather than the previous text.
    m_message->setText(workflow.message().value_or(QString()));
    m_message->setVisible(workflow.message().has_value());
    // The shell is looked up among the child widgets, and both it and its back button may be
    // absent.
    if (auto *shell = findChild<AppShell *>())
        if (shell->backButton())
            shell->backButton()->setEnabled(!busy);
}

} // namespace corvane
