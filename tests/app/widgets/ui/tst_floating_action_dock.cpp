// Floating action buttons over a scrolling page, in a real window offscreen:
// where they sit, and that the page's last item can be scrolled clear of them.
#include "main/ui/corvane_app.h"
#include "widgets/ui/floating_action_dock.h"

#include "support/layout_probe.h"

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

// A page that is one scroll area of fifteen rows.
struct Page
{
    Page(Qt::LayoutDirection direction, int width)
    {
        root.setLayoutDirection(direction);
        auto *outer = new QVBoxLayout(&root);
        outer->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(&root);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        outer->addWidget(scroll);
        fill();
        root.resize(width, 500);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            qFatal("the page never showed");
    }
    // New content of `rows` rows in the scroll area (the old one goes).
    void fill(int rows = 15)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(12, 12, 12, 12);
        for (int i = 0; i < rows; ++i) {
            auto *row = new QFrame(content);
            row->setFixedHeight(50);
            column->addWidget(row);
            last = row;
        }
        scroll->setWidget(content);
    }
    // Whether the last row, with the page scrolled to its end, is clear of every button.
    bool lastRowClear(const QList<QPushButton *> &buttons) const
    {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QRect row(last->mapTo(&root, QPoint(0, 0)), last->size());
        return std::none_of(buttons.begin(), buttons.end(),
                            [&row](const QPushButton *b) { return b->geometry().intersects(row); });
    }
    QWidget root;
    QScrollArea *scroll;
    QFrame *last;
};

} // namespace

Q_DECLARE_METATYPE(FloatingActionDock::Placement)

class TestFloatingActionDock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void buttonsFloatClearOfTheLastItem_data()
    {
        using P = FloatingActionDock::Placement;
        QTest::addColumn<P>("placement");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("stacked");
        const QStringList two = {QStringLiteral("عميل VIP جديد"), QStringLiteral("إضافة VIP قديم")};
        QTest::newRow("end, right to left, 480")
            << P::end << Qt::RightToLeft << 480 << QStringList{QStringLiteral("إضافة مصروف")} << false;
        QTest::newRow("end, left to right, 480")
            << P::end << Qt::LeftToRight << 480 << QStringList{QStringLiteral("إضافة مصروف")} << false;
        QTest::newRow("centre, side by side, 900") << P::centre << Qt::RightToLeft << 900 << two << false;
        QTest::newRow("centre, stacked, 260") << P::centre << Qt::RightToLeft << 260 << two << true;
        QTest::newRow("end, stacked, 260") << P::end << Qt::RightToLeft << 260 << two << true;
    }
    void buttonsFloatClearOfTheLastItem()
    {
        QFETCH(FloatingActionDock::Placement, placement);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(int, width);
        QFETCH(QStringList, labels);
        QFETCH(bool, stacked);
        Page page(direction, width);
        auto *dock = new FloatingActionDock(&page.root, page.scroll, placement);
        QList<QPushButton *> buttons;
        for (const QString &label : labels) {
            auto *button = new QPushButton(label, &page.root);
            button->setMinimumSize(110, 44);
            dock->addButton(button);
            buttons.append(button);
        }
        QVERIFY(page.scroll->verticalScrollBar()->maximum() > 0);
        QTRY_VERIFY(page.lastRowClear(buttons));
        // Wherever the page is scrolled to, the buttons lie over none of its rows: it ends above them.
        for (const int value : {0, 37, page.scroll->verticalScrollBar()->maximum() / 2}) {
            page.scroll->verticalScrollBar()->setValue(value);
            const QStringList covered = test::coveredByFloatingButtons(&page.root);
            QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1Char('\n'))));
        }

        const int m = FloatingActionDock::margin;
        int top = page.root.height();
        for (const QPushButton *b : buttons) {
            QVERIFY(b->isVisible());
            QVERIFY(page.root.rect().marginsRemoved(QMargins(m / 2, 0, m / 2, m)).contains(b->geometry()));
            top = std::min(top, b->geometry().top());
        }
        QCOMPARE(dock->room(), page.root.height() - top);
        const int room = dock->room();
        // The page's view ends above the band the buttons take.
        QCOMPARE(page.scroll->viewport()->mapTo(&page.root, QPoint(0, page.scroll->viewport()->height())).y(),
                 page.root.height() - room);
        if (buttons.size() == 2) {
            const QRect a = buttons[0]->geometry();
            const QRect b = buttons[1]->geometry();
            QVERIFY(!a.intersects(b));
            QCOMPARE(a.top() == b.top(), !stacked);
        }
        if (placement == FloatingActionDock::Placement::end) {
            // At the end corner: the left of a right-to-left page, the right otherwise.
            const QRect r = buttons[0]->geometry();
            QCOMPARE(direction == Qt::RightToLeft ? r.left() : page.root.width() - r.right() - 1, m);
        } else {
            int left = page.root.width();
            int right = 0;
            for (const QPushButton *b : buttons) {
                left = std::min(left, b->geometry().left());
                right = std::max(right, b->geometry().right() + 1);
            }
            QVERIFY(std::abs(left - (page.root.width() - right)) <= 1);
        }

        // New content in the scroll area keeps the room as well.
        page.fill(20);
        QTRY_VERIFY(page.lastRowClear(buttons));

        // With every button hidden the page reaches the bottom again, and its content keeps its own margins.
        const int withButtons = page.scroll->viewport()->height();
        for (QPushButton *b : buttons)
            b->hide();
        QCOMPARE(dock->room(), 0);
        QCOMPARE(page.scroll->viewport()->height(), withButtons + room);
        QCOMPARE(page.scroll->widget()->contentsMargins(), QMargins());
    }

    // On a narrow page the end corner's button is its icon alone, its text in
    // the tooltip, so it hides less of the controls it floats over.
    void narrowPageShowsTheIconAlone()
    {
        Page page(Qt::RightToLeft, 900);
        auto *dock = new FloatingActionDock(&page.root, page.scroll);
        QPixmap glyph(20, 20);
        glyph.fill(Qt::white);
        auto *button = new QPushButton(QIcon(glyph), QStringLiteral("إضافة مستخدم"), &page.root);
        dock->addButton(button);
        QCOMPARE(button->text(), QStringLiteral("إضافة مستخدم"));
        const int wide = button->width();
        page.root.resize(480, 500);
        QTRY_VERIFY(button->text().isEmpty());
        QCOMPARE(button->toolTip(), QStringLiteral("إضافة مستخدم"));
        QVERIFY(button->width() < wide);
        page.root.resize(900, 500);
        QTRY_COMPARE(button->text(), QStringLiteral("إضافة مستخدم"));
    }
};

QTEST_MAIN(TestFloatingActionDock)
#include "tst_floating_action_dock.moc"
