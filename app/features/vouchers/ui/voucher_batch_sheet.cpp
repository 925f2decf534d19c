#include "features/vouchers/ui/voucher_batch_sheet.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/presentation/widgets/ui/app_card.h"
#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/sheet_scroll.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_router_id.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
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

QLineEdit *ltr(const QString &text, const QString &hint, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(hint);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignLeft);
    return edit;
}

QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, box));
    column->addWidget(field);
    return box;
}

QString rowName(const QVariantMap &row)
{
    return row.value(QStringLiteral("name")).toString();
}

} // namespace

VoucherBatchSheet::VoucherBatchSheet(QWidget *over, ProviderContainer &container, QList<QVariantMap> profiles,
                                     QList<QVariantMap> groups)
    : ModalSheet(over, QStringLiteral("إنشاء دفعة كروت"))
    , m_container(container)
    , m_studio(container.read(voucherStudioProvider))
    , m_profiles(std::move(profiles))
    , m_groups(std::move(groups))
{
    setObjectName(QStringLiteral("VoucherBatchSheet"));
    setIcon(QStringLiteral("auto_awesome"));
    setPanelWidth(760);
    auto app = container.read(appControllerProvider);
    const bool v7 = app->profile() && app->profile()->generation() == RouterOsGeneration::v7;
    body()->parentWidget()->setStyleSheet(VoucherUiStyle::styleSheet());

    auto *scroll = new SheetScroll(this);
    body()->addWidget(scroll, 1);
    QWidget *content = scroll->widget();
    QVBoxLayout *form = scroll->column();
    form->setSpacing(10);

    auto *pair = new QGridLayout;
    m_count = ltr(QStringLiteral("20"), QString(), content);
    m_count->setObjectName(QStringLiteral("batchCount"));
    m_shared = ltr(QStringLiteral("1"), QString(), content);
    pair->addWidget(labelled(QStringLiteral("عدد الكروت"), m_count, content), 0, 0);
    pair->addWidget(labelled(QStringLiteral("Shared users"), m_shared, content), 0, 1);
    form->addLayout(pair);

    m_profile = new QComboBox(content);
    m_profile->setObjectName(QStringLiteral("profileChoice"));
    m_profile->addItem(QStringLiteral("بدون باقة"), QString());
    for (const QVariantMap &p : m_profiles)
        m_profile->addItem(rowName(p).isEmpty() ? QStringLiteral("-") : rowName(p), rowName(p));
    m_profile->setCurrentIndex(m_profiles.isEmpty() ? 0 : 1);
    connect(m_profile, &QComboBox::activated, this, [this] { applyProfileDefaults(); });
    form->addWidget(labelled(QStringLiteral("الباقة لجميع الكروت"), m_profile, content));
    if (v7 && !m_groups.isEmpty()) {
        m_group = new QComboBox(content);
        for (const QVariantMap &g : m_groups)
            m_group->addItem(rowName(g), rowName(g));
        form->addWidget(labelled(QStringLiteral("مجموعة المستخدمين"), m_group, content));
    }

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
    for (int i = 0; i < 4; ++i) {
        m_printed[i] = ltr(QString(), hints[i], printed);
        grid->addWidget(labelled(labels[i], m_printed[i], printed), i / 2, i % 2);
    }
    printed->body()->addLayout(grid);
    form->addWidget(printed);

    m_prefix = ltr(QString(), QStringLiteral("VIP-"), content);
    form->addWidget(labelled(QStringLiteral("بادئة اسم المستخدم - اختياري"), m_prefix, content));
    auto *lengths = new QGridLayout;
    m_userLength = ltr(QStringLiteral("6"), QString(), content);
    m_passwordLength = ltr(QStringLiteral("8"), QString(), content);
    lengths->addWidget(labelled(QStringLiteral("طول الجزء العشوائي"), m_userLength, content), 0, 0);
    lengths->addWidget(labelled(QStringLiteral("طول كلمة المرور"), m_passwordLength, content), 0, 1);
    form->addLayout(lengths);

    const QStringList classLabels = {QStringLiteral("صغيرة"), QStringLiteral("كبيرة"), QStringLiteral("أرقام")};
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
    form->addWidget(classRow(QStringLiteral("أحرف اسم المستخدم"), m_userClasses, {true, false, true}));
    m_passwordMode = new QComboBox(content);
    m_passwordMode->addItems({QStringLiteral("عشوائية"), QStringLiteral("نفس اسم المستخدم"), QStringLiteral("فارغة")});
    form->addWidget(labelled(QStringLiteral("طريقة كلمة المرور"), m_passwordMode, content));
    m_passwordClassesBox = classRow(QStringLiteral("أحرف كلمة المرور"), m_passwordClasses, {true, true, true});
    form->addWidget(m_passwordClassesBox);
    connect(m_passwordMode, &QComboBox::currentIndexChanged, this, [this](int mode) {
        m_passwordClassesBox->setVisible(mode == 0);
        m_passwordLength->setEnabled(mode == 0);
    });
    m_note = new QLineEdit(content);
    form->addWidget(labelled(QStringLiteral("ملاحظة الدفعة - اختياري"), m_note, content));
    m_disabled = new QCheckBox(QStringLiteral("إنشاء الحسابات معطّلة"), content);
    form->addWidget(m_disabled);
    // Handing the batch to a sales point: its stock from the moment the cards exist.
    m_salesPoint = new QComboBox(content);
    m_salesPoint->setObjectName(QStringLiteral("batchSalesPoint"));
    m_salesPoint->addItem(QStringLiteral("بدون نقطة بيع"), QString());
    if (const auto books = container.read(accountingControllerProvider)) {
        for (const SalesPoint &point : books->activeSalesPoints())
            m_salesPoint->addItem(point.name + QStringLiteral(" • ") + point.currencyCode, point.id);
    }
    form->addWidget(labelled(QStringLiteral("نقطة البيع - اختياري"), m_salesPoint, content));
    m_saleFields = new QWidget(content);
    auto *saleRow = new QGridLayout(m_saleFields);
    saleRow->setContentsMargins(0, 0, 0, 0);
    m_salePrice = ltr(QString(), QStringLiteral("0"), m_saleFields);
    m_salePrice->setObjectName(QStringLiteral("batchSalePrice"));
    m_saleCommission = ltr(QStringLiteral("0"), QString(), m_saleFields);
    m_saleCommission->setObjectName(QStringLiteral("batchSaleCommission"));
    saleRow->addWidget(labelled(QStringLiteral("سعر الكرت للنقطة"), m_salePrice, m_saleFields), 0, 0);
    saleRow->addWidget(labelled(QStringLiteral("عمولة النقطة %"), m_saleCommission, m_saleFields), 0, 1);
    m_saleFields->hide();
    form->addWidget(m_saleFields);
    connect(m_salesPoint, &QComboBox::currentIndexChanged, this, [this] { applySalesPointDefaults(); });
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

    m_error = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this);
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
    applyProfileDefaults();
}

VoucherBatchSheet::~VoucherBatchSheet()
{
    if (m_creator)
        m_creator->cancel();
}

void VoucherBatchSheet::applyProfileDefaults()
{
    VoucherBatchForm f;
    const QString profile = m_profile->currentData().toString();
    if (!profile.isEmpty())
        f.selectedProfile = profile;
    f.applyProfileDefaults(m_profiles);
    m_printed[0]->setText(f.printedPrice);
    m_printed[1]->setText(f.printedValidity);
    m_printed[2]->setText(f.printedDataLimit);
    m_printed[3]->setText(f.printedSpeed);
}

void VoucherBatchSheet::setCount(const QString &count)
{
    m_count->setText(count);
}

void VoucherBatchSheet::selectProfile(const QString &name)
{
    m_profile->setCurrentIndex(std::max(0, m_profile->findData(name)));
    applyProfileDefaults();
}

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
    const VoucherCharacterClass classes[] = {VoucherCharacterClass::lowercase, VoucherCharacterClass::uppercase,
                                             VoucherCharacterClass::numbers};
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

void VoucherBatchSheet::showNotice(const QString &message)
{
    Toast::show(this, message);
    Q_EMIT notice(message);
}

void VoucherBatchSheet::showRunning(bool running)
{
    m_busy = running;
    // A batch in progress is never left behind unrecorded: the sheet stays
    // until it ends. The form stays readable and the stop button live, so
    // this is the dismissal lock rather than the whole busy state.
    setDismissable(!running);
    m_createButton->setEnabled(!running);
    m_createButton->setText(running ? QStringLiteral("جارٍ إنشاء الكروت...") : QStringLiteral("إنشاء وإسناد الباقة"));
    m_cancelButton->setVisible(running);
    m_cancelButton->setEnabled(running);
    m_progress->setVisible(running);
    m_progressText->setVisible(running);
}

void VoucherBatchSheet::cancelRun()
{
    if (m_creator) {
        m_creator->cancel();
        m_cancelButton->setEnabled(false);
        m_progressText->setText(QStringLiteral("جارٍ الإيقاف بعد الكروت الجارية..."));
    }
}

void VoucherBatchSheet::create()
{
    if (m_busy)
        return;
    const VoucherBatchForm f = form();
    std::optional<QString> error = f.validate();
    if (!error)
        error = salesPointError();
    if (error) {
        m_error->setText(*error);
        m_error->show();
        return;
    }
    m_error->hide();
    auto app = m_container.read(appControllerProvider);
    if (!app->client() || !app->profile())
        return;
    runDetached(run(), [self = QPointer<VoucherBatchSheet>(this)](const QString &message) {
        if (self) {
            self->showRunning(false);
            self->showNotice(message);
        }
    });
}

QCoro::Task<void> VoucherBatchSheet::run()
{
    auto app = m_container.read(appControllerProvider);
    const VoucherBatchForm f = form();
    const int target = f.batchCount.trimmed().toInt();
    QPointer<VoucherBatchSheet> self(this);
    auto studio = m_studio;
    auto *creator = new VoucherBatchCreator(app->client(), m_profiles, this);
    m_creator = creator;
    connect(creator, &VoucherBatchCreator::progress, this, [this](int created, int total) {
        m_progress->setMaximum(std::max(1, total));
        m_progress->setValue(created);
        m_progressText->setText(QStringLiteral("تم إنشاء %1 من %2").arg(created).arg(total));
        Q_EMIT progressChanged(created, total);
    });
    showRunning(true);
    m_progress->setMaximum(std::max(1, target));
    m_progress->setValue(0);
    m_progressText->setText(QStringLiteral("تم إنشاء 0 من %1").arg(target));
    const VoucherBatchOutcome outcome = co_await creator->create(f, VoucherBatchCreator::newBatchTag());
    // The cards exist on the router: they are recorded whatever else happens.
    std::optional<QString> storeFailure;
    try {
        const QString trimmedNote = f.batchNote.trimmed();
        // Named first: a temporary made by a conditional inside a co_await
        // expression is destroyed twice by this compiler.
        const std::optional<QString> note = trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote);
        co_await studio->registerCreatedBatch(outcome.batchTag, note, outcome.cards);
    } catch (...) {
        storeFailure = failureMessage(std::current_exception());
    }
    if (!self)
        co_return;
    std::optional<QString> accountingWarning;
    if (!outcome.cards.isEmpty()) {
        auto handing = handToSalesPoint(outcome.batchTag, outcome.cards);
        accountingWarning = co_await std::move(handing);
    }
    if (!self)
        co_return;
    creator->deleteLater();
    VoucherBatchResult result;
    result.accountingWarning = accountingWarning;
    result.batchTag = outcome.batchTag;
    result.vouchers = outcome.cards;
    if (outcome.failure)
        result.failure = *outcome.failure;
    else if (outcome.cancelled)
        result.failure = QStringLiteral("تم إيقاف الإنشاء بعد %1 كرت.").arg(outcome.cards.size());
    if (storeFailure)
        result.failure = result.failure.value_or(QString()) + QLatin1Char(' ') + *storeFailure;
    showRunning(false);
    if (result.failure && outcome.cards.isEmpty()) {
        // Nothing reached the router: the form stays for another try.
        showNotice(*result.failure);
        co_return;
    }
    m_result = result;
    if (result.failure)
        showNotice(*result.failure);
    accept();
}

void VoucherBatchSheet::selectSalesPoint(const QString &salesPointId)
{
    m_salesPoint->setCurrentIndex(std::max(0, m_salesPoint->findData(salesPointId)));
}

void VoucherBatchSheet::setSalePrice(const QString &price)
{
    m_salePrice->setText(price);
}

void VoucherBatchSheet::setSaleCommission(const QString &percent)
{
    m_saleCommission->setText(percent);
}

void VoucherBatchSheet::applySalesPointDefaults()
{
    const QString id = m_salesPoint->currentData().toString();
    m_saleFields->setVisible(!id.isEmpty());
    const auto books = m_container.read(accountingControllerProvider);
    if (!books)
        return;
    for (const SalesPoint &point : books->salesPoints()) {
        if (point.id != id)
            continue;
        m_saleCommission->setText(commissionBasisPointsText(point.defaultCommissionBasisPoints).chopped(1));
        m_salePrice->setPlaceholderText(QStringLiteral("0 ") + point.currencyCode);
    }
}

std::optional<QString> VoucherBatchSheet::salesPointError() const
{
    const QString id = m_salesPoint->currentData().toString();
    if (id.isEmpty())
        return std::nullopt;
    const auto books = m_container.read(accountingControllerProvider);
    const SalesPoint *point = nullptr;
    if (books)
        for (const SalesPoint &candidate : books->salesPoints())
            if (candidate.id == id)
                point = &candidate;
    if (!point)
        return QStringLiteral("نقطة البيع غير موجودة.");
    const std::optional<qint64> price = accountingMinorUnitsFromText(m_salePrice->text(), point->decimalDigits);
    if (!price || *price <= 0)
        return QStringLiteral("أدخل سعر الكرت للنقطة بمبلغ أكبر من صفر.");
    if (!commissionBasisPointsFromText(m_saleCommission->text()))
        return QStringLiteral("اكتب نسبة عمولة من 0 إلى 100.");
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> VoucherBatchSheet::handToSalesPoint(QString batchTag,
                                                                        QList<VoucherCredential> cards)
{
    const QString id = m_salesPoint->currentData().toString();
    if (id.isEmpty())
        co_return std::nullopt;
    const auto books = m_container.read(accountingControllerProvider);
    const auto app = m_container.read(appControllerProvider);
    const SalesPoint *point = nullptr;
    if (books)
        for (const SalesPoint &candidate : books->salesPoints())
            if (candidate.id == id)
                point = &candidate;
    const QString failed = QStringLiteral("تم إنشاء الكروت، لكن تعذر إسنادها إلى نقطة البيع.");
    if (!point || !app)
        co_return failed;
    VoucherBatchRegistration registration{
        .batchTag = batchTag,
        .comment = m_note->text().trimmed(),
        .commissionBasisPoints = commissionBasisPointsFromText(m_saleCommission->text()).value_or(0),
        .profileName = m_profile->currentData().toString().trimmed(),
        .routerId = accountingStockRouterId(*app),
        .routerLabel = app->profile() ? app->profile()->host() : QString(),
        .salesPointId = point->id,
        .unitPrice = Money(accountingMinorUnitsFromText(m_salePrice->text(), point->decimalDigits).value_or(0),
                           point->currencyCode, point->decimalDigits),
        .usernames = {},
    };
    for (const VoucherCredential &card : cards)
        registration.usernames.append(card.username);
    auto step20 = books->registerVoucherBatch(registration);
    const auto record = co_await std::move(step20);
    if (!record)
        co_return failed + QLatin1Char(' ') + books->error().value_or(QString());
    co_return std::nullopt;
}

} // namespace corvane
