// The application's style: what the theme paints the same way everywhere.
#include "core/theme/app_theme.h"
#include "core/theme/ui/theme_applier.h"
#include "main/ui/corvane_app.h"

#include "support/screen_render.h"

#include <QImage>
#include <QSlider>
#include <QtTest>

using namespace corvane;

class TestThemeApplier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // A slider's fill starts where its values start: on the right in a
    // right-to-left window, so a low value shows a short fill.
    void readableFillReachesTheRatioAndNoFurther_data()
    {
        QTest::addColumn<QColor>("fill");
        for (const QRgb rgb :
             {0xFF22C55Eu, 0xFFF59E0Bu, 0xFF5B8CFFu, 0xFF06B6D4u, 0xFF8B5CF6u, 0xFFEF4444u, 0xFF1E3A8Au})
            QTest::newRow(qPrintable(QColor::fromRgba(rgb).name())) << QColor::fromRgba(rgb);
    }
    void readableFillReachesTheRatioAndNoFurther()
    {
        QFETCH(QColor, fill);
        const QColor shade = readableFill(fill);
        QVERIFY2(contrastRatio(shade, Qt::white) >= 4.5, qPrintable(shade.name()));
        // A fill that already reads is kept; one that did not is darkened, its hue kept.
        if (contrastRatio(fill, Qt::white) >= 4.5)
            QCOMPARE(shade, fill);
        else
            QVERIFY(shade.lightnessF() < fill.lightnessF() && qAbs(shade.hsvHue() - fill.hsvHue()) <= 2);
    }

    void sliderFillFollowsTheDirection_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<bool>("dark");
        QTest::newRow("rtl light") << true << false;
        QTest::newRow("rtl dark") << true << true;
        QTest::newRow("ltr light") << false << false;
    }
    void sliderFillFollowsTheDirection()
    {
        QFETCH(bool, rightToLeft);
        QFETCH(bool, dark);
        test::useTheme(dark);
        QSlider slider(Qt::Horizontal);
        slider.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        slider.setRange(0, 40);
        slider.setValue(4);
        slider.resize(400, 30);
        const QImage image = slider.grab().toImage();
        const QColor primary = AppTheme::current().scheme.primary;
        auto isFill = [&](int x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - primary.red()) < 12 && qAbs(c.green() - primary.green()) < 12 &&
                    qAbs(c.blue() - primary.blue()) < 12)
                    return true;
            }
            return false;
        };
        // A quarter of the way from the values' far end there is no fill.
        const int far = rightToLeft ? 100 : 300;
        const int near = rightToLeft ? 392 : 8;
        QVERIFY(!isFill(far));
        QVERIFY(isFill(near));
        test::useTheme(false);
    }
};

QTEST_MAIN(TestThemeApplier)
#include "tst_theme_applier.moc"
