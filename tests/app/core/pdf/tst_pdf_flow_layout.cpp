// A block that may be broken over a page begins where it is reached only
// when its first piece fits there: a child that is not a paragraph stands
// whole, so a box whose first child does not fit at the foot of a page goes
// to the next page, and no empty part of its box is left behind.
#include "core/pdf/pdf_blocks.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_flow_layout.h"
#include "support/pdf_probe.h"

#include <QtTest>

using namespace corvane;
using corvane::test::PdfProbe;

namespace {

// A block of a fixed height, filled with its colour.
class Filled : public PdfBlock
{
public:
    Filled(double height, QColor colour)
        : m_height(height)
        , m_colour(colour)
    {}
    double measure(const QPaintDevice *, double) override { return m_height; }
    void paint(QPainter &painter, const QRectF &rect) override { painter.fillRect(rect, m_colour); }

private:
    double m_height;
    QColor m_colour;
};

// Whether any pixel of the image's rows from `top` (a share of its height) down holds `colour`.
bool holds(const QImage &image, double top, const QColor &colour)
{
    for (int y = int(image.height() * top); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAbs(image.pixelColor(x, y).red() - colour.red()) < 40 &&
                qAbs(image.pixelColor(x, y).green() - colour.green()) < 40 &&
                qAbs(image.pixelColor(x, y).blue() - colour.blue()) < 40 && image.pixelColor(x, y).alpha() > 200)
                return true;
    return false;
}

} // namespace

class PdfFlowLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boxWhoseFirstCardDoesNotFitStartsOnTheNextPage()
    {
        const PdfPageSetup page = PdfPageSetup::a4(false);
        const double margin = 20;
        const double room = page.sizePt.height() - 2 * margin;
        PdfFlowLayout layout(QMarginsF(margin, margin, margin, margin), 0, {});
        // Leaves 40 pt at the foot of the first page.
        layout.add(std::make_shared<Filled>(room - 40, QColor(0xDD, 0xDD, 0xDD)));
        const QColor border(0xE0, 0x20, 0x20);
        PdfBoxStyle style;
        style.border = border;
        style.borderWidth = 2;
        style.paddingX = 10;
        style.paddingY = 10;
        auto box = std::make_shared<PdfStackBlock>(style);
        // Its first child a card of a title line over 100 pt; then more cards.
        auto card = std::make_shared<PdfStackBlock>();
        card->add(std::make_shared<Filled>(12, Qt::blue), 4).add(std::make_shared<Filled>(100, Qt::blue));
        box->add(card, 6);
        for (int i = 0; i < 3; ++i)
            box->add(std::make_shared<Filled>(100, Qt::green), 6);
        layout.addBreakable(box);

        PdfDocument document(page, QStringLiteral("flow"));
        QCOMPARE(layout.render(document), 2);
        PdfProbe pdf(document.finish());
        QVERIFY(pdf.isReady());
        const QImage first = pdf.render(0, 1);
        // Under the filler the first page is empty: no border, no card.
        const double foot = (margin + room - 40) / page.sizePt.height();
        QVERIFY(!holds(first, foot, border));
        QVERIFY(!holds(first, foot, Qt::blue));
        const QImage second = pdf.render(1, 1);
        QVERIFY(holds(second, 0, border));
        QVERIFY(holds(second, 0, Qt::blue));
    }
};

QTEST_MAIN(PdfFlowLayoutTest)
#include "tst_pdf_flow_layout.moc"
