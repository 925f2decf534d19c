/*
 * Lays a text out on one line with QTextLayout and orders the asked words by their leftmost glyph,
 * so bidirectional reordering can be checked without painting anything. The overload for labels
 * only chooses text, font and direction, and leaves the measuring to the other.
 */
#include "support/visual_text.h"

#include "widgets/ui/app_text.h"

#include <QGlyphRun>
#include <QLabel>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace corvane::test {

QStringList wordsLeftToRight(const QString &text, const QStringList &words, Qt::LayoutDirection direction,
                             const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that ordinary test texts do not wrap; positions on different lines could not be
    // compared by x alone.
    line.setLineWidth(100000);
    layout.endLayout();
    QList<std::pair<qreal, QString>> placed;
    for (const QString &word : words) {
        const qsizetype at = text.indexOf(word);
        if (at < 0)
            return {QStringLiteral("<missing %1>").arg(word)};
        // A word without glyphs keeps this maximum and sorts last.
        qreal left = std::numeric_limits<qreal>::max();
        for (const QGlyphRun &run : layout.glyphRuns(int(at), int(word.size()))) {
            for (const QPointF &p : run.positions())
                left = std::min(left, p.x());
        }
        placed.append({left, word});
    }
    // Stable, so words with the same left edge, such as one listed twice, keep their order in
    // `words`.
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &p : placed)
        out.append(p.second);
    return out;
}

QStringList wordsLeftToRight(const QLabel &label, const QStringList &words)
{
    // A plain or selectable label lays its line out in the direction of the
    // text's first letter; the kit's label holds any other to its layout's.
    const bool selectable =
        label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable);
    const bool held = qobject_cast<const AppLabel *>(&label) && !selectable;
    return wordsLeftToRight(label.text(), words, held ? label.layoutDirection() : Qt::LayoutDirectionAuto,
                            label.font());
}

} // namespace corvane::test
