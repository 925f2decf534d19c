// The one notice of the screens: kinds, the outcome-note behaviour, its action
// and its mirroring.
#include "support/screen_render.h"

#include "main/ui/corvane_app.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/notice.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

// Builds real Notice widgets inside plain host widgets and checks what a user would see: icon,
// border colour, visibility, button and order of the parts. Qt Test runs each private slot as a
// test and feeds the rows of a slot ending in _data to its namesake, one run per row. Tests share
// no state, since each builds its own widgets. Two of them render the host first and then read
// pixels or positions from the result.
class TestNotice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // Colours are written out here instead of read from Notice::color, so the comparison in
    // kinds() checks that function against independent values.
    void kinds_data()
    {
        QTest::addColumn<Notice::Kind>("kind");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        QTest::newRow("info") << Notice::Kind::info << "info" << QColor::fromRgba(0xFF06B6D4);
        QTest::newRow("success") << Notice::Kind::success << "check_circle" << QColor::fromRgba(0xFF16A34A);
        QTest::newRow("warning") << Notice::Kind::warning << "warning" << QColor::fromRgba(0xFFF59E0B);
        QTest::newRow("error") << Notice::Kind::error << "error_outline" << QColor::fromRgba(0xFFEF4444);
    }
    void kinds()
    {
        QFETCH(Notice::Kind, kind);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *notice = new Notice(kind, QStringLiteral("تم الحفظ"), &host);
        column->addWidget(notice);
        QCOMPARE(notice->kind(), kind);
        QCOMPARE(notice->iconName(), icon);
        QCOMPARE(notice->findChild<IconTile *>(QStringLiteral("noticeIcon"))->iconName(), icon);
        QCOMPARE(Notice::color(kind), color);
        // The box is painted in the kind's colour: its border takes the tint.
        const QImage image = test::renderScreen(host, QSize(400, 90), QStringLiteral("notice_kind"));
        const QRect box(notice->mapTo(&host, QPoint(0, 0)), notice->size());
        const QColor edge = image.pixelColor(box.center().x(), box.top());
        const auto hue = [](const QColor &c) { return c.toHsv().hsvHue(); };
        // Only the hue is compared, because a tint changes saturation and brightness too. The
        // kinds lie near 189, 142, 38 and 0 degrees, so a tolerance of 12 cannot take one for
        // another.
        QVERIFY2(std::abs(hue(edge) - hue(color)) < 12, qPrintable(edge.name()));
        notice->setIcon(QStringLiteral("link"));
        QCOMPARE(notice->iconName(), QStringLiteral("link"));
        // An empty name drops the override and brings back the icon of the kind.
        notice->setIcon(QString());
        QCOMPARE(notice->iconName(), icon);
    }

    // As the outcome of an action: hidden while there is nothing to say.
    void outcomeNote()
    {
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *note = new Notice(&host);
        column->addWidget(note);
        // The host must be shown first: isVisible() below is true only when the ancestors are
        // visible too, while isHidden() looks at the note's own state.
        host.show();
        QVERIFY(note->isHidden());
        QVERIFY(note->message().isEmpty());
        note->setMessage(QStringLiteral("تعذر الحفظ"), Notice::Kind::error);
        QVERIFY(note->isVisible());
        QCOMPARE(note->message(), QStringLiteral("تعذر الحفظ"));
        QCOMPARE(note->kind(), Notice::Kind::error);
        note->setMessage(QString());
        QVERIFY(note->isHidden());
        QVERIFY(note->message().isEmpty());
    }

    void action()
    {
        Notice notice(Notice::Kind::warning, QStringLiteral("انتهت الجلسة"));
        int runs = 0;
        QPushButton *button = notice.setAction(QStringLiteral("أعد المحاولة"), [&runs] { ++runs; });
        QVERIFY(button);
        QCOMPARE(notice.actionButton(), button);
        button->click();
        QCOMPARE(runs, 1);
        // An empty label removes the action, so both the returned pointer and actionButton() are
        // null.
        QVERIFY(!notice.setAction(QString(), {}));
        QVERIFY(!notice.actionButton());
    }

    // The icon leads in the reading direction; a text that begins in Latin still reads from the right.
    void mirrors_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("right to left") << Qt::RightToLeft;
        QTest::newRow("left to right") << Qt::LeftToRight;
    }
    void mirrors()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QWidget host;
        host.setLayoutDirection(direction);
        auto *column = new QVBoxLayout(&host);
        auto *notice = new Notice(Notice::Kind::info, QStringLiteral("RouterOS v7 يستخدم REST"), &host);
        notice->setAction(QStringLiteral("فتح"), [] {});
        column->addWidget(notice);
        test::renderScreen(host, QSize(500, 90), QStringLiteral("notice_direction"));
        // geometry() is relative to the parent, so these rectangles compare only while the three
        // widgets share one.
        const QRect icon = notice->findChild<IconTile *>(QStringLiteral("noticeIcon"))->geometry();
        const QRect text = notice->findChild<AppLabel *>(QStringLiteral("noticeText"))->geometry();
        const QRect action = notice->actionButton()->geometry();
        const bool rtl = direction == Qt::RightToLeft;
        // One condition serves both rows: it must hold for right to left and fail for left to
        // right.
        QCOMPARE(icon.left() > text.right(), rtl);
        QCOMPARE(action.right() < text.left(), rtl);
        const QString shown = notice->findChild<AppLabel *>(QStringLiteral("noticeText"))->text();
        // U+200F is the invisible right-to-left mark. Without it the leading "RouterOS" would set
        // a left-to-right base direction. It belongs to the label only, so text() still returns
        // the original string.
        QCOMPARE(shown.startsWith(QChar(0x200F)), rtl);
        QCOMPARE(notice->text(), QStringLiteral("RouterOS v7 يستخدم REST"));
    }
};

QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
