#include "widgets/ui/measured_column_layout.h"

#include "support/test_support.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

// A card's layout that counts how often the card is measured.
class CountingLayout : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;
    int heightForWidth(int width) const override
    {
        ++measured;
        return QVBoxLayout::heightForWidth(width);
    }
    mutable int measured = 0;
};

// A card as the screens build them: a widget with a layout around a wrapped text.
struct Card
{
    QWidget *widget;
    QLabel *label;
    CountingLayout *layout;
};

Card makeCard(const QString &text)
{
    auto *widget = new QWidget;
    auto *column = new CountingLayout(widget);
    column->setContentsMargins(10, 10, 10, 10);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    column->addWidget(label);
    return {widget, label, column};
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("كلمة%1").arg(i);
    return list.join(QLatin1Char(' '));
}

// 200 cards of wrapped texts of several lengths, in a scrolled column 400 wide.
struct Column
{
    QScrollArea scroll;
    QWidget &host = *new QWidget;
    MeasuredColumnLayout *layout = new MeasuredColumnLayout(&host, 12);
    QList<Card> cards;

    Column()
    {
        for (int i = 0; i < 200; ++i) {
            cards.append(makeCard(words(5 + i % 30)));
            layout->addWidget(cards.last().widget);
        }
        scroll.setWidgetResizable(true);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll.setWidget(&host);
        scroll.resize(400 + scroll.verticalScrollBar()->sizeHint().width() + 2 * scroll.frameWidth(), 300);
        scroll.show();
        test::settle();
        // Showing a card asks for its layout again once more: measured anew here.
        layout->heightForWidth(host.width());
    }
    void resetCounts()
    {
        for (const Card &card : std::as_const(cards))
            card.layout->measured = 0;
    }
    int measuredCards() const
    {
        int measured = 0;
        for (const Card &card : cards)
            measured += card.layout->measured > 0 ? 1 : 0;
        return measured;
    }
    // Every shown card as wide as the column, as tall as its text needs, 12
    // below the one above it.
    bool stacked() const
    {
        // Asking the cards here is no measuring by the column.
        QList<int> counts;
        for (const Card &card : cards)
            counts.append(card.layout->measured);
        const auto restore = qScopeGuard([&] {
            for (int i = 0; i < cards.size(); ++i)
                cards[i].layout->measured = counts[i];
        });
        int y = 0;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *widget = layout->itemAt(i)->widget();
            if (widget->isHidden())
                continue;
            const int wanted = widget->layout()->totalHeightForWidth(host.width());
            if (widget->geometry() != QRect(0, y, host.width(), wanted))
                return false;
            y += wanted + 12;
        }
        return true;
    }
};

} // namespace

class TestMeasuredColumnLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The case it is for: a new card on top of a long column measures that card only.
    void aNewCardOnTopMeasuresItselfOnly()
    {
        Column column;
        QVERIFY(column.stacked());
        column.resetCounts();
        const Card fresh = makeCard(words(40));
        column.layout->insertWidget(0, fresh.widget);
        QTRY_VERIFY(fresh.widget->isVisible() && column.stacked());
        test::settle();
        QVERIFY(column.stacked());
        QCOMPARE(column.layout->itemAt(0)->widget(), fresh.widget);
        QVERIFY(fresh.layout->measured > 0);
        QCOMPARE(column.measuredCards(), 0);
    }

    // A card whose text changes is measured again, and those under it move;
    // the others are not measured. A hidden card leaves no gap.
    void aChangedOrHiddenCardIsLaidOutAgain()
    {
        Column column;
        column.resetCounts();
        column.cards[3].label->setText(words(90));
        QTRY_VERIFY(column.stacked());
        test::settle();
        QVERIFY(column.cards[3].layout->measured > 0);
        QCOMPARE(column.measuredCards(), 1);

        column.cards[5].widget->hide();
        QTRY_VERIFY(column.stacked());
        QCOMPARE(column.cards[6].widget->y(), column.cards[4].widget->geometry().bottom() + 1 + 12);
    }

    // A new width measures every card at that width, and the column's height
    // follows; taking a card out closes its place.
    void aNewWidthOrATakenCard()
    {
        Column column;
        const int before = column.cards.last().widget->geometry().bottom();
        column.scroll.resize(column.scroll.width() - 200, 300);
        QTRY_VERIFY(column.host.width() == 200 && column.stacked());
        const int after = column.cards.last().widget->geometry().bottom();
        QVERIFY(after > before);
        QCOMPARE(column.layout->heightForWidth(200), after + 1);

        QPointer<QWidget> taken = column.cards[1].widget;
        delete column.layout->takeAt(1);
        delete taken;
        column.cards.removeAt(1);
        QTRY_VERIFY(column.stacked());
        QCOMPARE(column.layout->count(), 199);
    }
};

QTEST_MAIN(TestMeasuredColumnLayout)
#include "tst_measured_column_layout.moc"
