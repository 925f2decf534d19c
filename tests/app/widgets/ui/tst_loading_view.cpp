/*
 * Checks that LoadingView chooses its size from the room it is given and that ErrorView passes on
 * a retry. Each row of the table resizes a view and reads back the size, the icon, the spinner and
 * the message lines, which must change together. A blank message and the retry button are tested
 * apart from the table.
 */
#include "widgets/ui/loading_view.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using corvane::ErrorView;
using corvane::LoadingView;

class TestLoadingView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<QSize>("space");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("spinner");
        QTest::addColumn<int>("lines");
        QTest::newRow("100x150 compact") << QSize(100, 150) << int(LoadingView::Size::Compact) << 48 << 30 << 2;
        // The height would do for compact, but 90 is under the 96 it needs in width; one short
        // side is enough for tiny.
        QTest::newRow("90x150 tiny (narrow)") << QSize(90, 150) << int(LoadingView::Size::Tiny) << 0 << 24 << 0;
        // One unit under the 112 of the compact edge, however wide.
        QTest::newRow("300x111 tiny (low)") << QSize(300, 111) << int(LoadingView::Size::Tiny) << 0 << 24 << 0;
        QTest::newRow("96x112 compact edge") << QSize(96, 112) << int(LoadingView::Size::Compact) << 48 << 30 << 2;
        QTest::newRow("300x189 compact") << QSize(300, 189) << int(LoadingView::Size::Compact) << 48 << 30 << 2;
        // One unit taller than the row above, which is where roomy begins at this width.
        QTest::newRow("300x190 roomy") << QSize(300, 190) << int(LoadingView::Size::Roomy) << 92 << 36 << 4;
    }
    void sizes()
    {
        QFETCH(QSize, space);
        QFETCH(int, kind);
        QFETCH(int, icon);
        QFETCH(int, spinner);
        QFETCH(int, lines);
        LoadingView view(QStringLiteral("جارٍ تهيئة Corvane..."));
        view.resize(space);
        QCOMPARE(int(view.currentSize()), kind);
        QCOMPARE(view.iconExtent(), icon);
        QCOMPARE(view.spinnerExtent(), spinner);
        QCOMPARE(view.maxMessageLines(), lines);
        QCOMPARE(view.showsMessage(), lines > 0);
        // Paints without trouble at that size.
        QVERIFY(!view.grab().isNull());
    }

    void blankMessageShowsNoText()
    {
        // A message of spaces counts as none, even with ample room.
        LoadingView view(QStringLiteral("   "));
        view.resize(400, 400);
        QVERIFY(!view.showsMessage());
    }

    void errorViewRetries()
    {
        ErrorView view(QStringLiteral("تعذر التحميل"));
        QSignalSpy retry(&view, &ErrorView::retryRequested);
        // Found by object name, so the name is part of what the test relies on.
        auto *button = view.findChild<QPushButton *>(QStringLiteral("retryButton"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("إعادة المحاولة"));
        button->click();
        QCOMPARE(retry.count(), 1);
    }
};

QTEST_MAIN(TestLoadingView)
#include "tst_loading_view.moc"
