/*
 * Builds the sessions page and keeps it in step with a SessionsTabState, which holds the rows, the
 * selection, the page and the search. User actions call the state, the state emits changed, and
 * rebuild copies its values back into the widgets. The list model reads the state's rows through
 * callbacks, and the card delegate paints from the same state. Showing and hiding the page is
 * passed on to the state as well. Closing sessions goes through a check, a confirmation dialog and
 * then the state.
 */
#include "features/sessions/ui/sessions_screen.h"

#include "core/presentation/display_text.h"
#include "core/presentation/record_list_model.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/presentation/router_value_text.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/status_badge.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/resource_components.h"
#include "widgets/ui/resource_list_body.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/sessions/ui/session_card_delegate.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QColor kGreen = QColor::fromRgba(0xFF22C55E);

// Number of card columns for a width in pixels, tested from the widest down: 900 fails the first
// test, passes 820 and gives 3.
int columnsFor(int width)
{
    return width >= 1100 ? 4 : width >= 820 ? 3 : width >= 560 ? 2 : 1;
}

// The button shows an icon alone, so the tip also serves as its accessible name. It is returned
// without a parent, and the constructor hands it to the shell.
QToolButton *headerButton(const QString &icon, const QString &tip)
{
    auto *button = new QToolButton;
    button->setIcon(materialIcon(icon, AppTheme::current().scheme.primary, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

void SessionsScreen::registerScreen()
{
    ScreenRegistry::add(QStringLiteral("SessionsScreen"), [](ProviderContainer &container, const QVariantMap &) {
        return static_cast<QWidget *>(new SessionsScreen(container));
    });
}

// The state comes first, because the model's callbacks copy its pointer while members are
// initialised; m_state therefore has to be declared ahead of m_model. The first callback names a
// reference as its return type to hand out the state's own list; without it the lambda would copy
// the list on each call. Texts and enabled states left blank here are filled by the rebuild at the
// end.
SessionsScreen::SessionsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_state(new SessionsTabState(container, this))
    , m_model(new RecordListModel(
          {[state = m_state]() -> const QList<QVariantMap> & { return state->rows(); },
           [state = m_state] { return state->filtered(); },
           [](const QVariantMap &row) { return row.value(QStringLiteral("user")).toString(); },
           &SessionsTabState::keyOf,
           [](const QVariantMap &row) { return displayText(row.value(QStringLiteral("user")).toString()); }},
          this))
{
    setObjectName(QStringLiteral("SessionsScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_hero = new ResourceFeatureHero(QStringLiteral("الجلسات الحية"), {}, QStringLiteral("📡"), kGreen, page);
    column->addWidget(m_hero);
    m_banner = new ResourceNoticeBanner({}, {}, {}, kGreen, page);
    column->addWidget(m_banner);

    auto *toolbar = new ResourceToolbarCard(kGreen, page);
    m_search = new QLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("sessionsSearch"));
    // The search and the filters change the view as they are used.
    FieldEdits::setTakesEffectAtOnce(toolbar);
    m_search->setPlaceholderText(QStringLiteral("اكتب اسم الكرت ثم اضغط Enter"));
    m_search->setAccessibleName(QStringLiteral("ابحث باسم الكرت"));
    m_search->setToolTip(QStringLiteral("ابحث باسم الكرت"));
    enableClearButton(m_search, QStringLiteral("مسح البحث"));
    m_search->addAction(materialIcon(QStringLiteral("search"), AppTheme::current().secondaryText, 20),
                        QLineEdit::LeadingPosition);
    // Each keystroke only updates the typed search, which filters the rows already held; Enter
    // starts a load.
    connect(m_search, &QLineEdit::textChanged, m_state, &SessionsTabState::setSearchText);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { runDetached(m_state->submitSearch()); });
    toolbar->column()->addWidget(m_search);

    auto *filterRow = new QWidget(toolbar);
    QSizePolicy flowPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    flowPolicy.setHeightForWidth(true);
    filterRow->setSizePolicy(flowPolicy);
    auto *filters = new FlowLayout(filterRow, 8, 8);
    filters->setContentsMargins(0, 0, 0, 0);
    m_filterChip =
        new QPushButton(materialIcon(QStringLiteral("wifi_tethering"), kGreen, 18), QStringLiteral("النشطة"), toolbar);
    m_filterChip->setCheckable(true);
    m_filterChip->setChecked(true);
    // A click on a checkable button flips it. With one filter to choose from it is set back at
    // once, and setChecked does not emit clicked, so this does not loop.
    connect(m_filterChip, &QPushButton::clicked, this, [this] {
        m_filterChip->setChecked(true);
        runDetached(m_state->changeFilter(SessionFilter::active));
    });
    filters->addWidget(m_filterChip);
    m_pageSize = new QComboBox(toolbar);
    m_pageSize->setObjectName(QStringLiteral("pageSize"));
    for (int n : {20, 100, 500, 1000})
        m_pageSize->addItem(pluralText(n, plural::sessions()), n);
    // activated comes only from a choice by the user, so the setCurrentIndex in rebuild does not
    // start a load. The number travels as item data, since the text is a worded plural.
    connect(m_pageSize, &QComboBox::activated, this,
            [this](int i) { runDetached(m_state->setPageSize(m_pageSize->itemData(i).toInt())); });
    filters->addWidget(m_pageSize);
    m_previous = new QPushButton(QStringLiteral("الصفحة السابقة"), toolbar);
    m_previous->setObjectName(QStringLiteral("previousPage"));
    connect(m_previous, &QPushButton::clicked, this, [this] { runDetached(m_state->changePage(-1)); });
    m_pageLabel = new QLabel(toolbar);
    m_next = new QPushButton(QStringLiteral("الصفحة التالية"), toolbar);
    m_next->setObjectName(QStringLiteral("nextPage"));
    connect(m_next, &QPushButton::clicked, this, [this] { runDetached(m_state->changePage(1)); });
    filters->addWidget(m_previous);
    filters->addWidget(m_pageLabel);
    filters->addWidget(m_next);
    toolbar->column()->addWidget(filterRow);

    auto *resultWidget = new QWidget(toolbar);
    resultWidget->setSizePolicy(flowPolicy);
    auto *resultRow = new FlowLayout(resultWidget, 8, 8);
    resultRow->setContentsMargins(0, 0, 0, 0);
    m_results = makeResourceResultBadge(0, QStringLiteral("النتائج"), toolbar);
    resultRow->addWidget(m_results);
    m_selectAll = new QPushButton(QStringLiteral("تحديد الكل"), toolbar);
    m_selectAll->setObjectName(QStringLiteral("selectAllSessions"));
    connect(m_selectAll, &QPushButton::clicked, m_state, &SessionsTabState::selectAll);
    m_close = new QPushButton(materialIcon(QStringLiteral("link_off"), QColor::fromRgba(0xFFEF4444), 18),
                              QStringLiteral("فصل النشطة المحددة"), toolbar);
    m_close->setObjectName(QStringLiteral("closeSessions"));
    connect(m_close, &QPushButton::clicked, this, &SessionsScreen::closeSelected);
    resultRow->addWidget(m_selectAll);
    resultRow->addWidget(m_close);
    toolbar->column()->addWidget(resultWidget);
    m_progress = new QProgressBar(toolbar);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    toolbar->column()->addWidget(m_progress);
    column->addWidget(toolbar);

    m_emptyPage = new QWidget;
    // The layout stays empty here: rebuild fills it when there is nothing to list, with a text
    // that depends on the router's generation.
    new QVBoxLayout(m_emptyPage);
    auto *noResultsPage =
        new EmptyStateWidget(QStringLiteral("لا توجد نتائج مطابقة"),
                             QStringLiteral("غيّر كلمة البحث أو مرشح الحالة لعرض جلسات أخرى."), QStringLiteral("🔎"), {});
    m_body = new ResourceListBody(QStringLiteral("جارٍ تحديث الجلسات..."), m_emptyPage, noResultsPage, page);
    m_list = m_body->list();
    m_list->setObjectName(QStringLiteral("sessionsList"));
    m_delegate = new SessionCardDelegate(*m_model, *m_state, m_list);
    // The height passed is the card plus its gap, 206 + 12 = 218. The callback hands the cell size
    // on to the delegate, whose sizeHint returns just that.
    m_body->setCards(m_model, m_delegate, SessionCardDelegate::cardHeight + SessionCardDelegate::gap, columnsFor,
                     [this](const QSize &cell) { m_delegate->setCellSize(cell); });
    connect(m_body, &ResourceListBody::retryRequested, this, [this] { runDetached(m_state->load()); });
    connect(m_body, &ResourceListBody::tapped, this, [this](const QModelIndex &index) {
        // Taps are ignored while the state is busy, so they cannot change the selection under a
        // command that is being carried out.
        if (m_state->busy())
            return;
        // The index counts the cards shown, not the rows held: with filtered() giving 2 and 5, the
        // second card is row 1 in the view and 5 in rows().
        const int at = m_model->recordIndex(index.row());
        if (at >= 0)
            m_state->toggle(m_state->rows().at(at));
    });
    column->addWidget(m_body);
    column->addStretch();

    m_clearSelection = headerButton(QStringLiteral("close"), QStringLiteral("إلغاء التحديد"));
    connect(m_clearSelection, &QToolButton::clicked, m_state, &SessionsTabState::clearSelection);
    auto *options = headerButton(QStringLiteral("more_vert"), QStringLiteral("خيارات الجلسات"));
    options->setObjectName(QStringLiteral("sessionOptions"));
    auto *menu = new QMenu(options);
    menu->addAction(QStringLiteral("تحديث"), this, [this] { runDetached(m_state->load()); });
    options->setMenu(menu);
    options->setPopupMode(QToolButton::InstantPopup);
    // Closing stays in reach in the header wherever the list is scrolled.
    m_closeHeader = headerButton(QStringLiteral("link_off"), QStringLiteral("فصل النشطة المحددة"));
    m_closeHeader->setObjectName(QStringLiteral("closeSessionsHeader"));
    connect(m_closeHeader, &QToolButton::clicked, this, &SessionsScreen::closeSelected);
    m_refresh = headerButton(QStringLiteral("refresh"), QStringLiteral("تحديث الجلسات"));
    m_refresh->setObjectName(QStringLiteral("refreshSessions"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { runDetached(m_state->load()); });
    // This button is a local, out of rebuild's reach, so it listens for itself. As the context
    // object it also ends the connection when it is destroyed.
    connect(m_state, &SessionsTabState::changed, options, [this, options] { options->setEnabled(!m_state->busy()); });

    AppShell::Options shell;
    shell.title = QStringLiteral("الجلسات والمحاسبة");
    shell.subtitle = resourceConnectionLine(activeResourceProfile(container));
    shell.leading = new ResourceShellLogo(QStringLiteral("📶"), kGreen);
    shell.actions = {m_clearSelection, m_closeHeader, options, m_refresh};
    shell.padding = QMargins(16, 12, 16, 12);
    AppShell *frame = AppShell::fillPage(this, resourceScrollPage(page), shell);
    m_title = frame->findChild<AppLabel *>(QStringLiteral("shellTitle"));
    m_subtitle = frame->findChild<AppLabel *>(QStringLiteral("shellSubtitle"));

    connect(m_state, &SessionsTabState::changed, this, &SessionsScreen::rebuild);
    connect(m_state, &SessionsTabState::notice, this,
            [this](const QString &text, int seconds) { Toast::show(this, text, seconds * 1000); });
    connect(m_state, &SessionsTabState::failureNotice, this, [this](const QString &text) { Toast::error(this, text); });
    rebuild();
}

SessionsScreen::~SessionsScreen() = default;

// Reads the text on display, so while sessions are selected it gives the selection count instead
// of the page's name; it is empty if the label was not found.
QString SessionsScreen::title() const
{
    return m_title ? m_title->text() : QString();
}

QWidget *SessionsScreen::currentBody() const
{
    return m_body->currentWidget();
}

void SessionsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->setVisible(true);
}

// Resets what is kept only for one showing: the banner and the title's height. This comes before
// the state is told, since a changed signal from it would run rebuild with the old values.
void SessionsScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_bannerShown = false;
    if (m_title)
        m_title->setMinimumHeight(0);
    m_state->setVisible(false);
}

// Copies the whole state into the widgets after each changed signal, without tracking what
// differs. It must not call anything that emits changed, or it would run again inside itself;
// reading through a const reference helps to keep to that.
void SessionsScreen::rebuild()
{
    const SessionsTabState &s = *m_state;
    const std::optional<ConnectionProfile> profile = activeResourceProfile(m_container);
    const bool v6 = profile && profile->generation() == RouterOsGeneration::v6;
    const int selected = int(s.selection().size());
    if (m_title) {
        // The title keeps the height it took (two lines beside the selection's
        // buttons on a narrow window) while the tab is shown: the page under
        // the header does not move when a selection comes or goes.
        if (isVisible())
            m_title->setMinimumHeight(std::max(m_title->minimumHeight(), m_title->height()));
        m_title->setText(selected ? QStringLiteral("تم تحديد ") + pluralText(selected, plural::sessions())
                                  : QStringLiteral("الجلسات والمحاسبة"));
    }
    if (m_subtitle)
        m_subtitle->setText(resourceConnectionLine(profile));
    m_clearSelection->setVisible(selected > 0);
    m_clearSelection->setEnabled(!s.busy());
    m_closeHeader->setVisible(selected > 0);
    m_closeHeader->setEnabled(!s.busy());
    m_refresh->setEnabled(!s.busy());
    const int activeCount = s.activeSessionCount();
    // On v7 the figure is the router's total over all pages, so 137 sessions at a page size of 20
    // read as 137; on v6 it is the state's active count.
    m_hero->set(profile,
                v6 ? QStringLiteral("يعرض المستخدمين النشطين فقط.")
                   : QStringLiteral("راقب الاستهلاك وافصل الجلسات النشطة بأمان."),
                v6 ? QStringLiteral("الجلسات النشطة") : QStringLiteral("النشطة"),
                QString::number(v6 ? activeCount : s.activeTotal()));
    // Once set it stays true until the page is hidden, so the content below does not jump up when
    // the last active session ends.
    m_bannerShown = m_bannerShown || activeCount > 0;
    m_banner->setVisible(m_bannerShown);
    if (v6) {
        m_banner->set(
            QStringLiteral("⚡"), QStringLiteral("وضع v6 الخفيف"),
            QStringLiteral("يُقرأ جدول المستخدمين فقط لمن لديهم جلسات نشطة؛ لا يُستعلم عن جدول الجلسات الكبير."), kGreen);
    } else {
        m_banner->set(QStringLiteral("💡"), QStringLiteral("فصل الجلسات يعتمد على NAS"),
                      QStringLiteral("يحتاج أمر الفصل إلى تفعيل RADIUS Incoming على جهاز NAS المستضيف للجلسة."),
                      QColor::fromRgba(0xFF06B6D4));
    }
    m_filterChip->setEnabled(!s.busy());
    m_pageSize->setEnabled(!v6 && !s.busy());
    m_pageSize->setCurrentIndex(m_pageSize->findData(s.pageSize()));
    m_previous->setVisible(!v6);
    m_next->setVisible(!v6);
    m_pageLabel->setVisible(!v6);
    m_previous->setEnabled(s.pageIndex() > 0);
    // A full page is the sign that more may follow: 20 rows at size 20 enable the button, 13 do
    // not. The page index counts from 0, the label below from 1.
    m_next->setEnabled(s.rows().size() >= s.pageSize());
    m_pageLabel->setText(QStringLiteral("صفحة ") + QString::number(s.pageIndex() + 1));
    // Must come before rowCount and after every change of the rows: the delegate and the tap
    // handler use the model's indices on rows(), and indices from an earlier list could point at
    // another record or past the end.
    m_model->refresh();
    const int shown = m_model->rowCount();
    setResourceResultBadge(m_results, shown, v6 ? QStringLiteral("المستخدمون") : QStringLiteral("النتائج"));
    m_selectAll->setEnabled(shown > 0 && !v6);
    m_close->setVisible(selected > 0);
    m_close->setEnabled(!s.busy());
    m_progress->setVisible(s.busy());

    // The empty page says what was asked of the router, which differs by generation.
    if (!s.loading() && !s.errorText() && s.rows().isEmpty() &&
        (m_emptyV6 != v6 || m_emptyPage->layout()->count() == 0)) {
        // Reached when the page is first needed or the generation has changed, not at every
        // signal, so the message and its button stay in place between reloads.
        m_emptyV6 = v6;
        QLayout *layout = m_emptyPage->layout();
        // takeAt hands over the layout item only; the widget it held is deleted separately, or the
        // old message would stay on the page with the new one.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->addWidget(new EmptyStateWidget(
            v6 ? QStringLiteral("لا توجد جلسات نشطة الآن") : QStringLiteral("لا توجد جلسات مسجلة"),
            v6 ? QStringLiteral("لم يعرض Corvane أي مستخدم لديه active-sessions أكبر من صفر.")
               : QStringLiteral("لم يعرض Corvane أي سجل جلسة. تحقق من تفعيل RADIUS Accounting على أجهزة NAS."),
            QStringLiteral("📭"), QStringLiteral("refresh"), QStringLiteral("تحديث الجلسات"),
            [this] { runDetached(m_state->load()); }, m_emptyPage));
    }
    // Having no rows and showing none are passed apart: 20 rows with a search that matches none
    // give false and 0, so the body can tell a fruitless search from an empty list.
    m_body->show(s.loading(), s.errorText(), s.rows().isEmpty(), shown);
}

// Checks first and asks second: a refusal from the state, on v6 or with no active session
// selected, ends here as a warning. The count serves only the dialog's wording; the state is not
// given it when closing starts.
void SessionsScreen::closeSelected()
{
    if (const std::optional<QString> refusal = m_state->closeRefusal()) {
        Toast::show(this, *refusal, AppStatusTone::warning, m_state->isV6() ? 6000 : 4000);
        return;
    }
    const int count = int(m_state->closeTargets().size());
    runDetached(confirmAndClose(count));
}

// The count is taken by value because the caller returns while the dialog may still be open. Both
// waits go through m_scope, and each step gets a lambda that makes its task. Capturing by
// reference works, since the parameter lives in the coroutine's frame while it is suspended. A
// declined dialog ends the task with nothing sent.
QCoro::Task<void> SessionsScreen::confirmAndClose(int targets)
{
    const bool sure = co_await m_scope.step([&] {
        // One session is told of as one.
        const bool one = targets == 1;
        return ConfirmDialog::run(this, QStringLiteral("إغلاق ") + pluralText(targets, plural::sessions()),
                                  one ? QStringLiteral("سيتم إرسال أمر فصل للجلسة النشطة المحددة.")
                                      : QStringLiteral("سيتم إرسال أمر فصل للجلسات النشطة المحددة."),
                                  one ? QStringLiteral("إغلاق الجلسة") : QStringLiteral("إغلاق الجلسات"), true);
    });
    if (sure)
        co_await m_scope.step([&] { return m_state->closeSelected(); });
}

} // namespace corvane
