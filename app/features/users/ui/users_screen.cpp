/*
 * Builds and runs a right-to-left page for finding, filtering and selecting user accounts shown as
 * cards. Filter controls write to a shared UsersTabState; its changed signal comes back to
 * rebuild, which redraws the controls from that state, refreshes the list model and picks the body
 * page. Taps on the list reach the screen through an event filter and become a selection toggle, a
 * card menu or an insights sheet, the last two handed to UsersCardActions. The selection panel
 * trades places with the header, and is pinned over the cards once the header has scrolled away.
 */
#include "features/users/ui/users_screen.h"

#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/floating_action_dock.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "widgets/ui/resource_components.h"
#include "widgets/ui/resource_list_body.h"
#include "features/users/users_card_workflow.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"
#include "widgets/ui/loading_view.h"
#include "features/users/ui/user_card_delegate.h"
#include "features/users/ui/users_card_actions.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/toast.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// "3 نتائج": the counted noun as Arabic takes it after each number.
QString resultsText(int count)
{
    // Zero has a phrase of its own; pluralText handles the counts from 1 up.
    return count == 0 ? QStringLiteral("لا توجد نتائج") : pluralText(count, plural::results());
}

// Compared in eventFilter with the time between press and release, so a long press takes effect
// when the button is let go, not when the time runs out.
constexpr int kLongPressMs = 500;

// The usersTabButton property is what the style sheet in applyStyles matches on; a button made
// without it would miss the flat look and the faint disabled colour.
QPushButton *textButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!icon.isEmpty())
        button->setIcon(materialIcon(icon, AppTheme::current().scheme.primary, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("usersTabButton", true);
    return button;
}

// Each threshold is the first width that gets the higher count: 859 gives 2 columns, 860 gives 3.
// With the 8 pixels layoutCards holds back, a cell at its threshold is 306 wide for 2 columns (612
// / 2), 284 for 3 (852 / 3) and 293 for 4 (1172 / 4).
int columnsFor(int width)
{
    if (width >= 1180)
        return 4;
    if (width >= 860)
        return 3;
    if (width >= 620)
        return 2;
    return 1;
}

} // namespace

void UsersScreen::registerScreen()
{
    // The factory ignores the route arguments and passes no parent, so placing the new screen in a
    // widget tree is left to whoever calls it.
    ScreenRegistry::add(QStringLiteral("UsersScreen"), [](ProviderContainer &container, const QVariantMap &) {
        return static_cast<QWidget *>(new UsersScreen(container));
    });
}

// The order of the steps matters: m_actions must exist before its panel can enter the header's
// place, the list before the scroll area that holds it, and everything rebuild touches before the
// last two calls. Click handlers capture only the screen and read its members when they fire, so
// they may be connected before those members are set.
UsersScreen::UsersScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_state(new UsersTabState(container, this))
    , m_model(new UsersListModel(*m_state, this))
{
    setObjectName(QStringLiteral("UsersScreen"));
    setLayoutDirection(Qt::RightToLeft);
    const auto appearance = container.tryRead(appearanceControllerProvider);
    // Without an appearance controller the cards are not forced compact; layoutCards still makes
    // them so from 3 columns up.
    m_compactPreference = appearance && appearance->compactCards();

    // Header, filters and cards scroll as one page, so the cards get the
    // whole window once the filters are scrolled past.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("usersPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    // Header. While cards are selected (or an action on them runs), the
    // selection's panel stands in the header's place; the place keeps the
    // height of the taller of the two, so nothing under the pointer moves
    // when a selection starts or ends.
    m_headerSlot = new QWidget(page);
    m_headerSlot->setObjectName(QStringLiteral("usersHeaderSlot"));
    m_hero =
        new ResourceFeatureHero(QStringLiteral("مجتمع شبكتك"), {}, QStringLiteral("👥"), QColor::fromRgba(0xFF5B8CFF));
    m_hero->setObjectName(QStringLiteral("usersHero"));
    column->addWidget(m_headerSlot);

    // Search and filters.
    auto *toolbar = new AppCard(page, QMargins(18, 10, 18, 10));
    toolbar->body()->setSpacing(8);
    auto *headRow = new QHBoxLayout;
    auto *headText = new QVBoxLayout;
    headText->setSpacing(2);
    auto *heading = new AppLabel(QStringLiteral("ابحث وصفِّ الحسابات"), TextStyle::Title);
    heading->setWeight(QFont::Bold);
    headText->addWidget(heading);
    headText->addWidget(new AppLabel(QStringLiteral("الاسم، الباقة، المجموعة، الحالة أو الملاحظة"),
                                     TextStyle::BodySmall, TextTone::Secondary));
    headRow->addLayout(headText, 1);
    m_refresh = textButton(QStringLiteral("تحديث المستخدمين"), QStringLiteral("refresh"), toolbar);
    m_refresh->setObjectName(QStringLiteral("refreshUsers"));
    // load returns a task and a click handler cannot wait for it, so it runs detached; its result
    // arrives through the signals of m_state connected below.
    connect(m_refresh, &QPushButton::clicked, this, [this] { runDetached(m_state->load()); });
    headRow->addWidget(m_refresh, 0, Qt::AlignTop);
    toolbar->body()->addLayout(headRow);

    auto *searchRow = new QBoxLayout(QBoxLayout::LeftToRight);
    // Kept as a member because resizeEvent turns the row into a column on narrow widths.
    m_searchRow = searchRow;
    searchRow->setSpacing(10);
    m_search = new QLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("usersSearch"));
    // The search and the filters change the view as they are used.
    FieldEdits::setTakesEffectAtOnce(toolbar);
    m_search->setPlaceholderText(QStringLiteral("اسم المستخدم أو التعليق"));
    m_search->setAccessibleName(QStringLiteral("البحث في المستخدمين"));
    m_search->setToolTip(QStringLiteral("البحث في المستخدمين"));
    enableClearButton(m_search, QStringLiteral("مسح البحث"));
    m_search->addAction(materialIcon(QStringLiteral("search"), AppTheme::current().secondaryText, 20),
                        QLineEdit::LeadingPosition);
    // Text goes one way, from the field to the state. The rebuild never writes it back, which is
    // why the reset actions have to clear the field themselves.
    connect(m_search, &QLineEdit::textChanged, m_state, &UsersTabState::setSearchText);
    m_searchField = new QComboBox(toolbar);
    m_searchField->setObjectName(QStringLiteral("usersSearchField"));
    m_searchField->setToolTip(QStringLiteral("البحث حسب"));
    // Each item carries its enum value as data, and the handler below reads that, so the items can
    // be reordered without changing what they select.
    for (CardSearchField field : {CardSearchField::all, CardSearchField::name, CardSearchField::comment})
        m_searchField->addItem(QStringLiteral("البحث حسب: ") + cardSearchFieldLabel(field), int(field));
    // Connected after the items are in, because adding the first one already moves the current
    // index from -1 to 0. The signal also fires for changes made in code, so rebuild blocks it
    // while it sets the index.
    connect(m_searchField, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_state->setSearchField(CardSearchField(m_searchField->itemData(i).toInt())); });
    searchRow->addWidget(m_search, 2);
    searchRow->addWidget(m_searchField, 1);
    toolbar->body()->addLayout(searchRow);

    auto *chips = new QWidget(toolbar);
    QSizePolicy chipsPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The chips wrap onto more rows as the width shrinks, so their height depends on the width
    // they get.
    chipsPolicy.setHeightForWidth(true);
    chips->setSizePolicy(chipsPolicy);
    auto *flow = new FlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The rebuild turns a chip's position in m_chips back into a CardFilter by a cast, so this
    // list must follow the enum's values from 0 without gaps. A filter added in only one of the
    // two places would give chips the wrong label and count.
    for (CardFilter filter : {CardFilter::all, CardFilter::active, CardFilter::waiting, CardFilter::expired,
                              CardFilter::disabled, CardFilter::unprinted}) {
        auto *chip = new QPushButton(chips);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("filterChip", true);
        connect(chip, &QPushButton::clicked, this, [this, filter] { m_state->setStatusFilter(filter); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    toolbar->body()->addWidget(chips);

    m_profileRow = new QWidget(toolbar);
    m_profileLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_profileRow);
    m_profileLayout->setContentsMargins(0, 0, 0, 0);
    auto *profilePick = new QHBoxLayout;
    profilePick->addWidget(new AppLabel(QStringLiteral("فلترة حسب الباقة"), TextStyle::Label, TextTone::Secondary));
    m_profileFilter = new QComboBox(m_profileRow);
    FieldEdits::setTakesEffectAtOnce(m_profileRow);
    m_profileFilter->setObjectName(QStringLiteral("profileFilter"));
    m_profileFilter->setMinimumWidth(200);
    // activated fires only when the operator picks an item, so the index that rebuild sets in code
    // does not come back here as a new filter. The item data is the raw profile name, empty for
    // the entry that stands for all profiles.
    connect(m_profileFilter, &QComboBox::activated, this,
            [this](int i) { m_state->setProfileFilter(m_profileFilter->itemData(i).toString()); });
    profilePick->addWidget(m_profileFilter);
    profilePick->addStretch();
    m_profileLayout->addLayout(profilePick);
    m_printWaiting = textButton(QStringLiteral("طباعة كروت الانتظار"), QStringLiteral("print"), m_profileRow);
    m_printWaiting->setObjectName(QStringLiteral("printWaiting"));
    m_printWaiting->setToolTip(QStringLiteral("اختر فلتر الانتظار وباقة لطباعة كروتها غير المستخدمة"));
    connect(m_printWaiting, &QPushButton::clicked, this, [this] { m_actions->printWaitingProfile(); });
    m_profileLayout->addWidget(m_printWaiting, 0, Qt::AlignVCenter);
    m_profileLayout->addStretch();

    m_resultsRow = new QWidget(toolbar);
    auto *resultsLayout = new QHBoxLayout(m_resultsRow);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_results = new AppLabel({}, TextStyle::Label, TextTone::Secondary);
    resultsLayout->addWidget(m_results);
    resultsLayout->addStretch();
    m_reset = textButton(QStringLiteral("إعادة ضبط البحث والفلاتر"), QStringLiteral("filter_alt_off"), m_resultsRow);
    m_reset->setObjectName(QStringLiteral("resetFilters"));
    // Clearing the field sends an empty search text to the state through textChanged; resetFilters
    // then deals with the state's filters.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_state->resetFilters();
    });
    m_selectAll = textButton(QStringLiteral("تحديد الكل"), QStringLiteral("select_all"), m_resultsRow);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    // Takes the model's rows, the same ones the results label counts, rather than the state's
    // whole list of users.
    connect(m_selectAll, &QPushButton::clicked, this, [this] { m_state->selectAll(m_model->rows()); });
    resultsLayout->addWidget(m_reset);
    resultsLayout->addWidget(m_selectAll);
    m_bottomRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_bottomRow->addWidget(m_profileRow);
    m_bottomRow->addWidget(m_resultsRow, 1);
    toolbar->body()->addLayout(m_bottomRow);
    column->addWidget(toolbar);
    m_actions = new UsersCardActions(container, *m_state, this);
    // Both in one place, each at its top; hidden, each keeps its room.
    auto *place = new QGridLayout(m_headerSlot);
    m_headerPlace = place;
    place->setContentsMargins(0, 0, 0, 0);
    // Both widgets share cell 0,0 and keep their size when not shown, so the cell is as tall as
    // the taller one whichever is visible.
    for (QWidget *shown : {static_cast<QWidget *>(m_hero), m_actions->selectionPanel()}) {
        QSizePolicy policy = shown->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        shown->setSizePolicy(policy);
        place->addWidget(shown, 0, 0, Qt::AlignTop);
    }
    const auto showPanel = [this](bool shown) {
        // A part that hides with the focus would hand it on to the next
        // control, and the page would scroll to bring that one into view: the
        // cards take it in place, where they are.
        QWidget *hiding = shown ? static_cast<QWidget *>(m_hero) : m_actions->selectionPanel();
        // Focus has to move before the visibility changes below; once the part is gone, Qt has
        // already passed the focus on.
        if (hiding->isAncestorOf(QApplication::focusWidget()))
            m_list->setFocus(Qt::OtherFocusReason);
        m_hero->setVisible(!shown);
        m_actions->selectionPanel()->setVisible(shown);
        placePanel();
    };
    connect(m_actions, &UsersCardActions::panelShownChanged, this, showPanel);
    // Sets the starting state. It runs before m_list and m_scroll are created, so placePanel
    // returns at its first check, and pinning starts with later calls.
    showPanel(m_actions->panelShown());

    // Body.
    m_body = new ResourceBodyStack(page);
    m_loadingPage = new LoadingView(QStringLiteral("جارٍ التحميل..."));
    m_errorPage = new QWidget;
    new QVBoxLayout(m_errorPage);
    m_emptyPage = new EmptyStateWidget(QStringLiteral("لا يوجد مستخدمون بعد"),
                                       QStringLiteral("لم يعرض Corvane أي حساب على هذا الراوتر."), QStringLiteral("👤"),
                                       QStringLiteral("refresh"), QStringLiteral("تحديث الحسابات"),
                                       [this] { runDetached(m_state->load()); });
    m_noResultsPage = new EmptyStateWidget(
        QStringLiteral("لا توجد نتائج مطابقة"), QStringLiteral("غيّر كلمة البحث أو الفلاتر لعرض حسابات أخرى."),
        QStringLiteral("🔍"), QStringLiteral("filter_alt_off"), QStringLiteral("عرض جميع الحسابات"), [this] {
            m_search->clear();
            m_state->resetFilters();
        });
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("usersList"));
    m_list->setModel(m_model);
    m_delegate = new UserCardDelegate(*m_model, m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setViewMode(QListView::ListMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    // Selection lives in m_state and is changed through toggle in onTap; a second selection kept
    // by the view could drift away from it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // As tall as its rows: the page scrolls, not the list.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // Mouse and tooltip events of an item view are delivered to its viewport, so a filter on the
    // list itself would not see them.
    m_list->viewport()->installEventFilter(this);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    for (QWidget *bodyPage : {m_loadingPage, m_errorPage, m_emptyPage, m_noResultsPage, static_cast<QWidget *>(m_list)})
        m_body->addPage(bodyPage);
    // These pages have little content of their own and get a minimum height. The list is left out
    // because fitListToRows sizes it from its rows.
    for (QWidget *bodyPage : {m_loadingPage, m_errorPage, m_emptyPage, m_noResultsPage})
        bodyPage->setMinimumHeight(320);
    column->addWidget(m_body);
    column->addStretch();
    m_scroll = resourceScrollPage(page);
    outer->addWidget(m_scroll);
    // Scrolling can carry the header's place out of view or back, so the pin is decided again on
    // each change of the scroll value.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placePanel(); });

    // The floating button that adds one user.
    m_addUser = new QPushButton(materialIcon(QStringLiteral("person_add"), AppTheme::current().onPrimaryText, 20),
                                QStringLiteral("إضافة مستخدم"), this);
    m_addUser->setObjectName(QStringLiteral("addUser"));
    m_addUser->setCursor(Qt::PointingHandCursor);
    m_addUser->setProperty("floatingAction", true);
    connect(m_addUser, &QPushButton::clicked, this, [this] { m_actions->addUser(); });
    (new FloatingActionDock(this, m_scroll))->addButton(m_addUser);

    // Slots run in the order they are connected: first the screen is rebuilt, then the panel
    // refreshed, and last placePanel measures the panel with its new content. Placing it earlier
    // could use an outdated height.
    connect(m_state, &UsersTabState::changed, this, &UsersScreen::rebuild);
    connect(m_state, &UsersTabState::changed, m_actions, &UsersCardActions::refreshPanel);
    connect(m_state, &UsersTabState::changed, this, &UsersScreen::placePanel);
    connect(m_state, &UsersTabState::notice, this, [this](const QString &text) { Toast::show(this, text); });
    connect(m_state, &UsersTabState::reloadFailed, this, [this](const QString &text) { Toast::error(this, text); });
    // Printed marks are kept by the voucher studio (the print sheet records
    // them); the filter, the chips and the cards follow every change at once.
    m_actions->workflow().followPrintMarks(this, [this] { rebuild(); });
    // The state may have changed before its signal was connected, so one explicit rebuild brings
    // the widgets in line with it.
    applyStyles();
    rebuild();
}

UsersScreen::~UsersScreen() = default;

void UsersScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->setVisible(true);
}

void UsersScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stops a gathering of insights that still runs for a screen no longer in view, before the
    // state is told that the tab is not visible.
    m_actions->cancel();
    m_state->setVisible(false);
}

void UsersScreen::placePanel()
{
    // A selection made with the header scrolled out of sight shows its panel
    // pinned over the top of the cards; the header's place keeps its height,
    // so nothing under the pointer moves. Scrolled back, the panel returns to
    // its place.
    if (!m_scroll || !m_headerPlace)
        return;
    QWidget *panel = m_actions->selectionPanel();
    const bool shown = m_actions->panelShown();
    // The bottom edge of the header's place in viewport coordinates; 0 or less means it is fully
    // scrolled out. With the 14 pixel top margin and a place 180 tall, scrolling by 150 gives 44
    // and the panel stays put, while scrolling by 200 gives -6 and it is pinned.
    const int slotBottom = m_headerSlot->mapTo(m_scroll->viewport(), QPoint(0, m_headerSlot->height())).y();
    const bool pin = shown && m_scroll->isVisible() && slotBottom <= 0;
    // Reparenting happens only when the pin state flips; a scroll step that leaves it as it was
    // goes straight on to the geometry.
    if (pin != m_panelPinned) {
        m_panelPinned = pin;
        if (pin) {
            // The height is frozen before the panel leaves the grid. Otherwise the place could
            // shrink to the header alone, move the cards up and change the very edge the pin was
            // decided on.
            m_headerSlot->setMinimumHeight(m_headerSlot->height());
            m_headerPlace->removeWidget(panel);
            panel->setParent(this);
        } else {
            panel->setParent(m_headerSlot);
            m_headerPlace->addWidget(panel, 0, 0, Qt::AlignTop);
            // Released only after the panel is back in the grid, which then holds the height
            // again.
            m_headerSlot->setMinimumHeight(0);
        }
        // setParent leaves a widget not shown, so its visibility must be set again after either
        // move.
        panel->setVisible(shown);
    }
    // Runs on each call while pinned, since the window or the panel's content may have changed.
    // The panel sits 16 pixels in from both sides, in line with the page's margins: a viewport 800
    // wide gives a panel 768 wide. It belongs to no layout now, so its height is worked out here,
    // and raise puts it above the scroll area.
    if (m_panelPinned) {
        const QRect viewport(m_scroll->viewport()->mapTo(this, QPoint(0, 0)), m_scroll->viewport()->size());
        const int width = std::max(0, viewport.width() - 32);
        const int height = panel->hasHeightForWidth() ? panel->heightForWidth(width) : panel->sizeHint().height();
        panel->setGeometry(viewport.x() + 16, viewport.y() + 8, width, height);
        panel->raise();
    }
}

void UsersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
    // The search row and the two lower rows switch at different widths: at 650 the search field
    // and its selector stand side by side, while the profile and results rows are still stacked.
    m_searchRow->setDirection(width() >= 620 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_bottomRow->setDirection(width() >= 680 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_profileLayout->setDirection(width() >= 680 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layoutCards();
}

void UsersScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Setting a style sheet can itself cause a palette change; m_styling stops that one from
    // calling applyStyles again without end.
    if (event->type() == QEvent::PaletteChange && !m_styling)
        applyStyles();
}

void UsersScreen::applyStyles()
{
    // Set to true for this call and put back on every way out of it.
    const QScopedValueRollback<bool> styling(m_styling, true);
    const AppTheme &t = AppTheme::current();
    const QString radius = QString::number(int(t.inputRadius()));
    // One arg call fills all nine markers by position, so the order of the values below must match
    // the numbers: %4 is the radius, %6 the primary colour, %9 the page background. A focused
    // field has a border 1 pixel thicker and padding 1 pixel smaller (1 + 12 and 2 + 11 both make
    // 13), so its text does not shift.
    setStyleSheet(
        QStringLiteral("QLineEdit, QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                       " padding: 6px 12px; min-height: 20px; }"
                       "QComboBox::drop-down { border: none; width: 22px; }"
                       "QLineEdit:focus, QComboBox:focus { border: 2px solid %6; padding: 5px 11px; }"
                       "QPushButton[filterChip=\"true\"] { background: %5; color: %2; border: 1px solid %3;"
                       " border-radius: 14px; padding: 4px 12px; min-height: 20px; }"
                       "QPushButton[filterChip=\"true\"]:checked { background: %6; color: %7; border-color: %6; }"
                       "QPushButton[filterChip=\"true\"]:disabled { color: %8; }"
                       "QPushButton[usersTabButton=\"true\"] { background: transparent; color: %6; border: none;"
                       " padding: 6px 10px; font-weight: 600; }"
                       "QPushButton[usersTabButton=\"true\"]:disabled { color: %8; }"
                       "QListView { background: %9; border: none; }"
                       "QPushButton[floatingAction=\"true\"] { background: %6; color: %7; border: none;"
                       " border-radius: 22px; padding: 10px 20px; font-weight: 700; }"
                       "QPushButton[floatingAction=\"true\"]:disabled { background: %3; color: %8; }")
            .arg(t.inputFill.name(QColor::HexArgb), t.mainText.name(QColor::HexArgb),
                 t.cardBorder.name(QColor::HexArgb), radius, t.chipBackground.name(QColor::HexArgb),
                 t.scheme.primary.name(QColor::HexArgb), t.onPrimaryText.name(QColor::HexArgb),
                 t.faintText.name(QColor::HexArgb), t.pageBackground.name(QColor::HexArgb)));
    // The delegate paints the cards itself, so they need a repaint to take up the new theme's
    // colours.
    m_list->viewport()->update();
}

void UsersScreen::layoutCards()
{
    const int width = m_list->viewport()->width();
    // Before its first layout the viewport may have no width to divide; resizeEvent calls again
    // once there is one.
    if (width <= 0)
        return;
    m_columns = columnsFor(width);
    const bool compact = m_compactPreference || m_columns >= 3;
    // A list 900 wide gets 3 columns and cells of 297 (892 / 3, rounded down). Together they take
    // 891, and the spare pixels keep the third card from wrapping onto the next row.
    const int usable = m_list->width() - 8;
    const int cellWidth = std::max(1, usable / m_columns);
    const bool single = m_columns == 1;
    // Wrapping should be on exactly when there is more than one column, so equal values here mean
    // the view is still in the other mode. One column becomes a plain list from top to bottom.
    if (m_list->isWrapping() == single) {
        m_list->setFlow(single ? QListView::TopToBottom : QListView::LeftToRight);
        m_list->setWrapping(!single);
    }
    const QSize cell(cellWidth, UserCardDelegate::cardHeight(compact) + UserCardDelegate::spacing(compact));
    // Must stay ahead of the early return: a filter can change the number of rows while the cell
    // size stays the same, and the list's height has to follow.
    fitListToRows(m_list, m_model->rowCount(), m_columns, cell);
    // Most state changes leave the cells alone, and this spares them a full new layout of the
    // items.
    if (cell == m_list->gridSize() && compact == m_delegate->compact())
        return;
    // The delegate learns the new size and density before the view lays out its items with them.
    m_delegate->setCellSize(cell, compact);
    m_list->setGridSize(cell);
    m_list->doItemsLayout();
}

// Brings every control in line with the state and can be called at any time; it runs after each
// change of the state and of the print marks. Widgets whose signals would write to the state are
// blocked while they are set, so a rebuild does not start another one.
void UsersScreen::rebuild()
{
    const UsersTabState &s = *m_state;
    m_hero->set(activeResourceProfile(m_container),
                QStringLiteral("ابحث عن الحسابات، تابع حالتها، وطبّق إجراءات الطباعة والباقات من شاشة واحدة."),
                QStringLiteral("الحسابات"), QString::number(s.users().size()));
    m_addUser->setEnabled(!s.busy());
    {
        const QSignalBlocker block(m_searchField);
        m_searchField->setCurrentIndex(m_searchField->findData(int(s.searchField())));
    }

    m_refresh->setEnabled(!s.busy() && !s.loading());
    for (int i = 0; i < m_chips.size(); ++i) {
        const auto filter = CardFilter(i);
        m_chips[i]->setText(cardFilterLabel(filter) + QStringLiteral(" (") + QString::number(s.count(filter)) +
                            QStringLiteral(")"));
        m_chips[i]->setChecked(s.statusFilter() == filter);
        m_chips[i]->setEnabled(!s.busy());
    }
    const bool loaded = !s.loading() && !s.errorText();
    const QStringList names = s.profileNames();
    // The row needs at least one profile name to offer; during loading and after an error it is
    // left out altogether.
    m_profileRow->setVisible(loaded && !names.isEmpty());
    // isVisibleTo asks whether the row would show if the screen did. isVisible would be false for
    // the constructor's rebuild, and the box would stay empty.
    if (m_profileRow->isVisibleTo(this)) {
        // Collects the names already in the box, skipping item 0, the entry for all profiles. If
        // they equal the new ones the items are left alone, so a plain refresh does not empty the
        // box under the operator.
        QStringList current;
        for (int i = 1; i < m_profileFilter->count(); ++i)
            current.append(m_profileFilter->itemData(i).toString());
        if (current != names || m_profileFilter->count() == 0) {
            const QSignalBlocker block(m_profileFilter);
            m_profileFilter->clear();
            m_profileFilter->addItem(QStringLiteral("كل الباقات"), QString());
            for (const QString &name : names) {
                // The shown text goes through displayText, but the data keeps the raw name, which
                // the comparison above and the state's filter work with.
                m_profileFilter->addItem(displayText(name), name);
                m_profileFilter->setItemData(m_profileFilter->count() - 1, int(Qt::AlignLeft | Qt::AlignVCenter),
                                             Qt::TextAlignmentRole);
            }
        }
        // Item 0 stands for all profiles, so a name's place shifts by one: with names A and B, the
        // filter B is found at 1 and selects item 2. An empty filter is not found and selects item
        // 0.
        const int at = names.indexOf(s.profileFilter());
        m_profileFilter->setCurrentIndex(at < 0 ? 0 : at + 1);
    }
    // printWaitingProfile prints the waiting cards of one profile, so the button needs the waiting
    // filter, a chosen profile and no change in progress.
    m_printWaiting->setEnabled(s.statusFilter() == CardFilter::waiting && !s.profileFilter().isEmpty() && !s.busy());

    // The refresh comes first because the row count read next decides the results text, the
    // select-all button and the body page.
    m_model->refresh();
    const int shown = m_model->rowCount();
    m_resultsRow->setVisible(loaded);
    m_results->setText(resultsText(shown));
    m_selectAll->setEnabled(shown > 0);
    m_reset->setVisible(s.filtersActive());

    // The order of these tests carries meaning. Loading wins over an earlier error, and having no
    // users at all is tested before having no matches, since both give zero rows but call for
    // different advice.
    if (s.loading()) {
        m_body->setCurrentWidget(m_loadingPage);
    } else if (s.errorText()) {
        // The error view is made anew only when its text differs, so a rebuild with the same error
        // keeps the view already there.
        if (m_shownError != *s.errorText()) {
            m_shownError = *s.errorText();
            QLayout *layout = m_errorPage->layout();
            // takeAt hands over the layout item but leaves its widget alive, so both must be
            // deleted or the old error would stay on the page.
            while (QLayoutItem *item = layout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            auto *view = new ErrorView(m_shownError, m_errorPage);
            connect(view, &ErrorView::retryRequested, this, [this] { runDetached(m_state->load()); });
            layout->addWidget(view);
        }
        m_body->setCurrentWidget(m_errorPage);
    } else if (s.users().isEmpty()) {
        m_body->setCurrentWidget(m_emptyPage);
    } else if (shown == 0) {
        m_body->setCurrentWidget(m_noResultsPage);
    } else {
        // Rows may have come or gone since the last time the list was shown, so its height and
        // cells are worked out again.
        m_body->setCurrentWidget(m_list);
        layoutCards();
    }
}

// Watches the list's viewport without taking mouse events away from it; only tooltip events end
// here.
bool UsersScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::ToolTip) {
            // The painted menu mark of a card carries the menu's name.
            const QPoint pos = static_cast<QHelpEvent *>(event)->pos();
            const QModelIndex index = m_list->indexAt(pos);
            const QRect menu =
                index.isValid() ? m_delegate->menuRect(m_list->visualRect(index), m_list->layoutDirection()) : QRect();
            // The mark is a painted shape, not a widget, so its area is computed from the card's
            // rectangle. The 6 extra pixels on each side match the touch area used in onTap.
            if (menu.adjusted(-6, -6, 6, 6).contains(pos))
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), QStringLiteral("خيارات المستخدم"),
                                   m_list->viewport(), menu);
            else
                QToolTip::hideText();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_pressPos = mouse->position().toPoint();
            m_pressedAt = QDateTime::currentMSecsSinceEpoch();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A release counts as a tap when the pointer moved less than 12 pixels, both
            // directions added: (5, 6) makes 11 and counts, (6, 6) makes 12 and does not. The
            // press position is passed on, so a small slip still hits what was pressed.
            if ((mouse->position().toPoint() - m_pressPos).manhattanLength() < 12)
                onTap(m_pressPos, QDateTime::currentMSecsSinceEpoch() - m_pressedAt >= kLongPressMs);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UsersScreen::onTap(const QPoint &pos, bool longPress)
{
    // Taps are ignored while a change runs, so the selection cannot be altered by hand in the
    // middle of it.
    if (m_state->busy())
        return;
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid())
        return;
    // The index counts the rows shown, while users holds all accounts; userIndex translates
    // between them. Using index.row() directly would pick the wrong account as soon as a filter is
    // active.
    const RouterRow &row = m_state->users().at(m_model->userIndex(index.row()));
    const QRect box = m_delegate->checkBoxRect(m_list->visualRect(index), m_list->layoutDirection());
    // A long press or a tap on the check box starts a selection. Once one exists, a tap anywhere
    // on a card toggles it, its menu mark included, until the selection is empty again.
    if (longPress || !m_state->selection().isEmpty() || box.adjusted(-6, -6, 6, 6).contains(pos)) {
        m_state->toggle(row);
        return;
    }
    const QRect menu = m_delegate->menuRect(m_list->visualRect(index), m_list->layoutDirection());
    // The menu opens at the mark's lower left corner, turned from viewport into screen
    // coordinates; a tap elsewhere on the card opens its insights.
    if (menu.adjusted(-6, -6, 6, 6).contains(pos))
        m_actions->openMenu(row.toMap(), m_list->viewport()->mapToGlobal(menu.bottomLeft()));
    else
        m_actions->openInsights(row.toMap());
}

} // namespace corvane
