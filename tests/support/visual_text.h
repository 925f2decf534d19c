#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;

namespace corvane::test {

// Where the words of a text land when it is laid out on one line of the given
// direction: `words` (each found in `text` by its first occurrence) sorted by
// the position of their glyphs from left to right. A word that reads as typed
// in a right-to-left line of Arabic therefore comes out before the Arabic word
// it follows: "0 ثانية" gives {"ثانية", "0"}, "460.3 MB" gives {"460.3", "MB"}.
QStringList wordsLeftToRight(const QString &text, const QStringList &words, Qt::LayoutDirection direction,
                             const QFont &font = QFont());
// As above for what a label shows: its text and font, in the direction the
// label lays its line out.
QStringList wordsLeftToRight(const QLabel &label, const QStringList &words);

} // namespace corvane::test
