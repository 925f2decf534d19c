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

} // namespace corvane
