#include "widgets/ui/modal_sheet.h"

#include "core/detached_task.h"
#include "core/signal_wait.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/list_escape.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/surface_painting.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr int windowMargin = 24;

// A field the operator types into. A drop-down or a spin box is none: with
// the focus it would take the wheel, and a turn meant to scroll the sheet
// would change a choice or an amount.
bool takesText(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget)) {
        // The edit inside an editable drop-down or a spin box is part of it.
        const QWidget *owner = widget->parentWidget();
        return !qobject_cast<const QComboBox *>(owner) && !qobject_cast<const QAbstractSpinBox *>(owner);
    }
    return qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget);
}

// Notes, as each Escape comes in, whether a list or pop-up was open then.
class ListEscapeWatch : public QObject
{
public:
    using QObject::QObject;
    bool escapeInList = false;

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // A key press comes first as its shortcut override: that one
            // starts it. The override goes to the window, then to each
            // widget up from the focus, all with the press's time: a list
            // that closes on the first leaves the later ones without a
            // pop-up, and the press still began in the list.
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool inList = QApplication::activePopupWidget() != nullptr;
            const bool samePress = key->timestamp() != 0 && key->timestamp() == m_pressTime;
            m_pressTime = key->timestamp();
            escapeInList = type == QEvent::ShortcutOverride && !samePress ? inList : escapeInList || inList;
        }
        return false;
    }

private:
    quint64 m_pressTime = 0;
};

ListEscapeWatch *listEscapeWatch()
{
    static QPointer<ListEscapeWatch> watch;
    if (!watch && qApp) {
        watch = new ListEscapeWatch(qApp);
        qApp->installEventFilter(watch);
    }
    return watch;
}

bool focusable(const QWidget *widget, const QWidget *within)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(within);
}

} // namespace

bool escapeClosedAList()
{
    ListEscapeWatch *watch = listEscapeWatch();
    return watch && watch->escapeInList;
}

ModalSheet::ModalSheet(QWidget *anchor, const QString &title)
    : QWidget(anchor ? anchor->window() : nullptr)
    , m_window(anchor ? anchor->window() : nullptr)
    , m_panel(new QWidget(this))
    , m_icon(new IconTile(36, m_panel))
    , m_title(new AppLabel(title, TextStyle::Title, TextTone::Main, m_panel))
    , m_touched(std::make_unique<FieldEdits>())
{
    setObjectName(QStringLiteral("modalSheet"));
    setFocusPolicy(Qt::StrongFocus);
    listEscapeWatch();
    if (anchor)
        setLayoutDirection(anchor->layoutDirection());
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    m_panel->setFixedWidth(520);
    m_icon->hide();
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    m_title->setWeight(QFont::Bold);
    m_title->setWordWrap(true);
    // Room above and below the line for the marks Arabic letters carry (the hamza of "إنشاء").
    m_title->setContentsMargins(0, 4, 0, 4);
    m_title->setVisible(!title.isEmpty());

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    auto *bodyHost = new QWidget(m_panel);
    bodyHost->setObjectName(QStringLiteral("sheetBody"));
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    column->addWidget(bodyHost, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_actions->addStretch(1);
    column->addLayout(m_actions);

    // The panel in the middle of the window.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(windowMargin, windowMargin, windowMargin, windowMargin);
    rows->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(m_panel);
    centre->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);

    hide();
    if (m_window)
        m_window->installEventFilter(this);
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });
}

ModalSheet::~ModalSheet()
{
    // The focus moves while the widget part is torn down; this is no sheet by then.
    disconnect(m_focusWatch);
    // Whoever waits on the sheet hears of it even when the window goes first.
    if (!m_finished) {
        m_finished = true;
        m_open = false;
        Q_EMIT finished(rejected);
    }
}

void ModalSheet::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString ModalSheet::title() const
{
    return m_title->text();
}

void ModalSheet::setIcon(const QString &materialName)
{
    const QColor primary = AppTheme::current().scheme.primary;
    m_icon->setIcon(materialName, primary);
    m_icon->setFill(withOpacity(primary, 0.12));
    m_icon->setVisible(!materialName.isEmpty());
}

void ModalSheet::setPanelWidth(int width)
{
    m_panel->setProperty("preferredWidth", width);
    place();
}

QPushButton *ModalSheet::addAction(const QString &text, ActionRole role)
{
    return addAction(text, role, role == ActionRole::cancel ? rejected : accepted);
}

QPushButton *ModalSheet::addAction(const QString &text, ActionRole role, int result)
{
    auto *button = new QPushButton(text, m_panel);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    switch (role) {
    case ActionRole::primary: button->setProperty("variant", QStringLiteral("filled")); break;
    case ActionRole::destructive: button->setProperty("variant", QStringLiteral("danger")); break;
    case ActionRole::cancel:
    case ActionRole::secondary:
    case ActionRole::other: break;
    }
    if (role == ActionRole::primary)
        button->setDefault(true);
    m_actions->addWidget(button);
    m_actionButtons.append(button);
    if (role == ActionRole::destructive)
        m_destructiveButtons.append(button);
    if (role == ActionRole::cancel) {
        m_cancelButtons.append(button);
        connect(button, &QPushButton::clicked, this, [this] { dismiss(); });
    } else if (role != ActionRole::other) {
        connect(button, &QPushButton::clicked, this, [this, result] { finish(result); });
    }
    button->setEnabled(!m_busy && (role != ActionRole::cancel || canDismiss()));
    return button;
}

void ModalSheet::setDismissable(bool dismissable)
{
    m_dismissable = dismissable;
    for (QPushButton *button : std::as_const(m_cancelButtons))
        button->setEnabled(canDismiss());
}

void ModalSheet::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    const bool hadFocus = m_panel->isAncestorOf(QApplication::focusWidget());
    m_busy = busy;
    for (QPushButton *button : std::as_const(m_actionButtons))
        button->setEnabled(!busy && (!m_cancelButtons.contains(button) || canDismiss()));
    m_body->parentWidget()->setEnabled(!busy);
    if (busy) {
        m_panel->setCursor(Qt::BusyCursor);
        // Disabled widgets drop the focus; the sheet keeps it so Escape still comes here.
        if (hadFocus)
            setFocus();
    } else {
        m_panel->unsetCursor();
    }
}

bool ModalSheet::edited() const
{
    if (m_kind == Kind::question)
        return false;
    return m_edited ? m_edited() : fieldsEdited();
}

void ModalSheet::markClean(const QWidget *within)
{
    m_touched->clear(within);
}

bool ModalSheet::fieldsEdited() const
{
    return m_touched->edited(m_panel);
}

void ModalSheet::open()
{
    if (m_open || m_finished || !m_window)
        return;
    m_open = true;
    m_focusBefore = QApplication::focusWidget();
    place();
    show();
    raise();
    markClean();
    // The operator's keys and clicks reach a field through the application first.
    qApp->installEventFilter(this);
    QWidget *first = nullptr;
    const auto children = m_panel->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (takesText(child) && focusable(child, m_panel)) {
            first = child;
            break;
        }
    }
    QPushButton *defaultAction = settleDefault();
    if (!first && defaultAction && focusable(defaultAction, m_panel))
        first = defaultAction;
    if (first)
        first->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

bool ModalSheet::dismiss()
{
    if (!m_open || !canDismiss() || m_askingToLeave)
        return false;
    if (edited()) {
        runDetached(askToLeave());
        return false;
    }
    finish(rejected);
    return true;
}

bool ModalSheet::escape()
{
    if (!m_open || m_askingToLeave)
        return false;
    if (!m_busy && m_innerClose && m_innerClose())
        return false;
    return dismiss();
}

QCoro::Task<void> ModalSheet::askToLeave()
{
    QPointer<ModalSheet> self(this);
    m_askingToLeave = true;
    const bool leave = co_await ConfirmDialog::discardEdits(
        this, QStringLiteral("لم تُحفظ تعديلات هذا النموذج. الإغلاق الآن يتجاهلها."));
    if (!self)
        co_return;
    m_askingToLeave = false;
    if (leave && m_open)
        finish(rejected);
}

void ModalSheet::finish(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_open = false;
    qApp->removeEventFilter(this);
    hide();
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::PopupFocusReason);
    Q_EMIT finished(result);
    deleteLater();
}

QCoro::Task<int> ModalSheet::run(ModalSheet *sheet)
{
    // The result is taken as it is reported, even from the destructor of a
    // sheet torn down with its window: a queued wait would be dropped with
    // the sheet and never resume.
    auto result = std::make_shared<int>(rejected);
    connect(
        sheet, &ModalSheet::finished, sheet, [result](int value) { *result = value; }, Qt::DirectConnection);
    auto closed = nextEmission(sheet, &ModalSheet::finished);
    sheet->open();
    co_await closed;
    co_return *result;
}

ModalSheet *ModalSheet::openOver(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const auto sheets = widget->window()->findChildren<ModalSheet *>(Qt::FindDirectChildrenOnly);
    for (auto it = sheets.crbegin(); it != sheets.crend(); ++it)
        if ((*it)->isOpen())
            return *it;
    return nullptr;
}

void ModalSheet::place()
{
    if (!m_window)
        return;
    const int preferred =
        m_panel->property("preferredWidth").isValid() ? m_panel->property("preferredWidth").toInt() : 520;
    m_panel->setFixedWidth(std::max(200, std::min(preferred, m_window->width() - 2 * windowMargin)));
    m_panel->setMaximumHeight(std::max(120, m_window->height() - 2 * windowMargin));
    setGeometry(m_window->rect());
}

QPushButton *ModalSheet::settleDefault()
{
    // A caller may have marked a destructive action default after adding it.
    for (QPushButton *button : std::as_const(m_destructiveButtons))
        button->setDefault(false);
    for (QPushButton *button : std::as_const(m_actionButtons))
        if (button->isDefault())
            return button;
    if (!m_destructiveButtons.isEmpty() && !m_cancelButtons.isEmpty()) {
        m_cancelButtons.constFirst()->setDefault(true);
        return m_cancelButtons.constFirst();
    }
    return nullptr;
}

void ModalSheet::keepFocusInside(QWidget *focused)
{
    if (!m_open || !focused || focused == this || isAncestorOf(focused) || focused->window() != m_window)
        return;
    // Only the top sheet holds the focus.
    if (openOver(m_window) != this)
        return;
    setFocus(Qt::PopupFocusReason);
}

bool ModalSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize && m_open)
        place();
    if (m_open)
        m_touched->note(watched, event, m_panel);
    return QWidget::eventFilter(watched, event);
}

void ModalSheet::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, theme.dark() ? 140 : 102));
    Surface panel;
    panel.fill = theme.inputFill;
    panel.border = theme.cardBorder;
    panel.radius = theme.dialogRadius();
    panel.elevated = true;
    paintSurface(painter, QRectF(m_panel->geometry()), panel);
}

void ModalSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // An open list or pop-up over the sheet takes its own Escape.
        if (QApplication::activePopupWidget() || escapeClosedAList()) {
            event->accept();
            return;
        }
        escape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalSheet::mousePressEvent(QMouseEvent *event)
{
    // Every click lands on the sheet: the backdrop dismisses, the panel's margins do nothing.
    if (event->button() == Qt::LeftButton && !m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

} // namespace corvane
