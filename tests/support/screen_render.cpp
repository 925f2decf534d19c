/*
 * Renders a widget to an image under a chosen theme and supplies the theme and size rows for
 * data-driven render tests. A theme is applied application-wide, so useTheme() belongs before
 * renderScreen().
 */
#include "support/screen_render.h"

#include "widgets/ui/theme_applier.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

namespace corvane::test {

QImage renderScreen(QWidget &widget, const QSize &size, const QString &name)
{
    widget.resize(size);
    widget.show();
    settle();
    // Grabbed only after settle(), so that pending layout work does not show in the picture.
    const QImage image = widget.grab().toImage();
    const QString dir = qEnvironmentVariable("CORVANE_RENDER_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

void addThemeSizeRows(const QSize &narrow)
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QSize>("size");
    QTest::newRow("light-wide") << false << QSize(1280, 720);
    QTest::newRow("dark-wide") << true << QSize(1280, 720);
    QTest::newRow("light-narrow") << false << narrow;
    QTest::newRow("dark-narrow") << true << narrow;
}

void useTheme(bool dark, quint32 seed, double radius)
{
    // The seed is read as 0xAARRGGBB: 0xFF246BFD is opaque with red 36, green 107, blue 253.
    applyTheme(AppTheme::build(dark, QColor::fromRgba(seed), radius));
}

} // namespace corvane::test
