// The floating notice: a failure reads as a failure (the danger colour), a
// plain notice stays neutral, and a newer notice replaces the older one.
#include "core/theme/app_theme.h"
#include "main/ui/corvane_app.h"
#include "support/screen_render.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/toast.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <QtTest>

using namespace corvane;

namespace {

// The colour of the notice's frame, half-way down its start edge.
QColor frameColour(Toast *toast)
{
    const QImage image = toast->grab().toImage();
    return image.pixelColor(1, image.height() / 2);
}

bool reddish(const QColor &c)
{
    return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

} // namespace

class TestToast : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void tones_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tones()
    {
        QFETCH(bool, dark);
        test::useTheme(dark);
        QWidget window;
        window.resize(800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        Toast *failure = Toast::error(&window, QStringLiteral("تعذر حفظ النسخة."));
        QVERIFY(failure);
        QCOMPARE(toneName(failure->tone()), toneName(AppStatusTone::danger));
        QVERIFY2(reddish(frameColour(failure)), qPrintable(frameColour(failure).name()));
        test::renderScreen(window, window.size(), QStringLiteral("toast_error_%1").arg(dark ? "dark" : "light"));

        // A newer notice replaces it, and a plain one is not red.
        QPointer<Toast> old(failure);
        Toast *plain = Toast::show(&window, QStringLiteral("تم الحفظ."));
        QTRY_VERIFY(!old);
        QCOMPARE(window.findChildren<Toast *>().size(), 1);
        QCOMPARE(toneName(plain->tone()), toneName(AppStatusTone::neutral));
        QVERIFY2(!reddish(frameColour(plain)), qPrintable(frameColour(plain).name()));
        test::useTheme(false);
    }

    // A notice never covers a button at the window's foot (a wizard's
    // "التالي"), nor, over a sheet as tall as the window, the sheet's title
    // or its actions.
    void keepsOffButtonsAndTitles()
    {
        QWidget window;
        window.resize(480, 700);
        auto *column = new QVBoxLayout(&window);
        column->addStretch(1);
        auto *next = new QPushButton(QStringLiteral("التالي"));
        column->addWidget(next);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto rectOf = [&](const QWidget *w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
        Toast *toast = Toast::show(&window, QStringLiteral("تم حفظ الراوتر."));
        QVERIFY(!toast->geometry().intersects(rectOf(next)));
        QVERIFY(toast->geometry().bottom() < next->mapTo(&window, QPoint(0, 0)).y());

        auto *sheet = new ModalSheet(&window, QStringLiteral("إضافة مصروف"));
        auto *tall = new QWidget;
        tall->setMinimumHeight(2000);
        sheet->body()->addWidget(tall);
        QPushButton *save = sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::other);
        sheet->open();
        QTRY_VERIFY(sheet->isVisible());
        QTRY_VERIFY(sheet->panel()->height() > 600);
        toast = Toast::error(&window, QStringLiteral("تعذر حفظ المصروف."));
        const QWidget *title = sheet->panel()->findChild<QWidget *>(QStringLiteral("sheetTitle"));
        QVERIFY(!toast->geometry().intersects(rectOf(title)));
        QVERIFY(!toast->geometry().intersects(rectOf(save)));
        sheet->finish(ModalSheet::rejected);
    }

    void noAnchorNoNotice() { QVERIFY(!Toast::error(nullptr, QStringLiteral("x"))); }
};

QTEST_MAIN(TestToast)
#include "tst_toast.moc"
