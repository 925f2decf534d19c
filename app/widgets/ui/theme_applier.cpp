#include "widgets/ui/theme_applier.h"

#include "widgets/ui/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QToolTip>

namespace corvane {

namespace {

QString css(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb)
                                : QStringLiteral("rgba(%1,%2,%3,%4)")
                                      .arg(color.red())
                                      .arg(color.green())
                                      .arg(color.blue())
                                      .arg(color.alpha());
}

} // namespace

QPalette paletteFor(const AppTheme &theme)
{
    const AppColorScheme &s = theme.scheme;
    QPalette p;
    p.setColor(QPalette::Window, theme.pageBackground);
    p.setColor(QPalette::WindowText, theme.mainText);
    p.setColor(QPalette::Base, s.surface);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::Text, theme.mainText);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, theme.mainText);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, theme.onPrimaryText);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::ToolTipBase, theme.dark() ? s.surfaceContainerHighest : s.inverseSurface);
    p.setColor(QPalette::ToolTipText, theme.dark() ? theme.mainText : s.onInverseSurface);
    p.setColor(QPalette::PlaceholderText, theme.faintText);
    p.setColor(QPalette::Light, s.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, s.surfaceContainerHighest);
    p.setColor(QPalette::Mid, s.outline);
    p.setColor(QPalette::Dark, s.outline.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withOpacity(theme.mainText, 0.38));
    return p;
}

QString styleSheetFor(const AppTheme &theme)
{
    const AppColorScheme &s = theme.scheme;
    const int inputRadius = qRound(theme.inputRadius());
    const int buttonRadius = qRound(theme.buttonRadius());
    QString sheet;
    sheet +=
        QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateTimeEdit {"
                       " background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 10px 14px;"
                       " selection-background-color: %5; selection-color: %6; }"
                       "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
                       " QComboBox:focus, QDateTimeEdit:focus { border: 2px solid %5; padding: 9px 13px; }"
                       "QComboBox::drop-down { border: none; width: 28px; }"
                       // An open list drops below its box (or above it near the bottom) and scrolls
                       // with a scroll bar: every item is whole, and a short list never needs arrows.
                       "QComboBox { combobox-popup: 0; }"
                       "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                       " padding: 4px; outline: 0; selection-background-color: %8; selection-color: %2; }"
                       "QComboBox QAbstractItemView::item { min-height: 34px; padding: 0 10px; }"
                       "QComboBox::down-arrow { image: url(:/icons/combo_arrow_%7.svg); width: 14px; height: 14px; }"
                       // A field that takes nothing now looks it: its text and frame faded.
                       "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QSpinBox:disabled,"
                       " QDoubleSpinBox:disabled, QComboBox:disabled, QDateTimeEdit:disabled {"
                       " color: %9; border-color: %10; }"
                       "QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"] { border: 1px solid #EF4444; }"
                       "QLineEdit[error=\"true\"]:focus, QPlainTextEdit[error=\"true\"]:focus {"
                       " border: 2px solid #EF4444; }")
            .arg(css(theme.inputFill), css(theme.mainText), css(s.outline), QString::number(inputRadius),
                 css(s.primary), css(theme.onPrimaryText),
                 theme.dark() ? QStringLiteral("dark") : QStringLiteral("light"), css(withOpacity(s.primary, 0.14)),
                 css(withOpacity(theme.mainText, 0.38)), css(withOpacity(theme.mainText, 0.12)));
    // "text-align" has the style sheet draw the label itself: an icon and its
    // text stay together in the middle of a button wider than they are, in
    // either direction (the plain style puts a right-to-left button's text at
    // the far edge, away from its icon).
    sheet +=
        QStringLiteral("QPushButton { min-height: 40px; min-width: 44px; padding: 5px 20px; border-radius: %1px;"
                       " border: 1px solid %2; background: transparent; color: %3; font-weight: bold;"
                       " text-align: center; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:disabled { color: %5; border-color: %6; }"
                       "QPushButton[variant=\"filled\"] { background: %7; color: %8; border: none; padding: 5px 22px; }"
                       "QPushButton[variant=\"filled\"]:hover { background: %9; }"
                       "QPushButton[variant=\"filled\"]:disabled { background: %6; color: %5; }"
                       "QPushButton[variant=\"danger\"] { background: #EF4444; color: white; border: none; }"
                       "QPushButton[variant=\"danger\"]:hover { background: #DC2626; }"
                       "QPushButton[variant=\"danger\"]:disabled { background: %6; color: %5; }"
                       "QPushButton[variant=\"dangerOutlined\"] { color: #EF4444; border: 1px solid #EF4444; }"
                       "QPushButton[variant=\"dangerOutlined\"]:hover { background: rgba(239,68,68,20); }"
                       "QPushButton[variant=\"dangerOutlined\"]:disabled { color: %5; border-color: %6; }"
                       "QPushButton[variant=\"tonal\"] { background: %10; color: %3; border: none; }"
                       "QPushButton[variant=\"tonal\"]:hover { background: %4; }"
                       "QPushButton[variant=\"tonal\"]:disabled { background: %6; color: %5; }"
                       // A button showing only its icon (a narrow header's) is no wider than a tool button.
                       "QPushButton[iconOnly=\"true\"] { padding: 5px 10px; }")
            .arg(QString::number(buttonRadius), css(s.outline), css(s.primary), css(withOpacity(s.primary, 0.08)),
                 css(withOpacity(theme.mainText, 0.38)), css(withOpacity(theme.mainText, 0.12)), css(s.primary),
                 css(theme.onPrimaryText), css(s.primary.lighter(110)), css(withOpacity(s.primary, 0.16)));
    // A choice chip ("filterChip"): a chosen one is filled with the accent.
    sheet += QStringLiteral("QPushButton[filterChip=\"true\"] { background: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 14px; padding: 4px 12px; min-height: 20px; }"
                            "QPushButton[filterChip=\"true\"]:checked { background: %4; color: %5; border-color: %4; }"
                            "QPushButton[filterChip=\"true\"]:disabled { color: %6; }")
                 .arg(css(theme.chipBackground), css(theme.mainText), css(theme.cardBorder), css(s.primary),
                      css(theme.onPrimaryText), css(withOpacity(theme.mainText, 0.38)));
    // A tool button's ring, when the keyboard gave it the focus, is a border
    // in its own rounding, the padding giving way so nothing moves.
    sheet += QStringLiteral("QToolButton { border: none; border-radius: 12px; padding: 6px; background: transparent; }"
                            "QToolButton:hover { background: %1; }"
                            "QToolButton[keyboardFocus=\"true\"]:focus { border: 2px solid %2; padding: 4px; }"
                            "QToolButton::menu-indicator { image: none; }")
                 .arg(css(withOpacity(theme.mainText, 0.08)), css(s.primary));
    sheet +=
        QStringLiteral("QScrollArea { background: transparent; border: none; }"
                       "QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
                       "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 28px; min-width: 28px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(css(withOpacity(theme.mainText, 0.22)));
    sheet +=
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 6px; }"
                       "QMenu::item { padding: 8px 18px; border-radius: 8px; }"
                       "QMenu::item:selected { background: %4; }"
                       "QMenu::item:disabled { color: %8; }"
                       "QMenu::separator { height: 1px; background: %3; margin: 4px 10px; }"
                       "QToolTip { background: %5; color: %6; border: 1px solid %3; padding: 6px 10px;"
                       " border-radius: 6px; }"
                       "QDialog { background: %1; }"
                       "QSlider::groove:horizontal { height: 4px; background: %3; border-radius: 2px; }"
                       "QSlider::sub-page:horizontal { background: %7; border-radius: 2px; }"
                       "QSlider::add-page:horizontal { background: %3; border-radius: 2px; }"
                       "QSlider::handle:horizontal { background: %7; width: 18px; height: 18px; margin: -7px 0;"
                       " border-radius: 9px; }"
                       // The style sheet paints "sub-page" on the left whatever the direction: a
                       // right-to-left slider's values start on the right, so its fill is the other page.
                       "QSlider[rightToLeft=\"true\"]::sub-page:horizontal { background: %3; }"
                       "QSlider[rightToLeft=\"true\"]::add-page:horizontal { background: %7; }"
                       "QProgressBar { background: %3; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %7; border-radius: 3px; }")
            .arg(css(theme.inputFill), css(theme.mainText), css(s.outline), css(withOpacity(s.primary, 0.12)),
                 // Tooltips follow the theme: dark on a dark page, as the page's own surfaces.
                 css(theme.dark() ? s.surfaceContainerHighest : s.inverseSurface),
                 css(theme.dark() ? theme.mainText : s.onInverseSurface), css(s.primary),
                 css(withOpacity(theme.mainText, 0.38)));
    return sheet;
}

namespace {

// Marks widgets with the states the style sheet's rules read and it cannot
// tell itself, polishing a widget again when its mark changes: each
// horizontal slider with its direction (for the right-to-left rules), and a
// tool button with whether the keyboard gave it the focus, so its ring shows
// for Tab and shortcuts only, not when a page opening or a click puts the
// focus there.
class StyleStateMarker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::LayoutDirectionChange:
            if (auto *slider = qobject_cast<QSlider *>(watched)) {
                mark(slider, "rightToLeft",
                     slider->orientation() == Qt::Horizontal && slider->layoutDirection() == Qt::RightToLeft);
            }
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (auto *button = qobject_cast<QToolButton *>(watched)) {
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                const bool byKeyboard = event->type() == QEvent::FocusIn &&
                                        (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                         reason == Qt::ShortcutFocusReason);
                mark(button, "keyboardFocus", byKeyboard);
            }
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void mark(QWidget *widget, const char *name, bool value)
    {
        if (widget->property(name).toBool() == value)
            return;
        widget->setProperty(name, value);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
};

} // namespace

void applyTheme(const AppTheme &theme)
{
    AppTheme::setCurrent(theme);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    static bool styled = false;
    if (!styled) {
        styled = true;
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(focusRingStyle(fusion));
        qApp->installEventFilter(new StyleStateMarker(qApp));
    }
    QApplication::setPalette(paletteFor(theme));
    // Tooltips keep the palette they were first made with unless told.
    QToolTip::setPalette(paletteFor(theme));
    qApp->setStyleSheet(styleSheetFor(theme));
}

} // namespace corvane
