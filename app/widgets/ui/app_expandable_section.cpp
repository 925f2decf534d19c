/*
 * Provides two containers: a section whose body is shown or hidden by a click on its header, and a
 * scrolling wrapper that stretches its child to the view. For the section, an event filter on the
 * header calls toggle(), which flips the flag, the body's visibility and the chevron's angle
 * together. The wrapper recomputes its child's minimum height on each resize.
 */
#include "widgets/ui/app_expandable_section.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

// Arrow that keeps its current angle in m_angle; the animation writes to it step by step and
// paintEvent draws from it.
class Chevron : public QWidget
{
public:
    explicit Chevron(QWidget *parent)
        : QWidget(parent)
        , m_turn(new QVariantAnimation(this))
    {
        setFixedSize(24, 24);
        m_turn->setDuration(180);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toReal();
            update();
        });
    }
    void turnTo(qreal angle, bool animate)
    {
        // Stopping first leaves m_angle where the turn had got to, so a quick second toggle starts
        // from there: at 90 on the way to 180, it runs from 90 back to 0 without a jump.
        m_turn->stop();
        if (!animate) {
            m_angle = angle;
            update();
            return;
        }
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(angle);
        m_turn->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Moves the origin to the centre of the 24 x 24 widget so that the icon spins in place.
        painter.translate(12, 12);
        painter.rotate(m_angle);
        materialIcon(QStringLiteral("expand_more"), AppTheme::current().secondaryText, 24)
            .paint(&painter, QRect(-12, -12, 24, 24));
    }

private:
    QVariantAnimation *m_turn;
    qreal m_angle = 0;
};

AppExpandableSection::AppExpandableSection(QWidget *leading, QWidget *title, QWidget *subtitle, bool initiallyExpanded,
                                           QMargins childrenPadding, QWidget *parent)
    : QWidget(parent)
    , m_expanded(initiallyExpanded)
    , m_header(new QWidget(this))
    , m_body(new QWidget(this))
    , m_children(new QVBoxLayout(m_body))
    , m_chevron(new Chevron(m_header))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    if (leading)
        row->addWidget(leading);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title is added without a null check, unlike the leading element and the subtitle.
    texts->addWidget(title);
    if (subtitle)
        texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    row->addWidget(m_chevron);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    column->addWidget(m_header);
    m_children->setContentsMargins(childrenPadding);
    column->addWidget(m_body);
    m_body->setVisible(m_expanded);
    // Sets the starting angle without animation, so a section created open does not turn its arrow
    // on first show.
    m_chevron->turnTo(m_expanded ? 180 : 0, false);
}

void AppExpandableSection::addChild(QWidget *child)
{
    m_children->addWidget(child);
}

void AppExpandableSection::toggle()
{
    m_expanded = !m_expanded;
    m_body->setVisible(m_expanded);
    m_chevron->turnTo(m_expanded ? 180 : 0, true);
}

bool AppExpandableSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is relative to the header, so releasing after dragging off it does not
        // toggle.
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint())) {
            toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

ScrollableStateViewport::ScrollableStateViewport(QWidget *child, int minimumHeight, QMargins listPadding,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_scroll(new QScrollArea(this))
    , m_minimumHeight(minimumHeight)
    , m_padding(listPadding)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(m_padding);
    inner->addWidget(child);
    // The scroll area takes ownership of the content, which already has its layout as setWidget()
    // expects.
    m_scroll->setWidget(content);
    // Always scrollable, even when the state is shorter than the view.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int ScrollableStateViewport::childMinimumHeight(int viewHeight) const
{
    // With the defaults, a view 600 high gives 600 - 8 - 110 = 482, and the child plus padding
    // fills it exactly. A view 300 high gives 182, so the minimum of 320 wins and the content
    // scrolls. A height of 0 also ends at the minimum.
    return std::max(m_minimumHeight, viewHeight - m_padding.top() - m_padding.bottom());
}

void ScrollableStateViewport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setMinimumHeight(childMinimumHeight(height()));
}

} // namespace corvane
