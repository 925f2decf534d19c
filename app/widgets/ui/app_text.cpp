/*
 * Builds the fonts of the text styles and draws the label that uses them. AppLabel leaves ordinary
 * text to QLabel and paints by itself when the text is elided, held to several lines or runs
 * against the layout's direction. The elided flag and the line limit steer the size hints, the
 * painting and the tooltip alike, so a change to what fits has to be made in all three. The colour
 * follows from the tone and is written into the palette again whenever the palette changes.
 */
#include "widgets/ui/app_text.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/wrapped_text.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QHelpEvent>
#include <QTextLayout>
#include <QToolTip>

namespace corvane {

// A `weight` above zero replaces the style's own; zero or the default -1 keeps it, so Body without
// a weight is 14 pixels at Normal.
QFont fontFor(TextStyle style, int weight)
{
    QFont font = QFont(QStringLiteral("Noto Sans Arabic"));
    int px = 14;
    int w = QFont::Normal;
    switch (style) {
    case TextStyle::Headline: px = 26, w = QFont::Black; break;
    case TextStyle::TitleLarge: px = 21, w = QFont::Black; break;
    case TextStyle::Title: px = 17, w = QFont::Black; break;
    case TextStyle::TitleSmall: px = 15, w = QFont::ExtraBold; break;
    case TextStyle::BodyLarge: px = 15, w = QFont::DemiBold; break;
    case TextStyle::Body: px = 14; break;
    case TextStyle::BodySmall: px = 12; break;
    case TextStyle::Label: px = 12, w = QFont::Bold; break;
    }
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight > 0 ? weight : w));
    return font;
}

QFont scaledFont(QFont font, qreal factor)
{
    // pixelSize() is -1 for a font sized in points, so the unit in use tells which size to scale.
    // Pixel sizes are whole numbers: 14 made 1.25 times larger is 17.5, rounded to 18.
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

namespace {

// Whether `label`'s text as drawn is cut: past its width when `elided`, past
// its last line when it wraps into at most `maxLines` lines.
bool textIsCut(const QLabel &label, bool elided, int maxLines)
{
    if (label.text().isEmpty())
        return false;
    const QFontMetrics fm(label.font());
    const int m = label.margin();
    const QRect area = label.contentsRect().marginsRemoved(QMargins(m, m, m, m));
    if (elided)
        return fm.horizontalAdvance(label.text()) > area.width();
    if (maxLines > 1 && label.wordWrap()) {
        // Measured against a height far beyond need, so this is the height of the whole wrapped
        // text and not of the part that shows.
        const int height =
            fm.boundingRect(QRect(0, 0, std::max(1, area.width()), 100000), Qt::TextWordWrap, label.text()).height();
        // The lines there is room for, with 2 pixels of slack and never under one: an area 58 high
        // with a line spacing of 20 holds 60 / 20 = 3, if maxLines allows as many.
        const int shown = std::min(maxLines, std::max(1, (area.height() + 2) / fm.lineSpacing()));
        return height > shown * fm.lineSpacing() + 1;
    }
    return false;
}

} // namespace

// Draws `text` from the top of `area` and returns whether part of it was left out. The QTextLayout
// only finds the line breaks; the painter draws each piece in its own font with the direction
// forced. The line count starts at 1, so a `maxLines` of 0 never matches it and the height of the
// area alone ends the text.
bool paintWrappedText(QPainter &painter, const QRect &area, const QString &text, Qt::LayoutDirection direction,
                      Qt::Alignment horizontal, int maxLines)
{
    const QFontMetrics fm(painter.font());
    QTextLayout layout(text, painter.font());
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const int flags = int(QStyle::visualAlignment(direction, horizontal) & Qt::AlignHorizontal_Mask) |
                      Qt::AlignVCenter |
                      (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    int y = area.top();
    int lines = 0;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        // A line that does not fit whole is not drawn: the one before it ends with the ellipsis.
        if (y + fm.lineSpacing() > area.bottom() + 2 && lines > 0) {
            cut = true;
            break;
        }
        ++lines;
        QString piece = text.mid(line.textStart(), line.textLength());
        // Last at the line limit, or when one more line would not fit: in an area 40 high from 0
        // (bottom 39) with a spacing of 20, the second line has y = 20 and 60 > 41 makes it the
        // last.
        const bool last = lines == maxLines || y + 2 * fm.lineSpacing() > area.bottom() + 2;
        const bool more = line.textStart() + line.textLength() < text.size();
        if (last && more) {
            // The whole rest of the text is elided, not just this line's piece, which fits the
            // width and would get no ellipsis. simplified() turns line breaks into spaces, so the
            // rest reads as one line.
            piece = fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, area.width());
            cut = true;
        }
        painter.drawText(QRect(area.left(), y, area.width(), fm.lineSpacing()), flags, piece.trimmed());
        y += fm.lineSpacing();
        if (last)
            break;
    }
    layout.endLayout();
    return cut;
}

AppLabel::AppLabel(const QString &text, TextStyle style, TextTone tone, QWidget *parent)
    : QLabel(text, parent)
    , m_tone(tone)
{
    setFont(fontFor(style));
    // Tags in the text are shown as written instead of being read as markup.
    setTextFormat(Qt::PlainText);
    applyColor();
}

void AppLabel::setTone(TextTone tone)
{
    m_tone = tone;
    applyColor();
}

void AppLabel::setFixedColor(const QColor &color)
{
    m_tone = TextTone::Fixed;
    m_fixed = color;
    applyColor();
}

void AppLabel::setWeight(int weight)
{
    QFont f = font();
    f.setWeight(QFont::Weight(weight));
    setFont(f);
}

void AppLabel::setLeftToRight(bool ltr)
{
    // False sets right to left outright; it does not go back to following the parent's direction.
    setLayoutDirection(ltr ? Qt::LeftToRight : Qt::RightToLeft);
    // Keep the label at the start of a right-to-left line.
    setAlignment((alignment() & Qt::AlignVertical_Mask) | (ltr ? Qt::AlignRight : Qt::AlignLeading));
}

// Turning it on also ends word wrap and fixes the height to the hint; turning it off leaves both
// as they are.
void AppLabel::setElided(bool elided)
{
    m_elided = elided;
    if (elided) {
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updateGeometry();
    update();
}

// One line means eliding. Any other count turns word wrap on, and 0 wraps without a limit.
void AppLabel::setMaxLines(int lines)
{
    m_maxLines = lines;
    setWordWrap(lines != 1);
    if (lines == 1)
        setElided(true);
    updateGeometry();
}

QSize AppLabel::minimumSizeHint() const
{
    if (m_elided) {
        const QFontMetrics fm(font());
        // Room for the ellipsis and 4 pixels is enough, so a long text does not keep its parent
        // from narrowing.
        return {fm.horizontalAdvance(QStringLiteral("…")) + 4, fm.height()};
    }
    QSize hint = QLabel::minimumSizeHint();
    hint.setHeight(clampedHeight(hint.height()));
    return hint;
}

QSize AppLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    hint.setHeight(clampedHeight(hint.height()));
    return hint;
}

int AppLabel::heightForWidth(int width) const
{
    // QLabel's -1, for a height that does not depend on the width, passes through unchanged
    // because the clamp only ever lowers.
    return clampedHeight(QLabel::heightForWidth(width));
}

int AppLabel::clampedHeight(int height) const
{
    // A label held to some lines is as tall as those lines, however long its text.
    if (m_maxLines <= 1 || !wordWrap())
        return height;
    const QMargins margins = contentsMargins();
    // Three lines at a spacing of 20 without margins give at most 62; a shorter text keeps its own
    // height.
    const int most =
        QFontMetrics(font()).lineSpacing() * m_maxLines + 2 + margins.top() + margins.bottom() + 2 * margin();
    return std::min(height, most);
}

bool AppLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // A cut text is read whole in the tooltip.
        if (textIsCut(*this, m_elided, m_maxLines))
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled even when nothing is cut, so the request does not travel on and bring up a
        // parent's tooltip here.
        return true;
    }
    // applyColor() sets the palette, which sends PaletteChange straight back here; m_applying
    // keeps that from recursing. A change from elsewhere is answered by putting the tone's colour
    // back.
    if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) && !m_applying)
        applyColor();
    return QLabel::event(event);
}

void AppLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
}

void AppLabel::paintEvent(QPaintEvent *event)
{
    const bool clampLines = m_maxLines > 1 && wordWrap();
    // QLabel aligns and orders a text by the text's own first letter, so a
    // Latin label in a right-to-left screen would sit on the left and a mixed
    // one ("TLS إلى VPS") would read backwards. Such a label is drawn here in
    // the layout's direction; selectable ones keep QLabel's own drawing.
    const bool againstLayout =
        !text().isEmpty() && text().isRightToLeft() != (layoutDirection() == Qt::RightToLeft) &&
        !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
    if (!m_elided && !clampLines && !againstLayout) {
        // A selectable label is laid out by its text's own direction: one that
        // starts its line is held to the right of a right-to-left line.
        const bool selectable =
            textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable);
        const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
        const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
        // AlignLeft means the start side and is mirrored in a right-to-left layout; AlignAbsolute
        // pins the right edge as such. m_startAnchored records that the pin was made here, so an
        // alignment chosen by the caller is not turned back later. Each branch changes the
        // alignment its own test looks for, so the repaint it causes does not run it again.
        if (selectable && layoutDirection() == Qt::RightToLeft && horizontal == Qt::AlignLeft) {
            m_startAnchored = true;
            setAlignment(vertical | Qt::AlignRight | Qt::AlignAbsolute);
        } else if (m_startAnchored && layoutDirection() == Qt::LeftToRight &&
                   horizontal == (Qt::AlignRight | Qt::AlignAbsolute)) {
            m_startAnchored = false;
            setAlignment(vertical | Qt::AlignLeft);
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    painter.setLayoutDirection(layoutDirection());
    const QFontMetrics fm(font());
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    // Resolves the start and end sides to a physical left or right. The result carries
    // AlignAbsolute, which keeps the painter, itself set to the layout's direction, from mirroring
    // it a second time.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    const int direction = layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    if (m_elided) {
        const QString shown = fm.elidedText(text(), Qt::ElideRight, area.width());
        painter.drawText(area, int(horizontal | Qt::AlignVCenter) | direction, shown);
        return;
    }
    if (!clampLines) {
        const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
        painter.drawText(area,
                         int(horizontal | (vertical ? vertical : Qt::AlignVCenter)) | direction |
                             (wordWrap() ? int(Qt::TextWordWrap) : 0),
                         text());
        return;
    }
    // Wrapped text, at most m_maxLines lines; the last one cut with an ellipsis.
    paintWrappedText(painter, area, text(), layoutDirection(), horizontal | Qt::AlignAbsolute, m_maxLines);
}

void AppLabel::applyColor()
{
    const AppTheme &theme = AppTheme::current();
    QColor color;
    switch (m_tone) {
    case TextTone::Main: color = theme.mainText; break;
    case TextTone::Secondary: color = theme.secondaryText; break;
    case TextTone::Faint: color = theme.faintText; break;
    case TextTone::Fixed: color = m_fixed; break;
    }
    m_applying = true;
    QPalette p = palette();
    // Without a colour group this sets every group, so a disabled label keeps its tone's colour
    // too.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
    m_applying = false;
}

} // namespace corvane
