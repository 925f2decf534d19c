/*
 * Runs the page for WhatsApp Business sending: the main switch, the sender numbers, the choice of
 * number for each router, and the sheet that adds a number. The settings and the router registry
 * are watched; their callbacks read the new value into a member and call rebuild(), which shows
 * the loading page or fills the lists afresh. A user's action goes the other way, through a
 * detached coroutine that runs one step of the workflow and passes the outcome to showOutcome(). A
 * failure there rebuilds the page, so the controls show the held settings again.
 */
#include "features/dashboard/ui/whatsapp_business_settings_screen.h"

#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "core/theme/app_theme.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/ui/settings_parts.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"
#include "features/dashboard/whatsapp_business_settings_workflow.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/toast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Empties the layout but keeps it for refilling. It handles items that hold a widget directly, so
// each row has to be added as one widget: the widgets of a nested layout would be left behind.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion is deferred because rebuild() may be running inside a click handler of one
            // of these very widgets. Until the event loop deletes them they would still be drawn,
            // so they are hidden at once.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// `ltr` is for numbers and ids, which have to read from left to right on a right-to-left sheet.
QLineEdit *dialogField(QWidget *parent, const char *name, bool ltr)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    if (ltr)
        field->setLayoutDirection(Qt::LeftToRight);
    return field;
}

} // namespace

// ---- add dialog ----

WhatsAppSenderDialog::WhatsAppSenderDialog(QWidget *parent)
    : ModalSheet(parent, QStringLiteral("إضافة رقم WhatsApp Business"))
    , m_name(dialogField(panel(), "senderName", false))
    , m_number(dialogField(panel(), "senderNumber", true))
    , m_phoneId(dialogField(panel(), "senderPhoneId", true))
    , m_wabaId(dialogField(panel(), "senderWabaId", true))
    , m_test(new QCheckBox(QStringLiteral("رقم اختبار Meta"), panel()))
{
    setObjectName(QStringLiteral("whatsAppSenderDialog"));
    setIcon(QStringLiteral("add_call"));
    setPanelWidth(520);
    QVBoxLayout *column = body();
    column->setSpacing(8);
    auto *text = new AppLabel(QStringLiteral("في مرحلة التطوير يمكن إدخال بيانات رقم Meta يدويًا. لاحقًا سيملأ Embedded "
                                             "Signup هذه البيانات تلقائيًا."),
                              TextStyle::BodySmall, TextTone::Secondary, panel());
    text->setObjectName(QStringLiteral("senderIntro"));
    text->setWordWrap(true);
    column->addWidget(text);
    // A hint for on-screen keyboards that does not limit typing. The display number is free text,
    // stored as entered apart from the trimmed ends.
    m_number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Platform ids are digits only: anything else cannot be typed.
    const QRegularExpression digits(QStringLiteral("[0-9 ]*"));
    // The pattern also lets spaces through, so text such as "123 456" can be pasted. confirm()
    // trims only the ends and leaves the final word to isPlatformId().
    m_phoneId->setValidator(new QRegularExpressionValidator(digits, m_phoneId));
    m_wabaId->setValidator(new QRegularExpressionValidator(digits, m_wabaId));
    const QList<std::pair<QString, QLineEdit *>> fields = {{QStringLiteral("اسم الرقم"), m_name},
                                                           {QStringLiteral("رقم العرض مع رمز الدولة"), m_number},
                                                           {QStringLiteral("Phone Number ID"), m_phoneId},
                                                           {QStringLiteral("WABA ID"), m_wabaId}};
    for (const auto &[label, field] : fields) {
        column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Main, panel()));
        field->setMinimumHeight(40);
        column->addWidget(field);
    }
    m_test->setObjectName(QStringLiteral("senderIsTest"));
    // Ticked from the start, so a number is stored as a test number unless the user clears the
    // box.
    m_test->setChecked(true);
    column->addWidget(m_test);
    addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
    QPushButton *add = addAction(QStringLiteral("إضافة"), ActionRole::other);
    add->setObjectName(QStringLiteral("senderAdd"));
    add->setProperty("variant", QStringLiteral("filled"));
    // confirm() finishes the sheet itself, and only when both ids pass, so after a refusal the
    // typed entries are still there to correct.
    connect(add, &QPushButton::clicked, this, &WhatsAppSenderDialog::confirm);
}

// Only the two platform ids are required; the name and the display number may be empty. Missing
// ids are tested before their form, so an empty field gets the request to fill it in and not the
// one about digits.
void WhatsAppSenderDialog::confirm()
{
    const QString phoneId = m_phoneId->text().trimmed();
    const QString wabaId = m_wabaId->text().trimmed();
    if (phoneId.isEmpty() || wabaId.isEmpty()) {
        m_refusal = QStringLiteral("أدخل Phone Number ID وWABA ID.");
        Toast::error(this, m_refusal);
        return;
    }
    if (!WhatsAppBusinessSender::isPlatformId(phoneId) || !WhatsAppBusinessSender::isPlatformId(wabaId)) {
        m_refusal = QStringLiteral("Phone Number ID وWABA ID أرقام فقط.");
        Toast::error(this, m_refusal);
        return;
    }
    m_refusal.clear();
    WhatsAppBusinessSender sender;
    // A random id of the app's own, separate from the phone number id. The default number and the
    // router choices refer to a sender by this id.
    sender.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sender.label = m_name->text().trimmed();
    sender.displayPhoneNumber = m_number->text().trimmed();
    sender.phoneNumberId = phoneId;
    sender.wabaId = wabaId;
    sender.createdAt = Timestamp::nowUtc();
    sender.isTest = m_test->isChecked();
    // Stored before finish(), as the handler in open() reads it from the dialog when `finished`
    // arrives.
    m_sender = sender;
    finish(accepted);
}

WhatsAppSenderDialog *WhatsAppSenderDialog::open(QWidget *parent,
                                                 std::function<void(std::optional<WhatsAppBusinessSender>)> onDone)
{
    auto *dialog = new WhatsAppSenderDialog(parent);
    // The sheet belongs to the window: its answer reaches the opener only while the opener is there.
    QObject *receiver = parent ? static_cast<QObject *>(parent) : dialog;
    // Without a parent the dialog itself is the receiver. `onDone` is called without a check, so
    // it must not be empty.
    connect(dialog, &ModalSheet::finished, receiver, [dialog, onDone = std::move(onDone)](int result) {
        onDone(result == accepted ? dialog->m_sender : std::nullopt);
    });
    dialog->ModalSheet::open();
    return dialog;
}

// ---- screen ----

WhatsAppBusinessSettingsScreen::WhatsAppBusinessSettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new WhatsAppBusinessSettingsWorkflow(WhatsAppBusinessSettingsBackend::of(container), this))
{
    setObjectName(QStringLiteral("WhatsAppBusinessSettingsScreen"));
    setLayoutDirection(Qt::RightToLeft);
    // The member is replaced before rebuild() runs, because rebuild() works only from the held
    // values and reads no provider itself.
    m_settings = container.tryWatch(whatsappBusinessSettingsProvider, this, [this] {
        m_settings = m_container.tryRead(whatsappBusinessSettingsProvider);
        rebuild();
    });
    m_registry = container.tryWatch(routerRegistryProvider, this, [this] {
        m_registry = m_container.tryRead(routerRegistryProvider);
        rebuild();
    });

    m_pages = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    const auto frame = [](QWidget *page, QWidget *body, const QString &subtitle) {
        AppShell::Options options;
        options.title = QStringLiteral("WhatsApp Business");
        options.subtitle = subtitle;
        options.leading = AppShell::leadingIcon(QStringLiteral("chat"));
        options.maxWidth = 980;
        AppShell::fillPage(page, body, options);
    };
    m_loadingPage = new QWidget(m_pages);
    frame(m_loadingPage, new LoadingView(QString()), QStringLiteral("جارٍ تحميل أرقام الإرسال وربط الراوترات"));
    m_pages->addWidget(m_loadingPage);

    // Made without a parent: the cards are built into it first, and setWidget() below hands it to
    // the scroll area, which then owns it.
    auto *content = new QWidget;
    content->setLayoutDirection(Qt::RightToLeft);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(16);

    AppCard *alerts =
        settingsSection(QStringLiteral("التنبيهات التلقائية"),
                        QStringLiteral("عند إيقاف هذا الخيار يستمر التطبيق بالطريقة اليدوية الحالية دون تغيير."),
                        QStringLiteral("🔔"), content);
    m_enabled = new SwitchSettingTile(
        QStringLiteral("chat"), QStringLiteral("تفعيل WhatsApp Business للتنبيهات التلقائية"), QString(),
        [this](bool on) { runDetached(setEnabled(on)); }, alerts);
    m_enabled->setObjectName(QStringLiteral("whatsAppEnabled"));
    alerts->body()->addWidget(m_enabled);
    column->addWidget(alerts);

    AppCard *senders = settingsSection(
        QStringLiteral("أرقام WhatsApp Business"),
        QStringLiteral("يمكن إضافة عدة أرقام وتحديد رقم افتراضي. لا يتم حفظ Access Token داخل التطبيق."),
        QStringLiteral("💬"), content);
    auto *senderList = new QWidget(senders);
    // The rows get a widget and layout of their own, so clearLayout() can empty them without
    // touching the card's header or the add button. rebuild() takes the parent for new rows from
    // this layout.
    m_senders = new QVBoxLayout(senderList);
    m_senders->setContentsMargins(0, 0, 0, 0);
    m_senders->setSpacing(10);
    senders->body()->addWidget(senderList);
    auto *add = new QPushButton(materialIcon(QStringLiteral("add"), AppTheme::current().scheme.primary, 18),
                                QStringLiteral("إضافة رقم WhatsApp Business"), senders);
    add->setObjectName(QStringLiteral("addSender"));
    connect(add, &QPushButton::clicked, this, &WhatsAppBusinessSettingsScreen::addSender);
    senders->body()->addWidget(add);
    column->addWidget(senders);

    AppCard *routers = settingsSection(
        QStringLiteral("تخصيص الرقم لكل راوتر"),
        QStringLiteral("اختر الرقم الافتراضي أو رقمًا مختلفًا لكل راوتر، أو أوقف الإرسال التلقائي لراوتر محدد."),
        QStringLiteral("📡"), content);
    auto *routerList = new QWidget(routers);
    m_routers = new QVBoxLayout(routerList);
    m_routers->setContentsMargins(0, 0, 0, 0);
    m_routers->setSpacing(10);
    routers->body()->addWidget(routerList);
    column->addWidget(routers);

    m_error = new InlineMessage(QStringLiteral("error_outline"), QString(), true, content);
    m_error->setObjectName(QStringLiteral("whatsAppError"));
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long labels can wrap; this is what makes it
    // possible to do without a horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    m_mainPage = new QWidget(m_pages);
    frame(m_mainPage, scroll, QStringLiteral("إرسال تلقائي اختياري مع بقاء الإرسال اليدوي الحالي"));
    m_pages->addWidget(m_mainPage);
    rebuild();
}

WhatsAppBusinessSettingsScreen::~WhatsAppBusinessSettingsScreen() = default;

bool WhatsAppBusinessSettingsScreen::showsLoadingPage() const
{
    return m_pages->currentWidget() == m_loadingPage;
}

void WhatsAppBusinessSettingsScreen::showFailure(const QString &text)
{
    m_lastNotice = text;
    Toast::error(this, text);
}

// A success changes nothing here. After a failure the rebuild matters, because the control has
// already moved: a router box the user set to another number is built again with the held choice.
void WhatsAppBusinessSettingsScreen::showOutcome(const WorkflowOutcome &outcome)
{
    if (!outcome.isFailure())
        return;
    showFailure(outcome.text);
    rebuild();
}

// The lambda takes the parameter by reference, which holds because a coroutine keeps its
// parameters in its own frame across the wait. The methods below take their strings by value for
// this reason: a reference could outlive the caller's string.
QCoro::Task<void> WhatsAppBusinessSettingsScreen::setEnabled(bool enabled)
{
    showOutcome(co_await m_scope.step([&] { return m_workflow->setEnabled(enabled); }));
}

void WhatsAppBusinessSettingsScreen::addSender()
{
    WhatsAppSenderDialog::open(this, [this](std::optional<WhatsAppBusinessSender> sender) {
        if (sender)
            runDetached(saveSender(*sender));
    });
}

QCoro::Task<void> WhatsAppBusinessSettingsScreen::saveSender(WhatsAppBusinessSender sender)
{
    showOutcome(co_await m_scope.step([&] { return m_workflow->addSender(sender); }));
}

QCoro::Task<void> WhatsAppBusinessSettingsScreen::removeSender(QString senderId)
{
    showOutcome(co_await m_scope.step([&] { return m_workflow->removeSender(senderId); }));
}

QCoro::Task<void> WhatsAppBusinessSettingsScreen::confirmRemoveSender(QString senderId, QString label)
{
    showOutcome(co_await m_scope.step([&] {
        // The question is handed over as a function for the workflow to call. `label` is copied
        // into it, so the text does not depend on how long this step lives.
        return m_workflow->removeSender(senderId, [this, label] {
            return ConfirmDialog::run(this, QStringLiteral("حذف رقم WhatsApp Business"),
                                      QStringLiteral("هل تريد حذف ") + label + QStringLiteral("؟"),
                                      QStringLiteral("حذف"), true);
        });
    }));
}

QCoro::Task<void> WhatsAppBusinessSettingsScreen::setDefault(QString senderId)
{
    showOutcome(co_await m_scope.step([&] { return m_workflow->setDefaultSender(senderId); }));
}

// Turns the combo box entry into the workflow's arguments. useDefault gives automatic sending with
// no sender, a sender id gives automatic sending with that id, and `disabled` gives false, with
// the marker itself in `sender` and not an id.
QCoro::Task<void> WhatsAppBusinessSettingsScreen::chooseForRouter(QString routerId, QString choice)
{
    const bool automatic = choice != disabled;
    const std::optional<QString> sender = choice == useDefault ? std::nullopt : std::optional<QString>(choice);
    showOutcome(co_await m_scope.step([&] { return m_workflow->chooseForRouter(routerId, automatic, sender); }));
}

// Builds both lists from the held values and keeps nothing from the old rows, so any state a row
// shows has to come from the settings or the registry. Runs from the constructor, from both
// provider callbacks and after a failed action.
void WhatsAppBusinessSettingsScreen::rebuild()
{
    // Missing settings count as loading, but a missing registry does not: the page then opens with
    // the note that there are no routers. While loading, the old rows stay untouched behind the
    // other page.
    const bool loading = !m_settings || m_settings->loading() || (m_registry && m_registry->loading());
    m_pages->setCurrentWidget(loading ? m_loadingPage : m_mainPage);
    if (loading)
        return;
    const AppTheme &theme = AppTheme::current();
    const WhatsAppBusinessSettings &s = m_settings->settings();
    m_enabled->setValue(s.enabled);
    m_enabled->setSubtitle(s.enabled ? QStringLiteral("مفعّل. سيستخدم كل راوتر رقمه المحدد أو الرقم الافتراضي.")
                                     : QStringLiteral("متوقف. لن يتم إرسال أي تنبيه WhatsApp تلقائيًا."));

    clearLayout(m_senders);
    QWidget *senderParent = m_senders->parentWidget();
    if (s.senders.isEmpty())
        m_senders->addWidget(
            new InlineMessage(QStringLiteral("info"),
                              QStringLiteral("لا يوجد رقم مضاف بعد. أضف رقم اختبار Meta الآن، ثم سيستبدل "
                                             "الربط اليدوي لاحقًا بـ Embedded Signup."),
                              false, senderParent));
    for (const WhatsAppBusinessSender &sender : s.senders) {
        auto *card = new AppCard(senderParent, QMargins(14, 10, 14, 10));
        card->setObjectName(QStringLiteral("senderCard"));
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        const bool configured = sender.isConfigured();
        const QColor mark = QColor::fromRgba(configured ? 0xFF22C55E : 0xFFF59E0B);
        auto *tile = new IconTile(38, card);
        tile->setIcon(configured ? QStringLiteral("verified") : QStringLiteral("link_off"), mark);
        tile->setFill(withOpacity(mark, 0.13));
        row->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new AppLabel(sender.displayLabel(), TextStyle::Body, TextTone::Main, card);
        title->setWeight(QFont::Bold);
        title->setElided(true);
        texts->addWidget(title);
        auto *line =
            new AppLabel((sender.isTest ? QStringLiteral("اختبار Meta") : QStringLiteral("WhatsApp Business")) +
                             QStringLiteral(" • Phone ID: ") + sender.phoneNumberId,
                         TextStyle::BodySmall, TextTone::Secondary, card);
        line->setElided(true);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        // When the default id matches no sender in the list, every star is an outline.
        const bool isDefault = s.defaultSenderId == sender.id;
        auto *star = new QToolButton(card);
        star->setObjectName(QStringLiteral("senderStar"));
        star->setAutoRaise(true);
        star->setIcon(materialIcon(isDefault ? QStringLiteral("star") : QStringLiteral("star_border"),
                                   QColor::fromRgba(0xFFF59E0B), 22));
        star->setToolTip(isDefault ? QStringLiteral("الرقم الافتراضي") : QStringLiteral("تعيين كافتراضي"));
        // Copied for the handlers, which run long after the loop: `sender` is a reference into a
        // list that does not last as long as they do.
        const QString id = sender.id;
        connect(star, &QToolButton::clicked, this, [this, id] { runDetached(setDefault(id)); });
        row->addWidget(star);
        auto *remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("senderDelete"));
        remove->setAutoRaise(true);
        remove->setIcon(materialIcon(QStringLiteral("delete"), theme.scheme.error, 22));
        remove->setToolTip(QStringLiteral("حذف"));
        const QString label = sender.displayLabel();
        connect(remove, &QToolButton::clicked, this,
                [this, id, label] { runDetached(confirmRemoveSender(id, label)); });
        row->addWidget(remove);
        card->body()->addLayout(row);
        m_senders->addWidget(card);
    }

    clearLayout(m_routers);
    QWidget *routerParent = m_routers->parentWidget();
    const QList<ManagedRouter> routers = m_registry ? m_registry->routers() : QList<ManagedRouter>();
    if (routers.isEmpty())
        m_routers->addWidget(new InlineMessage(
            QStringLiteral("info"), QStringLiteral("لا توجد راوترات محفوظة في الحساب حتى الآن."), false, routerParent));
    for (const ManagedRouter &router : routers) {
        auto *tile = new QWidget(routerParent);
        tile->setObjectName(QStringLiteral("routerSenderTile"));
        auto *tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(0, 0, 0, 0);
        tileColumn->setSpacing(4);
        auto *head = new QHBoxLayout;
        auto *icon = new QLabel(tile);
        icon->setPixmap(materialIcon(QStringLiteral("router"), theme.scheme.primary, 18).pixmap(18, 18));
        head->addWidget(icon);
        head->addWidget(new AppLabel(router.name(), TextStyle::BodySmall, TextTone::Main, tile), 1);
        tileColumn->addLayout(head);
        auto *choice = new QComboBox(tile);
        choice->setObjectName(QStringLiteral("routerSender_") + router.id());
        // Stored as it is chosen.
        FieldEdits::setTakesEffectAtOnce(choice);
        // The visible text is only a label; the item data carries the choice, as a marker or a
        // sender id, and chooseForRouter() interprets it. The default entry has to stay first, as
        // index 0 is the fallback below.
        choice->addItem(QStringLiteral("استخدام الرقم الافتراضي"), useDefault);
        for (const WhatsAppBusinessSender &sender : s.senders)
            choice->addItem(sender.displayLabel(), sender.id);
        choice->addItem(QStringLiteral("إيقاف التنبيهات التلقائية لهذا الراوتر"), disabled);
        // A switched-off router shows as off even when a sender id is still stored for it; with
        // neither, it shows the default.
        const QString value =
            s.isRouterDisabled(router.id()) ? disabled : s.routerSenderIds.value(router.id(), useDefault);
        // findData gives -1 when the stored sender is no longer in the list, and max turns that
        // into 0, the default entry. This changes only what is shown, not what is stored.
        choice->setCurrentIndex(std::max(0, choice->findData(value)));
        const QString routerId = router.id();
        // `activated` comes only from the user's choice, so setCurrentIndex() above stores
        // nothing. The id is passed on as a QString of its own, so the step does not need the box,
        // which a rebuild may delete meanwhile.
        connect(choice, &QComboBox::activated, this, [this, choice, routerId](int index) {
            runDetached(chooseForRouter(routerId, choice->itemData(index).toString()));
        });
        tileColumn->addWidget(choice);
        m_routers->addWidget(tile);
    }

    // The lists above are filled even when there is an error, so the box appears below them and
    // does not replace them.
    m_error->setVisible(m_settings->error().has_value());
    if (m_settings->error())
        m_error->setText(*m_settings->error());
}

} // namespace corvane
