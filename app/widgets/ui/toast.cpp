#include "widgets/ui/toast.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/modal_sheet.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace corvane {

Toast *Toast::outcome(QWidget *anchor, const WorkflowOutcome &outcome)
{
    if (outcome.isCancelled() || outcome.text.isEmpty())
        return nullptr;
    switch (outcome.kind) {
    case WorkflowOutcome::Kind::failed: return error(anchor, outcome.text);
    case WorkflowOutcome::Kind::refused:
    case WorkflowOutcome::Kind::partial: return show(anchor, outcome.text, AppStatusTone::warning, outcome.noticeMs);
    case WorkflowOutcome::Kind::done:
    case WorkflowOutcome::Kind::cancelled: break;
    }
    return show(anchor, outcome.text, outcome.noticeMs);
}

Toast *Toast::show(QWidget *anchor, const QString &message, AppStatusTone tone, int durationMs)
{
    if (!anchor)
        return nullptr;
    QWidget *window = anchor->window();
    // A newer notice replaces the older one.
    for (Toast *old : window->findChildren<Toast *>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto *toast = new Toast(window, message, tone);
    toast->place();
    toast->QWidget::show();
    toast->raise();
    QTimer::singleShot(durationMs, toast, &QObject::deleteLater);
    return toast;
}

Toast::Toast(QWidget *window, QString message, AppStatusTone tone)
    : QWidget(window)
    , m_message(std::move(message))
    , m_tone(tone)
{
    setObjectName(QStringLiteral("Toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(fontFor(TextStyle::Body, QFont::Bold));
}

namespace {

// The box moved up, as little as needed, off every button of `within` that
// shows on the screen (a page's "التالي", a sheet's actions); never above `top`.
QRect clearOfButtons(QWidget *window, const QWidget *within, QRect box, int top)
{
    QList<QRect> buttons;
    for (const QAbstractButton *button : within->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !button->visibleRegion().isEmpty())
            buttons.append(QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    }
    for (bool moved = true; moved && box.top() > top;) {
        moved = false;
        for (const QRect &button : buttons) {
            if (button.intersects(box)) {
                box.moveBottom(button.top() - 8);
                moved = true;
            }
        }
    }
    if (box.top() < top)
        box.moveTop(top);
    return box;
}

} // namespace

void Toast::place()
{
    QWidget *window = parentWidget();
    const int maxWidth = std::min(560, window->width() - 32);
    const QFontMetrics fm(font());
    const QRect text = fm.boundingRect(QRect(0, 0, maxWidth - 36, 1000), Qt::TextWordWrap, m_message);
    const QSize size(std::min(maxWidth, text.width() + 36), text.height() + 28);
    QRect box(QPoint((window->width() - size.width()) / 2, window->height() - size.height() - 24), size);
    // Over an open sheet the notice keeps off the sheet's title and actions:
    // above the panel, else below it, else inside it above its buttons. On a
    // page it stands above the buttons at the foot of the window.
    if (const ModalSheet *sheet = ModalSheet::openOver(window)) {
        const QRect panel(sheet->panel()->mapTo(window, QPoint(0, 0)), sheet->panel()->size());
        if (panel.top() - size.height() - 8 >= 8) {
            box.moveTop(panel.top() - size.height() - 8);
        } else if (window->height() - panel.bottom() - size.height() - 8 >= 8) {
            box.moveTop(panel.bottom() + 8);
        } else {
            const QWidget *title = sheet->panel()->findChild<QWidget *>(QStringLiteral("sheetTitle"));
            const int belowTitle = title && title->isVisible()
                                       ? title->mapTo(window, QPoint(0, title->height())).y() + 8
                                       : panel.top() + 8;
            box.moveBottom(panel.bottom() - 8);
            box = clearOfButtons(window, sheet->panel(), box, belowTitle);
        }
    } else {
        // It stays in the lower half, where notices are looked for.
        box = clearOfButtons(window, window, box, std::min(box.top(), window->height() / 2));
    }
    setGeometry(box);
}

void Toast::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = theme.buttonRadius();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_tone == AppStatusTone::neutral) {
        painter.setPen(QPen(theme.scheme.outline, 1));
        painter.setBrush(theme.inputFill);
        painter.drawRoundedRect(box, radius, radius);
    } else {
        // A toned notice: the tone's colour as a faint fill over the usual
        // surface and as a full-strength border.
        const QColor accent = toneColor(m_tone);
        QColor wash = accent;
        wash.setAlphaF(0.16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.inputFill);
        painter.drawRoundedRect(box, radius, radius);
        painter.setBrush(wash);
        painter.setPen(QPen(accent, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
    painter.setPen(theme.mainText);
    painter.setFont(font());
    painter.drawText(rect().adjusted(18, 14, -18, -14), Qt::AlignCenter | Qt::TextWordWrap, m_message);
}

} // namespace corvane
