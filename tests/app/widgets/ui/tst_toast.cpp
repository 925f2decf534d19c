// The floating notice: a failure reads as a failure (the danger colour), a
// plain notice stays neutral, and a newer notice replaces the older one.
#include "core/theme/app_theme.h"
#include "main/ui/corvane_app.h"
#include "support/screen_render.h"
#include "widgets/ui/toast.h"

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

    void noAnchorNoNotice() { QVERIFY(!Toast::error(nullptr, QStringLiteral("x"))); }
};

QTEST_MAIN(TestToast)
#include "tst_toast.moc"
