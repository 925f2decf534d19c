#include "features/users/ui/users_card_actions.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/data/local_metadata_store.h"
#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/presentation/widgets/ui/app_card.h"
#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/modal_sheet.h"
#include "core/presentation/widgets/ui/status_badge.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/sales_point.h"
#include "features/resources/resource_definitions.h"
#include "features/resources/ui/resource_editor_sheet.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/users/user_insights.h"
#include "features/users/user_profile_assignment_service.h"
#include "features/users/users_bulk_actions.h"
#include "features/users/users_tab_state.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/toast.h"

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

namespace corvane {

namespace {

QString textOf(const QVariantMap &row, const QString &key)
{
    const QVariant v = row.value(key);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QComboBox *profileChoice(const QList<QVariantMap> &profiles, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("profileChoice"));
    for (const QVariantMap &p : profiles) {
        const QString name = textOf(p, QStringLiteral("name"));
        box->addItem(name.isEmpty() ? QStringLiteral("-") : name, name);
    }
    return box;
}

// "<n> B" or "<x.y> KB" ... (1024-based).
QString bytes(qint64 n)
{
    return SessionsTabState::bytes(QString::number(n));
}

qint64 wholeNumber(const QVariant &v)
{
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QStringList insightSessionProperties(bool v7)
{
    if (v7)
        return {".id",          "user",           "active",
                "started",      "ended",          "uptime",
                "download",     "upload",         "calling-station-id",
                "user-address", "nas-ip-address", "acct-session-id",
                "status",       "terminate-cause"};
    return {".id",      "customer", "user",      "active",    "calling-station-id", "user-ip",
            "host-ip",  "status",   "from-time", "till-time", "terminate-cause",    "uptime",
            "download", "upload"};
}

// On v6 a card with no assignment row shows its own profile as one active assignment.
QVariantMap v6OwnAssignment(const QString &name, const QString &profile, const QString &till)
{
    return {{"user", name}, {"profile", profile}, {"state", "active"}, {"till-time", till}, {"_v6Synthetic", true}};
}

// The assignment service lives in the coroutine's own frame while its call runs.
QCoro::Task<void> assignWith(std::shared_ptr<RouterOsClient> client, QString profile, QString name, bool now)
{
    UserProfileAssignmentService service(std::move(client));
    co_await service.assign(profile, name, now);
}

QCoro::Task<void> setActiveWith(std::shared_ptr<RouterOsClient> client, bool active, QString id)
{
    UserProfileAssignmentService service(std::move(client));
    co_await service.setActive(active, id);
}

QCoro::Task<void> deleteWith(std::shared_ptr<RouterOsClient> client, QString id)
{
    UserProfileAssignmentService service(std::move(client));
    co_await service.deleteById(id);
}

} // namespace

UsersCardActions::UsersCardActions(ProviderContainer &container, UsersTabState &state, QWidget *screen)
    : QObject(screen)
    , m_container(container)
    , m_state(state)
    , m_screen(screen)
    , m_actions(std::make_unique<UsersBulkActions>(container))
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
    connect(clear, &QPushButton::clicked, this, [this] { m_state.selectAll({}); });
    head->addWidget(clear);
    card->body()->addLayout(head);
    // The buttons wrap onto more lines when the tab is narrow.
    auto *buttons = new QWidget(card);
    QSizePolicy flowPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    flowPolicy.setHeightForWidth(true);
    buttons->setSizePolicy(flowPolicy);
    auto *flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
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
        connect(button, &QPushButton::clicked, this, run);
        flow->addWidget(button);
        m_buttons.append(button);
    }
    card->body()->addWidget(buttons);
    card->body()->setSpacing(6);
    const AppTheme &theme = AppTheme::current();
    card->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 13px;"
                       " padding: 3px 12px; min-height: 0px; font-weight: 600; }"
                       "QPushButton:disabled { color: %4; }")
            .arg(theme.chipBackground.name(QColor::HexArgb), theme.scheme.primary.name(),
                 theme.cardBorder.name(QColor::HexArgb), theme.faintText.name(QColor::HexArgb)));
    m_panel = card;
    refreshPanel();
}

UsersCardActions::~UsersCardActions() = default;

QPushButton *UsersCardActions::panelButton(const QString &text) const
{
    for (QPushButton *b : m_buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void UsersCardActions::refreshPanel()
{
    const int selected = int(m_state.selection().size());
    m_panel->setVisible(selected > 0);
    m_panelTitle->setText(QStringLiteral("إجراءات على ") + QString::number(selected) + QStringLiteral(" كرت"));
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!m_state.busy());
    if (QPushButton *assign = panelButton(QStringLiteral("إسناد / تمديد")))
        assign->setEnabled(!m_state.busy() && !m_state.profiles().isEmpty());
}

bool UsersCardActions::isV7() const
{
    auto app = m_container.read(appControllerProvider);
    return app && app->profile() && app->profile()->generation() == RouterOsGeneration::v7;
}

QVariantMap UsersCardActions::profileRow(const QString &name) const
{
    for (const QVariantMap &p : m_state.profiles()) {
        if (textOf(p, QStringLiteral("name")) == name)
            return p;
    }
    return {};
}

void UsersCardActions::message(const QString &text, int seconds)
{
    if (m_screen)
        Toast::show(m_screen, text, seconds * 1000);
}

QCoro::Task<void> UsersCardActions::runBulk(std::function<QCoro::Task<void>()> action, QString success)
{
    QPointer<UsersCardActions> self(this);
    m_state.setBusy(true);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        message(failureText(failure));
    } else {
        message(success);
        co_await m_state.load(false);
        if (!self)
            co_return;
    }
    m_state.setBusy(false);
}

void UsersCardActions::setDisabled(bool disabled)
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (users.isEmpty() || m_state.busy())
        return;
    runDetached(
        runBulk([this, users, disabled]() -> QCoro::Task<void> { return m_actions->setDisabled(users, disabled); },
                disabled ? QStringLiteral("تم إيقاف الكروت.") : QStringLiteral("تم تفعيل الكروت.")));
}

void UsersCardActions::deleteSelected()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (!users.isEmpty() && !m_state.busy())
        runDetached(runDelete(users));
}

QCoro::Task<void> UsersCardActions::runDelete(QList<QVariantMap> users)
{
    QPointer<UsersCardActions> self(this);
    const bool v7 = isV7();
    const int count = int(m_state.selection().size());
    auto *sheet =
        new ModalSheet(m_screen, QStringLiteral("حذف ") + QString::number(count) + QStringLiteral(" كرت نهائيًا"));
    sheet->setObjectName(QStringLiteral("deleteSheet"));
    auto *intro = new AppLabel(QStringLiteral("سيتم حذف الحسابات المحددة. اختر التنظيف المرتبط الذي تريده:"),
                               TextStyle::Body, TextTone::Main);
    intro->setWordWrap(true);
    sheet->body()->addWidget(intro);
    QCheckBox *closeSessions = nullptr;
    QCheckBox *deleteAssignments = nullptr;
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
    QObject::connect(sheet, &ModalSheet::finished, sheet, [&, closeSessions, deleteAssignments] {
        close = closeSessions && closeSessions->isChecked();
        assignments = deleteAssignments && deleteAssignments->isChecked();
    });
    const int answer = co_await ModalSheet::run(sheet);
    if (!self || answer != ModalSheet::accepted)
        co_return;
    m_state.setBusy(true);
    UsersBulkActions::DeleteOutcome outcome;
    std::exception_ptr failure;
    try {
        // The tab's session and assignment rows as they stand now.
        outcome = co_await m_actions->deleteUsers(users, m_state.sessions(), m_state.assignments(), close, assignments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    message(failure ? failureText(failure) : outcome.summary(), 6);
    co_await m_state.load(true);
    if (self)
        m_state.setBusy(false);
}

void UsersCardActions::assignProfile()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (!users.isEmpty() && !m_state.profiles().isEmpty() && !m_state.busy())
        runDetached(runAssign(users));
}

QCoro::Task<void> UsersCardActions::runAssign(QList<QVariantMap> users)
{
    QPointer<UsersCardActions> self(this);
    auto *sheet = new ModalSheet(m_screen, QStringLiteral("إسناد أو تمديد ") +
                                               QString::number(m_state.selection().size()) + QStringLiteral(" كرت"));
    sheet->setObjectName(QStringLiteral("assignSheet"));
    sheet->body()->addWidget(new AppLabel(QStringLiteral("الباقة"), TextStyle::Label, TextTone::Secondary));
    QComboBox *choice = profileChoice(m_state.profiles(), sheet);
    sheet->body()->addWidget(choice);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("تطبيق على الجميع"), ModalSheet::ActionRole::primary);
    QString profile;
    QObject::connect(sheet, &ModalSheet::finished, sheet,
                     [&profile, choice] { profile = choice->currentData().toString(); });
    const int answer = co_await ModalSheet::run(sheet);
    if (!self || answer != ModalSheet::accepted || profile.isEmpty())
        co_return;
    // Named first: a temporary callable inside a co_await expression is destroyed twice by this compiler.
    std::function<QCoro::Task<void>()> action = [this, users, profile]() -> QCoro::Task<void> {
        return m_actions->assignProfile(users, profile);
    };
    const QString success = QStringLiteral("تم إسناد أو تمديد الباقة للكروت المحددة.");
    co_await runBulk(std::move(action), success);
}

void UsersCardActions::printSelected()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (users.isEmpty())
        return;
    const std::optional<QString> tag = m_state.profileFilter().isEmpty()
                                           ? std::nullopt
                                           : std::optional<QString>(QStringLiteral("باقة: ") + m_state.profileFilter());
    runDetached(runPrint(users, tag));
}

void UsersCardActions::printWaitingProfile()
{
    const QString profile = m_state.profileFilter();
    if (profile.isEmpty())
        return;
    QList<QVariantMap> users;
    for (int i : m_state.filtered()) {
        const QVariantMap &row = m_state.users().at(i);
        if (m_state.cardInfo(row).status == CardStatus::waiting)
            users.append(row);
    }
    if (users.isEmpty()) {
        message(QStringLiteral("لا توجد كروت انتظار في هذه الباقة."), 4);
        return;
    }
    runDetached(runPrint(users, QStringLiteral("كروت انتظار - ") + profile));
}

QCoro::Task<void> UsersCardActions::runPrint(QList<QVariantMap> users, std::optional<QString> tag)
{
    QPointer<UsersCardActions> self(this);
    auto app = m_container.read(appControllerProvider);
    if (!app || !app->profile() || users.isEmpty())
        co_return;
    const ConnectionProfile profile = *app->profile();
    QList<QVariantMap> rows;
    try {
        // Read again with their passwords: the listing has none, and a card never prints an empty one.
        rows = co_await m_actions->readForPrinting(users);
    } catch (...) {
        if (self)
            message(failureText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    QList<VoucherCredential> credentials;
    for (const QVariantMap &user : rows) {
        const CardInfo info = m_state.cardInfo(user);
        const QVariantMap p = info.profile ? profileRow(*info.profile) : QVariantMap();
        QString limit = textOf(p, QStringLiteral("transfer-limit"));
        if (limit.isEmpty())
            limit = textOf(p, QStringLiteral("data-limit"));
        VoucherCredential credential =
            VoucherCredential::fromUser(user, info.profile, nonEmpty(textOf(p, QStringLiteral("price"))),
                                        nonEmpty(textOf(p, QStringLiteral("validity"))), nonEmpty(limit));
        if (!credential.username.isEmpty())
            credentials.append(credential);
    }
    if (credentials.isEmpty()) {
        message(QStringLiteral("لم يعد الراوتر يعرض الكروت المحددة."));
        co_return;
    }
    co_await VoucherPrintSheet::showSheet(m_screen, m_container, tag, profile.voucherLoginUrl(), profile.host(),
                                          credentials);
    if (self && m_screen)
        m_screen->update();
}

void UsersCardActions::handToSalesPoint()
{
    const QList<QVariantMap> users = m_state.selectedUsers();
    if (!users.isEmpty() && !m_state.busy())
        runDetached(runSalesPoint(users));
}

QCoro::Task<void> UsersCardActions::runSalesPoint(QList<QVariantMap> users)
{
    QPointer<UsersCardActions> self(this);
    std::shared_ptr<AccountingController> accounting = m_container.read(accountingControllerProvider);
    const QList<SalesPoint> points = accounting ? accounting->activeSalesPoints() : QList<SalesPoint>();
    if (points.isEmpty()) {
        message(QStringLiteral("لا توجد نقطة بيع نشطة. أنشئ نقطة بيع أولًا."));
        co_return;
    }
    QStringList profiles;
    for (const QVariantMap &user : users)
        profiles.append(m_state.cardInfo(user).profile.value_or(QString()));
    const QString first = [&] {
        for (const QString &p : profiles) {
            if (!p.trimmed().isEmpty())
                return p.trimmed();
        }
        return QString();
    }();
    const UsersBulkActions::SalesPointHandOff handOff =
        UsersBulkActions::salesPointProfile(profiles, textOf(profileRow(first), QStringLiteral("price")));
    if (handOff.refusal) {
        // Cards of several profiles would be booked under one profile's price: refused.
        message(*handOff.refusal, 6);
        co_return;
    }
    auto *sheet = new ModalSheet(m_screen, QStringLiteral("إضافة ") + QString::number(m_state.selection().size()) +
                                               QStringLiteral(" كرت إلى نقطة بيع"));
    sheet->setObjectName(QStringLiteral("salesPointSheet"));
    sheet->body()->addWidget(new AppLabel(QStringLiteral("نقطة البيع"), TextStyle::Label, TextTone::Secondary));
    auto *choice = new QComboBox(sheet);
    choice->setObjectName(QStringLiteral("salesPointChoice"));
    for (const SalesPoint &point : points)
        choice->addItem(point.name, point.id);
    sheet->body()->addWidget(choice);
    sheet->body()->addWidget(
        new AppLabel(QStringLiteral("سعر الكرت من الباقة"), TextStyle::Label, TextTone::Secondary));
    auto *price = new QLineEdit(handOff.price, sheet);
    price->setReadOnly(true);
    price->setLayoutDirection(Qt::LeftToRight);
    sheet->body()->addWidget(price);
    auto *currency = new AppLabel(points.first().currencyCode, TextStyle::Label, TextTone::Secondary);
    QObject::connect(choice, &QComboBox::currentIndexChanged, currency,
                     [currency, points](int i) { currency->setText(points.value(i).currencyCode); });
    sheet->body()->addWidget(currency);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("إضافة"), ModalSheet::ActionRole::primary);
    int chosen = 0;
    QObject::connect(sheet, &ModalSheet::finished, sheet, [&chosen, choice] { chosen = choice->currentIndex(); });
    const int answer = co_await ModalSheet::run(sheet);
    if (!self || answer != ModalSheet::accepted)
        co_return;
    const SalesPoint point = points.value(std::max(0, chosen));
    std::function<QCoro::Task<void>()> action = [this, users, handOff, point]() -> QCoro::Task<void> {
        return m_actions->handToSalesPoint(users, handOff.profile, handOff.price, point);
    };
    const QString success = QStringLiteral("تمت إضافة الكروت المحددة إلى نقطة البيع.");
    co_await runBulk(std::move(action), success);
}

void UsersCardActions::openMenu(const QVariantMap &row, const QPoint &globalPos)
{
    auto *menu = new QMenu(m_screen);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor ink = AppTheme::current().mainText;
    menu->addAction(materialIcon(QStringLiteral("insights"), ink, 18), QStringLiteral("الإحصاءات"), this,
                    [this, row] { openInsights(row); });
    menu->addAction(materialIcon(QStringLiteral("edit"), ink, 18), QStringLiteral("تعديل"), this,
                    [this, row] { editUser(row); });
    if (m_state.isPrinted(UsersTabState::nameOf(row))) {
        menu->addAction(materialIcon(QStringLiteral("print_disabled"), ink, 18), QStringLiteral("إلغاء علامة الطباعة"),
                        this, [this, row] { clearPrintMark(row); });
    }
    menu->popup(globalPos);
}

void UsersCardActions::editUser(const QVariantMap &row)
{
    runDetached(runEdit(row));
}

QCoro::Task<void> UsersCardActions::runEdit(std::optional<QVariantMap> row)
{
    QPointer<UsersCardActions> self(this);
    const bool saved =
        co_await ResourceEditorSheet::edit(m_screen, m_container, resourceDefinition(ResourceKind::users), row);
    if (self && saved)
        co_await m_state.load(true);
}

void UsersCardActions::clearPrintMark(const QVariantMap &row)
{
    std::shared_ptr<VoucherStudioController> studio = m_container.read(voucherStudioProvider);
    if (!studio)
        return;
    QPointer<QWidget> screen = m_screen;
    runDetached([](std::shared_ptr<VoucherStudioController> s, QString name, QPointer<QWidget> w) -> QCoro::Task<void> {
        co_await s->clearPrintMark(name);
        if (w)
            w->update();
    }(studio, UsersTabState::nameOf(row), screen));
}

void UsersCardActions::openInsights(const QVariantMap &row)
{
    if (!m_state.busy())
        runDetached(runInsights(row));
}

QCoro::Task<void> UsersCardActions::runInsights(QVariantMap row)
{
    QPointer<UsersCardActions> self(this);
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app ? app->client() : nullptr;
    const std::optional<ConnectionProfile> profile = app ? app->profile() : std::nullopt;
    const bool v7 = isV7();
    const QString name = UsersTabState::nameOf(row);
    m_state.setBusy(true);
    QVariantMap monitor;
    QList<QVariantMap> sessions;
    std::optional<QString> sessionsError;
    for (const QVariantMap &s : m_state.sessions()) {
        if (textOf(s, QStringLiteral("user")) == name)
            sessions.append(s);
    }
    if (client) {
        if (!profile || v7) {
            QString ref = textOf(row, QStringLiteral(".id"));
            if (ref.isEmpty())
                ref = name;
            QVariantMap params;
            params.insert(QStringLiteral("numbers"), ref);
            params.insert(QStringLiteral("once"), QString());
            try {
                const QVariant answer = co_await client->command(QStringLiteral("/user-manager/user/monitor"), params);
                const QVariantList list = answer.toList();
                if (!list.isEmpty() && list.first().canConvert<QVariantMap>())
                    monitor = list.first().toMap();
            } catch (...) {
                // The figures stay empty.
            }
            if (!self)
                co_return;
        }
        QVariantMap query;
        query.insert(QStringLiteral("user"), name);
        query.insert(QStringLiteral("active"), true);
        try {
            const QList<QVariantMap> rows = co_await client->list(QStringLiteral("/user-manager/session"), query,
                                                                  insightSessionProperties(v7 || !profile));
            QList<QVariantMap> mine;
            for (const QVariantMap &r : rows) {
                if (textOf(r, QStringLiteral("user")) == name)
                    mine.append(r);
            }
            sessions = mine;
        } catch (...) {
            sessionsError = failureText(std::current_exception());
        }
        if (!self)
            co_return;
    }
    QJsonObject local;
    std::shared_ptr<LocalMetadataStore> metadata = m_container.read(localMetadataStoreProvider);
    if (profile && metadata) {
        try {
            local = co_await metadata->loadUserMetadata(*profile, name);
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    m_state.setBusy(false);
    const CardInfo info = m_state.cardInfo(row);
    QList<QVariantMap> assignments;
    for (const QVariantMap &a : m_state.assignments()) {
        if (textOf(a, QStringLiteral("user")) == name)
            assignments.append(a);
    }
    if (!v7 && assignments.isEmpty()) {
        QString own = textOf(row, QStringLiteral("actual-profile"));
        if (own.trimmed().isEmpty())
            own = info.profile.value_or(QString());
        if (!own.trimmed().isEmpty()) {
            QString till = textOf(row, QStringLiteral("till-time"));
            if (!row.contains(QStringLiteral("till-time")))
                till = textOf(row, QStringLiteral("end-time"));
            assignments.append(v6OwnAssignment(name, own, till));
        }
    }
    ModalSheet *sheet =
        makeInsightsSheet(row, info, monitor, sessions, assignments, sessionsError, local, v7, profile.has_value());
    co_await ModalSheet::run(sheet);
}

ModalSheet *UsersCardActions::makeInsightsSheet(const QVariantMap &row, const CardInfo &info,
                                                const QVariantMap &monitor, const QList<QVariantMap> &sessions,
                                                const QList<QVariantMap> &assignments,
                                                const std::optional<QString> &sessionsError, const QJsonObject &local,
                                                bool v7, bool canAdd)
{
    const QString name = UsersTabState::nameOf(row);
    const QVariantMap profileRow = info.profile ? this->profileRow(*info.profile) : QVariantMap();
    auto *sheet = new ModalSheet(m_screen, local.value(QStringLiteral("customerName")).toString().trimmed().isEmpty()
                                               ? name
                                               : local.value(QStringLiteral("customerName")).toString().trimmed());
    sheet->setObjectName(QStringLiteral("userInsights"));
    sheet->setIcon(QStringLiteral("insights"));
    sheet->setPanelWidth(760);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    const qsizetype connected = std::count_if(sessions.begin(), sessions.end(),
                                              [](const QVariantMap &s) { return SessionsTabState::isActive(s); });
    auto *head = new QHBoxLayout;
    head->addWidget(new AppLabel(cardStatusLabel(info.status) + QStringLiteral(" • ") +
                                     info.profile.value_or(QStringLiteral("بدون باقة")),
                                 TextStyle::BodySmall, TextTone::Secondary),
                    1);
    auto *online = new StatusBadge(QString::number(connected) + QStringLiteral(" متصل"),
                                   connected > 0 ? AppStatusTone::success : AppStatusTone::neutral, {}, {}, content);
    online->setObjectName(QStringLiteral("connectedBadge"));
    head->addWidget(online);
    column->addLayout(head);
    const UserUsage usage = UserUsage::of(monitor, row, sessions, profileRow);
    auto *metrics = new QGridLayout;
    metrics->setSpacing(10);
    const QList<QPair<QString, QString>> figures = {
        {QStringLiteral("التنزيل الكلي"), bytes(usage.download)},
        {QStringLiteral("الرفع الكلي"), bytes(usage.upload)},
        {QStringLiteral("وقت الاستخدام"), userTotalUptime(monitor, row, sessions)},
        {QStringLiteral("عدد الجلسات"), QString::number(sessions.size())}};
    for (int i = 0; i < figures.size(); ++i) {
        auto *tile = new AppCard(content, QMargins(12, 10, 12, 10));
        auto *value = new AppLabel(figures[i].second, TextStyle::Title, TextTone::Main, tile);
        value->setWeight(QFont::Bold);
        value->setLeftToRight(true);
        tile->body()->addWidget(value);
        tile->body()->addWidget(new AppLabel(figures[i].first, TextStyle::Label, TextTone::Secondary, tile));
        metrics->addWidget(tile, i / 2, i % 2);
    }
    column->addLayout(metrics);
    if (sessionsError && sessions.isEmpty())
        column->addWidget(new AppLabel(QStringLiteral("تعذر تحميل سجل الجلسات: ") + *sessionsError,
                                       TextStyle::BodySmall, TextTone::Secondary));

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
    auto *usageFigure = new AppLabel(usage.figure(), TextStyle::BodySmall, TextTone::Main, usageCard);
    usageFigure->setObjectName(QStringLiteral("usageFigure"));
    usageFigure->setWeight(QFont::Bold);
    usageFigure->setLeftToRight(true);
    usageLine->addWidget(usageFigure);
    usageCard->body()->addLayout(usageLine);
    auto *bar = new QProgressBar(usageCard);
    bar->setObjectName(QStringLiteral("usageBar"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    if (const auto share = usage.share()) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(*share * 1000)));
    } else {
        // No limit: the bar runs without a value.
        bar->setRange(0, 0);
    }
    usageCard->body()->addWidget(bar);
    auto *usageNote = new AppLabel(usage.note(), TextStyle::BodySmall, TextTone::Secondary, usageCard);
    usageNote->setObjectName(QStringLiteral("usageNote"));
    usageCard->body()->addWidget(usageNote);
    column->addWidget(usageCard);

    auto *details = new AppCard(content, QMargins(14, 10, 14, 10));
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("الباقة الحالية"), info.profile.value_or(textOf(monitor, QStringLiteral("actual-profile")))},
        {QStringLiteral("تاريخ الانتهاء"), info.endTime.value_or(QString())},
        {QStringLiteral("المتبقي"), userRemainingLabel(info.endTime, QDateTime::currentDateTime())},
        {QStringLiteral("حالة User Profile"), info.state.value_or(QString())},
        {QStringLiteral("الجلسات المتزامنة"), textOf(row, QStringLiteral("shared-users"))},
        {QStringLiteral("Caller ID / MAC"), textOf(row, QStringLiteral("caller-id"))},
        {QStringLiteral("المجموعة"), textOf(row, QStringLiteral("group"))},
        {QStringLiteral("السعر"), textOf(profileRow, QStringLiteral("price"))},
        {QStringLiteral("الصلاحية"), textOf(profileRow, QStringLiteral("validity"))}};
    const auto addDetails = [](AppCard *card, const QList<QPair<QString, QString>> &lines) {
        for (const auto &[label, value] : lines) {
            auto *line = new QHBoxLayout;
            line->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, card), 1);
            auto *v =
                new AppLabel(value.isEmpty() ? QStringLiteral("-") : value, TextStyle::BodySmall, TextTone::Main, card);
            v->setWeight(QFont::Bold);
            v->setLeftToRight(true);
            line->addWidget(v);
            card->body()->addLayout(line);
        }
    };
    addDetails(details, rows);
    column->addWidget(details);

    if (!local.isEmpty()) {
        auto *localTitle =
            new AppLabel(QStringLiteral("بيانات محفوظة داخل التطبيق"), TextStyle::TitleSmall, TextTone::Main);
        localTitle->setWeight(QFont::Bold);
        column->addWidget(localTitle);
        auto *localCard = new AppCard(content, QMargins(14, 10, 14, 10));
        const auto localText = [&local](const char *key) { return local.value(QLatin1String(key)).toString(); };
        addDetails(localCard, {{QStringLiteral("اسم صاحب الكرت"), localText("customerName")},
                               {QStringLiteral("رقم واتساب"), localText("whatsapp")},
                               {QStringLiteral("انتهاء محلي"), localText("expiryAt")},
                               {QStringLiteral("ملاحظة محلية"), localText("localNote")}});
        column->addWidget(localCard);
        column->addWidget(new AppLabel(QStringLiteral("هذه البيانات لا تُرسل إلى RouterOS؛ التطبيق يدمجها تلقائيًا مع "
                                                      "بيانات Corvane عند العرض والطباعة."),
                                       TextStyle::BodySmall, TextTone::Secondary));
    }

    auto *assignHead = new QHBoxLayout;
    auto *assignTitle = new AppLabel(QStringLiteral("إسنادات الباقات"), TextStyle::TitleSmall, TextTone::Main);
    assignTitle->setWeight(QFont::Bold);
    assignHead->addWidget(assignTitle, 1);
    auto *add = new QPushButton(materialIcon(QStringLiteral("add_link"), AppTheme::current().scheme.primary, 18),
                                QStringLiteral("إضافة إسناد"));
    add->setObjectName(QStringLiteral("addAssignment"));
    add->setEnabled(canAdd);
    QObject::connect(add, &QPushButton::clicked, sheet, [this, sheet, name] {
        sheet->finish(ModalSheet::rejected);
        runDetached(runAddAssignment(name));
    });
    assignHead->addWidget(add);
    column->addLayout(assignHead);
    auto *assignCard = new AppCard(content, QMargins(14, 10, 14, 10));
    if (assignments.isEmpty())
        assignCard->body()->addWidget(new AppLabel(QStringLiteral("لا توجد إسنادات باقات لهذا الكرت."),
                                                   TextStyle::BodySmall, TextTone::Secondary));
    for (const QVariantMap &a : assignments) {
        const bool active = textOf(a, QStringLiteral("state")).toLower().contains(QStringLiteral("active"));
        auto *line = new QHBoxLayout;
        QString state = textOf(a, QStringLiteral("state"));
        auto *label = new AppLabel(textOf(a, QStringLiteral("profile")) + QStringLiteral("  —  ") +
                                       (textOf(a, QStringLiteral("end-time")).isEmpty()
                                            ? QStringLiteral("-")
                                            : routerTimeText(textOf(a, QStringLiteral("end-time")))) +
                                       QStringLiteral(" • ") + (state.isEmpty() ? QStringLiteral("غير معروف") : state),
                                   TextStyle::BodySmall, TextTone::Main, assignCard);
        label->setLeftToRight(true);
        line->addWidget(label, 1);
        if (v7) {
            auto *toggle = new QPushButton(active ? QStringLiteral("إيقاف الإسناد") : QStringLiteral("تفعيل الإسناد"));
            const QString id = textOf(a, QStringLiteral(".id"));
            QObject::connect(toggle, &QPushButton::clicked, sheet, [this, sheet, id, active] {
                sheet->finish(ModalSheet::rejected);
                if (id.isEmpty()) {
                    message(QStringLiteral("تعذر تحديد الإسناد لتغيير حالته."));
                    return;
                }
                auto routerClient = m_container.read(appControllerProvider)->client();
                runDetached(
                    runBulk([routerClient, id,
                             active]() -> QCoro::Task<void> { return setActiveWith(routerClient, !active, id); },
                            active ? QStringLiteral("تم إيقاف الإسناد.") : QStringLiteral("تم تفعيل الإسناد.")));
            });
            auto *remove = new QPushButton(QStringLiteral("حذف الإسناد"));
            const QString profileName = textOf(a, QStringLiteral("profile"));
            QObject::connect(remove, &QPushButton::clicked, sheet, [this, sheet, id, profileName] {
                sheet->finish(ModalSheet::rejected);
                if (id.isEmpty()) {
                    message(QStringLiteral("تعذر تحديد الإسناد لحذفه."));
                    return;
                }
                if (!ConfirmDialog::ask(m_screen, QStringLiteral("حذف إسناد الباقة"),
                                        QStringLiteral("حذف إسناد «") +
                                            (profileName.isEmpty() ? QStringLiteral("-") : profileName) +
                                            QStringLiteral("» من الكرت؟"),
                                        QStringLiteral("حذف"), true))
                    return;
                auto routerClient = m_container.read(appControllerProvider)->client();
                runDetached(runBulk([routerClient, id]() -> QCoro::Task<void> { return deleteWith(routerClient, id); },
                                    QStringLiteral("تم حذف إسناد الباقة.")));
            });
            line->addWidget(toggle);
            line->addWidget(remove);
        }
        assignCard->body()->addLayout(line);
    }
    column->addWidget(assignCard);

    auto *sessionTitle = new AppLabel(QStringLiteral("الجلسات"), TextStyle::TitleSmall, TextTone::Main);
    sessionTitle->setWeight(QFont::Bold);
    column->addWidget(sessionTitle);
    auto *sessionCard = new AppCard(content, QMargins(14, 10, 14, 10));
    if (sessions.isEmpty())
        sessionCard->body()->addWidget(new AppLabel(QStringLiteral("لا توجد جلسات محاسبية لهذا الكرت."),
                                                    TextStyle::BodySmall, TextTone::Secondary));
    for (const QVariantMap &s : sessions.mid(0, 20)) {
        auto *line = new AppLabel(
            (SessionsTabState::isActive(s) ? QStringLiteral("جلسة نشطة") : QStringLiteral("جلسة منتهية")) +
                QStringLiteral(" — ") + routerTimeText(textOf(s, QStringLiteral("started"))) + QStringLiteral("  ") +
                bytes(wholeNumber(s.value(QStringLiteral("download")))) + QStringLiteral(" ↓  ") +
                bytes(wholeNumber(s.value(QStringLiteral("upload")))) + QStringLiteral(" ↑"),
            TextStyle::BodySmall, TextTone::Main, sessionCard);
        sessionCard->body()->addWidget(line);
    }
    column->addWidget(sessionCard);
    const QString comment = textOf(row, QStringLiteral("comment")).trimmed();
    if (!comment.isEmpty()) {
        auto *note = new AppCard(content, QMargins(14, 10, 14, 10));
        note->body()->addWidget(new AppLabel(QStringLiteral("الملاحظة"), TextStyle::Label, TextTone::Secondary, note));
        note->body()->addWidget(new AppLabel(comment, TextStyle::Body, TextTone::Main, note));
        column->addWidget(note);
    }
    column->addStretch();
    scroll->setWidget(content);
    const int available = m_screen && m_screen->window() ? m_screen->window()->height() : 720;
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), std::max(200, int(available * 0.88) - 200)));
    sheet->body()->addWidget(scroll, 1);
    sheet->addAction(QStringLiteral("إغلاق"), ModalSheet::ActionRole::cancel);
    return sheet;
}

QCoro::Task<void> UsersCardActions::runAddAssignment(QString name)
{
    QPointer<UsersCardActions> self(this);
    if (m_state.profiles().isEmpty()) {
        message(QStringLiteral("لا توجد باقات متاحة لإسنادها."));
        co_return;
    }
    const bool v7 = isV7();
    auto *sheet = new ModalSheet(m_screen, QStringLiteral("إضافة إسناد إلى ") + name);
    sheet->setObjectName(QStringLiteral("addAssignmentSheet"));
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
    bool now = !v7;
    QObject::connect(sheet, &ModalSheet::finished, sheet, [&profile, &now, choice, activate] {
        profile = choice->currentData().toString();
        if (activate)
            now = activate->isChecked();
    });
    const int answer = co_await ModalSheet::run(sheet);
    if (!self || answer != ModalSheet::accepted || profile.isEmpty())
        co_return;
    auto client = m_container.read(appControllerProvider)->client();
    std::function<QCoro::Task<void>()> action = [client, profile, name, now]() -> QCoro::Task<void> {
        return assignWith(client, profile, name, now);
    };
    const QString success = now ? QStringLiteral("تمت إضافة الإسناد وتفعيله.") : QStringLiteral("تمت إضافة الإسناد.");
    co_await runBulk(std::move(action), success);
}

} // namespace corvane
