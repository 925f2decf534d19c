/*
 * Builds the page of one resource and runs its view, add, edit and delete flows.
 * ResourceScreenState holds the records and the search text; its changed signal runs rebuild,
 * which refreshes the model first and then the counts and the body. A user action on a row maps it
 * through the model to an index in the full records and starts a coroutine with its own copy of
 * the record. The coroutines await their sheets, the removal and the reloads through m_scope,
 * which ties them to the screen's life. A successful save or delete is followed by a new load.
 */
#include "features/resources/ui/resource_screen.h"

#include "core/presentation/record_list_model.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/resources/resource_display.h"
#include "features/resources/resource_screen_state.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/resource_components.h"
#include "widgets/ui/form_field.h"
#include "features/resources/ui/resource_details_sheet.h"
#include "features/resources/ui/resource_editor_sheet.h"
#include "widgets/ui/resource_list_body.h"
#include "features/resources/ui/resource_record_list.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/floating_action_dock.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Widths are lower bounds: 759 gives one column, 760 gives two and 1320 gives three.
int columnsFor(int width)
{
    return width >= 1320 ? 3 : width >= 760 ? 2 : 1;
}

} // namespace

void registerResourceScreens()
{
    ScreenRegistry::add(QStringLiteral("ResourceScreen"),
                        [](ProviderContainer &container, const QVariantMap &arguments) -> QWidget * {
                            const auto kind = resourceKindFromName(arguments.value(QStringLiteral("kind")).toString());
                            // A missing or unknown "kind" argument ends in the placeholder screen,
                            // so the definition lookup below always has a kind to work with.
                            if (!kind)
                                return unavailableScreen(QStringLiteral("الموارد"));
                            return new ResourceScreen(container, resourceDefinition(*kind));
                        });
}

// The model's callbacks capture m_state by value, so m_state must stay declared before m_model in
// the class: members are initialised in declaration order, whatever this list says. The callbacks
// read the records and the filtered view from the state on demand, which leaves the state as the
// single owner of the data. The widgets are built before the state's signals are connected,
// because rebuild uses the hero, metrics, badge, refresh button and body without null checks.
ResourceScreen::ResourceScreen(ProviderContainer &container, const ResourceDefinition &definition, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_definition(definition)
    , m_state(new ResourceScreenState(container, definition, this))
    , m_model(new RecordListModel({[state = m_state]() -> const QList<QVariantMap> & { return state->records(); },
                                   [state = m_state] { return state->filtered(); },
                                   [state = m_state](const QVariantMap &record) {
                                       return resource_display::cardTitle(state->definition(), record);
                                   },
                                   {},
                                   [state = m_state](const QVariantMap &record) {
                                       return resource_display::shownTitle(state->definition(), record);
                                   }},
                                  this))
{
    setObjectName(QStringLiteral("ResourceScreen"));
    setLayoutDirection(Qt::RightToLeft);
    const QColor accent = resourceAccent(definition.kind);
    const QString emoji = resourceEmoji(definition.kind);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_hero = new ResourceFeatureHero(definition.title, resourceSubtitle(definition.kind), emoji, accent, page);
    column->addWidget(m_hero);

    auto *toolbar = new ResourceToolbarCard(accent, page);
    m_search = new QLineEdit(toolbar);
    // The search changes the view as it is typed.
    FieldEdits::setTakesEffectAtOnce(m_search);
    m_search->setObjectName(QStringLiteral("resourceSearch"));
    m_search->setPlaceholderText(QStringLiteral("اكتب اسمًا أو قيمة مرتبطة بالسجل"));
    m_search->setAccessibleName(QStringLiteral("البحث في ") + definition.title);
    m_search->setToolTip(QStringLiteral("البحث في ") + definition.title);
    enableClearButton(m_search, QStringLiteral("مسح البحث"));
    m_search->addAction(materialIcon(QStringLiteral("search"), AppTheme::current().secondaryText, 20),
                        QLineEdit::LeadingPosition);
    // The field's text reaches the filter only through this connection, so clearing the field in
    // code resets the search as well.
    connect(m_search, &QLineEdit::textChanged, m_state, &ResourceScreenState::setSearchText);
    toolbar->column()->addWidget(m_search);
    m_metrics = new ResourceMetrics(accent, toolbar);
    toolbar->column()->addWidget(m_metrics);
    auto *badges = new QHBoxLayout;
    // Starts at zero; rebuild puts in the real count.
    m_results = makeResourceResultBadge(0, QStringLiteral("النتائج"), toolbar);
    badges->addWidget(m_results);
    m_mode =
        definition.readOnly
            ? new StatusBadge(QStringLiteral("عرض فقط"), AppStatusTone::info, {}, QStringLiteral("👁️"), toolbar)
            : new StatusBadge(QStringLiteral("قابل للإدارة"), AppStatusTone::success, {}, QStringLiteral("✅"), toolbar);
    m_mode->setObjectName(QStringLiteral("modeBadge"));
    badges->addWidget(m_mode);
    badges->addStretch();
    toolbar->column()->addLayout(badges);
    column->addWidget(toolbar);

    // Shared by the refresh button, the body's retry signal and the empty page of a read-only
    // resource.
    const auto reload = [this] { runDetached(m_state->load()); };
    QWidget *emptyPage;
    // A read-only resource can only offer a refresh when it is empty; the others offer to add the
    // first record.
    if (definition.readOnly) {
        emptyPage = new EmptyStateWidget(QStringLiteral("لا توجد بيانات في ") + definition.title,
                                         QStringLiteral("لم يعرض الراوتر سجلات لهذا القسم حتى الآن."), emoji,
                                         QStringLiteral("refresh"), QStringLiteral("تحديث"), reload);
    } else {
        emptyPage = new EmptyStateWidget(
            QStringLiteral("لا توجد بيانات في ") + definition.title,
            QStringLiteral("ابدأ بإضافة ") + definition.singular + QStringLiteral(" جديد أو حدّث البيانات من الراوتر."),
            emoji, QStringLiteral("add"), QStringLiteral("إضافة ") + definition.singular, [this] { openEditor(); });
    }
    // The button clears the field rather than the state, so the visible text and the filter cannot
    // drift apart.
    auto *noResultsPage = new EmptyStateWidget(QStringLiteral("لا توجد نتائج مطابقة"),
                                               QStringLiteral("غيّر كلمة البحث لعرض سجلات أخرى من ") + definition.title +
                                                   QStringLiteral("."),
                                               QStringLiteral("🔎"), QStringLiteral("filter_alt_off"),
                                               QStringLiteral("مسح البحث"), [this] { m_search->clear(); });
    m_body = new ResourceListBody(QStringLiteral("جارٍ تحميل ") + definition.title + QStringLiteral("..."), emptyPage,
                                  noResultsPage, page);
    m_list = m_body->list();
    m_list->setObjectName(QStringLiteral("resourceList"));
    // The menu flag follows readOnly, so a read-only card has no button to paint and onTap never
    // opens the menu for it.
    m_delegate = new ResourceCardDelegate(*m_model, *m_state, emoji, accent, !definition.readOnly, m_list);
    // The height passed is that of a cell, 156 + 12 = 168, because the delegate takes the gap off
    // again when it paints. The callback hands the laid-out cell size to the delegate, whose
    // sizeHint and the cells must agree.
    m_body->setCards(m_model, m_delegate, ResourceCardDelegate::cardHeight + ResourceCardDelegate::gap, columnsFor,
                     [this](const QSize &cell) { m_delegate->setCellSize(cell); });
    connect(m_body, &ResourceListBody::retryRequested, this, reload);
    connect(m_body, &ResourceListBody::tapped, this, &ResourceScreen::onTap);
    column->addWidget(m_body);
    column->addStretch();

    m_refresh = new QPushButton;
    m_refresh->setObjectName(QStringLiteral("refreshRecords"));
    m_refresh->setToolTip(QStringLiteral("تحديث ") + definition.title);
    m_refresh->setIcon(materialIcon(QStringLiteral("refresh"), AppTheme::current().scheme.primary, 22));
    m_refresh->setFlat(true);
    m_refresh->setProperty("iconOnly", true);
    connect(m_refresh, &QPushButton::clicked, this, reload);

    AppShell::Options options;
    options.title = definition.title;
    options.subtitle = resourceConnectionLine(activeResourceProfile(container));
    options.leading = new ResourceShellLogo(emoji, accent);
    options.actions = {m_refresh};
    options.padding = QMargins(16, 12, 16, 12);
    QScrollArea *scroll = resourceScrollPage(page);
    AppShell::fillPage(this, scroll, options);

    // For a read-only resource m_add stays null, so callers of addButton() must check it.
    if (!definition.readOnly) {
        m_add = new QPushButton(materialIcon(QStringLiteral("add"), QColor(255, 255, 255), 20),
                                QStringLiteral("إضافة ") + definition.singular, this);
        m_add->setObjectName(QStringLiteral("addRecord"));
        m_add->setCursor(Qt::PointingHandCursor);
        m_add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                            " border-radius: 22px; padding: 10px 20px; font-weight: bold; }")
                                 .arg(accent.name()));
        // The lambda drops the bool that clicked carries. Connected directly to openEditor, that
        // bool could convert to a row number, and false would mean row 0 instead of a new record.
        connect(m_add, &QPushButton::clicked, this, [this] { openEditor(); });
        (new FloatingActionDock(this, scroll))->addButton(m_add);
    }

    // Connected before the first load starts, so no change or notice from it is missed.
    connect(m_state, &ResourceScreenState::changed, this, &ResourceScreen::rebuild);
    connect(m_state, &ResourceScreenState::notice, this, [this](const QString &text) { Toast::show(this, text); });
    // Fills the widgets once from the state as it stands, without waiting for the first changed
    // signal.
    rebuild();
    runDetached(m_state->load());
}

// Members go before the QWidget base deletes the child objects, so m_scope ends the pending steps
// while the child widgets still exist.
ResourceScreen::~ResourceScreen() = default;

QWidget *ResourceScreen::currentBody() const
{
    return m_body->currentWidget();
}

int ResourceScreen::columns() const
{
    return m_body->columns();
}

// Brings every count and the body in line with the state. The model must be refreshed first, since
// the result count is its row count. With 40 records and a search that matches 3, the hero shows
// 40, the metrics get 40 and 3, and the badge shows 3. The body gets both the empty flag and the
// result count, so it can tell a resource without records from a search without matches.
void ResourceScreen::rebuild()
{
    const ResourceScreenState &s = *m_state;
    m_model->refresh();
    const int results = m_model->rowCount();
    m_hero->set(activeResourceProfile(m_container), resourceSubtitle(m_definition.kind), QStringLiteral("السجلات"),
                QString::number(s.records().size()));
    m_metrics->set(int(s.records().size()), results, s.activeCount(), s.disabledCount());
    setResourceResultBadge(m_results, results, QStringLiteral("النتائج"));
    // Keeps the button from starting a second load while one is running.
    m_refresh->setEnabled(!s.loading());
    m_body->show(s.loading(), s.errorText(), s.records().isEmpty(), results);
}

void ResourceScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The column count depends on the width, so the cards are laid out again after each resize.
    m_body->layoutCards();
}

// Splits a tap between the menu and the details. The position and the button's rectangle are both
// in viewport coordinates, and the rectangle comes from the same menuRect that paint uses. It is
// widened by 4 pixels on each side, so the 32 pixel button answers within 40. Without a menu, a
// tap anywhere opens the details.
void ResourceScreen::onTap(const QModelIndex &index, const QPoint &pos)
{
    const QRect menu = m_delegate->menuRect(m_list->visualRect(index), m_list->layoutDirection());
    if (!m_delegate->hasMenu() || !menu.adjusted(-4, -4, 4, 4).contains(pos)) {
        openDetails(index.row());
        return;
    }
    auto *popup = new QMenu(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("recordMenu"));
    popup->setToolTip(QStringLiteral("إجراءات السجل"));
    // popup() returns before a choice is made, so the actions capture this number by value and not
    // the index, which is only a reference here.
    const int row = index.row();
    popup->addAction(materialIcon(QStringLiteral("edit"), AppTheme::current().mainText, 18), QStringLiteral("تعديل"),
                     this, [this, row] { openEditor(row); });
    popup->addAction(materialIcon(QStringLiteral("delete"), QColor::fromRgba(0xFFEF4444), 18), QStringLiteral("حذف"),
                     this, [this, row] { deleteRecord(row); });
    popup->popup(m_list->viewport()->mapToGlobal(menu.bottomLeft()));
}

void ResourceScreen::openDetails(int row)
{
    const int at = m_model->recordIndex(row);
    if (at >= 0)
        runDetached(runDetails(m_state->records().at(at)));
}

// No row means a new record. The read-only check comes first, so it covers both adding and
// editing.
void ResourceScreen::openEditor(std::optional<int> row)
{
    if (m_definition.readOnly)
        return;
    std::optional<QVariantMap> record;
    // Tests whether a row was given, not its value, so row 0 counts as a row.
    if (row) {
        const int at = m_model->recordIndex(*row);
        if (at < 0)
            return;
        record = m_state->records().at(at);
    }
    runDetached(runEditor(record));
}

// A row that no longer maps to a record, or a read-only definition, makes this do nothing.
void ResourceScreen::deleteRecord(int row)
{
    const int at = m_model->recordIndex(row);
    if (at >= 0 && !m_definition.readOnly)
        runDetached(runDelete(m_state->records().at(at)));
}

// The record is taken by value because the coroutine is suspended while the sheet is open, and a
// reference into the state's list might not survive a reload. When the sheet answers true, the
// same copy goes on to the editor.
QCoro::Task<void> ResourceScreen::runDetails(QVariantMap record)
{
    const bool edit =
        co_await m_scope.step([&] { return showResourceDetails(this, m_definition, record, !m_definition.readOnly); });
    if (edit)
        co_await runEditor(record);
}

QCoro::Task<void> ResourceScreen::runEditor(std::optional<QVariantMap> record)
{
    // An empty optional opens the sheet for adding. The record can be moved out because it is not
    // used again; a cancelled sheet answers false and skips the reload.
    const bool saved = co_await m_scope.step(
        [&] { return ResourceEditorSheet::edit(this, m_container, m_definition, std::move(record)); });
    if (saved)
        co_await m_scope.step([&] { return m_state->load(); });
}

QCoro::Task<void> ResourceScreen::runDelete(QVariantMap record)
{
    // The router identifies a record by its ".id", so one without it is dropped here, before the
    // operator is asked to confirm.
    if (resource_display::text(record, QStringLiteral(".id")).isEmpty())
        co_return;
    const QString title = resource_display::cardTitle(m_definition, record);
    const bool confirmed = co_await m_scope.step([&] {
        return ConfirmDialog::run(this, QStringLiteral("تأكيد الحذف"),
                                  QStringLiteral("سيتم حذف «") + title + QStringLiteral("» نهائيًا. هل تريد المتابعة؟"),
                                  QStringLiteral("حذف"), true);
    });
    if (!confirmed)
        co_return;
    // Uses attempt and not step, so a failure comes back as a value and can be shown. The list is
    // then left as it is, without a reload.
    const Attempt<bool> removed = co_await m_scope.attempt([&] { return m_state->remove(record); });
    if (!removed) {
        Toast::error(this, removed.failureText());
        co_return;
    }
    Toast::show(this, QStringLiteral("تم الحذف بنجاح."));
    co_await m_scope.step([&] { return m_state->load(); });
}

} // namespace corvane
