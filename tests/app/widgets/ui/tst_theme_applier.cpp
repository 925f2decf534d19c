// The application's style: what the theme paints the same way everywhere.
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_applier.h"
#include "main/ui/corvane_app.h"

#include "support/screen_render.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QSlider>
#include <QtTest>

using namespace corvane;

namespace {

// Whether `c` is `reference` within `tolerance` on each channel.
bool nearColour(const QColor &c, const QColor &reference, int tolerance)
{
    return qAbs(c.red() - reference.red()) < tolerance && qAbs(c.green() - reference.green()) < tolerance &&
           qAbs(c.blue() - reference.blue()) < tolerance;
}

} // namespace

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

    // A button wider than its icon and text keeps the two together in its
    // middle, the icon on the start side. The application is right to left; a
    // left-to-right button (a host name) is as wide as its content.
    void buttonIconSitsBesideItsText_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("width");
        for (const QString &variant : {QString(), QStringLiteral("filled")})
            for (const int width : {0, 360})
                QTest::addRow("rtl %s %d", variant.isEmpty() ? "plain" : "filled", width) << true << variant << width;
        QTest::newRow("ltr plain 0") << false << QString() << 0;
    }
    void buttonIconSitsBesideItsText()
    {
        QFETCH(bool, rightToLeft);
        QFETCH(QString, variant);
        QFETCH(int, width);
        test::useTheme(false);
        QPixmap red(18, 18);
        red.fill(Qt::red);
        QPushButton button(QIcon(red), QStringLiteral("حفظ المصروف"));
        button.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        if (!variant.isEmpty())
            button.setProperty("variant", variant);
        button.ensurePolished();
        button.resize(std::max(width, button.sizeHint().width()), button.sizeHint().height());
        const QImage image = button.grab().toImage();
        const int mid = image.height() / 2;
        const QColor fill = image.pixelColor(8, mid);
        int iconLeft = image.width(), iconRight = -1, textLeft = image.width(), textRight = -1;
        for (int x = 4; x < image.width() - 4; ++x)
            for (int y = mid - 6; y <= mid + 6; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    iconLeft = std::min(iconLeft, x);
                    iconRight = std::max(iconRight, x);
                } else if (qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue()) >
                           120) {
                    textLeft = std::min(textLeft, x);
                    textRight = std::max(textRight, x);
                }
            }
        QVERIFY(iconRight >= 0 && textRight >= 0);
        const int gap = rightToLeft ? iconLeft - textRight : textLeft - iconRight;
        QVERIFY2(gap > 0 && gap <= 12, qPrintable(QString::number(gap)));
        // The pair sits in the middle.
        const int left = std::min(iconLeft, textLeft);
        const int right = image.width() - 1 - std::max(iconRight, textRight);
        QVERIFY2(qAbs(left - right) <= 6, qPrintable(QStringLiteral("%1 / %2").arg(left).arg(right)));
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
                if (nearColour(image.pixelColor(x, y), primary, 12))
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

    // A tool button rings when Tab or a shortcut brings the focus, not when a
    // page opening or a click puts it there.
    void toolButtonRingsForTheKeyboardOnly()
    {
        test::useTheme(true);
        QWidget window;
        auto *first = new QPushButton(QStringLiteral("أول"), &window);
        auto *button = new QToolButton(&window);
        button->setText(QStringLiteral("رجوع"));
        button->move(0, 40);
        button->setFocusPolicy(Qt::StrongFocus);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QColor primary = AppTheme::current().scheme.primary;
        auto ringed = [&] {
            const QImage image = button->grab().toImage();
            for (int x = 0; x < image.width(); ++x) {
                if (nearColour(image.pixelColor(x, image.height() / 2), primary, 16))
                    return true;
            }
            return false;
        };
        button->setFocus(Qt::OtherFocusReason);
        QVERIFY(button->hasFocus());
        QVERIFY(!ringed());
        first->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        QVERIFY(ringed());
        first->setFocus(Qt::MouseFocusReason);
        button->setFocus(Qt::MouseFocusReason);
        QVERIFY(!ringed());
        test::useTheme(false);
    }

    // An unchosen radio mark stands out from a dark card as from a light one.
    void radioMarkShowsOnBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void radioMarkShowsOnBothThemes()
    {
        QFETCH(bool, dark);
        test::useTheme(dark);
        QRadioButton radio;
        radio.resize(radio.sizeHint());
        const QImage image = radio.grab().toImage();
        const QColor background = image.pixelColor(0, 0);
        double widest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                widest = std::max(widest, double(std::abs(c.lightnessF() - background.lightnessF())));
            }
        }
        QVERIFY2(widest > 0.3, qPrintable(QString::number(widest)));
        test::useTheme(false);
    }
};

QTEST_MAIN(TestThemeApplier)
#include "tst_theme_applier.moc"
