#pragma once

#include <QWidget>

class QVBoxLayout;
class QScrollArea;

namespace corvane {

// A collapsible section: a header (leading element, title over subtitle, a
// chevron) that flips the section open or closed, and a body of children.
class AppExpandableSection : public QWidget
{
    Q_OBJECT
public:
    AppExpandableSection(QWidget *leading, QWidget *title, QWidget *subtitle, bool initiallyExpanded,
                         QMargins childrenPadding = QMargins(16, 0, 16, 16), QWidget *parent = nullptr);

    void addChild(QWidget *child);
    bool isExpanded() const { return m_expanded; }
    void toggle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_expanded;
    QWidget *m_header;
    QWidget *m_body;
    QVBoxLayout *m_children;
    class Chevron *m_chevron;
};

// Gives its child at least max(minimumHeight, view height - padding) so that
// an empty, loading or error state fills the page and can still be scrolled.
class ScrollableStateViewport : public QWidget
{
    Q_OBJECT
public:
    explicit ScrollableStateViewport(QWidget *child, int minimumHeight = 320,
                                     QMargins listPadding = QMargins(24, 8, 24, 110), QWidget *parent = nullptr);

    // The child's minimum height for a view of `viewHeight` (0 = unbounded).
    int childMinimumHeight(int viewHeight) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
    QScrollArea *m_scroll;
    int m_minimumHeight;
    QMargins m_padding;
};

} // namespace corvane
