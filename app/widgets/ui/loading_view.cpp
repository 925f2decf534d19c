/*
 * Shows waiting and failure: a centred icon, spinner and message, a spinner that stands in for a
 * button's icon, and an error page with a retry button. Both spinners get their angle from
 * turnForever(); LoadingView schedules a repaint with it, while ButtonBusyRing renders a new icon
 * for its button. LoadingView takes its measures from metricsFor(), so painting and the extent
 * getters use the same table.
 */
#include "widgets/ui/loading_view.h"

#include "widgets/ui/material_icon.h"

#include <QLabel>
#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>

namespace corvane {

namespace {

// Measures of one size step in logical pixels, apart from `lines`, the most message lines it
// shows. An `icon` of 0 means no icon, and its gap is then left out as well.
struct Metrics
{
    int padding;
    int icon;
    int iconGap;
    int spinner;
    qreal stroke;
    int messageGap;
    int lines;
};

Metrics metricsFor(LoadingView::Size size)
{
    switch (size) {
    case LoadingView::Size::Tiny: return {4, 0, 0, 24, 2.4, 0, 0};
    case LoadingView::Size::Compact: return {8, 48, 8, 30, 3.2, 8, 2};
    case LoadingView::Size::Roomy: return {12, 92, 18, 36, 3.2, 16, 4};
    }
    // Reached only by a value outside the enum; it gets the Roomy measures.
    return {12, 92, 18, 36, 3.2, 16, 4};
}

// Lays `text` out centred in `width`, at most `maxLines` lines, the last one
// cut with an ellipsis when the text goes on.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so textStart() and textLength() are read only
        // after it is set.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // Takes everything from this line's start to the end of the text, not just the line,
            // so the ellipsis appears only when the remainder is wider than `width`. With two
            // lines allowed, the second one goes through here.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// One turn every 1.1 s, round and round; `turned` gets each new angle.
void turnForever(QVariantAnimation *spin, QObject *receiver, const std::function<void(qreal)> &turned)
{
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(1100);
    // Loops until stopped; 360 and 0 degrees look alike, so the restart does not show.
    spin->setLoopCount(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, receiver,
                     [turned](const QVariant &value) { turned(value.toReal()); });
}

} // namespace

LoadingView::LoadingView(QString message, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_icon(QStringLiteral(":/branding/app_icon_master.svg"))
    , m_spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("LoadingView"));
    turnForever(m_spin, this, [this](qreal angle) {
        m_angle = angle;
        update();
    });
    m_spin->start();
}

ButtonBusyRing::ButtonBusyRing(QAbstractButton *button, QColor color)
    : QObject(button)
    , m_button(button)
    , m_spin(new QVariantAnimation(this))
    , m_color(std::move(color))
{
    setObjectName(QStringLiteral("busyRing"));
    turnForever(m_spin, this, [this](qreal angle) {
        m_angle = angle;
        draw();
    });
}

void ButtonBusyRing::setBusy(bool busy)
{
    // A second setBusy(true) would otherwise save the ring as the button's own icon, and that icon
    // would be lost.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        // Saved before draw() replaces it. An icon given to the button while it is busy does not
        // last: the next frame draws over it, and the end of the busy state brings back this one.
        m_icon = m_button->icon();
        draw();
        m_spin->start();
    } else {
        // Stopped before the icon is put back, so that no further frame replaces it.
        m_spin->stop();
        m_button->setIcon(m_icon);
    }
}

void ButtonBusyRing::draw()
{
    const int side = std::max(16, m_button->iconSize().height());
    const qreal ratio = m_button->devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical ones: a side of 16 at a ratio of
    // 1.5 makes 24 pixels, and the ring stays sharp on a scaled screen.
    QPixmap ring(QSize(side, side) * ratio);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 2.4;
    // The pen reaches half its width beyond the arc, so an inset of one full stroke keeps the
    // round caps inside the pixmap.
    const QRectF box = QRectF(0, 0, side, side).adjusted(stroke, stroke, -stroke, -stroke);
    const QColor color = m_color.isValid() ? m_color : m_button->palette().color(QPalette::ButtonText);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus turns the ring
    // clockwise, and 270 * 16 leaves a quarter of it open.
    painter.drawArc(box, int(-m_angle * 16), 270 * 16);
    painter.end();
    QIcon icon;
    // The same ring whether the button is enabled or not (a busy button is disabled).
    icon.addPixmap(ring, QIcon::Normal);
    icon.addPixmap(ring, QIcon::Disabled);
    m_button->setIcon(icon);
}

void LoadingView::setMessage(const QString &message)
{
    m_message = message;
    update();
}

LoadingView::Size LoadingView::sizeFor(const QSize &space)
{
    // Width matters only for Tiny: 90 x 400 is Tiny, 300 x 150 is Compact, and from a height of
    // 190 on it is Roomy.
    if (space.height() < 112 || space.width() < 96)
        return Size::Tiny;
    if (space.height() < 190)
        return Size::Compact;
    return Size::Roomy;
}

int LoadingView::iconExtent() const
{
    return metricsFor(currentSize()).icon;
}
int LoadingView::spinnerExtent() const
{
    return metricsFor(currentSize()).spinner;
}
int LoadingView::maxMessageLines() const
{
    return metricsFor(currentSize()).lines;
}

bool LoadingView::showsMessage() const
{
    // A message of nothing but spaces counts as none.
    return currentSize() != Size::Tiny && !m_message.trimmed().isEmpty();
}

void LoadingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Metrics m = metricsFor(currentSize());
    const QRect area = rect().adjusted(m.padding, m.padding, -m.padding, -m.padding);

    QStringList lines;
    const QFont font = this->font();
    const QFontMetrics fm(font);
    if (showsMessage()) {
        // The message takes what height is left and never overflows.
        const int fixed = (m.icon ? m.icon + m.iconGap : 0) + m.spinner + m.messageGap;
        const int room = std::max(0, (area.height() - fixed) / fm.lineSpacing());
        lines = wrappedLines(m_message.trimmed(), font, area.width(), std::min(m.lines, room));
    }
    // In a Roomy view three lines of 18 pixels take 16 + 54 = 70, and with the icon, its gap and
    // the spinner the total is 92 + 18 + 36 + 70 = 216.
    const int messageHeight = lines.isEmpty() ? 0 : m.messageGap + int(lines.size()) * fm.lineSpacing();
    const int total = (m.icon ? m.icon + m.iconGap : 0) + m.spinner + messageHeight;
    // Content taller than the area starts at its top edge instead of above it.
    int y = area.top() + std::max(0, (area.height() - total) / 2);
    const int cx = area.center().x();

    if (m.icon) {
        m_icon.render(&painter, QRectF(cx - m.icon / 2.0, y, m.icon, m.icon));
        y += m.icon + m.iconGap;
    }
    // Inset by half the stroke so that the pen's outer edge meets the spinner's extent: 36 with a
    // stroke of 3.2 gives an arc box of 32.8.
    const QRectF spinner(cx - m.spinner / 2.0 + m.stroke / 2, y + m.stroke / 2, m.spinner - m.stroke,
                         m.spinner - m.stroke);
    QPen pen(palette().color(QPalette::Highlight), m.stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(spinner, int(-m_angle * 16), 270 * 16);
    y += m.spinner;

    if (!lines.isEmpty()) {
        y += m.messageGap;
        painter.setPen(palette().color(QPalette::WindowText));
        for (const QString &line : lines) {
            painter.drawText(QRect(area.left(), y, area.width(), fm.lineSpacing()), Qt::AlignCenter, line);
            y += fm.lineSpacing();
        }
    }
}

ErrorView::ErrorView(const QString &message, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorView"));
    auto *column = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the content centred.
    column->addStretch();
    auto *icon = new QLabel(this);
    const QColor error(0xBA, 0x1A, 0x1A);
    icon->setPixmap(materialIcon(QStringLiteral("error_outline"), error, 48).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *retry = new QPushButton(materialIcon(QStringLiteral("refresh"), palette().color(QPalette::ButtonText), 18),
                                  QStringLiteral("إعادة المحاولة"), this);
    retry->setObjectName(QStringLiteral("retryButton"));
    // The view loads nothing itself; whoever shows it has to act on retryRequested().
    connect(retry, &QPushButton::clicked, this, &ErrorView::retryRequested);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch();
}

} // namespace corvane
