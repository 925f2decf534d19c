#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <array>
#include <optional>
#include <utility>

namespace corvane {

// A column of items, one under another and `spacing` apart, each as wide as
// the column. The height of an item for a width is measured once and kept
// until that item's own layout asks to be redone (its texts, font or style
// changed), so a new item in a long column of cards with wrapped texts costs
// the measuring of that item alone. (Qt's box layout keeps one width per
// layout, and a pass asks its hint's width and the real one: every wrapped
// text of every card would be laid out again, twice, on each change.) An item
// whose widget has no layout of its own cannot tell its changes: it is
// measured on every pass.
class MeasuredColumnLayout : public QLayout
{
public:
    explicit MeasuredColumnLayout(QWidget *parent = nullptr, int spacing = 12);
    ~MeasuredColumnLayout() override;

    void addItem(QLayoutItem *item) override;
    void insertWidget(int index, QWidget *widget);
    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;
    int count() const override { return int(m_entries.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QLayoutItem *item = nullptr;
        // What was measured; `measured` false until then and after a change.
        bool measured = false;
        bool heightForWidth = false;
        int minimumWidth = 0;
        // Asked only where needed: a card's size hint lays its texts out at
        // another width than its own.
        std::optional<QSize> hint;
        // Height of an item without height-for-width, within its limits.
        int fixedHeight = 0;
        // (width, height) pairs, the oldest replaced first.
        std::array<std::pair<int, int>, 3> heights{};
        int nextSlot = 0;
    };

    void watch(QLayoutItem *item);
    void measure(Entry &entry) const;
    int heightOf(Entry &entry, int width) const;
    QSize hintOf(Entry &entry) const;
    int columnHeight(int width) const;

    mutable QList<Entry> m_entries;
    int m_spacing;
    // The width of the last layout pass.
    int m_laidWidth = 0;
};

} // namespace corvane
