/*
 * Keeps a plain text box aligned to its layout direction through the document's default text
 * option, set on construction and again at each direction change.
 */
#include "widgets/ui/text_area.h"

#include <QEvent>
#include <QStyle>
#include <QTextDocument>

namespace corvane {

TextArea::TextArea(QWidget *parent)
    : TextArea(QString(), parent)
{}

TextArea::TextArea(const QString &text, QWidget *parent)
    : QPlainTextEdit(text, parent)
{
    alignToStart();
}

void TextArea::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        alignToStart();
    QPlainTextEdit::changeEvent(event);
}

void TextArea::alignToStart()
{
    QTextOption option = document()->defaultTextOption();
    // AlignAbsolute stops Qt from mirroring the already resolved side again in right-to-left text.
    option.setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) | Qt::AlignAbsolute);
    document()->setDefaultTextOption(option);
}

} // namespace corvane
