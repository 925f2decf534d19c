/*
 * Draws an inline tinted message box and keeps its parts in step with one set of stored values.
 * setMessage, setKind and setIcon store what they are given and call apply(), which works out the
 * tint, icon and body text again from those members. apply() also follows theme changes and
 * changes of layout direction, because the close icon's colour and the body's direction mark
 * depend on them. The action and close buttons exist only while asked for; their pointers double
 * as the flags for it, and both go into the row layout that the constructor installs.
 */
#include "widgets/ui/notice.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

QString rightToLeftParagraph(const QString &text)
{
    // U+200F is the invisible right-to-left mark. As the first strong character it sets the
    // paragraph's direction; an empty text gets none, so it stays empty.
    return text.isEmpty() ? text : QChar(0x200F) + text;
}

Notice::Notice(QWidget *parent)
    : QWidget(parent)
    , m_mark(new IconTile(30, this))
    , m_title(new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, this))
    , m_body(new AppLabel(QString(), TextStyle::Body, TextTone::Main, this))
{
    m_mark->setObjectName(QStringLiteral("noticeIcon"));
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setWeight(QFont::Bold);
    m_title->setWordWrap(true);
    m_title->hide();
    m_body->setObjectName(QStringLiteral("noticeText"));
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    followTheme(this, [this] { apply(); });
    // An explicit hide holds when the parent is shown later, so an unused notice takes no room.
    hide();
}

Notice::Notice(Kind kind, const QString &text, QWidget *parent)
    : Notice(parent)
{
    setMessage(text, kind);
}

QColor Notice::color(Kind kind)
{
    switch (kind) {
    case Kind::info: return QColor::fromRgba(0xFF06B6D4);
    case Kind::success: return QColor::fromRgba(0xFF16A34A);
    case Kind::warning: return QColor::fromRgba(0xFFF59E0B);
    case Kind::error: return QColor::fromRgba(0xFFEF4444);
    }
    return {};
}

QString Notice::defaultIcon(Kind kind)
{
    switch (kind) {
    case Kind::info: return QStringLiteral("info");
    case Kind::success: return QStringLiteral("check_circle");
    case Kind::warning: return QStringLiteral("warning");
    case Kind::error: return QStringLiteral("error_outline");
    }
    return {};
}

void Notice::setMessage(const QString &text, Kind kind)
{
    m_text = text;
    m_kind = kind;
    apply();
    setVisible(!text.isEmpty());
}

QString Notice::message() const
{
    // isHidden() tells whether the notice itself was hidden, so a message still counts while only
    // a parent page is out of view.
    return isHidden() ? QString() : m_text;
}

QString Notice::text() const
{
    return m_text;
}

void Notice::setKind(Kind kind)
{
    m_kind = kind;
    apply();
}

void Notice::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString Notice::title() const
{
    return m_title->text();
}

void Notice::setIcon(const QString &name)
{
    m_icon = name;
    apply();
}

QString Notice::iconName() const
{
    // Resolved on each read, so without an icon of its own the notice changes icon with its kind.
    return m_icon.isEmpty() ? defaultIcon(m_kind) : m_icon;
}

QPushButton *Notice::setAction(const QString &text, std::function<void()> action)
{
    if (text.isEmpty()) {
        delete m_action;
        m_action = nullptr;
        m_onAction = {};
        return nullptr;
    }
    // The click handler reads m_onAction when clicked, so a second call swaps the action without
    // connecting again.
    m_onAction = std::move(action);
    if (!m_action) {
        m_action = new QPushButton(this);
        m_action->setObjectName(QStringLiteral("noticeAction"));
        m_action->setFlat(true);
        m_action->setCursor(Qt::PointingHandCursor);
        connect(m_action, &QPushButton::clicked, this, [this] {
            if (m_onAction)
                m_onAction();
        });
        // The constructor's row holds the icon tile at 0 and the texts at 1: a close button at 2
        // moves to 3 and the action takes 2, otherwise the action is appended at 2.
        auto *row = static_cast<QHBoxLayout *>(layout());
        // The action stands before the close button.
        row->insertWidget(m_close ? row->indexOf(m_close) : row->count(), m_action, 0, Qt::AlignVCenter);
    }
    m_action->setText(text);
    apply();
    return m_action;
}

void Notice::setClosable(bool closable)
{
    if (closable == (m_close != nullptr))
        return;
    if (!closable) {
        delete m_close;
        m_close = nullptr;
        return;
    }
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("noticeClose"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("إغلاق"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Hidden before the signal, so a slot already gets an empty message() while text() keeps
        // the words.
        hide();
        Q_EMIT closed();
    });
    static_cast<QHBoxLayout *>(layout())->addWidget(m_close, 0, Qt::AlignTop);
    apply();
}

void Notice::apply()
{
    const QColor tint = color(m_kind);
    m_mark->setIcon(iconName(), tint);
    m_mark->setFill(withOpacity(tint, 0.16));
    // A text that begins with a Latin word still reads from the right in a right-to-left layout.
    m_body->setText(layoutDirection() == Qt::RightToLeft ? rightToLeftParagraph(m_text) : m_text);
    if (m_close)
        m_close->setIcon(materialIcon(QStringLiteral("close"), AppTheme::current().secondaryText, 18));
    if (m_action)
        m_action->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-weight: 600; }")
                .arg(tint.name()));
    // The background is painted from m_kind in paintEvent, which needs a repaint of its own.
    update();
}

void Notice::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        apply();
}

void Notice::paintEvent(QPaintEvent *)
{
    paintSurface(this, Surface::tinted(color(m_kind)));
}

} // namespace corvane
