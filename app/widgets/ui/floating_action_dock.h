#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QAbstractButton;
class QScrollArea;
class QWidget;

namespace corvane {

// The floating action buttons of a page: they stay over the page's bottom
// edge, at the end corner (the left in a right-to-left page) or centred, side
// by side while the width allows and stacked otherwise. The content of the
// page's scroll area keeps room under its last item as tall as the buttons and
// their margin, so that item can always be scrolled clear of them.
//
// The room is the content widget's own bottom contents margin (its layout's
// margins stay the page's); a content widget put in the scroll area later is
// given the room in its turn.
class FloatingActionDock : public QObject
{
    Q_OBJECT
public:
    enum class Placement { end, centre };
    // From the page's bottom and end edges, and between two buttons.
    static constexpr int margin = 20;
    static constexpr int spacing = 8;
    // Below this page width an end-corner button shows only its icon.
    static constexpr int compactBelow = 600;

    FloatingActionDock(QWidget *page, QScrollArea *scroll, Placement placement = Placement::end);

    // Floats `button` over the page (it becomes the page's child).
    void addButton(QAbstractButton *button);
    // The height kept free under the scrolled content; 0 while no button shows.
    int room() const { return m_room; }
    // Places the buttons and sizes the room now (the dock follows resizes,
    // direction changes and buttons shown or hidden by itself).
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveRoom(int room);

    QPointer<QWidget> m_page;
    QPointer<QScrollArea> m_scroll;
    Placement m_placement;
    QList<QPointer<QAbstractButton>> m_buttons;
    QPointer<QWidget> m_content;
    QMargins m_contentMargins;
    int m_room = 0;
    bool m_placing = false;
};

} // namespace corvane
