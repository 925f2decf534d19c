/*
 * Builds the diagnostics page: a connection overview with a test button, a menu of exports, and
 * the event log as cards, newest first. Operator actions start detached coroutines that await the
 * workflow inside the screen's lifetime scope and then show its text as a toast. The log has two
 * sources: a reload replaces the whole list, and entries recorded later are gathered briefly and
 * put on top. Only part of the list has cards, and scrolling builds more; `m_built` links the two,
 * as the first `m_built` entries are those with cards. The overview is rebuilt whole on each
 * change of connection, test state or column count.
 */
#include "features/diagnostics/ui/diagnostics_screen.h"

#include "core/api/connection_state_text.h"

#include "build_defaults.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "features/diagnostics/diagnostics_workflow.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/measured_column_layout.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include "widgets/ui/flow_layout.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QWidgetAction>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A menu entry of two lines: its title, and under it what it gives.
class TwoLineMenuEntry : public QWidget
{
public:
    // Created without a parent; once the action is in the menu, the menu becomes the parent, which
    // painting and clicking rely on to find it. Hover and mouse tracking make the entry repaint as
    // the pointer comes and goes.
    TwoLineMenuEntry(QAction *action, const QString &icon, const QString &title, const QString &subtitle)
        : m_action(action)
        , m_icon(icon)
    {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 16, 8);
        row->setSpacing(12);
        m_iconLabel = new QLabel(this);
        m_iconLabel->setFixedSize(20, 20);
        row->addWidget(m_iconLabel, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto *heading = new AppLabel(title, TextStyle::Body, TextTone::Main, this);
        heading->setWeight(QFont::DemiBold);
        lines->addWidget(heading);
        lines->addWidget(new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, this));
        row->addLayout(lines, 1);
        followTheme(this, [this] {
            m_iconLabel->setPixmap(materialIcon(m_icon, AppTheme::current().mainText, 18).pixmap(18, 18));
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto *menu = qobject_cast<const QMenu *>(parentWidget());
        // Highlighted under the pointer or when it is the menu's active action, so moving through
        // the menu by keyboard shows too.
        if (!underMouse() && !(menu && menu->activeAction() == m_action))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppTheme::current().scheme.primary, 0.12));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release inside the entry, so pressing, dragging out and letting go triggers
        // nothing. The menu is closed before the action is triggered, so whatever the action shows
        // does not come up under an open menu.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        if (auto *menu = qobject_cast<QMenu *>(parentWidget()))
            menu->close();
        m_action->trigger();
    }

private:
    QAction *m_action;
    QString m_icon;
    QLabel *m_iconLabel = nullptr;
};

// The widget draws both lines itself; the text set on the action is its plain title. The menu owns
// the action, and the action takes over the widget.
QAction *addTwoLineAction(QMenu *menu, const QString &icon, const QString &title, const QString &subtitle)
{
    auto *action = new QWidgetAction(menu);
    action->setText(title);
    action->setDefaultWidget(new TwoLineMenuEntry(action, icon, title, subtitle));
    menu->addAction(action);
    return action;
}

// A message as an Arabic line shows it: each router path in it ("/tool/user-manager/router/print")
// as one left-to-right run, so its leading slash stays in front.
QString messageText(const QString &message)
{
    // The path must not follow a word character or another slash, so "read/write" is left alone.
    // It must end in a word character, so in "/ip/address/print." the full stop stays outside the
    // run. `\w` is ASCII only here, so a slash right after an Arabic letter still begins a path.
    // Being static, the pattern is compiled once.
    static const QRegularExpression path(QStringLiteral("(?<![\\w/])/[\\w\\-./]*\\w"));
    QString out;
    qsizetype from = 0;
    for (auto it = path.globalMatch(message); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous match and this one, then the wrapped path; `from`
        // then marks where the uncopied rest begins. Without any match the message comes back
        // unchanged.
        out += message.mid(from, m.capturedStart() - from) + leftToRightRun(m.captured());
        from = m.capturedEnd();
    }
    return out + message.mid(from);
}

// Reads the current theme on each call, so a card takes the colours in force when it is built. The
// return after the switch covers a value outside the enumeration.
QColor severityColor(DiagnosticSeverity severity)
{
    const AppTheme &theme = AppTheme::current();
    switch (severity) {
    case DiagnosticSeverity::debug: return theme.scheme.secondary;
    case DiagnosticSeverity::info: return theme.scheme.primary;
    case DiagnosticSeverity::warning: return QColor::fromRgba(0xFFF59E0B);
    case DiagnosticSeverity::error: return theme.scheme.error;
    }
    return theme.scheme.primary;
}

QString severityIcon(DiagnosticSeverity severity)
{
    switch (severity) {
    case DiagnosticSeverity::debug: return QStringLiteral("bug_report");
    case DiagnosticSeverity::info: return QStringLiteral("info");
    case DiagnosticSeverity::warning: return QStringLiteral("warning_amber");
    case DiagnosticSeverity::error: return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

AppStatusTone severityTone(DiagnosticSeverity severity)
{
    switch (severity) {
    case DiagnosticSeverity::debug: return AppStatusTone::neutral;
    case DiagnosticSeverity::info: return AppStatusTone::info;
    case DiagnosticSeverity::warning: return AppStatusTone::warning;
    case DiagnosticSeverity::error: return AppStatusTone::danger;
    }
    return AppStatusTone::info;
}

// Declared ahead because the two functions call each other: a map writes its values through
// valueText, and valueText hands a nested map back to mapText.
QString valueText(const QVariant &value);

// QVariantMap iterates in key order, so the same data always gives the same text: latencyMs 58 and
// version 7.1 become "{latencyMs: 58, version: 7.1}". Strings are not quoted, so the result is for
// reading, not for parsing. An empty map gives "{}".
QString mapText(const QVariantMap &map)
{
    QStringList pairs;
    for (auto it = map.begin(); it != map.end(); ++it)
        pairs << it.key() + QStringLiteral(": ") + valueText(it.value());
    return QStringLiteral("{") + pairs.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// Containers are handled first and recursively, to any depth, since toString() on a list or map
// would lose the content. An invalid variant is written as "null", not as an empty string.
QString valueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return mapText(value.toMap());
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList items;
        for (const QVariant &item : value.toList())
            items << valueText(item);
        return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QStringLiteral("]");
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QStringLiteral("null");
    return value.toString();
}

// An event card: reacts to a long press (and the copy button) by copying.
class EventCard : public AppCard
{
public:
    // The entry is used only while the card is built; what remains for later is the `copy`
    // callable, shared by the button and the long press. A card is therefore not updated
    // afterwards: a changed list means new cards. The code badge and the data label exist only
    // when the entry has a code or data.
    EventCard(const DiagnosticEntry &entry, std::function<void()> copy, QWidget *parent)
        : AppCard(parent, QMargins(14, 14, 14, 14))
        , m_copy(std::move(copy))
    {
        const QColor color = severityColor(entry.severity);
        setBorderColor(withOpacity(color, 0.45));
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *tile = new IconTile(40, this);
        tile->setIcon(severityIcon(entry.severity), color);
        tile->setFill(withOpacity(color, 0.13));
        row->addWidget(tile, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        // Category, severity and code wrap onto further lines on a narrow window.
        auto *firstRow = new QWidget(this);
        auto *first = new FlowLayout(firstRow, 8, 6);
        first->setContentsMargins(0, 0, 0, 0);
        auto *category = new AppLabel(entry.category, TextStyle::TitleSmall, TextTone::Main, firstRow);
        first->addWidget(category);
        first->addWidget(new StatusBadge(diagnosticSeverityName(entry.severity), severityTone(entry.severity)));
        if (!entry.code.isEmpty()) {
            auto *code = new StatusBadge(entry.code, AppStatusTone::neutral);
            // Codes such as DIAG-CONNECTION-OK are Latin text, so the badge is laid out left to
            // right inside the right-to-left page.
            code->setLayoutDirection(Qt::LeftToRight);
            first->addWidget(code);
        }
        column->addWidget(firstRow);
        auto *time = new AppLabel(DiagnosticsScreen::timeText(entry.at), TextStyle::BodySmall, TextTone::Faint, this);
        time->setLeftToRight(true);
        column->addWidget(time);
        auto *message = new AppLabel(messageText(entry.message), TextStyle::Body, TextTone::Main, this);
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(message);
        if (!entry.data.isEmpty()) {
            auto *dataLabel = new AppLabel(mapText(entry.data), TextStyle::BodySmall, TextTone::Secondary, this);
            dataLabel->setLeftToRight(true);
            dataLabel->setWordWrap(true);
            dataLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            dataLabel->setObjectName(QStringLiteral("eventData"));
            column->addWidget(dataLabel);
        }
        row->addLayout(column, 1);
        auto *copyButton = new QToolButton(this);
        copyButton->setObjectName(QStringLiteral("copyButton"));
        copyButton->setToolTip(QStringLiteral("نسخ"));
        copyButton->setIcon(materialIcon(QStringLiteral("content_copy"), AppTheme::current().secondaryText, 20));
        QObject::connect(copyButton, &QToolButton::clicked, this, [this] { m_copy(); });
        row->addWidget(copyButton, 0, Qt::AlignTop);
        body()->addLayout(row);
        m_press.invalidate();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Started by a press of any button and read at the release; an invalid timer means that no
        // press is under way.
        m_press.start();
        AppCard::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The copy happens on release, not while the button is still held: a press of 620 ms
        // copies, one of 300 ms does not. Invalidating afterwards keeps a release without a press
        // of its own from counting the old time.
        if (m_press.isValid() && m_press.elapsed() >= 500)
            m_copy();
        m_press.invalidate();
        AppCard::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_copy;
    QElapsedTimer m_press;
};

// A label over a selectable value with an icon.
QWidget *infoItem(const QString &label, const QString &value, const QString &icon, bool ltr, AppStatusTone tone,
                  QWidget *parent)
{
    // Only the danger tone changes the look, colouring the icon and the value alike; every other
    // tone gives the same neutral item. The value's object name is built from the label, so it can
    // be looked up by that label and changes with it.
    auto *item = new QWidget(parent);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    const QColor color = tone == AppStatusTone::danger ? toneColor(tone) : AppTheme::current().secondaryText;
    auto *iconLabel = new QLabel(item);
    iconLabel->setPixmap(materialIcon(icon, color, 20).pixmap(20, 20));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Faint, item));
    auto *valueLabel = new AppLabel(value, TextStyle::Body, TextTone::Main, item);
    valueLabel->setWeight(QFont::Bold);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    valueLabel->setObjectName(QStringLiteral("info:") + label);
    if (tone == AppStatusTone::danger)
        valueLabel->setFixedColor(toneColor(tone));
    if (ltr)
        valueLabel->setLeftToRight(true);
    column->addWidget(valueLabel);
    row->addLayout(column, 1);
    return item;
}

} // namespace

DiagnosticsScreen::DiagnosticsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("DiagnosticsScreen"));
    // The callback fetches the controller again before rebuilding, because the overview reads
    // `m_app` and would otherwise describe the previous one.
    m_app = container.watch(appControllerProvider, this, [this] {
        m_app = m_container.read(appControllerProvider);
        refreshOverview();
    });
    // The screen keeps a share of the service for its `entryRecorded` signal, while reads,
    // clearing and exports go through the workflow.
    m_diagnostics = container.read(diagnosticsProvider);
    m_workflow = new DiagnosticsWorkflow(DiagnosticsBackend::of(container), this);

    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(QStringLiteral("تحديث"));
    refresh->setIcon(materialIcon(QStringLiteral("refresh"), AppTheme::current().mainText, 22));
    connect(refresh, &QToolButton::clicked, this, &DiagnosticsScreen::reload);
    auto *exportButton = new QToolButton;
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setToolTip(QStringLiteral("تصدير السجل والأحداث"));
    exportButton->setIcon(materialIcon(QStringLiteral("download"), AppTheme::current().mainText, 22));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    // Instant popup means that a click on the button only opens this menu; the work starts from
    // the two actions.
    auto *menu = new QMenu(exportButton);
    QAction *report = addTwoLineAction(menu, QStringLiteral("description"), QStringLiteral("تقرير التشخيص JSON"),
                                       QStringLiteral("الحالة والأحداث في ملف واحد منظم"));
    report->setData(QStringLiteral("report"));
    QAction *events = addTwoLineAction(menu, QStringLiteral("list_alt"), QStringLiteral("سجل الأحداث JSONL"),
                                       QStringLiteral("كل حدث في سطر مستقل للفحص الفني"));
    events->setData(QStringLiteral("events"));
    connect(report, &QAction::triggered, this, &DiagnosticsScreen::exportReport);
    connect(events, &QAction::triggered, this, &DiagnosticsScreen::exportEvents);
    exportButton->setMenu(menu);
    auto *clear = new QToolButton;
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setToolTip(QStringLiteral("مسح"));
    clear->setIcon(materialIcon(QStringLiteral("delete_outline"), AppTheme::current().mainText, 22));
    connect(clear, &QToolButton::clicked, this, &DiagnosticsScreen::clearLog);
    // The header's icons are drawn in the theme's text colour: again for a new theme.
    followTheme(clear, [refresh, exportButton, clear] {
        const QColor color = AppTheme::current().mainText;
        refresh->setIcon(materialIcon(QStringLiteral("refresh"), color, 22));
        exportButton->setIcon(materialIcon(QStringLiteral("download"), color, 22));
        clear->setIcon(materialIcon(QStringLiteral("delete_outline"), color, 22));
    });

    auto *content = new QWidget;
    content->setMaximumWidth(1180);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(16);

    m_overview = new AppCard(content);
    m_overview->setObjectName(QStringLiteral("connectionOverview"));
    m_overviewBody = new QVBoxLayout;
    m_overview->body()->addLayout(m_overviewBody);
    // The button sits beside `m_overviewBody`, not in it, so it survives the rebuilds of the
    // overview. That lets refreshOverview change its state and give the focus back to the same
    // widget.
    m_testButton = new QPushButton(m_overview);
    m_testButton->setObjectName(QStringLiteral("testButton"));
    m_testButton->setProperty("variant", QStringLiteral("filled"));
    connect(m_testButton, &QPushButton::clicked, this, &DiagnosticsScreen::testConnection);
    m_overview->body()->addWidget(m_testButton, 0, Qt::AlignLeading);
    column->addWidget(m_overview);
    m_overview->installEventFilter(this);

    auto *privacy = new AppCard(content, QMargins(16, 14, 16, 14));
    auto *privacyRow = new QHBoxLayout;
    auto *shield = new QLabel(privacy);
    shield->setPixmap(materialIcon(QStringLiteral("shield"), AppTheme::current().scheme.primary, 22).pixmap(22, 22));
    privacyRow->addWidget(shield, 0, Qt::AlignTop);
    auto *privacyText = new AppLabel(
        QStringLiteral("السجل محلي فقط. كلمات المرور والرموز السرية ومفاتيح المصادقة تُحجب قبل الحفظ أو التصدير."),
        TextStyle::Body, TextTone::Secondary, privacy);
    privacyText->setWordWrap(true);
    privacyRow->addWidget(privacyText, 1);
    privacy->body()->addLayout(privacyRow);
    column->addWidget(privacy);

    m_countBadge = new StatusBadge(QStringLiteral("0"), AppStatusTone::neutral, QStringLiteral("receipt_long"));
    m_countBadge->setObjectName(QStringLiteral("countBadge"));
    column->addWidget(new SectionHeader(QStringLiteral("الأحداث التشخيصية"),
                                        QStringLiteral("الأحدث أولًا، واضغط مطولًا على الحدث أو زر النسخ لنسخه."),
                                        QStringLiteral("🧪"), {}, m_countBadge));
    // This area holds either event cards, the loading spinner or the empty notice. The latter two
    // are not counted in `m_built`.
    m_eventsArea = new QWidget(content);
    // The cards' heights are measured once each: a new entry measures its own card only.
    m_eventsLayout = new MeasuredColumnLayout(m_eventsArea, 12);
    column->addWidget(m_eventsArea);
    column->addStretch();

    auto *scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    // Aligned to the top, so a short page is not stretched over the height of the window.
    holderRow->addWidget(content, 1, Qt::AlignTop);
    scroll->setWidget(holder);
    // The cards further down are built as the list comes near them.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMoreCards(); });
    // The range also counts because adding cards changes it: after one step is laid out, this
    // checks again and adds another until enough is built below the visible part. A tall window is
    // thus filled without any scrolling.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { buildMoreCards(); });

    AppShell::Options options;
    options.title = QStringLiteral("التشخيص وسجل الاتصال");
    options.subtitle = QStringLiteral("حالة الاتصال والأخطاء الفنية مع إخفاء البيانات الحساسة");
    options.leading = AppShell::leadingIcon(QStringLiteral("health_and_safety"));
    options.actions = {refresh, exportButton, clear};
    AppShell::fillPage(this, scroll, options);

    // Every new entry, whatever its origin, goes on top of the list; the
    // entries of a burst go on together.
    m_gather = new QTimer(this);
    m_gather->setSingleShot(true);
    m_gather->setInterval(100);
    connect(m_gather, &QTimer::timeout, this, &DiagnosticsScreen::addNewEntries);
    connect(m_diagnostics.get(), &AppDiagnostics::entryRecorded, this, &DiagnosticsScreen::onEntryRecorded);
    // These come last because they use the widgets made above: the overview needs its card, body
    // and button, the list its area and badge. refreshEvents shows the starting state first, and
    // the reload replaces it once the log has been read.
    refreshOverview();
    refreshEvents();
    reload();
}

DiagnosticsScreen::~DiagnosticsScreen() = default;

// Danger goes to the error form of the toast; any other tone is passed on as given.
void DiagnosticsScreen::notice(const QString &message, AppStatusTone tone)
{
    if (tone == AppStatusTone::danger)
        Toast::error(this, message);
    else
        Toast::show(this, message, tone);
}

void DiagnosticsScreen::reload()
{
    runDetached(reloadTask());
}

QCoro::Task<void> DiagnosticsScreen::reloadTask()
{
    // Overlapping reloads: only the newest one may replace the list.
    const quint64 generation = ++m_reloadGeneration;
    WorkflowResult<QList<DiagnosticEntry>> loaded =
        co_await m_scope.step([&] { return m_workflow->loadRecent(shownLimit); });
    if (generation != m_reloadGeneration)
        co_return;
    // A failure only gives a message; the list, its cards and the entries still waiting stay as
    // they were.
    if (loaded.isFailure()) {
        notice(loaded.text, AppStatusTone::danger);
        co_return;
    }
    // List and loading flag change together before refreshEvents, which picks spinner, empty
    // notice or cards from these two.
    m_entries = std::move(loaded.value);
    m_loading = false;
    // New entries the reload already holds are not added again.
    QSet<QString> ids;
    for (const DiagnosticEntry &entry : std::as_const(m_entries))
        ids.insert(entry.id);
    // An entry can be both in the loaded log and still waiting in the gather list, if it was
    // recorded while the read was running. Matching by id keeps it from showing twice.
    m_newEntries.removeIf([&ids](const DiagnosticEntry &entry) { return ids.contains(entry.id); });
    refreshEvents();
    Q_EMIT reloaded();
    Q_EMIT listChanged();
}

void DiagnosticsScreen::onEntryRecorded(const DiagnosticEntry &entry)
{
    // The timer is started by the first entry of a batch and not restarted by later ones, so a
    // steady stream cannot put off the update. Entries at 0, 40 and 90 ms go on together at about
    // 100 ms; one at 130 ms opens the next batch.
    m_newEntries.append(entry);
    if (!m_gather->isActive())
        m_gather->start();
}

void DiagnosticsScreen::addNewEntries()
{
    // Before the first load the list is not there yet: the load brings them.
    if (m_loading || m_newEntries.isEmpty())
        return;
    // Taking the whole batch and leaving the member empty means that entries recorded from here on
    // form a batch of their own.
    QList<DiagnosticEntry> fresh = std::exchange(m_newEntries, {});
    // The batch runs from oldest to newest, so the surplus is cut from its front and the newest
    // entries remain.
    if (fresh.size() > shownLimit)
        fresh.remove(0, fresh.size() - shownLimit);
    // Both values must be taken before the list changes: they describe what the layout shows now,
    // including whether it holds the empty notice instead of cards.
    const bool wasEmpty = m_entries.isEmpty();
    const int built = m_built;
    // Prepending one by one turns the order round: with C in the list, a batch of D then E gives
    // E, D, C. The cut at the end of the list then drops the oldest entries.
    for (const DiagnosticEntry &entry : std::as_const(fresh))
        m_entries.prepend(entry);
    if (m_entries.size() > shownLimit)
        m_entries.resize(shownLimit);
    // The number of cards to have afterwards: as many as now, at least one step, and no more than
    // there are entries. With 40 built, a step no larger than that and 100 entries, it is 40. The
    // limit by list size also removes the cards of entries just cut off the end.
    const int keep = std::min<int>(std::max(built, cardsPerStep), int(m_entries.size()));
    // An empty list must be rebuilt because the layout holds the empty notice, which only
    // refreshEvents clears away.
    if (wasEmpty || fresh.size() >= keep) {
        // A burst larger than what is built: the built cards are all new ones.
        refreshEvents();
    } else {
        // Each new card goes on top, and as many of the last built ones go,
        // so that the cards built stay as many as before.
        keepSpotInPlace([&] {
            for (const DiagnosticEntry &entry : std::as_const(fresh)) {
                QWidget *card = eventCard(entry);
                m_eventsLayout->insertWidget(0, card);
                // Shown now (the layout would show it on the next turn): its height counts at once.
                card->show();
            }
            // The count goes up by the whole batch first, then down by one for each card taken
            // from the end. With 40 built and 3 new, it goes to 43 and back to 40, so the index
            // given to takeCardAt is that of the last card.
            m_built += int(fresh.size());
            while (m_built > keep)
                takeCardAt(--m_built);
        });
        m_countBadge->set(QString::number(m_entries.size()), AppStatusTone::neutral, QStringLiteral("receipt_long"));
    }
    Q_EMIT listChanged();
}

// Runs `change` and scrolls by as much as it moved the card that was first before. That card must
// still exist afterwards. addNewEntries ensures this: it comes here only when the batch is smaller
// than the number of cards kept, so the old first card is not among those taken. With no card, or
// while the screen is hidden, there is nothing to hold in place and only the change runs.
void DiagnosticsScreen::keepSpotInPlace(const std::function<void()> &change)
{
    QWidget *holder = m_scroll ? m_scroll->widget() : nullptr;
    QLayoutItem *first = m_eventsLayout->count() > 0 ? m_eventsLayout->itemAt(0) : nullptr;
    QWidget *reference = first ? first->widget() : nullptr;
    if (!holder || !reference || !isVisible()) {
        change();
        return;
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const QPoint pointer = m_scroll->viewport()->mapFromGlobal(QCursor::pos());
    // The spot is the pointer's height on the page, or the top edge of the visible part when the
    // pointer is elsewhere. Scrolled to 400 with the pointer at 150, it is 550.
    const int spot = bar->value() + (m_scroll->viewport()->rect().contains(pointer) ? pointer.y() : 0);
    // Measured against the holder, which moves as a whole when scrolling, so the difference shows
    // only what the layout moved.
    const int before = reference->mapTo(holder, QPoint()).y();
    change();
    // Cards going in below the spot move nothing the operator looks at.
    if (before > spot)
        return;
    // The page laid out for its new height now, as it would be on the next
    // turn of the event loop, so that the scroll moves with the cards in one
    // step (nothing is drawn in between).
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The scroll bar limits a value to its range, so this has to follow the layout. With the bar
    // at 400 and the card moved from 300 to 372, it goes to 472.
    bar->setValue(bar->value() + reference->mapTo(holder, QPoint()).y() - before);
}

void DiagnosticsScreen::refreshOverview()
{
    // A layout does not own the widgets in it, so deleting a nested layout alone would leave its
    // labels on the card. The widgets of the inner layout are therefore released first, then the
    // items. Two levels are enough, as the body holds only the head row and the grid, and these
    // hold only widgets.
    while (QLayoutItem *item = m_overviewBody->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        else if (item->layout()) {
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    const AppController *app = m_app.get();
    // Connected means that there is a client, not just a profile, so the badge can say "not
    // connected" while the items below still describe a profile.
    const bool connected = app && app->client();
    const QColor accent = QColor::fromRgba(connected ? 0xFF22C55E : 0xFFF59E0B);
    m_overview->setAccent(accent);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *router = new QLabel;
    router->setPixmap(materialIcon(QStringLiteral("router"), accent, 26).pixmap(26, 26));
    head->addWidget(router);
    head->addWidget(new AppLabel(QStringLiteral("حالة الاتصال"), TextStyle::Title, TextTone::Main), 1);
    auto *badge = connected
                      ? new StatusBadge(QStringLiteral("متصل"), AppStatusTone::success, QStringLiteral("check_circle"))
                      : new StatusBadge(QStringLiteral("غير متصل"), AppStatusTone::warning, QStringLiteral("link_off"));
    badge->setObjectName(QStringLiteral("connectionBadge"));
    head->addWidget(badge);
    m_overviewBody->addLayout(head);

    // Without a controller, a missing profile and a default snapshot stand in, so the items below
    // need no check of their own for it.
    const auto profile = app ? app->profile() : std::nullopt;
    const RouterApiConnectionSnapshot snapshot = app ? app->connectionState() : RouterApiConnectionSnapshot{};
    struct Item
    {
        QString label, value, icon;
        bool ltr;
        AppStatusTone tone;
    };
    // The router's item shows the name if it is more than blanks, else the profile's host, else
    // the text for not connected. A name of two spaces thus falls through to the host.
    QList<Item> items = {
        {QStringLiteral("الحالة الفنية"), connectionStateText(snapshot.state), QStringLiteral("monitor_heart"), false,
         AppStatusTone::neutral},
        {QStringLiteral("الراوتر"),
         app && app->activeRouterName() && !app->activeRouterName()->trimmed().isEmpty() ? *app->activeRouterName()
         : profile                                                                       ? profile->host()
                   : QStringLiteral("غير متصل"),
         QStringLiteral("router"), false, AppStatusTone::neutral},
        {QStringLiteral("Endpoint"), profile ? profile->endpoint() : QStringLiteral("-"), QStringLiteral("link"), true,
         AppStatusTone::neutral},
        {QStringLiteral("الخدمة"), profile ? profile->serviceName() : QStringLiteral("-"), QStringLiteral("dns"), false,
         AppStatusTone::neutral},
        {QStringLiteral("النقل"), profile ? connectionModeLabel(profile->connectionMode()) : QStringLiteral("-"),
         QStringLiteral("swap_horiz"), true, AppStatusTone::neutral},
        {QStringLiteral("RouterOS"), profile ? routerOsGenerationName(profile->generation()) : QStringLiteral("-"),
         QStringLiteral("memory"), true, AppStatusTone::neutral},
        {QStringLiteral("TLS إلى VPS"), QStringLiteral("عند الاتصال: شهادة النظام واسم المضيف"), QStringLiteral("lock"),
         false, AppStatusTone::neutral},
    };
    // The only item in the danger tone, added just when the state carries a code; without one the
    // grid has no such row.
    if (snapshot.code && !snapshot.code->isEmpty())
        items.append({QStringLiteral("رمز الخطأ"), *snapshot.code, QStringLiteral("error_outline"), true,
                      AppStatusTone::danger});
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    const bool two = wantsTwoColumns();
    // Remembered as the layout in use, so followOverviewWidth can tell whether a new width calls
    // for a rebuild.
    m_twoColumns = two;
    for (int i = 0; i < items.size(); ++i) {
        const Item &it = items[i];
        QWidget *w = infoItem(it.label, it.value, it.icon, it.ltr, it.tone, m_overview);
        // Two columns are filled row by row: item 5 goes to row 2, column 1. In one column it is
        // simply row 5.
        if (two)
            grid->addWidget(w, i / 2, i % 2);
        else
            grid->addWidget(w, i, 0);
    }
    m_overviewBody->addLayout(grid);
    // Disabled with the focus on it, the button would hand the focus on to
    // the next card of the log, and the page would scroll there: the card
    // holds it meanwhile.
    // (The window's focus: the window need not be the active one.)
    if (m_testing && window()->focusWidget() == m_testButton) {
        m_testHadFocus = true;
        m_overview->setFocus(Qt::OtherFocusReason);
    }
    // The order around this line matters: the focus is moved away before the button is disabled,
    // and is given back only after it is enabled, since a disabled widget does not take it.
    m_testButton->setEnabled(!m_testing);
    // The focus returns only if the card still holds it, so an operator who moved on during the
    // test is not pulled back. The exchange clears the flag, so later rebuilds leave the focus
    // alone.
    if (!m_testing && std::exchange(m_testHadFocus, false) && window()->focusWidget() == m_overview)
        m_testButton->setFocus(Qt::OtherFocusReason);
    m_testButton->setText(m_testing ? QStringLiteral("جارٍ اختبار الاتصال...")
                                    : QStringLiteral("اختبار اتصال الراوتر عبر VPS"));
    m_testButton->setIcon(materialIcon(m_testing ? QStringLiteral("hourglass_top") : QStringLiteral("network_check"),
                                       AppTheme::current().onPrimaryText, 18));
}

bool DiagnosticsScreen::wantsTwoColumns() const
{
    // In effect two columns from a card width of 760 on: 760 - 40 is 720, while 759 gives one
    // column. A card under 10 wide has not been laid out yet, so the screen's own width decides,
    // from 800 on.
    return m_overview->width() - 40 >= 720 || (m_overview->width() < 10 && width() >= 800);
}

void DiagnosticsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followOverviewWidth();
}

// Only watches: the event goes on to the card whatever happens here.
bool DiagnosticsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The card gets its width after the screen does: it is laid out for it
    // as soon as it has it, so a later rebuild moves nothing.
    if (watched == m_overview && event->type() == QEvent::Resize)
        followOverviewWidth();
    return QWidget::eventFilter(watched, event);
}

void DiagnosticsScreen::followOverviewWidth()
{
    // The overview's items go to one column on a narrow window and back.
    if (wantsTwoColumns() != m_twoColumns)
        QTimer::singleShot(0, this, [this] {
            if (wantsTwoColumns() != m_twoColumns)
                refreshOverview();
        });
}

// The callable holds its own copy of the entry, because the list may be shifted, cut or replaced
// while the card is on screen.
QWidget *DiagnosticsScreen::eventCard(const DiagnosticEntry &entry)
{
    auto *card = new EventCard(
        entry, [this, entry] { copyEntry(entry); }, m_eventsArea);
    card->setObjectName(QStringLiteral("event"));
    return card;
}

// Also used for the spinner and the empty notice, so it leaves `m_built` to the caller. The widget
// is hidden at once because deleteLater acts only when control is back in the event loop; until
// then it would still be seen. An index without an item does nothing.
void DiagnosticsScreen::takeCardAt(int index)
{
    if (QLayoutItem *item = m_eventsLayout->takeAt(index)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void DiagnosticsScreen::refreshEvents()
{
    while (m_eventsLayout->count() > 0)
        takeCardAt(0);
    // Saved before the reset, as it decides below how many cards to build again. The count must be
    // zero when the spinner or the empty notice is shown, since neither stands for an entry.
    const int wasBuilt = m_built;
    m_built = 0;
    m_countBadge->set(QString::number(m_entries.size()), AppStatusTone::neutral, QStringLiteral("receipt_long"));
    if (m_loading) {
        auto *spinner = new LoadingView(QString(), m_eventsArea);
        spinner->setObjectName(QStringLiteral("eventsLoading"));
        spinner->setFixedHeight(80);
        m_eventsLayout->addWidget(spinner);
        return;
    }
    if (m_entries.isEmpty()) {
        m_eventsLayout->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد أحداث تشخيصية"),
            QStringLiteral("سيظهر هنا سجل الاتصال والأخطاء الفنية بعد استخدام التطبيق أو تنفيذ اختبار اتصال."),
            QStringLiteral("✅"), QStringLiteral("network_check"), {}, {}, m_eventsArea));
        return;
    }
    // A reload keeps as many cards built as the operator had scrolled through.
    const int wanted = std::min<int>(std::max(wasBuilt, cardsPerStep), int(m_entries.size()));
    for (m_built = 0; m_built < wanted; ++m_built)
        m_eventsLayout->addWidget(eventCard(m_entries.at(m_built)));
}

void DiagnosticsScreen::buildMoreCards()
{
    // Nothing to do while the spinner stands in the list, or once every entry has its card.
    if (m_loading || m_built >= m_entries.size() || !m_scroll)
        return;
    // Within a screen's height of the end of what is built: the next step.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // With a maximum of 3000 and a view 600 high, a position of 2500 leaves 500 and builds the
    // next step, while 2300 leaves 700 and waits.
    if (bar->maximum() - bar->value() > m_scroll->viewport()->height())
        return;
    // At most one step for each call; entry `m_built` is the first without a card, so the new
    // cards continue the list at its end.
    const int until = std::min<int>(m_built + cardsPerStep, int(m_entries.size()));
    for (; m_built < until; ++m_built)
        m_eventsLayout->addWidget(eventCard(m_entries.at(m_built)));
}

QString DiagnosticsScreen::timeText(const Timestamp &at)
{
    return at.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Fields are joined by " | " in a fixed order, but an empty code or empty data is left out, not
// kept as a blank field, so the number of fields varies.
QString DiagnosticsScreen::copyText(const DiagnosticEntry &entry)
{
    const QDateTime local = entry.at.toDateTime();
    // QDateTime carries milliseconds only, so the last three digits are added by hand and only
    // when they are not zero. A fraction of 123007 microseconds gives ".123" and then "007",
    // padded to three digits; 123000 stays ".123".
    const bool micros = entry.at.microsecondsSinceEpoch() % 1000 != 0;
    QString time = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros)
        time += QStringLiteral("%1").arg(entry.at.microsecondsSinceEpoch() % 1000, 3, 10, QLatin1Char('0'));
    QStringList parts{time, diagnosticSeverityName(entry.severity), entry.category};
    if (!entry.code.isEmpty())
        parts << entry.code;
    parts << entry.message;
    if (!entry.data.isEmpty())
        parts << mapText(entry.data);
    return parts.join(QStringLiteral(" | "));
}

void DiagnosticsScreen::copyEntry(const DiagnosticEntry &entry)
{
    QGuiApplication::clipboard()->setText(copyText(entry));
    notice(QStringLiteral("تم نسخ السجل."));
}

void DiagnosticsScreen::clearLog()
{
    runDetached(clearTask());
}

// After clearing, the list is read again instead of being emptied here, so it shows what the log
// really holds; the new reload also outdates one still under way. A cancelled question changes
// nothing and gives no message.
QCoro::Task<void> DiagnosticsScreen::clearTask()
{
    const WorkflowOutcome cleared = co_await m_scope.step([&] {
        return m_workflow->clear([this] {
            return ConfirmDialog::run(this, QStringLiteral("مسح سجل التشخيص"),
                                      QStringLiteral("سيتم حذف سجل الأوامر والأخطاء المحلي من هذا الجهاز فقط."),
                                      QStringLiteral("مسح"), true);
        });
    });
    if (cleared.isDone())
        reload();
    else if (cleared.isFailure())
        notice(cleared.text, AppStatusTone::danger);
}

void DiagnosticsScreen::testConnection()
{
    // Without a client the test is not started at all, so this case gives only a notice and no log
    // entry.
    if (!m_app || !m_app->client()) {
        notice(QStringLiteral("لا يوجد راوتر متصل لإجراء الاختبار."));
        return;
    }
    runDetached(testTask());
}

QCoro::Task<void> DiagnosticsScreen::testTask()
{
    // The flag is set before the first rebuild and cleared before the second, because
    // refreshOverview takes the button's text, icon and enabled state from it. While it is set the
    // button is disabled, so a second click cannot start another test.
    m_testing = true;
    refreshOverview();
    // The test is in the log also when the screen goes meanwhile.
    const WorkflowOutcome tested = co_await m_scope.step([&] { return m_workflow->testConnection(); });
    m_testing = false;
    refreshOverview();
    notice(tested.text, tested.isFailure() ? AppStatusTone::danger : AppStatusTone::neutral);
}

// Missing text is written as an empty string and a missing profile as false flags, so the report
// has the same keys whether or not a router is connected.
QVariantMap DiagnosticsScreen::reportFor(const AppController &app)
{
    const auto &profile = app.profile();
    const auto &state = app.connectionState();
    return {
        {QStringLiteral("appVersion"), QStringLiteral(CORVANE_VERSION_TEXT)},
        {QStringLiteral("activeRouterId"), app.activeRouterId().value_or(QString())},
        {QStringLiteral("activeRouterName"), app.activeRouterName().value_or(QString())},
        {QStringLiteral("connectionState"), routerApiConnectionStateName(state.state)},
        {QStringLiteral("connectionCode"), state.code.value_or(QString())},
        {QStringLiteral("endpoint"), profile ? profile->endpoint() : QString()},
        {QStringLiteral("transport"), profile ? connectionModeLabel(profile->connectionMode()) : QString()},
        {QStringLiteral("routerOsGeneration"), profile ? routerOsGenerationName(profile->generation()) : QString()},
        {QStringLiteral("allowSelfSigned"), profile ? profile->allowSelfSigned() : false},
        {QStringLiteral("certificatePinConfigured"),
         profile ? !profile->certificateSha256().trimmed().isEmpty() : false},
    };
}

void DiagnosticsScreen::exportReport()
{
    runDetached(exportTask(true));
}

void DiagnosticsScreen::exportEvents()
{
    runDetached(exportTask(false));
}

// Serves both menu actions. The outcome's text already names the saved path or the failure, so it
// is shown as it is; a cancelled outcome stays silent.
QCoro::Task<void> DiagnosticsScreen::exportTask(bool report)
{
    const WorkflowOutcome exported = co_await m_scope.step(
        [&] { return report ? m_workflow->exportReport(reportFor(*m_app)) : m_workflow->exportEvents(); });
    if (!exported.isCancelled())
        notice(exported.text, exported.isFailure() ? AppStatusTone::danger : AppStatusTone::neutral);
}

} // namespace corvane
