#pragma once

#include <QColor>
#include <QLabel>

namespace corvane {

enum class TextStyle { Headline, TitleLarge, Title, TitleSmall, BodyLarge, Body, BodySmall, Label };
// Where a text takes its colour from: the theme's main, secondary or faint
// text colour, or a fixed colour.
enum class TextTone { Main, Secondary, Faint, Fixed };

QFont fontFor(TextStyle style, int weight = -1);
// The font made `factor` times larger, whether its size is in pixels or points.
QFont scaledFont(QFont font, qreal factor);

// A label in one of the theme's text styles that follows theme changes. Its
// text reads and aligns in the layout's direction whatever its script (a
// Latin label in a right-to-left screen starts on the right); technical text
// inside it (paths, hosts, dates) is isolated with leftToRightRun()
// (core/presentation/display_text.h), or the whole label set left to right.
class AppLabel : public QLabel
{
    Q_OBJECT
public:
    AppLabel(const QString &text, TextStyle style, TextTone tone = TextTone::Main, QWidget *parent = nullptr);

    void setTone(TextTone tone);
    void setFixedColor(const QColor &color);
    void setWeight(int weight);
    // Writes the text left to right (host names, codes, numbers) whatever the layout.
    void setLeftToRight(bool ltr);
    // One line cut with an ellipsis at the end.
    void setElided(bool elided);
    void setMaxLines(int lines);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();
    // `height` held to the label's lines, when it has a most.
    int clampedHeight(int height) const;

    TextTone m_tone;
    QColor m_fixed;
    bool m_elided = false;
    int m_maxLines = 0;
    bool m_applying = false;
    bool m_startAnchored = false;
};

} // namespace corvane
