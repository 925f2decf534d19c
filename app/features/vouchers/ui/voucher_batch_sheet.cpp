/*
 * Builds the form for one batch of cards, fills it from the chosen profile and sales point, and
 * drives a VoucherBatchWorkflow with what was entered. Choosing a profile or point goes through
 * the apply...Defaults methods, which end in renderSaleFields(). Pressing create validates the
 * fields, takes snapshots with form() and sale(), and starts run(), while renderRun() redraws the
 * buttons and progress on each change the workflow reports. The chosen point lives in
 * m_salesPointId, not in its combo box, and is looked up again in the accounting books on each use
 * because the books may be reloaded at any time.
 */
#include "features/vouchers/ui/voucher_batch_sheet.h"

#include "core/presentation/router_value_text.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/presentation/display_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/columns_layout.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/sheet_scroll.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/toast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Builds a plain text field whose content runs left to right even though the labels around it are
// Arabic. The object name is set just when one is passed, so a field without one keeps the name
// FormField gave it.
FormField *ltrField(const QString &label, const QString &text, const QString &hint, QWidget *parent,
                    const char *name = nullptr)
{
    auto *field = new FormField(label, hint, FormField::Kind::text, parent);
    field->setLeftToRight();
    field->setText(text);
    if (name)
        field->setObjectName(QLatin1String(name));
    return field;
}

// A unit written inside the trailing end of a left-to-right field.
AppLabel *addSuffix(FormField *field, const QString &text)
{
    // The layout is installed on the line edit itself, so the label floats over the edit's own
    // area, pushed to the right end by the stretch.
    QLineEdit *edit = field->edit();
    auto *row = new QHBoxLayout(edit);
    row->setContentsMargins(0, 0, 10, 0);
    row->addStretch(1);
    auto *suffix = new AppLabel(text, TextStyle::BodySmall, TextTone::Secondary, edit);
    suffix->setLeftToRight(true);
    row->addWidget(suffix);
    // Reserves 56 pixels on the right so that typed text does not run underneath the suffix. The
    // width is fixed, so a longer suffix would need a larger margin.
    edit->setTextMargins(0, 0, 56, 0);
    return suffix;
}

// A row without a name key gives an empty string, which the profile list shows as "-".
QString rowName(const QVariantMap &row)
{
    return row.value(QStringLiteral("name")).toString();
}

// Looks the point up and returns null when there are no books, the id is empty, the id is unknown
// or the point is disabled, so callers have one test for "no sale". The pointer comes from the
// books: callers that go on using it hold their own shared_ptr in the same scope and do not store
// the pointer.
const SalesPoint *activePoint(const std::shared_ptr<AccountingController> &books, const QString &id)
{
    const SalesPoint *point = books && !id.isEmpty() ? books->salesPoint(id) : nullptr;
    return point && point->enabled ? point : nullptr;
}

} // namespace

// The default backend is built from m_profiles because the profiles parameter has already been
// moved from. This relies on m_profiles being declared before m_workflow in the class, since
// members are initialised in declaration order. The workflow is a child of the sheet and is
// deleted with it.
VoucherBatchSheet::VoucherBatchSheet(QWidget *over, ProviderContainer &container, QList<QVariantMap> profiles,
                                     QList<QVariantMap> groups, std::shared_ptr<VoucherBatchBackend> backend)
    : ModalSheet(over, QStringLiteral("إنشاء دفعة كروت"))
    , m_container(container)
    , m_profiles(std::move(profiles))
    , m_groups(std::move(groups))
    , m_workflow(new VoucherBatchWorkflow(
          backend ? std::move(backend) : std::make_shared<ContainerVoucherBatchBackend>(container, m_profiles), this))
{
    setObjectName(QStringLiteral("VoucherBatchSheet"));
    setIcon(QStringLiteral("auto_awesome"));
    setPanelWidth(760);
    auto app = container.read(appControllerProvider);
    // Without an active router profile this is false, so the sheet then takes the v6 form: no
    // group choice, and the notice about slow creation at the end.
    const bool v7 = app->profile() && app->profile()->generation() == RouterOsGeneration::v7;
    body()->parentWidget()->setStyleSheet(VoucherUiStyle::styleSheet());

    auto *scroll = new SheetScroll(this);
    body()->addWidget(scroll, 1);
    QWidget *content = scroll->widget();
    QVBoxLayout *form = scroll->column();
    form->setSpacing(10);

    auto *pair = new QGridLayout;
    m_count = ltrField(QStringLiteral("عدد الكروت"), QStringLiteral("20"), QString(), content, "batchCount");
    m_count->setValidator(&VoucherBatchForm::countError);
    m_shared = ltrField(QStringLiteral("Shared users"), QStringLiteral("1"), QString(), content, "sharedUsers");
    m_shared->setValidator(&VoucherBatchForm::sharedUsersError);
    pair->addWidget(m_count, 0, 0);
    pair->addWidget(m_shared, 0, 1);
    form->addLayout(pair);

    m_profile = new QComboBox(content);
    m_profile->setObjectName(QStringLiteral("profileChoice"));
    // The first entry carries an empty string, which form() and applyProfileDefaults() read as "no
    // profile".
    m_profile->addItem(QStringLiteral("بدون باقة"), QString());
    // The shown text goes through displayText(), while the item data keeps the raw name. Lookups
    // and the submitted form use the data, never the shown text.
    for (const QVariantMap &p : m_profiles)
        m_profile->addItem(rowName(p).isEmpty() ? QStringLiteral("-") : displayText(rowName(p)), rowName(p));
    // Preselects the first real profile, which sits at index 1 behind the "no profile" entry. With
    // no profiles, index 0 is the sole entry.
    m_profile->setCurrentIndex(m_profiles.isEmpty() ? 0 : 1);
    // QComboBox emits activated for the operator's choice but not for setCurrentIndex(), so code
    // that changes the index, such as selectProfile(), has to call applyProfileDefaults() itself.
    connect(m_profile, &QComboBox::activated, this, [this] { applyProfileDefaults(); });
    form->addWidget(labelled(QStringLiteral("الباقة لجميع الكروت"), m_profile, content));
    // The group box exists just for v7 with at least one group. Otherwise m_group stays null, and
    // form() tests for that before reading it.
    if (v7 && !m_groups.isEmpty()) {
        m_group = new QComboBox(content);
        for (const QVariantMap &g : m_groups)
            m_group->addItem(displayText(rowName(g)), rowName(g));
        form->addWidget(labelled(QStringLiteral("مجموعة المستخدمين"), m_group, content));
    }

    // Handing the batch to a sales point: its stock from the moment the cards exist.
    auto *books = new AppCard(content);
    books->setObjectName(QStringLiteral("batchAccounting"));
    books->body()->addWidget(
        new AppLabel(QStringLiteral("التوزيع والمحاسبة"), TextStyle::TitleSmall, TextTone::Main, books));
    m_salesLine = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, books);
    m_salesLine->setObjectName(QStringLiteral("salesPointLine"));
    m_salesLine->setWordWrap(true);
    books->body()->addWidget(m_salesLine);
    m_salesPoint = new QComboBox(books);
    m_salesPoint->setObjectName(QStringLiteral("batchSalesPoint"));
    books->body()->addWidget(labelled(QStringLiteral("نقطة البيع"), m_salesPoint, books));
    // Price, commission and the per-card line share this one container so that renderSaleFields()
    // can show or hide them together.
    m_saleFields = new QWidget(books);
    auto *saleColumn = new QVBoxLayout(m_saleFields);
    saleColumn->setContentsMargins(0, 0, 0, 0);
    // Side by side on a wide sheet, one under the other on a narrow one.
    auto *saleRow = new ColumnsLayout;
    m_salePrice =
        ltrField(QStringLiteral("السعر المحاسبي"), QString(), QStringLiteral("1.000"), m_saleFields, "batchSalePrice");
    // The currency starts empty and is written by renderSaleFields() once a point is active, which
    // is why this suffix is kept while the percent sign's is not.
    m_saleCurrency = addSuffix(m_salePrice, QString());
    m_saleCommission =
        ltrField(QStringLiteral("عمولة النقطة"), QStringLiteral("0"), QString(), m_saleFields, "batchSaleCommission");
    addSuffix(m_saleCommission, QStringLiteral("%"));
    m_saleCommission->setValidator(&VoucherBatchSaleFields::commissionError);
    saleRow->addWidget(m_salePrice);
    saleRow->addWidget(m_saleCommission);
    saleColumn->addLayout(saleRow);
    m_perCard = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Main, m_saleFields);
    m_perCard->setObjectName(QStringLiteral("perCardLine"));
    m_perCard->setWordWrap(true);
    saleColumn->addWidget(m_perCard);
    books->body()->addWidget(m_saleFields);
    form->addWidget(books);
    // The id is stored before the defaults are applied, because applySalesPointDefaults() finds
    // the point through m_salesPointId and not through the combo box.
    connect(m_salesPoint, &QComboBox::activated, this, [this] {
        m_salesPointId = m_salesPoint->currentData().toString();
        applySalesPointDefaults();
    });
    connect(m_salePrice, &FormField::textEdited, this, &VoucherBatchSheet::renderSaleFields);
    connect(m_saleCommission, &FormField::textEdited, this, &VoucherBatchSheet::renderSaleFields);

    auto *printed = new AppCard(content);
    printed->body()->addWidget(
        new AppLabel(QStringLiteral("بيانات تظهر في الطباعة"), TextStyle::TitleSmall, TextTone::Main, printed));
    printed->body()->addWidget(new AppLabel(QStringLiteral("تُطبّق على جميع كروت الدفعة ويمكن إخفاؤها وقت الطباعة."),
                                            TextStyle::BodySmall, TextTone::Secondary, printed));
    auto *grid = new QGridLayout;
    const QStringList labels = {QStringLiteral("السعر"), QStringLiteral("الصلاحية"), QStringLiteral("الحجم"),
                                QStringLiteral("السرعة")};
    const QStringList hints = {QStringLiteral("1.000 OMR"), QStringLiteral("24h"), QStringLiteral("10 GB"),
                               QStringLiteral("10M/2M")};
    // Fills a grid of two columns: field 2, for example, lands in row 1, column 0. The indices 0
    // to 3 mean price, validity, data limit and speed, and applyProfileDefaults() and form() rely
    // on that order.
    for (int i = 0; i < 4; ++i) {
        m_printed[i] = ltrField(labels[i], QString(), hints[i], printed);
        grid->addWidget(m_printed[i], i / 2, i % 2);
    }
    m_printed[0]->setObjectName(QStringLiteral("printedPrice"));
    m_printed[1]->setObjectName(QStringLiteral("printedValidity"));
    printed->body()->addLayout(grid);
    form->addWidget(printed);

    m_prefix = ltrField(QStringLiteral("بادئة اسم المستخدم - اختياري"), QString(), QStringLiteral("VIP-"), content);
    form->addWidget(m_prefix);
    auto *lengths = new QGridLayout;
    m_userLength =
        ltrField(QStringLiteral("طول الجزء العشوائي"), QStringLiteral("6"), QString(), content, "usernameLength");
    m_userLength->setValidator(&VoucherBatchForm::lengthError);
    m_passwordLength =
        ltrField(QStringLiteral("طول كلمة المرور"), QStringLiteral("8"), QString(), content, "passwordLength");
    // The length matters just for random passwords (index 0); in the other modes any content
    // passes. The lambda reads m_passwordMode when it is called, so this field must not be
    // validated before that combo box is created further down.
    m_passwordLength->setValidator([this](const QString &text) -> std::optional<QString> {
        return m_passwordMode->currentIndex() == 0 ? VoucherBatchForm::lengthError(text) : std::nullopt;
    });
    lengths->addWidget(m_userLength, 0, 0);
    lengths->addWidget(m_passwordLength, 0, 1);
    form->addLayout(lengths);

    const QStringList classLabels = {QStringLiteral("صغيرة"), QStringLiteral("كبيرة"), QStringLiteral("أرقام")};
    // Builds one labelled row of three chips and stores them in the caller's array. The array and
    // the list of initial states must both hold three entries, in the order lowercase, uppercase,
    // digits that form() expects.
    auto classRow = [&](const QString &label, QPushButton **chips, const QList<bool> &on) {
        auto *box = new QWidget(content);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, box));
        auto *row = new QHBoxLayout;
        for (int i = 0; i < 3; ++i) {
            chips[i] = VoucherUiStyle::chip(classLabels[i], true, box);
            chips[i]->setChecked(on[i]);
            row->addWidget(chips[i]);
        }
        row->addStretch(1);
        column->addLayout(row);
        return box;
    };
    // User names start with lowercase letters and digits; passwords, below, start with all three
    // classes.
    form->addWidget(classRow(QStringLiteral("أحرف اسم المستخدم"), m_userClasses, {true, false, true}));
    m_passwordMode = new QComboBox(content);
    // form() casts the index of this box straight to VoucherPasswordMode, so the entries must stay
    // in the order of that enum's values.
    m_passwordMode->addItems({QStringLiteral("عشوائية"), QStringLiteral("نفس اسم المستخدم"), QStringLiteral("فارغة")});
    form->addWidget(labelled(QStringLiteral("طريقة كلمة المرور"), m_passwordMode, content));
    m_passwordClassesBox = classRow(QStringLiteral("أحرف كلمة المرور"), m_passwordClasses, {true, true, true});
    form->addWidget(m_passwordClassesBox);
    // Connected after the entries were added, so it does not run for the initial index 0. The
    // widgets are already in the state that belongs to random passwords.
    connect(m_passwordMode, &QComboBox::currentIndexChanged, this, [this](int mode) {
        m_passwordClassesBox->setVisible(mode == 0);
        m_passwordLength->setEnabled(mode == 0);
        // Drops an error left from random mode, which would otherwise stay on a field that is now
        // disabled and no longer checked.
        if (mode != 0)
            m_passwordLength->setError(QString());
    });
    m_note = new FormField(QStringLiteral("ملاحظة الدفعة - اختياري"), QString(), FormField::Kind::text, content);
    form->addWidget(m_note);
    m_disabled = new QCheckBox(QStringLiteral("إنشاء الحسابات معطّلة"), content);
    form->addWidget(m_disabled);
    if (!v7) {
        auto *tint = new AppCard(content, QMargins(14, 10, 14, 10));
        tint->setAccent(AppTheme::current().scheme.tertiary);
        auto *text = new AppLabel(QStringLiteral("في v6 يتم الإنشاء والإسناد حسابًا بعد حساب عبر API. الدفعات الكبيرة "
                                                 "قد تستغرق عدة دقائق."),
                                  TextStyle::BodySmall, TextTone::Secondary, tint);
        text->setWordWrap(true);
        tint->body()->addWidget(text);
        form->addWidget(tint);
    }
    form->addStretch(1);

    // The error line, the bar and the progress text go into body() rather than the scroll column,
    // so they stay in view however far the form is scrolled.
    m_error = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this);
    m_error->setObjectName(QStringLiteral("batchError"));
    m_error->setFixedColor(AppTheme::current().scheme.error);
    m_error->setWordWrap(true);
    m_error->hide();
    body()->addWidget(m_error);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->hide();
    body()->addWidget(m_progress);
    m_progressText = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, this);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->hide();
    body()->addWidget(m_progressText);

    addAction(QStringLiteral("إغلاق"), ActionRole::cancel);
    m_cancelButton = addAction(QStringLiteral("إيقاف"), ActionRole::other);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, &VoucherBatchSheet::cancelRun);
    m_createButton = addAction(QStringLiteral("إنشاء وإسناد الباقة"), ActionRole::other);
    m_createButton->setObjectName(QStringLiteral("createButton"));
    m_createButton->setProperty("variant", QStringLiteral("filled"));
    m_createButton->setDefault(true);
    connect(m_createButton, &QPushButton::clicked, this, &VoucherBatchSheet::create);
    connect(m_workflow, &VoucherBatchWorkflow::changed, this, &VoucherBatchSheet::renderRun);
    // Has to follow the creation of the printed and the sale fields, as it writes to both.
    applyProfileDefaults();
    // The books may still be loading, and points may come and go while the sheet is open.
    container.watch(accountingControllerProvider, this, [this] { renderSalesPoints(); });
    // Fills the list once now instead of waiting for the books to change.
    renderSalesPoints();
}

VoucherBatchSheet::~VoucherBatchSheet() = default;

// Uses a temporary VoucherBatchForm to work out the printed values of the selected profile and
// copies them into the fields. This replaces whatever the operator typed there, and the sale price
// too, so it belongs to a change of profile and not to a mere redraw.
void VoucherBatchSheet::applyProfileDefaults()
{
    VoucherBatchForm f;
    const QString profile = m_profile->currentData().toString();
    if (!profile.isEmpty())
        f.selectedProfile = profile;
    f.applyProfileDefaults(m_profiles);
    m_printed[0]->setText(f.printedPrice);
    // The validity as the printed cards read it ("1d" is "يوم واحد"), as the print sheet shows it too.
    m_printed[1]->setText(routerDurationText(f.printedValidity));
    m_printed[2]->setText(f.printedDataLimit);
    m_printed[3]->setText(f.printedSpeed);
    const auto books = m_container.read(accountingControllerProvider);
    const SalesPoint *point = activePoint(books, m_salesPointId);
    // The profile's price is copied when no point is active or the point takes that price. For a
    // point with its own price the field is emptied, so the operator has to enter one.
    m_salePrice->setText(!point || VoucherBatchSaleFields::takesProfilePrice(*point) ? f.printedPrice : QString());
    renderSaleFields();
}

// Rebuilds the list from the books and then restores the choice from m_salesPointId, so clearing
// the combo box loses nothing. It runs at construction and on each change of the books, also
// during a batch, which is why the enabled state depends on the workflow as well.
void VoucherBatchSheet::renderSalesPoints()
{
    const auto books = m_container.read(accountingControllerProvider);
    const bool loading = !books || books->loading();
    const QList<SalesPoint> points = books ? books->activeSalesPoints() : QList<SalesPoint>();
    if (loading)
        m_salesLine->setText(QStringLiteral("جار تحميل نقاط البيع..."));
    else if (!points.isEmpty())
        m_salesLine->setText(
            QStringLiteral("اختر نقطة البيع لتسجيل جميع كروت الدفعة كمخزون لديها بعد نجاح الإنشاء على الراوتر."));
    else
        m_salesLine->setText(QStringLiteral(
            "لا توجد نقاط بيع نشطة. يمكنك إنشاء الدفعة بدون تسجيل محاسبي ثم إضافة نقاط البيع من مركز المحاسبة."));
    const QSignalBlocker quiet(m_salesPoint);
    m_salesPoint->clear();
    m_salesPoint->addItem(QStringLiteral("بدون تسجيل محاسبي"), QString());
    for (const SalesPoint &point : points)
        m_salesPoint->addItem(displayText(point.name), point.id);
    // findData() gives -1 for an id that is not in the list, and the box then falls back to entry
    // 0, "no sale". While the books load, the id itself is kept so that the choice can return with
    // the finished list.
    const int chosen = m_salesPoint->findData(m_salesPointId);
    m_salesPoint->setCurrentIndex(std::max(0, chosen));
    m_salesPoint->setEnabled(!loading && !m_workflow->busy());
    // The operator's choice stays while its point is there (through a reload
    // or a new controller of the same books); a point that went away, or the
    // books of another workspace, leave the batch without one.
    if (!loading && chosen < 0 && !m_salesPointId.isEmpty()) {
        // The id is cleared first so that applySalesPointDefaults() sees no point and resets the
        // commission. That call ends in renderSaleFields(), hence the early return.
        m_salesPointId.clear();
        applySalesPointDefaults();
        return;
    }
    renderSaleFields();
}

// Adapts hint, helper, currency, validator and per-card line to the active point without changing
// the entered price or commission. That makes it fit to run on each edit. Without an active point
// the fields are hidden and left as they are.
void VoucherBatchSheet::renderSaleFields()
{
    const auto books = m_container.read(accountingControllerProvider);
    const SalesPoint *point = activePoint(books, m_salesPointId);
    m_saleFields->setVisible(point != nullptr);
    if (!point)
        return;
    m_salePrice->setHint(point->decimalDigits == 3 ? QStringLiteral("1.000") : QStringLiteral("10.00"));
    m_salePrice->setHelper(
        VoucherBatchSaleFields::takesProfilePrice(*point) ? QString() : VoucherBatchSaleFields::ownPriceHint(*point));
    m_saleCurrency->setText(point->currencyCode);
    const int digits = point->decimalDigits;
    // Captures the number of digits by value, since the validator outlives this call while the
    // point belongs to the books and may go away.
    m_salePrice->setValidator(
        [digits](const QString &text) { return VoucherBatchSaleFields::priceError(text, digits); });
    // No value means there is no line to show, and the label is hidden instead of leaving an empty
    // row.
    const auto line = VoucherBatchSaleFields::perCardLine(*point, m_salePrice->text(), m_saleCommission->text());
    m_perCard->setText(line.value_or(QString()));
    m_perCard->setVisible(line.has_value());
}

// Runs when the point changes. The commission is overwritten with the point's default, while the
// price is touched just when it was copied from the profile or is empty.
void VoucherBatchSheet::applySalesPointDefaults()
{
    const auto books = m_container.read(accountingControllerProvider);
    const SalesPoint *point = activePoint(books, m_salesPointId);
    if (!point) {
        m_saleCommission->setText(QStringLiteral("0"));
    } else {
        // The default is held in basis points, hundredths of a percent: 250 stands for 2.5
        // percent.
        m_saleCommission->setText(VoucherBatchSaleFields::commissionText(point->defaultCommissionBasisPoints));
        // Serves to tell a copied price from a typed one. With a printed price of 1.000, a sale
        // price of 1.000 counts as copied and is cleared for a point with its own price, while a
        // typed 2.50 stays.
        const QString profilePrice = m_printed[0]->text().trimmed();
        if (!VoucherBatchSaleFields::takesProfilePrice(*point)) {
            // The rial price copied for another point is no price in this one's currency.
            if (m_salePrice->text().trimmed() == profilePrice)
                m_salePrice->setText(QString());
        } else if (m_salePrice->text().trimmed().isEmpty()) {
            m_salePrice->setText(profilePrice);
        }
    }
    // Errors shown so far were judged by the previous point's rules, such as its number of
    // decimals, so they are removed with the change.
    m_salePrice->setError(QString());
    m_saleCommission->setError(QString());
    renderSaleFields();
}

void VoucherBatchSheet::setCount(const QString &count)
{
    m_count->setText(count);
}

// An unknown name makes findData() return -1, which selects entry 0, "no profile". The defaults
// are applied by hand because setCurrentIndex() does not emit activated.
void VoucherBatchSheet::selectProfile(const QString &name)
{
    m_profile->setCurrentIndex(std::max(0, m_profile->findData(name)));
    applyProfileDefaults();
}

// Takes a snapshot of the widgets as raw text, without checking it; create() does the validation.
// An empty profile choice leaves selectedProfile at its default.
VoucherBatchForm VoucherBatchSheet::form() const
{
    VoucherBatchForm f;
    f.batchCount = m_count->text();
    f.sharedUsers = m_shared->text();
    const QString profile = m_profile->currentData().toString();
    if (!profile.isEmpty())
        f.selectedProfile = profile;
    if (m_group)
        f.selectedGroup = m_group->currentData().toString();
    f.printedPrice = m_printed[0]->text();
    f.printedValidity = m_printed[1]->text();
    f.printedDataLimit = m_printed[2]->text();
    f.printedSpeed = m_printed[3]->text();
    f.usernamePrefix = m_prefix->text();
    f.usernameLength = m_userLength->text();
    f.passwordLength = m_passwordLength->text();
    // Same order as the chips made by classRow() in the constructor; changing one without the
    // other would swap the character classes.
    const VoucherCharacterClass classes[] = {VoucherCharacterClass::lowercase, VoucherCharacterClass::uppercase,
                                             VoucherCharacterClass::numbers};
    // Cleared first so that the result holds just the checked classes and none that a new form may
    // start with.
    f.usernameClasses.clear();
    f.passwordClasses.clear();
    for (int i = 0; i < 3; ++i) {
        if (m_userClasses[i]->isChecked())
            f.usernameClasses.insert(classes[i]);
        if (m_passwordClasses[i]->isChecked())
            f.passwordClasses.insert(classes[i]);
    }
    f.passwordMode = VoucherPasswordMode(m_passwordMode->currentIndex());
    f.batchNote = m_note->text();
    f.createDisabled = m_disabled->isChecked();
    return f;
}

// The id is passed on just while its point is active; a point disabled or removed meanwhile yields
// an empty id. Price and commission are copied either way, so the id decides whether there is a
// sale.
VoucherBatchSale VoucherBatchSheet::sale() const
{
    return VoucherBatchSale{
        .salesPointId =
            activePoint(m_container.read(accountingControllerProvider), m_salesPointId) ? m_salesPointId : QString(),
        .price = m_salePrice->text(),
        .commissionPercent = m_saleCommission->text(),
    };
}

// Shows the message as a toast on the sheet and also emits it, so that a listener outside the
// sheet receives the same text.
void VoucherBatchSheet::showNotice(const QString &message, bool failure)
{
    if (failure)
        Toast::error(this, message);
    else
        Toast::show(this, message);
    Q_EMIT notice(message);
}

// Derives the whole run display from the workflow's present state, so it can be called at any time
// and in any number. It also runs when the batch ends, and then unlocks the sheet and hides the
// bar.
void VoucherBatchSheet::renderRun()
{
    const bool running = m_workflow->busy();
    // A batch in progress is never left behind unrecorded: the sheet stays
    // until it ends. The form stays readable and the stop button live, so
    // this is the dismissal lock rather than the whole busy state.
    setDismissable(!running);
    m_createButton->setEnabled(!running);
    m_createButton->setText(running ? QStringLiteral("جارٍ إنشاء الكروت...") : QStringLiteral("إنشاء وإسناد الباقة"));
    m_cancelButton->setVisible(running);
    // Disabled as soon as a stop is requested, while the button stays visible until the cards in
    // flight are done.
    m_cancelButton->setEnabled(running && !m_workflow->stopping());
    m_progress->setVisible(running);
    m_progressText->setVisible(running);
    const auto books = m_container.read(accountingControllerProvider);
    // Same condition as in renderSalesPoints(): the end of a batch must not unlock the list while
    // the books are still loading.
    m_salesPoint->setEnabled(!running && books && !books->loading());
    const int target = m_workflow->target();
    // The maximum is set before the value because QProgressBar ignores a value outside its range.
    // It is at least 1, since a range of 0 to 0 would turn the bar into an endless busy animation.
    m_progress->setMaximum(std::max(1, target));
    m_progress->setValue(m_workflow->created());
    m_progressText->setText(m_workflow->stopping()
                                ? QStringLiteral("جارٍ الإيقاف بعد الكروت الجارية...")
                                : QStringLiteral("تم إنشاء %1 من %2").arg(m_workflow->created()).arg(target));
    if (running)
        Q_EMIT progressChanged(m_workflow->created(), target);
}

// Requests the stop and returns at once. The run ends later, when the workflow delivers its
// outcome to run().
void VoucherBatchSheet::cancelRun()
{
    m_workflow->stop();
}

// Checks the fields one by one, then scrolls to the first faulty one and focuses it. The sale
// fields take part just when a point is active, since otherwise they are hidden and their error
// could not be seen.
bool VoucherBatchSheet::validateForm()
{
    QList<FormField *> fields{m_count, m_shared, m_userLength, m_passwordLength};
    if (activePoint(m_container.read(accountingControllerProvider), m_salesPointId)) {
        // Both go in at position 1, commission first, which gives the order count, price,
        // commission, shared users, lengths. This follows the sheet from top to bottom for the
        // sale fields and the lengths, though shared users stands beside the count.
        fields.insert(1, m_saleCommission);
        fields.insert(1, m_salePrice);
    }
    FormField *first = nullptr;
    for (FormField *field : fields) {
        // validate() stands first in the condition so that it runs for each field and all errors
        // appear, even after the first fault is found.
        if (!field->validate() && !first)
            first = field;
    }
    if (first) {
        if (auto *scroll = findChild<SheetScroll *>())
            scroll->ensureWidgetVisible(first);
        first->input()->setFocus();
        return false;
    }
    return true;
}

void VoucherBatchSheet::create()
{
    // The button is disabled during a run, but create() is public and can also be called directly.
    if (m_workflow->busy())
        return;
    m_error->hide();
    if (!validateForm())
        return;
    const VoucherBatchForm f = form();
    // Second check, on the form as a whole; its message appears in the error line because it is
    // not tied to one field.
    if (const std::optional<QString> error = f.validate()) {
        m_error->setText(*error);
        m_error->show();
        return;
    }
    // form and sale are passed by value, so the coroutine owns its copies after create() has
    // returned. An error that escapes it ends up as a failure notice.
    runDetached(run(f, sale()), [this](const QString &message) { showNotice(message, true); });
}

QCoro::Task<void> VoucherBatchSheet::run(VoucherBatchForm form, VoucherBatchSale sale)
{
    auto running = m_workflow->run(std::move(form), std::move(sale));
    // A cancelled outcome can mean that the sheet is gone, so after this wait no member may be
    // touched until the check below has returned for that case.
    const WorkflowResult<VoucherBatch> outcome = co_await running;
    // Cancelled: stopped, or the sheet (and with it its workflow) went.
    if (outcome.kind == WorkflowOutcome::Kind::refused || outcome.isCancelled())
        co_return;
    if (outcome.isFailure()) {
        // Nothing reached the router: the form stays for another try.
        showNotice(outcome.text, true);
        co_return;
    }
    // Set before accept(), so that whoever reacts to the sheet closing finds result() filled. A
    // partial batch takes this path too: it shows its notice, keeps the cards made and closes the
    // sheet.
    m_result = outcome.value;
    if (outcome.kind == WorkflowOutcome::Kind::partial)
        showNotice(outcome.text, true);
    accept();
}

// The id is kept even if the list does not contain it yet, for instance while the books load. The
// box then shows entry 0 until renderSalesPoints() finds the point.
void VoucherBatchSheet::selectSalesPoint(const QString &salesPointId)
{
    m_salesPointId = salesPointId;
    m_salesPoint->setCurrentIndex(std::max(0, m_salesPoint->findData(salesPointId)));
    applySalesPointDefaults();
}

// Redraws afterwards so that the per-card line matches the new price; setSaleCommission() does the
// same for the commission.
void VoucherBatchSheet::setSalePrice(const QString &price)
{
    m_salePrice->setText(price);
    renderSaleFields();
}

void VoucherBatchSheet::setSaleCommission(const QString &percent)
{
    m_saleCommission->setText(percent);
    renderSaleFields();
}

} // namespace corvane
