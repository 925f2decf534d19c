#include "widgets/ui/sheet_scroll.h"

#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

SheetScroll::SheetScroll(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("sheetScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize SheetScroll::sizeHint() const
{
    const int width = std::max(viewport()->width(), 200);
    const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : widget()->sizeHint().height();
    return {widget()->sizeHint().width(), height};
}

QSize SheetScroll::minimumSizeHint() const
{
    return {200, std::min(sizeHint().height(), 160)};
}

void replacePage(QScrollArea *scroll, QWidget *page)
{
    QWidget *old = scroll->takeWidget();
    scroll->setWidget(page);
    if (old)
        old->deleteLater();
}

} // namespace corvane
