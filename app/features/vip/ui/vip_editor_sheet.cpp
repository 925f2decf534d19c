/*
 * Builds and runs the modal form that creates a VIP customer, edits one, or adopts a card already
 * on the router. The constructor derives the working state (profile, expiry mode and date, enabled
 * flag) from its inputs, then builds the controls that suit the mode and wires them back to that
 * state. Reads from the router and the date picker run as coroutines and write into the same state
 * when they resume. submit() validates, merges the form, the stored customer and the picked card
 * into one result and finishes the sheet; run() hands that result to its caller, or nothing when
 * the sheet was not accepted.
 */
#include "features/vip/ui/vip_editor_sheet.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "features/vip/vip_customer_actions.h"
#include "features/vip/vip_customers_workflow.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/sheet_scroll.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace corvane {

namespace {

AppLabel *section(const QString &text, QWidget *parent)
{
    auto *label = new AppLabel(text, TextStyle::TitleSmall, TextTone::Main, parent);
    label->setWeight(QFont::DemiBold);
    label->setContentsMargins(4, 6, 4, 0);
    return label;
}

// The toggle arrives with another parent; adding it to the row's layout reparents it to the row.
// The label takes all the stretch, which keeps the toggle at the row's far edge.
QWidget *switchRow(const QString &text, AppSwitch *toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new AppLabel(text, TextStyle::Body, TextTone::Main, row), 1);
    layout->addWidget(toggle);
    return row;
}

} // namespace

// customer and profiles are moved into members by the initializer list, so the body must read
// m_customer and m_profiles; the parameters are already emptied. State is settled before any
// control is built, because the controls take their first values from it.
VipEditorSheet::VipEditorSheet(QWidget *over, VipCustomersWorkflow &workflow, std::optional<VipCustomer> customer,
                               bool existingCard, QList<QVariantMap> profiles, bool loadingProfiles, bool routerIsV6)
    : ModalSheet(over)
    , m_workflow(&workflow)
    , m_customer(std::move(customer))
    , m_existingCardMode(existingCard)
    , m_profiles(std::move(profiles))
    , m_routerIsV6(routerIsV6)
{
    setObjectName(QStringLiteral("vipEditorSheet"));
    setTitle(m_customer     ? QStringLiteral("تعديل عميل VIP")
             : existingCard ? QStringLiteral("إضافة VIP قديم")
                            : QStringLiteral("عميل VIP جديد"));
    setIcon(QStringLiteral("workspace_premium"));
    setPanelWidth(600);

    // State from the inputs.
    if (m_customer)
        m_profile = m_customer->profile;
    else if (!m_profiles.isEmpty())
        m_profile = m_profiles.first().value(QStringLiteral("name")).toString();
    // A v6 router forces manual mode, even over a stored customer's own mode. Otherwise an edited
    // customer keeps its mode and a new one starts on the router's expiry.
    m_expiryMode = routerIsV6 ? VipExpiryMode::manual : m_customer ? m_customer->expiryMode : VipExpiryMode::router;
    // On v6 a customer known only by its router expiry gets that date as the manual one, so saving
    // does not ask for a date that is already stored. Times are turned to local here because the
    // button and the picker show local time.
    if (m_customer) {
        if (m_customer->manualExpiryAt)
            m_manualExpiry = m_customer->manualExpiryAt->toDateTime().toLocalTime();
        else if (routerIsV6 && m_customer->routerExpiryAt)
            m_manualExpiry = m_customer->routerExpiryAt->toDateTime().toLocalTime();
        m_enabled = m_customer->enabled;
    }

    // The fields keep their height and the sheet scrolls on a short window.
    auto *scroll = new SheetScroll(this);
    scroll->setObjectName(QStringLiteral("vipEditorScroll"));
    body()->addWidget(scroll, 1);
    QVBoxLayout *form = scroll->column();
    form->setSpacing(10);
    form->addWidget(section(QStringLiteral("بيانات العميل"), this));
    m_name = new FormField(QStringLiteral("اسم العميل"), {}, FormField::Kind::text, this);
    m_name->setObjectName(QStringLiteral("vipNameField"));
    form->addWidget(m_name);
    if (existingCard) {
        m_search = new FormField(QStringLiteral("ابحث واختر الكرت الموجود"), {}, FormField::Kind::text, this);
        m_search->setObjectName(QStringLiteral("vipExistingSearch"));
        m_search->setLeftToRight();
        // Starts empty; loadExistingCards() fills it once the router answers, and the completer
        // follows the model.
        m_suggestions = new QStringListModel(this);
        m_completer = new QCompleter(m_suggestions, this);
        m_completer->setCaseSensitivity(Qt::CaseInsensitive);
        // Matches anywhere in the name, so typing 45 finds both 4501 and 1245. suggestions()
        // applies the same rule.
        m_completer->setFilterMode(Qt::MatchContains);
        m_search->edit()->setCompleter(m_completer);
        connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
                [this](const QString &name) { selectExistingCard(name); });
        // Typing after a pick invalidates it as soon as the text differs from the card's name,
        // apart from outer blanks. Without this, submit() could store one card's password and ids
        // under another card's number.
        connect(m_search, &FormField::textEdited, this, [this] {
            if (m_selectedCard && cardName(*m_selectedCard).trimmed() != m_search->text().trimmed())
                m_selectedCard.reset();
        });
        // Text alone is not enough: a name typed in full but never picked from the results fails
        // too, since the row behind it supplies the password, profile and ids.
        m_search->setValidator([this](const QString &text) -> std::optional<QString> {
            if (!m_selectedCard || text.trimmed().isEmpty())
                return QStringLiteral("اختر الكرت الموجود من نتائج البحث.");
            return std::nullopt;
        });
        form->addWidget(m_search);
        // Hidden holders of the picked card's number and password.
        m_card = new FormField(QStringLiteral("اسم المستخدم / رقم الكرت"), {}, FormField::Kind::text, this);
        m_card->hide();
        m_password = new FormField(QStringLiteral("كلمة المرور (اختياري)"), {}, FormField::Kind::text, this);
        m_password->hide();
    } else {
        m_card = new FormField(QStringLiteral("اسم المستخدم / رقم الكرت"), {}, FormField::Kind::text, this);
        m_card->setObjectName(QStringLiteral("vipCardField"));
        m_card->setLeftToRight();
        m_card->setValidator([](const QString &text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return QStringLiteral("أدخل رقم الكرت.");
            return std::nullopt;
        });
        form->addWidget(m_card);
        m_password = new FormField(QStringLiteral("كلمة المرور (اختياري)"), {}, FormField::Kind::text, this);
        m_password->setObjectName(QStringLiteral("vipPasswordField"));
        m_password->setLeftToRight();
        form->addWidget(m_password);
    }
    m_whatsapp = new FormField(QStringLiteral("رقم واتساب (اختياري)"), QStringLiteral("967771234567"),
                               FormField::Kind::text, this);
    m_whatsapp->setObjectName(QStringLiteral("vipWhatsappField"));
    m_whatsapp->setLeftToRight();
    m_whatsapp->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_whatsapp->setValidator([](const QString &text) { return whatsappError(text); });
    form->addWidget(m_whatsapp);

    if (!existingCard) {
        auto *profileLabel =
            new AppLabel(QStringLiteral("الباقة المخصصة"), TextStyle::BodySmall, TextTone::Secondary, this);
        form->addWidget(profileLabel);
        m_profileBox = new QComboBox(this);
        m_profileBox->setObjectName(QStringLiteral("vipProfileBox"));
        m_profileBox->addItem(QStringLiteral("بدون باقة"), QString());
        // Rows without a name are dropped and repeated names are listed once. The entry shows
        // displayText(name) but carries the raw name as its data, and that raw name is what
        // lookups and the saved customer use.
        QStringList names;
        for (const QVariantMap &row : std::as_const(m_profiles)) {
            const QString name = row.value(QStringLiteral("name")).toString();
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
        names.sort();
        for (const QString &name : std::as_const(names))
            m_profileBox->addItem(displayText(name), name);
        const int current = m_profileBox->findData(m_profile);
        m_profileBox->setCurrentIndex(current >= 0 ? current : 0);
        // activated reports the operator's own choices, not setCurrentIndex(). The selections made
        // by code here and in takeCardProfile() therefore leave m_profilePicked alone, and a real
        // pick blocks any later automatic one.
        connect(m_profileBox, qOverload<int>(&QComboBox::activated), this, [this](int index) {
            m_profile = m_profileBox->itemData(index).toString();
            m_profilePicked = true;
        });
        if (loadingProfiles) {
            // The router's profiles are still on their way: a spinner beside the list says so.
            m_profileBox->setToolTip(QStringLiteral("جارٍ تحميل الباقات..."));
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            auto *spinner = new LoadingView(QString(), this);
            spinner->setObjectName(QStringLiteral("vipProfilesLoading"));
            spinner->setFixedSize(28, 28);
            spinner->setToolTip(m_profileBox->toolTip());
            row->addWidget(spinner);
            row->addWidget(m_profileBox, 1);
            form->addLayout(row);
        } else {
            form->addWidget(m_profileBox);
        }
        // A new customer for a card the router already has starts on the
        // card's own package, not the first of the list.
        if (!m_customer && m_card)
            connect(m_card->edit(), &QLineEdit::editingFinished, this, [this] { runDetached(takeCardProfile()); });
    }
    // The subscription. An adopted card on a v6 router takes its expiry here
    // too: v6 keeps no assignment times the sheet could read.
    const bool showSubscription = !existingCard || routerIsV6;
    if (showSubscription) {
        form->addWidget(section(QStringLiteral("الاشتراك"), this));
        // Off v6 the operator may choose between the two modes. On v6 the chips are not created,
        // and a null m_routerChip also tells submit() which message to show.
        if (!routerIsV6) {
            auto *modeRow = new QHBoxLayout;
            m_routerChip = new QPushButton(QStringLiteral("تلقائي من الراوتر"), this);
            m_routerChip->setObjectName(QStringLiteral("vipModeRouter"));
            m_routerChip->setCheckable(true);
            m_manualChip = new QPushButton(QStringLiteral("تاريخ يدوي"), this);
            m_manualChip->setObjectName(QStringLiteral("vipModeManual"));
            m_manualChip->setCheckable(true);
            connect(m_routerChip, &QPushButton::clicked, this, [this] { setExpiryMode(VipExpiryMode::router); });
            connect(m_manualChip, &QPushButton::clicked, this, [this] { setExpiryMode(VipExpiryMode::manual); });
            modeRow->addWidget(m_routerChip);
            modeRow->addWidget(m_manualChip);
            modeRow->addStretch(1);
            form->addLayout(modeRow);
        }
        // Created without text or visibility; refreshModeControls() sets both at the end of the
        // constructor and after each change of mode or date.
        m_dateButton = new QPushButton(this);
        m_dateButton->setObjectName(QStringLiteral("vipExpiryButton"));
        connect(m_dateButton, &QPushButton::clicked, this, [this] { runDetached(pickExpiry()); });
        form->addWidget(m_dateButton);
    }
    if (!existingCard) {
        m_comment = new FormField(QStringLiteral("ملاحظة داخلية (اختياري)"), {}, FormField::Kind::multiLine, this);
        m_comment->setObjectName(QStringLiteral("vipNoteField"));
        m_comment->textEdit()->setMaximumHeight(80);
        form->addWidget(m_comment);
        m_enabledSwitch = new AppSwitch(this);
        m_enabledSwitch->setObjectName(QStringLiteral("vipEnabledSwitch"));
        m_enabledSwitch->setCheckable(true);
        // Set before the connection is made, so the starting value does not come back through the
        // handler.
        m_enabledSwitch->setChecked(m_enabled);
        connect(m_enabledSwitch, &AppSwitch::toggled, this, [this](bool on) { m_enabled = on; });
        form->addWidget(switchRow(QStringLiteral("الكرت مفعّل"), m_enabledSwitch, this));
        m_syncSwitch = new AppSwitch(this);
        m_syncSwitch->setObjectName(QStringLiteral("vipSyncSwitch"));
        m_syncSwitch->setCheckable(true);
        // This first check is also made before connecting and so is not written to
        // m_syncWithRouter; the member's own starting value has to agree with it.
        m_syncSwitch->setChecked(true);
        connect(m_syncSwitch, &AppSwitch::toggled, this, [this](bool on) { m_syncWithRouter = on; });
        form->addWidget(switchRow(QStringLiteral("مزامنة مع RouterOS"), m_syncSwitch, this));
    }
    // Prefilling comes after both branches above, as each creates m_card and m_password. The note
    // field is missing when adopting, hence its own test.
    if (m_customer) {
        m_name->setText(m_customer->customerName);
        m_card->setText(m_customer->cardNumber);
        m_password->setText(m_customer->password);
        m_whatsapp->setText(m_customer->whatsapp);
        if (m_comment)
            m_comment->setText(m_customer->comment.value_or(QString()));
    }
    addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
    m_save = addAction(QStringLiteral("حفظ عميل VIP"), ActionRole::other);
    m_save->setObjectName(QStringLiteral("vipEditorSave"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    refreshModeControls();
    // The manual expiry is kept beside its button, not in a field.
    setEditedCheck([this, opened = m_manualExpiry] { return fieldsEdited() || m_manualExpiry != opened; });
    // Kept last because a QCoro task starts running at once, up to its first suspension, and this
    // one ends by writing to m_suggestions.
    if (existingCard)
        runDetached(loadExistingCards());
}

VipEditorSheet::~VipEditorSheet() = default;

// Shows the sheet and suspends until it is finished. Any answer other than accepted yields
// nullopt, even if a result had been prepared.
QCoro::Task<std::optional<VipEditorResult>> VipEditorSheet::run(QWidget *over, VipCustomersWorkflow &workflow,
                                                                std::optional<VipCustomer> customer, bool existingCard,
                                                                QList<QVariantMap> profiles, bool loadingProfiles,
                                                                bool routerIsV6)
{
    auto *sheet = new VipEditorSheet(over, workflow, std::move(customer), existingCard, std::move(profiles),
                                     loadingProfiles, routerIsV6);
    std::optional<VipEditorResult> result;
    // The result is copied while the sheet is still emitting finished, so nothing after the
    // co_await touches the sheet. The captured reference points into this coroutine's frame, which
    // stays alive across the suspension.
    connect(sheet, &ModalSheet::finished, sheet, [sheet, &result](int) { result = sheet->result(); });
    const int answer = co_await ModalSheet::run(sheet);
    if (answer != accepted)
        co_return std::nullopt;
    co_return result;
}

// Suggestions, picks and the check on edited text all name a card through this one function, so
// their comparisons agree.
QString VipEditorSheet::cardName(const QVariantMap &row)
{
    return VipCustomersWorkflow::cardName(row);
}

// Ignores case and outer blanks: " Yes " is true. Anything else, including a missing key's invalid
// value, is false, so a card without a "disabled" entry counts as enabled.
bool VipEditorSheet::isTruthy(const QVariant &value)
{
    const QString t = value.toString().trimmed().toLower();
    return t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1") ||
           t == QLatin1String("on");
}

// An empty value or "never" means no expiry and gives nullopt. Otherwise the first blank becomes a
// T before parsing: "2025-03-01 12:30:00" is read as "2025-03-01T12:30:00".
std::optional<Timestamp> VipEditorSheet::routerDate(const QVariant &value)
{
    QString t = value.toString().trimmed();
    if (t.isEmpty() || t == QLatin1String("never"))
        return std::nullopt;
    if (const qsizetype blank = t.indexOf(QLatin1Char(' ')); blank >= 0)
        t[blank] = QLatin1Char('T');
    return Timestamp::parse(t);
}

// The number is optional, so zero digits pass; one to seven are rejected as incomplete and eight
// or more pass. "96777" has five digits and fails, while "967771234567" has twelve and passes.
std::optional<QString> VipEditorSheet::whatsappError(const QString &text)
{
    const int digits = VipCustomerActions::phoneDigitCount(text);
    if (digits >= 1 && digits <= 7)
        return QStringLiteral("رقم واتساب غير مكتمل.");
    return std::nullopt;
}

// Switching to the router's expiry discards the manual date. Going back to manual then starts
// without one, and submit() refuses to save until a date is picked.
void VipEditorSheet::setExpiryMode(VipExpiryMode mode)
{
    m_expiryMode = mode;
    if (mode == VipExpiryMode::router)
        m_manualExpiry.reset();
    refreshModeControls();
}

// Choosing a date implies manual mode, so a date is not left set while the router mode is active.
// The value is in local time.
void VipEditorSheet::setManualExpiry(const QDateTime &local)
{
    m_expiryMode = VipExpiryMode::manual;
    m_manualExpiry = local;
    refreshModeControls();
}

// The member is written first because the switch does not exist when adopting a card. When it does
// exist, its toggled handler writes the same value again, which changes nothing.
void VipEditorSheet::setSyncWithRouter(bool on)
{
    m_syncWithRouter = on;
    if (m_syncSwitch)
        m_syncSwitch->setChecked(on);
}

void VipEditorSheet::setEnabledCard(bool on)
{
    m_enabled = on;
    if (m_enabledSwitch)
        m_enabledSwitch->setChecked(on);
}

void VipEditorSheet::refreshModeControls()
{
    if (m_routerChip) {
        // A checkable button flips itself on a click, so clicking the active chip would leave it
        // unchecked. Setting both from m_expiryMode restores exactly one checked chip.
        m_routerChip->setChecked(m_expiryMode == VipExpiryMode::router);
        m_manualChip->setChecked(m_expiryMode == VipExpiryMode::manual);
        m_routerChip->setProperty("variant",
                                  m_expiryMode == VipExpiryMode::router ? QStringLiteral("filled") : QString());
        m_manualChip->setProperty("variant",
                                  m_expiryMode == VipExpiryMode::manual ? QStringLiteral("filled") : QString());
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolishing
        // and polishing makes the new "variant" visible.
        for (QPushButton *chip : {m_routerChip, m_manualChip}) {
            chip->style()->unpolish(chip);
            chip->style()->polish(chip);
        }
    }
    // An adopted card off v6 has no date button, so it is tested separately from the chips.
    if (m_dateButton) {
        m_dateButton->setVisible(m_expiryMode == VipExpiryMode::manual);
        m_dateButton->setText(m_manualExpiry ? m_manualExpiry->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                             : QStringLiteral("تحديد تاريخ ووقت الانتهاء"));
    }
}

// Preselects the profile the router reports for the typed card. It runs on editingFinished, which
// Qt emits both on Enter and on loss of focus, so a card already asked about is skipped.
QCoro::Task<void> VipEditorSheet::takeCardProfile()
{
    const QString card = m_card->text().trimmed();
    if (!m_workflow || card.isEmpty() || card == m_profileOfCard)
        co_return;
    // Recorded before the wait, so a second signal for the same card does not start another read
    // while this one is pending.
    m_profileOfCard = card;
    const std::optional<QString> current = co_await m_scope.step([&] { return m_workflow->currentProfileOf(card); });
    // The form may have changed during the wait. If the operator typed 100 and then 200, the
    // answer for 100 is dropped; so is any answer that comes after a profile was picked by hand.
    if (!current || m_profilePicked || m_card->text().trimmed() != card)
        co_return;
    m_profile = *current;
    int index = m_profileBox->findData(m_profile);
    // The card's profile may be absent from the list, for instance when the sheet opened before
    // the profiles were loaded. It is then appended after the sorted names so it can be selected.
    if (index < 0) {
        m_profileBox->addItem(displayText(m_profile), m_profile);
        index = m_profileBox->count() - 1;
    }
    m_profileBox->setCurrentIndex(index);
    Q_EMIT cardProfileTaken(m_profile);
}

QCoro::Task<void> VipEditorSheet::pickExpiry()
{
    auto *picker = new ModalSheet(this, QStringLiteral("تاريخ ووقت الانتهاء"));
    picker->setObjectName(QStringLiteral("vipExpiryPicker"));
    auto *edit = new QDateTimeEdit(picker);
    edit->setObjectName(QStringLiteral("vipExpiryEdit"));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QDate today = QDate::currentDate();
    // The range runs from 1 January of last year to 1 January ten years ahead: in 2026 that is
    // 2025-01-01 to 2036-01-01. Past dates within it can be chosen.
    edit->setMinimumDate(QDate(today.year() - 1, 1, 1));
    edit->setMaximumDate(QDate(today.year() + 10, 1, 1));
    // Without a date yet, the proposal is 2592000 seconds (30 days) ahead, at the end of that day:
    // opened on 2026-03-01 it offers 2026-03-31 23:59.
    edit->setDateTime(m_manualExpiry ? *m_manualExpiry
                                     : QDateTime(QDateTime::currentDateTime().addSecs(2592000).date(), QTime(23, 59)));
    picker->body()->addWidget(edit);
    // A pick: leaving it keeps the date the form had.
    picker->setKind(ModalSheet::Kind::question);
    picker->addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
    picker->addAction(QStringLiteral("تم"), ActionRole::primary);
    QDateTime chosen;
    // The editor belongs to the picker, so its value is read while finished is being emitted and
    // not after the wait. It is read on cancel too, but then goes unused.
    connect(picker, &ModalSheet::finished, picker, [&chosen, edit](int) { chosen = edit->dateTime(); });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(picker); });
    if (answer != accepted)
        co_return;
    // Seconds and milliseconds are cut, as the editor shows none: a stored 12:30:45 is saved back
    // as 12:30:00.
    chosen.setTime(QTime(chosen.time().hour(), chosen.time().minute()));
    setManualExpiry(chosen);
}

QCoro::Task<void> VipEditorSheet::loadExistingCards()
{
    m_loadingCards = true;
    QList<QVariantMap> cards;
    // Without a router, or when it fails, the card field offers no suggestions.
    if (m_workflow) {
        const Attempt<QList<QVariantMap>> read = co_await m_scope.attempt([&] { return m_workflow->routerCards(); });
        if (read)
            cards = *read;
    }
    // Whole rows are kept, not just names, because a pick later needs the row's password, profile,
    // ids and expiry. cardsLoaded is emitted even when the list is empty.
    m_existingCards = cards;
    m_loadingCards = false;
    QStringList names;
    for (const QVariantMap &row : std::as_const(m_existingCards))
        names.append(cardName(row));
    m_suggestions->setStringList(names);
    Q_EMIT cardsLoaded();
}

// An empty query matches every card, since each string contains the empty one.
QStringList VipEditorSheet::suggestions(const QString &query) const
{
    const QString q = query.trimmed().toLower();
    QStringList out;
    for (const QVariantMap &row : m_existingCards) {
        const QString name = cardName(row);
        if (name.toLower().contains(q))
            out.append(name);
    }
    return out;
}

void VipEditorSheet::selectExistingCard(const QString &name)
{
    for (const QVariantMap &row : std::as_const(m_existingCards)) {
        // Compares the exact, untrimmed name that was put in the suggestion list. With duplicate
        // names the first row wins; a name with no row leaves the current pick as it was.
        if (cardName(row) != name)
            continue;
        // Stored before the search text is set, so the check on edited text would find the new
        // card's name and not drop the pick.
        m_selectedCard = row;
        m_card->setText(name.trimmed());
        m_search->setText(name.trimmed());
        m_profile = row.value(QStringLiteral("profile")).toString().trimmed();
        m_password->setText(row.value(QStringLiteral("password")).toString());
        m_enabled = !isTruthy(row.value(QStringLiteral("disabled")));
        return;
    }
}

// Returns false and leaves the sheet open when a field is invalid or the manual date is missing.
// On success it fills m_result and closes the sheet as accepted.
bool VipEditorSheet::submit()
{
    if (m_existingCardMode)
        m_card->setText(m_search->text().trimmed());
    bool valid = m_whatsapp->validate();
    if (m_search)
        valid = m_search->validate() && valid;
    else
        valid = m_card->validate() && valid;
    if (m_comment)
        valid = m_comment->validate() && valid;
    if (!valid)
        return false;
    if (m_expiryMode == VipExpiryMode::manual && !m_manualExpiry) {
        // A v6 sheet offers no automatic expiry: it asks for the date alone.
        const QString text = m_routerChip ? QStringLiteral("حدد تاريخ الانتهاء اليدوي أو اختر المزامنة التلقائية.")
                                          : QStringLiteral("حدد تاريخ ووقت الانتهاء.");
        Toast::show(this, text, 4000);
        Q_EMIT noticeShown(text);
        return false;
    }
    const std::optional<VipCustomer> &e = m_customer;
    const std::optional<QVariantMap> &card = m_selectedCard;
    VipCustomer c;
    // An edited customer keeps its id, currency and creation time, so the saved record replaces
    // the old one instead of looking like a new customer.
    c.id = e ? e->id : VipCustomer::newId();
    c.cardNumber = m_card->text().trimmed();
    // A picked card's password entry wins over the field, even when it is empty.
    c.password = card && card->contains(QStringLiteral("password")) ? card->value(QStringLiteral("password")).toString()
                                                                    : m_password->text();
    c.customerName = m_name->text().trimmed();
    c.whatsapp = m_whatsapp->text().trimmed();
    const QString cardProfile = card ? card->value(QStringLiteral("profile")).toString() : QString();
    c.profile = !cardProfile.isEmpty() ? cardProfile : m_profile;
    c.currencyCode = e ? e->currencyCode : QStringLiteral("YER");
    c.createdAt = e ? e->createdAt : Timestamp::nowLocal();
    c.expiryMode = m_expiryMode;
    if (m_expiryMode == VipExpiryMode::manual && m_manualExpiry)
        c.manualExpiryAt = Timestamp::fromDateTime(*m_manualExpiry).toLocal();
    c.routerExpiryAt = e ? e->routerExpiryAt : std::nullopt;
    // Read from the card only when the stored customer has no router expiry. The first key with a
    // non-blank value decides: with a blank "till-time" and "ended" at "2025-03-01 12:30:00", the
    // latter is used and "end-time" is not looked at.
    if (!c.routerExpiryAt && card) {
        for (const char *key : {"till-time", "ended", "end-time"}) {
            if (card->contains(QLatin1String(key)) && !card->value(QLatin1String(key)).toString().trimmed().isEmpty()) {
                c.routerExpiryAt = routerDate(card->value(QLatin1String(key)));
                break;
            }
        }
    }
    c.routerUserId = e ? e->routerUserId : std::nullopt;
    // The ids follow the same order: the stored customer's value first, then a non-empty one from
    // the picked card, otherwise none.
    if (!c.routerUserId && card && !card->value(QStringLiteral(".id")).toString().isEmpty())
        c.routerUserId = card->value(QStringLiteral(".id")).toString();
    c.routerUserProfileId = e ? e->routerUserProfileId : std::nullopt;
    if (!c.routerUserProfileId && card && !card->value(QStringLiteral("routerUserProfileId")).toString().isEmpty())
        c.routerUserProfileId = card->value(QStringLiteral("routerUserProfileId")).toString();
    // The form shows none of these, and c started as a fresh VipCustomer. A field left out of this
    // list would lose its stored value on each edit, including the marks of reminders already
    // sent.
    if (e) {
        c.profileStartsWhen = e->profileStartsWhen;
        c.profileValidity = e->profileValidity;
        c.firstAuthenticationAt = e->firstAuthenticationAt;
        c.lastRouterSyncAt = e->lastRouterSyncAt;
        c.syncError = e->syncError;
        c.preExpirySentAt = e->preExpirySentAt;
        c.expirySentAt = e->expirySentAt;
    }
    c.syncStatus = m_expiryMode == VipExpiryMode::manual ? VipRouterSyncStatus::manualOverride
                   : e                                   ? e->syncStatus
                                                         : VipRouterSyncStatus::pending;
    // Without a note field the stored note is carried over. With one, a blank text clears the note
    // to nullopt.
    const QString note = m_comment ? m_comment->text().trimmed() : (e ? e->comment.value_or(QString()) : QString());
    c.comment = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    c.enabled = card ? !isTruthy(card->value(QStringLiteral("disabled"))) : m_enabled;
    // Adopting reports no router sync whatever m_syncWithRouter holds. m_result has to be set
    // before finish(), because run() collects it while finished is emitted.
    m_result = VipEditorResult{c, m_existingCardMode ? false : m_syncWithRouter, m_existingCardMode};
    finish(accepted);
    return true;
}

} // namespace corvane
