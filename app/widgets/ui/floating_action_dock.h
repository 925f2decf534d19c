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
// by side while the width allows and stacked otherwise. The page ends above
// them: the viewport of the page's scroll area stops over a band as tall as
// the buttons and their margin, so at any place the page is scrolled to no
// button floats over what it shows, and its last item rests above them.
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
    // The height of the band the buttons take at the page's bottom; 0 while no button shows.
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
    int m_room = 0;
    bool m_placing = false;
};

} // namespace corvane
