#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace corvane {

// The scrolling body of a tall sheet: as high as its content while the window
// allows, then scrolling; never wider than the sheet.
class SheetScroll : public QScrollArea
{
    Q_OBJECT
public:
    explicit SheetScroll(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QVBoxLayout *m_column;
};

// Puts `page` in `scroll` in place of the page it held, which is deleted once
// the current event is handled (a click on it may still be on its way). The
// scroll stays where it was, as far as the new page reaches.
void replacePage(QScrollArea *scroll, QWidget *page);

// Brings `child`, just shown inside `scroll` (a picker opened at the foot of
// a sheet), into view, and keeps it there while the layouts give it its place
// and the page its new height. It stops once the child is hidden or the
// operator scrolls.
void revealWhenLaidOut(QScrollArea *scroll, QWidget *child);

} // namespace corvane
