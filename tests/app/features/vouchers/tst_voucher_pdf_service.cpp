/*
 * Builds voucher PDFs through VoucherPdfService and reads them back, to check both what a page
 * shows and what the file stores. Helpers make a request from a built-in template and a list of
 * cards; a test adjusts it, calls build for the bytes, and hands these to probes for text runs,
 * images and pixels, or to the text readers. Expected boxes come from placements, cardRect and
 * fieldBox, which have checks of their own near the top. The last tests save to and read from the
 * archive. Tests that need a folder make a temporary one, so they share no state.
 */
#include "core/errors.h"
#include "core/presentation/router_value_text.h"
#include "features/vouchers/voucher_card_painter.h"
#include "features/vouchers/voucher_pdf_service.h"
#include "core/pdf/pdf_image.h"
#include "support/pdf_probe.h"
#include "support/pdf_readers.h"
#include "support/test_support.h"
#include "support/voucher_pdf_probe.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <tuple>

using namespace corvane;

namespace {

// Names have a fixed width and a closing letter (user000x, user001x, ...), so for up to 1000 cards
// no name is part of another and a text search for one cannot be met by a different card.
QList<VoucherCredential> cards(int n, const QString &profile = QStringLiteral("1-Day"))
{
    QList<VoucherCredential> out;
    for (int i = 0; i < n; ++i) {
        VoucherCredential c;
        c.username = QStringLiteral("user%1x").arg(i, 3, 10, QLatin1Char('0'));
        c.password = QStringLiteral("pw%1").arg(i);
        c.profile = profile;
        c.price = QStringLiteral("500");
        out.append(c);
    }
    return out;
}

// The base request: the first built-in template with its own print options, the QR field switched
// on, and n simple cards. Tests change the copy they get; request(0) is the start for those that
// bring their own cards.
VoucherPdfRequest request(int n)
{
    VoucherPdfRequest r;
    r.tpl = VoucherTemplate::builtIns().first();
    r.options = VoucherPrintOptions::fromTemplate(r.tpl);
    r.options.enabledFields.insert(VoucherFieldKey::qr);
    r.vouchers = cards(n);
    r.routerHost = QStringLiteral("10.0.0.1");
    r.loginUrl = QStringLiteral("http://hotspot.lan/login");
    return r;
}

// Writes the file under $CORVANE_PDF_RENDER_DIR when it is set (to look at
// it with other readers); nothing otherwise.
void keepForReview(const QByteArray &bytes, const QString &stem)
{
    // An unset variable gives an empty text. The test for that comes before open() below, so
    // nothing is then written to the root folder that the joined path would point to.
    const QString directory = qEnvironmentVariable("CORVANE_PDF_RENDER_DIR");
    QFile file(directory + QLatin1Char('/') + stem + QStringLiteral(".pdf"));
    if (!directory.isEmpty() && file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// User names and passwords of 8 to 27 characters: the widest letters, look-alike
// letters, letter pairs a Latin face would join into ligatures, a blank.
QList<VoucherCredential> hardCredentials()
{
    const QList<QPair<QString, QString>> pairs = {
        {"office7ab", "office7"},
        {"b3qzffIl1O0", "b3qzff"},
        {"WWWWWWWWWWWWWWWWWWW", "p w&1"},
        {"MWMWMWMWMWMWMWMWMWMWMWM", "0O0O0OIl1lI1"},
        {"ffiflffl-ffi-ffl-22", "MMMMMMMMMMMMMMMMMMMMMMMMMMM"},
        {"abcdefghijklmnopqrstuvwxyz0", "fi fl ffi"},
        {"user 01", "WWWWWWWWWWWWWWWW"},
        {"Il1|O0o", "x"},
    };
    QList<VoucherCredential> out;
    // The Arabic profile puts right-to-left text on the same card as the Latin credentials, so
    // both kinds of face are needed on the page.
    for (const auto &[user, password] : pairs) {
        VoucherCredential c;
        c.username = user;
        c.password = password;
        c.profile = QStringLiteral("باقة يوم");
        c.price = QStringLiteral("500");
        out.append(c);
    }
    return out;
}

// The run on the page whose text is `text` and whose baseline lies in `box`.
std::optional<test::PdfTextRun> runIn(const QList<test::PdfTextRun> &runs, const QString &text, const QRectF &box)
{
    for (const test::PdfTextRun &run : runs) {
        if (run.text == text && run.baseline >= box.top() && run.baseline <= box.bottom() &&
            run.left >= box.left() - 1 && run.left <= box.right())
            return run;
    }
    return std::nullopt;
}

} // namespace

class VoucherPdfServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each expected entry is page:cell:serial, with pages and cells counted from 0 and serials
    // from 1. The default sheet has 20 cells.
    void placements_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("startCell");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("expected"); // page:cell:serial, ...
        QTest::newRow("copies share a serial") << 3 << 0 << 2 << "0:0:1 0:1:1 0:2:2 0:3:2 0:4:3 0:5:3";
        // Cells 15 to 19 take the first five cards. The next page begins at cell 0: the start cell
        // applies to the first page only, where a used sheet may have gaps at the front.
        QTest::newRow("start cell 15") << 10 << 15 << 1
                                       << "0:15:1 0:16:2 0:17:3 0:18:4 0:19:5 1:0:6 1:1:7 1:2:8 1:3:9 1:4:10";
        // A start cell of 239 ends up on cell 19, the last of the page, so one card still fits
        // there and the second opens a new page.
        QTest::newRow("start cell beyond the page") << 2 << 239 << 1 << "0:19:1 1:0:2";
        QTest::newRow("no cards") << 0 << 0 << 1 << "";
    }
    void placements()
    {
        QFETCH(int, count);
        QFETCH(int, startCell);
        QFETCH(int, copies);
        VoucherPageLayout layout;
        layout.startCell = startCell;
        layout.copiesPerVoucher = copies;
        QStringList got;
        // The placements are flattened into one line of text, so a failure shows the whole
        // sequence at once.
        for (const auto &p : VoucherPdfService::placements(layout, count, 1))
            got << QStringLiteral("%1:%2:%3").arg(p.page).arg(p.cell).arg(p.serial);
        QTEST(got.join(QLatin1Char(' ')), "expected");
    }

    // With 4 columns and 5 rows, cell 7 filled along the rows is 1 x 4 + 3: column 3, row 1.
    // Filled down the columns it is 1 x 5 + 2: column 1, row 2.
    void fillOrderAndGeometry()
    {
        VoucherPageLayout layout;
        layout.startCell = 7;
        auto p = VoucherPdfService::placements(layout, 1, 1).first();
        QCOMPARE(QPoint(p.column, p.row), QPoint(3, 1));
        layout.fillOrder = VoucherFillOrder::columnsFirst;
        p = VoucherPdfService::placements(layout, 1, 1).first();
        QCOMPARE(QPoint(p.column, p.row), QPoint(1, 2));
        // The default sheet is A4 landscape without margins: 841.89 / 4 = 210.47 wide and 595.28 /
        // 5 = 119.06 high. That is a ratio of about 1.768, not the 1.75 passed in: the card fills
        // its cell rather than keep the exact ratio.
        const QRectF first = VoucherPdfService::cardRect(VoucherPageLayout(), 1.75, 0, 0);
        QVERIFY(qAbs(first.left()) < 1e-6 && qAbs(first.top()) < 1e-6);
        QVERIFY(qAbs(first.width() - 210.4724) < 1e-3);
        QVERIFY(qAbs(first.height() - 119.0551) < 1e-3);
    }

    void fieldValuesAndQrContent()
    {
        VoucherCardContent content;
        content.voucher.username = QStringLiteral("a b&c");
        content.serial = 7;
        // A field without a value prints a dash, so the card does not show an empty place.
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::password, content), QStringLiteral("-"));
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::profile, content), QStringLiteral("-"));
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::validity, content), QStringLiteral("-"));
        content.voucher.validity = QStringLiteral("4w2d");
        // A router duration goes through routerDurationText, so its unit letters do not reach the
        // card. Text that is not such a duration, as in the next case, is printed unchanged.
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::validity, content),
                 routerDurationText(QStringLiteral("4w2d")));
        QVERIFY(!VoucherCardPainter::fieldValue(VoucherFieldKey::validity, content).contains(QLatin1Char('w')));
        content.voucher.validity = QStringLiteral("شهر كامل");
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::validity, content), QStringLiteral("شهر كامل"));
        // Serials are padded to four digits; a longer number is printed whole and not cut.
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::serial, content), QStringLiteral("#0007"));
        content.serial = 12345;
        QCOMPARE(VoucherCardPainter::fieldValue(VoucherFieldKey::serial, content), QStringLiteral("#12345"));
        // Without a login address the code holds user:password with nothing escaped. With one it
        // holds a link whose query values are percent-encoded: a blank becomes %20 and an
        // ampersand %26, which would otherwise end the username early, while '(~) stays as it is.
        QCOMPARE(VoucherCardPainter::qrContent({}, QStringLiteral("a b"), QStringLiteral("p w")),
                 QStringLiteral("a b:p w"));
        QCOMPARE(VoucherCardPainter::qrContent(QStringLiteral("http://h/login"), QStringLiteral("a b&c"),
                                               QStringLiteral("x'(~)")),
                 QStringLiteral("http://h/login?username=a%20b%26c&password=x'(~)"));
        // Positions are fractions of the card. An x of 1.3 is held at the right edge, 200 on this
        // card, and a width of 0 still gives a box 4 wide, so a bad layout never yields an empty
        // or negative box.
        VoucherFieldLayout outside;
        outside.x = 1.3;
        outside.width = 0;
        const QRectF box = VoucherCardPainter::fieldBox(outside, QRectF(0, 0, 200, 100));
        QCOMPARE(box.left(), 200.0);
        QCOMPARE(box.width(), 4.0);
    }

    // The profile part of the name: one distinct profile after trimming names the file, several or
    // none give "mixed". What is left after unsuitable characters are dropped is cut to 40, and if
    // nothing is left the word "vouchers" stands in.
    void fileNames_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("part");
        QTest::newRow("one profile, trimmed") << QStringList{"Gold", " Gold "} << "Gold";
        QTest::newRow("two profiles") << QStringList{"Gold", "Silver"} << "mixed";
        QTest::newRow("no profile") << QStringList{"", ""} << "mixed";
        QTest::newRow("arabic with spaces") << QStringList{"باقة 5 GB"} << "باقة_5_GB";
        QTest::newRow("punctuation only") << QStringList{"!!!"} << "vouchers";
        QTest::newRow("long latin") << QStringList{QString(60, QLatin1Char('a'))} << QString(40, QLatin1Char('a'));
        // Dots and slashes are dropped, so a profile name cannot move the file to another folder.
        QTest::newRow("path characters") << QStringList{"../../etc"} << "etc";
    }
    void fileNames()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, part);
        QList<VoucherCredential> list;
        for (const QString &p : profiles) {
            VoucherCredential c;
            c.username = QStringLiteral("u");
            c.profile = p;
            list.append(c);
        }
        const QDateTime at(QDate(2025, 3, 7), QTime(14, 5, 9));
        // The number in the name counts cards, not distinct profiles: Gold and " Gold " give
        // CV_Gold_2_2025-03-07_14-05-09.pdf.
        QCOMPARE(VoucherPdfService::fileNameFor(list, at),
                 QStringLiteral("CV_%1_%2_2025-03-07_14-05-09.pdf").arg(part).arg(profiles.size()));
    }

    void pdfHoldsEveryCardAndTheQrCodes()
    {
        QTemporaryDir docs;
        VoucherPdfRequest r = request(50);
        test::VoucherPdfProbe pdf(VoucherPdfService::build(r, docs.path()));
        QVERIFY(pdf.isReady());
        // 50 cards at 20 to a sheet fill two pages and half of a third.
        QCOMPARE(pdf.pageCount(), 3);
        const QString text = pdf.text();
        for (const VoucherCredential &c : r.vouchers)
            QVERIFY2(text.contains(c.username), qPrintable(c.username));
        // The QR squares of the first and the 22nd card (page 2) hold the login link's symbol.
        QCOMPARE(pdf.qrMismatches(r, 0), 0);
        QCOMPARE(pdf.qrMismatches(r, 21), 0);
        // A different card's symbol does not match: the check can fail.
        VoucherPdfRequest other = r;
        // Only the request is changed, not the PDF, so the symbol expected for card 0 now carries
        // another password than the printed one.
        other.vouchers[0].password = QStringLiteral("another");
        QVERIFY(pdf.qrMismatches(other, 0) > 0);
    }

    // Long credentials are fitted into their boxes, never past them; sizes
    // are kept to a hundredth of a point; the text copies out as typed.
    void credentialsPrintWholeAtExactSizesAndCopyAsTyped()
    {
        QTemporaryDir docs;
        VoucherPdfRequest r = request(0);
        r.vouchers = hardCredentials();
        r.options.enabledFields.insert(VoucherFieldKey::router);
        r.options.enabledFields.insert(VoucherFieldKey::serial);
        const QByteArray bytes = VoucherPdfService::build(r, docs.path());
        keepForReview(bytes, QStringLiteral("voucher-cards"));
        test::PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        // The eight cards fit on the first sheet, so page 0 holds everything this test looks for.
        const QList<test::PdfTextRun> &runs = pdf.layer().runs(0);
        const VoucherPageLayout layout = r.tpl.pageLayout.clamped();
        const auto places = VoucherPdfService::placements(layout, int(r.vouchers.size()), 1);
        const QString viewer = pdf.viewerText(0);
        for (int i = 0; i < r.vouchers.size(); ++i) {
            const VoucherCredential &c = r.vouchers[i];
            const QRectF card = VoucherPdfService::cardRect(layout, r.tpl.aspectRatio, places[i].column, places[i].row);
            // Each credential with the font size the template gives it, stated for a card 430
            // wide. Both the box check and the size check below depend on these two numbers
            // matching the template.
            for (const auto &[key, value, fontSize] : {std::tuple{VoucherFieldKey::username, c.username, 17.0},
                                                       std::tuple{VoucherFieldKey::password, c.password, 16.0}}) {
                // The same box the painter is given: the field's fractions applied to this card's
                // rectangle.
                const QRectF box = VoucherCardPainter::fieldBox(r.tpl.field(key), card);
                const auto run = runIn(runs, value, box);
                QVERIFY2(run, qPrintable(value));
                QVERIFY2(run->font.startsWith("NotoSansMono"), run->font.constData());
                // The margin of 0.01 pt only absorbs rounding; text that is really too wide for
                // its box fails.
                QVERIFY2(run->left >= box.left() - 0.01 && run->right <= box.right() + 0.01,
                         qPrintable(QStringLiteral("%1: %2..%3 outside %4..%5")
                                        .arg(value)
                                        .arg(run->left)
                                        .arg(run->right)
                                        .arg(box.left())
                                        .arg(box.right())));
                // The size scales with the card: 17 x 210.47 / 430 is about 8.32 pt. Long values
                // may be smaller, but none may be larger. Rounding to a hundredth shifts a size by
                // at most 0.005, hence the limit of 0.006.
                const double size = fontSize * card.width() / 430;
                QVERIFY2(run->size <= size + 0.006, qPrintable(value));
                // A short credential keeps its size to the hundredth.
                if (value.size() <= 8)
                    QVERIFY2(qAbs(run->size - size) <= 0.006, qPrintable(QString::number(run->size)));
                // What a viewer copies out is what was typed: no ligature, no tab.
                QVERIFY2(viewer.contains(value), qPrintable(value));
            }
        }
        // Detail fields keep their fractional sizes too (9 x W / 430 = 4.41 pt).
        const QRectF card = VoucherPdfService::cardRect(layout, r.tpl.aspectRatio, 0, 0);
        const auto price =
            runIn(runs, QStringLiteral("500"), VoucherCardPainter::fieldBox(r.tpl.field(VoucherFieldKey::price), card));
        QVERIFY(price);
        QVERIFY2(qAbs(price->size - 9 * card.width() / 430) <= 0.006, qPrintable(QString::number(price->size)));
        QVERIFY(price->font.startsWith("NotoSans-"));
        // Every character comes from an embedded face: Latin details from
        // Noto Sans, Arabic from Kufi, nothing from the system.
        const auto router = runIn(runs, QStringLiteral("10.0.0.1"),
                                  VoucherCardPainter::fieldBox(r.tpl.field(VoucherFieldKey::router), card));
        QVERIFY(router);
        QVERIFY(router->font.startsWith("NotoSans-"));
        // Records that an Arabic run was seen at all; without it the loop would also pass on a
        // page that had lost its Arabic text.
        bool kufi = false;
        for (const test::PdfTextRun &run : runs) {
            QVERIFY2(run.font.startsWith("Noto"), run.font.constData());
            kufi = kufi || run.font.startsWith("NotoKufiArabic");
        }
        QVERIFY(kufi);
    }

    // A stencil stores only which modules are painted and takes its colour from the fill colour
    // set on the page. So the stored form is checked on the images, and the colour on a rendered
    // page.
    void qrCodesAreOneBitStencilsInTheFieldColour()
    {
        QTemporaryDir docs;
        const VoucherPdfRequest r = request(30);
        const QByteArray bytes = VoucherPdfService::build(r, docs.path());
        test::PdfProbe pdf(bytes);
        int stencils = 0;
        for (const test::PdfStoredImage &image : pdf.layer().images()) {
            // Small square images are taken to be QR codes. If the codes outgrew 80 pixels they
            // would be skipped here, and the count of 30 below would fail.
            if (image.width != image.height || image.width > 80)
                continue; // the background
            QVERIFY(image.stencil);
            QCOMPARE(image.bitsPerComponent, 1);
            QCOMPARE(image.filter, QByteArray("/FlateDecode"));
            ++stencils;
        }
        QCOMPARE(stencils, 30);
        test::VoucherPdfProbe probe(bytes);
        // Card 21 is on the second page, so the drawing is checked beyond the first sheet too.
        // Each colour channel may differ by 8, which leaves room for the renderer's smoothing.
        const auto sample = probe.sampleQr(r, 21);
        QCOMPARE(sample.mismatches, 0);
        const QColor field = QColor::fromRgba(r.tpl.field(VoucherFieldKey::qr).colorValue);
        QVERIFY2(qAbs(sample.darkColour.red() - field.red()) <= 8 &&
                     qAbs(sample.darkColour.green() - field.green()) <= 8 &&
                     qAbs(sample.darkColour.blue() - field.blue()) <= 8,
                 qPrintable(sample.darkColour.name()));
    }

    void sheetIsExactlyA4AndCardsReachItsEdges()
    {
        QTemporaryDir docs;
        // Twenty cards fill the sheet, so there is a card at both the top and the bottom edge.
        // Without the background image the plain card fill reaches the pixels tested below.
        VoucherPdfRequest r = request(20);
        r.tpl.assetPath.reset();
        test::PdfProbe pdf(VoucherPdfService::build(r, docs.path()));
        const QSizeF box = pdf.layer().mediaBox(0);
        // A4 landscape in points: 297 mm / 25.4 x 72 = 841.8898 and 210 mm / 25.4 x 72 = 595.2756.
        // A size rounded to whole points would fail.
        QVERIFY2(qAbs(box.width() - 841.8898) < 0.001 && qAbs(box.height() - 595.2756) < 0.001,
                 qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
        QVERIFY(qAbs(pdf.pageSize(0).height() - 595.2756) < 0.01);
        // The first row starts at the sheet's top edge and the last one ends
        // at its bottom edge (the card fill is #F2F7FB).
        const QImage page = pdf.render(0, 4.0);
        // The middle of the second column, in pixels at four per point, keeps the sample away from
        // the sides of the card.
        const int x = qRound(VoucherPdfService::cardRect(r.tpl.pageLayout, 1.75, 1, 0).center().x() * 4);
        for (const int y : {0, page.height() - 1}) {
            const QColor c = page.pixelColor(x, y);
            // The red channel is enough to tell the fill from bare paper: 0xF2 is 242 and white is
            // 255, a gap of 13 against the 2 allowed. Full alpha shows that the edge row is
            // covered whole, not blended.
            QVERIFY2(c.alpha() == 255 && qAbs(c.red() - 0xF2) <= 2,
                     qPrintable(QStringLiteral("%1 at %2").arg(c.name(QColor::HexArgb)).arg(y)));
        }
    }

    // Taking the size without the image from the size with it leaves what the background costs in
    // a file of ten pages. Stored once, that is less than a whole 20-card file, which holds one
    // background and its cards; stored once per page, it would be about ten backgrounds.
    void backgroundIsEmbeddedOnce()
    {
        QTemporaryDir docs;
        VoucherPdfRequest r = request(20);
        const qint64 twenty = VoucherPdfService::build(r, docs.path()).size();
        r.vouchers = cards(200);
        const qint64 twoHundred = VoucherPdfService::build(r, docs.path()).size();
        VoucherPdfRequest plain = r;
        plain.tpl.assetPath.reset();
        const qint64 withoutImage = VoucherPdfService::build(plain, docs.path()).size();
        // Ten times the cards cost far less than ten background images.
        QVERIFY2(twoHundred - withoutImage < twenty,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(twenty).arg(twoHundred).arg(withoutImage)));
    }

    // A page pulled out of a long run (a print shop splits it per sheet)
    // carries what it draws, not every card's code: it weighs less than
    // half the file.
    void pagePulledOutCarriesOnlyWhatItDraws()
    {
        QTemporaryDir docs;
        // 1000 cards make 50 sheets, so a page that referred to the codes of the whole run would
        // stand out clearly in size.
        const QByteArray bytes = VoucherPdfService::build(request(1000), docs.path());
        QFile whole(docs.filePath(QStringLiteral("whole.pdf")));
        QVERIFY(whole.open(QIODevice::WriteOnly) && whole.write(bytes) == bytes.size());
        // Closed before the external tool runs, so that the buffered bytes are on disk when it
        // opens the file.
        whole.close();
        const QString pdfseparate = QStandardPaths::findExecutable(QStringLiteral("pdfseparate"));
        // A missing tool fails the test rather than skip it, so the check cannot drop out
        // unnoticed.
        QVERIFY2(!pdfseparate.isEmpty(), "pdfseparate is not installed (scripts/deps.sh installs it)");
        const QString page = docs.filePath(QStringLiteral("page.pdf"));
        QCOMPARE(QProcess::execute(pdfseparate, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                 QStringLiteral("1"), whole.fileName(), page}),
                 0);
        const qint64 pageSize = QFileInfo(page).size();
        QVERIFY2(pageSize > 0 && pageSize * 2 < bytes.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(pageSize).arg(bytes.size())));
        // The page still shows its cards and their codes.
        QFile pulled(page);
        QVERIFY(pulled.open(QIODevice::ReadOnly));
        const QByteArray pageBytes = pulled.readAll();
        // The first sheet holds cards 0 to 19; user020x is the first card of the second sheet and
        // must not come along.
        const QString text = test::plainText(test::pdftotextPages(pageBytes).join(QLatin1Char(' ')));
        QVERIFY(text.contains(QStringLiteral("user000x")) && text.contains(QStringLiteral("user019x")));
        QVERIFY(!text.contains(QStringLiteral("user020x")));
    }

    // A line break typed into a prefix or a value prints as a blank between
    // the words it parts, never as nothing (which would join them): the
    // line takes the room and reads as the same line typed with blanks.
    void lineBreaksPrintAsBlanks()
    {
        QTemporaryDir docs;
        const auto build = [&docs](const QString &prefix, const QString &username, const QString &password) {
            VoucherPdfRequest r = request(1);
            // Prefixes print only when the card is not limited to values, and this test needs the
            // username's prefix on the page.
            r.options.valueOnly = false;
            for (VoucherFieldLayout &field : r.tpl.fields) {
                if (field.key == VoucherFieldKey::username)
                    field.prefix = prefix;
            }
            r.vouchers[0].username = username;
            r.vouchers[0].password = password;
            return VoucherPdfService::build(r, docs.path());
        };
        // Three kinds of break are covered: a line feed, a carriage return with a line feed, which
        // together make one blank, and the Unicode line separator U+2028.
        const QByteArray broken =
            build(QStringLiteral("Wifi\nkp"), QStringLiteral("Salem\r\nm\nkp0021"), QStringLiteral("pw\u2028x"));
        const QByteArray blanks =
            build(QStringLiteral("Wifi kp"), QStringLiteral("Salem m kp0021"), QStringLiteral("pw x"));
        // Finds a run by a fragment that holds no break, so the same search works in both files.
        // The run is returned by value, since the probe that read it ends with the call.
        const auto runWith = [](const QByteArray &bytes, const QString &fragment) {
            test::PdfProbe pdf(bytes);
            for (const test::PdfTextRun &run : pdf.layer().runs(0)) {
                if (run.text.contains(fragment))
                    return run;
            }
            return test::PdfTextRun();
        };
        for (const QString &fragment : {QStringLiteral("Salem"), QStringLiteral("pw")}) {
            const test::PdfTextRun a = runWith(broken, fragment);
            const test::PdfTextRun b = runWith(blanks, fragment);
            QCOMPARE(a.text, b.text);
            // Equal text is not enough: a break could read as a blank and yet take no room on the
            // page. Equal widths show that the blank is really there.
            QVERIFY2(qAbs((a.right - a.left) - (b.right - b.left)) < 0.01,
                     qPrintable(QStringLiteral("%1 %2").arg(a.right - a.left).arg(b.right - b.left)));
        }
        for (const test::PdfReader &reader : test::pdfReaders()) {
            // The prefix and the value follow each other directly, which is why "kp" and "Salem"
            // stand together in the expected phrase.
            const QStringList missing =
                test::phrasesMissing(reader, broken, {QStringLiteral("Wifi kpSalem m kp0021"), QStringLiteral("pw x")});
            QVERIFY2(missing.isEmpty(), qPrintable(reader.name + QStringLiteral(": ") + missing.join(" | ")));
        }
    }

    // What the cards say copies and searches as typed in the four readers:
    // Arabic (the Kufi face's contextual forms and dots come back as the
    // letters they draw), Arabic with numbers and Latin ("باقة 5 GB",
    // "500 ريال", each on its line), credentials with neutral characters
    // ("|") beside Arabic labels, the serial with its sign.
    void cardTextsCopyAsTypedInEveryReader()
    {
        QTemporaryDir docs;
        VoucherPdfRequest r = request(0);
        const QList<QPair<QString, QString>> credentials = {
            {"Wm8QxIl1|K2", "K2|Wm8Q"}, {"a|b|c9", "9|x"}, {"u|01", "pw|7a"}, {"x-1|2", "AB|CD|EF"}};
        // Full sheets: a sheet of small text is where readers that gather
        // glyphs into lines by where they stand run lines together.
        for (int i = 0; i < 40; ++i) {
            const auto &[user, password] = credentials[i % credentials.size()];
            VoucherCredential c;
            c.username = user;
            c.password = password;
            c.profile = QStringLiteral("باقة 5 GB");
            c.price = QStringLiteral("500 ريال");
            c.customerName = QStringLiteral("محمد علي");
            c.validity = QStringLiteral("يوم واحد");
            r.vouchers.append(c);
        }
        for (const VoucherFieldKey key : {VoucherFieldKey::customerName, VoucherFieldKey::validity,
                                          VoucherFieldKey::serial, VoucherFieldKey::price, VoucherFieldKey::profile})
            r.options.enabledFields.insert(key);
        const QByteArray bytes = VoucherPdfService::build(r, docs.path());
        keepForReview(bytes, QStringLiteral("cards-arabic"));
        // Each phrase as often as the sheets print it.
        QMap<QString, qsizetype> phrases;
        // Counts how often each phrase is printed. The 40 cards use the four credential pairs ten
        // times each, share four detail texts and have a serial apiece: 4 + 4 + 4 + 40 = 52
        // phrases.
        for (qsizetype i = 0; i < r.vouchers.size(); ++i) {
            const VoucherCredential &c = r.vouchers[i];
            for (const QString &phrase : {c.username, c.password, VoucherCardPainter::serialText(i + 1), *c.profile,
                                          *c.price, *c.customerName, *c.validity})
                ++phrases[phrase];
        }
        // Failures are gathered over the readers and reported together at the end, so one run
        // shows which readers disagree.
        QStringList failures;
        for (const corvane::test::PdfReader &reader : corvane::test::pdfReaders()) {
            const QStringList pages = reader.pages(bytes);
            const QString text = corvane::test::plainText(pages.join(QLatin1Char(' ')));
            QStringList missing;
            for (auto it = phrases.cbegin(); it != phrases.cend(); ++it) {
                // The count must match exactly: too few means text lost or reordered, too many
                // means text extracted twice.
                if (text.count(it.key()) != it.value())
                    missing.append(
                        QStringLiteral("%1 (%2 of %3)").arg(it.key()).arg(text.count(it.key())).arg(it.value()));
            }
            // Logged before the line checks below add to the list, so the tally covers the phrases
            // alone.
            qInfo("%s: %lld of %lld phrases as typed", qPrintable(reader.name),
                  static_cast<long long>(phrases.size() - missing.size()), static_cast<long long>(phrases.size()));
            const QStringList lines = pages.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
            for (const QString &mixed : {*r.vouchers[0].profile, *r.vouchers[0].price}) {
                // Counts lines, not occurrences: two cards' texts run together on one line count
                // once and leave the total below 40.
                const auto whole = std::count_if(lines.cbegin(), lines.cend(), [&mixed](const QString &line) {
                    return corvane::test::plainText(line).contains(mixed);
                });
                if (whole != r.vouchers.size())
                    missing.append(
                        QStringLiteral("%1 on its line (%2 of %3)").arg(mixed).arg(whole).arg(r.vouchers.size()));
            }
            // Every glyph drawn has its letters: nothing is left unmapped.
            if (text.contains(QChar(0xFFFD)) || text.contains(QStringLiteral("(cid:")))
                missing.append(QStringLiteral("unmapped glyphs"));
            if (!missing.isEmpty())
                failures.append(reader.name + QStringLiteral(": ") + missing.join(QStringLiteral(" | ")) +
                                QStringLiteral("\n") + text);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Credentials, serials and other left-to-right values copy with no
    // direction mark inside them, in the four readers and in poppler's word
    // boxes (what viewers search and select): a pasted password with an
    // invisible mark in it does not log in. Passwords that end in a neutral
    // character on a sheet of Arabic text are the hard case.
    void leftToRightValuesCarryNoMarkInside()
    {
        QTemporaryDir docs;
        VoucherPdfRequest r = request(0);
        // Five of the six end in a character without a direction of its own, which takes it from
        // the text around it; the sixth has such characters only inside.
        const QStringList passwords = {"oWm8QxIl1|", "K2|Wm8Q|", "pw7a!", "x-1|2)", "AB|CD|EF", "Zq9|"};
        for (int i = 0; i < 24; ++i) {
            VoucherCredential c;
            c.username = QStringLiteral("u%1x|").arg(i);
            c.password = passwords[i % passwords.size()];
            c.profile = QStringLiteral("باقة شهرية ممتازة");
            c.price = QStringLiteral("خمسمائة ريال يمني");
            c.customerName = QStringLiteral("محمد علي عبد الله");
            c.validity = QStringLiteral("شهر كامل");
            r.vouchers.append(c);
        }
        for (const VoucherFieldKey key : {VoucherFieldKey::customerName, VoucherFieldKey::validity,
                                          VoucherFieldKey::serial, VoucherFieldKey::price, VoucherFieldKey::profile})
            r.options.enabledFields.insert(key);
        const QByteArray bytes = VoucherPdfService::build(r, docs.path());
        keepForReview(bytes, QStringLiteral("cards-marks"));
        QStringList values;
        // Only values that read left to right are checked. The Arabic fields are on the sheet to
        // surround them, not to be searched.
        for (qsizetype i = 0; i < r.vouchers.size(); ++i)
            values << r.vouchers[i].username << r.vouchers[i].password << VoucherCardPainter::serialText(i + 1);
        // A local copy of the list, so the word-box reader joins this test alone.
        QList<corvane::test::PdfReader> readers = corvane::test::pdfReaders();
        readers.append({QStringLiteral("pdftotext words"), &corvane::test::pdftotextWordPages});
        QStringList failures;
        for (const corvane::test::PdfReader &reader : readers) {
            const QStringList marked = corvane::test::phrasesMarked(reader, bytes, values);
            if (!marked.isEmpty())
                failures.append(reader.name + QStringLiteral(": ") + marked.join(QStringLiteral(" | ")));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // A JPEG background is stored as the file's own bytes; a PNG one
    // losslessly, at no more than 300 pixels per inch of the card.
    void backgroundsKeepTheirBytesOrLoseNothing()
    {
        QTemporaryDir docs;
        // The pattern changes from pixel to pixel, and at 1600 pixels the picture is wider than
        // the card needs, so the PNG case has to scale it down.
        QImage photo(1600, 900, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (y * 3) % 256));
        }
        // The pictures lie in a template folder below the documents folder that build is given.
        const QString folder = docs.path() + QStringLiteral("/voucher_templates/local");
        QVERIFY(QDir().mkpath(folder));
        photo.save(folder + QStringLiteral("/bg.jpg"), "JPG", 85);
        photo.save(folder + QStringLiteral("/bg.png"), "PNG");
        QFile jpegFile(folder + QStringLiteral("/bg.jpg"));
        QVERIFY(jpegFile.open(QIODevice::ReadOnly));
        const QByteArray jpeg = jpegFile.readAll();

        VoucherPdfRequest r = request(20);
        r.tpl.filePath = folder + QStringLiteral("/bg.jpg");
        const QByteArray withJpeg = VoucherPdfService::build(r, docs.path());
        // The file's bytes must appear in the PDF in one piece; decoding and compressing the
        // picture again would lose quality and fail here.
        QVERIFY(withJpeg.contains(jpeg));
        // The background is the one picture not drawn as a QR stencil.
        const auto background = [](const QByteArray &pdf) {
            QList<corvane::test::PdfStoredImage> pictures;
            const corvane::test::PdfTextLayer layer(pdf);
            for (const corvane::test::PdfStoredImage &image : layer.images()) {
                if (!image.stencil)
                    pictures.append(image);
            }
            return pictures;
        };
        const QList<corvane::test::PdfStoredImage> jpegPictures = background(withJpeg);
        // One picture for a sheet of 20 cards: they share the stored background.
        QCOMPARE(jpegPictures.size(), 1);
        QCOMPARE(jpegPictures.first().filter, QByteArray("/DCTDecode"));
        // The copied bytes must also work as an image: the page still has to render.
        QVERIFY(!corvane::test::PdfProbe(withJpeg).render(0, 0.5).isNull());

        r.tpl.filePath = folder + QStringLiteral("/bg.png");
        const QByteArray withPng = VoucherPdfService::build(r, docs.path());
        const QList<corvane::test::PdfStoredImage> pngPictures = background(withPng);
        QCOMPARE(pngPictures.size(), 1);
        const corvane::test::PdfStoredImage image = pngPictures.first();
        // Flate is lossless, so the PNG does not pick up the marks of JPEG compression.
        QCOMPARE(image.filter, QByteArray("/FlateDecode"));
        // At most 300 pixels per inch of the card as the image fills it.
        const QSizeF card = VoucherPdfService::firstCardRect(r.tpl.pageLayout.clamped(), r.tpl.aspectRatio).size();
        // The limit is taken from the size the picture is drawn at, which the fit mode can make
        // different from the card's.
        const QSizeF drawn = PdfImage::placement(QRectF(QPointF(0, 0), card), photo.size(),
                                                 VoucherCardPainter::pdfImageFit(r.tpl.pageLayout.clamped().imageFit))
                                 .size();
        // A card 210.47 pt wide needs about 210.47 / 72 x 300 = 877 pixels, far below the photo's
        // 1600. The extra pixel allows for rounding.
        QVERIFY2(image.width <= std::ceil(drawn.width() / 72 * 300) + 1 && image.width < photo.width(),
                 qPrintable(QString::number(image.width)));
    }

    void savesIntoTheArchiveUnderUniqueNames()
    {
        QTemporaryDir docs;
        const VoucherPdfRequest r = request(3);
        QStringList names;
        // The same request each time, so the names would be equal for saves within one second if
        // profile, count and time were all they held.
        for (int i = 0; i < 3; ++i) {
            const SavedVoucherPdf saved = test::run(
                VoucherPdfService::saveVouchers(docs.path(), QStringLiteral("ws 1"), QStringLiteral("ws 1/r:1"), r));
            QVERIFY(QFileInfo(saved.path).isFile());
            QCOMPARE(QFileInfo(saved.path).size(), saved.sizeBytes);
            // Blanks, slashes and colons in the two scope names become underscores. So "ws 1/r:1"
            // is one folder, ws_1_r_1, and its slash does not open another level.
            QVERIFY(saved.path.startsWith(docs.path() + QStringLiteral("/voucher_pdfs/ws_1/ws_1_r_1/")));
            // The cards' passwords are on the pages: readable by the user alone.
            QCOMPARE(QFileInfo(saved.path).permissions() & 0x0077, QFileDevice::Permissions());
            names << saved.fileName;
        }
        // Saved within the same second or not, no two files share a name.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
    }

    void emptyListWritesNothing()
    {
        QTemporaryDir docs;
        VoucherPdfRequest r = request(0);
        try {
            // The refusal has to come before any folder is made: the archive folder must not exist
            // afterwards.
            test::run(VoucherPdfService::saveVouchers(docs.path(), {}, {}, r));
            QFAIL("saved an empty list");
        } catch (const StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("لا توجد كروت لحفظها."));
        }
        QVERIFY(!QFileInfo::exists(docs.path() + QStringLiteral("/voucher_pdfs")));
    }

    // Ways to name a file that must not be read. %1 stands for the temporary folder, which is not
    // known until the test runs. Two of the paths begin with the archive folder and still lead
    // out, one by its dots and one by a link, so comparing the start of the path is not enough.
    void savedFilesAreReadOnlyInsideTheArchive_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("outside") << "%1/secret.pdf";
        QTest::newRow("climbing out") << "%1/voucher_pdfs/../secret.pdf";
        QTest::newRow("relative climbing out") << "voucher_pdfs/../../secret.pdf";
        QTest::newRow("missing") << "%1/voucher_pdfs/gone.pdf";
        QTest::newRow("link leading out") << "%1/voucher_pdfs/link.pdf";
    }
    void savedFilesAreReadOnlyInsideTheArchive()
    {
        QFETCH(QString, path);
        QTemporaryDir docs;
        QDir(docs.path()).mkpath(QStringLiteral("voucher_pdfs"));
        QFile secret(docs.path() + QStringLiteral("/secret.pdf"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // The file exists and starts like a PDF, so neither its absence nor its content can be the
        // reason for the refusal.
        secret.write("%PDF secret");
        secret.close();
        QFile::link(secret.fileName(), docs.path() + QStringLiteral("/voucher_pdfs/link.pdf"));
        try {
            // arg() is used only where there is a %1 to fill; the relative path goes in as it is.
            VoucherPdfService::readSavedFile(docs.path(),
                                             path.contains(QStringLiteral("%1")) ? path.arg(docs.path()) : path);
            QFAIL("read a file outside the archive");
        } catch (const StateError &e) {
            // A file outside and a file that is gone give the same message, so the answer does not
            // tell whether the outside file exists.
            QCOMPARE(e.message(), QStringLiteral("ملف PDF غير موجود على الجهاز."));
        }
        // A file inside, by its relative or absolute name, is read.
        QFile inside(docs.path() + QStringLiteral("/voucher_pdfs/a.pdf"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("%PDF ok");
        // Closed so that the content is on disk before the service opens the file on its own.
        inside.close();
        QCOMPARE(VoucherPdfService::readSavedFile(docs.path(), QStringLiteral("voucher_pdfs/a.pdf")),
                 QByteArray("%PDF ok"));
        QCOMPARE(VoucherPdfService::readSavedFile(docs.path(), inside.fileName()), QByteArray("%PDF ok"));
        // With the place it was read from, for the preview and the share.
        const SavedVoucherPdf loaded =
            VoucherPdfService::loadSavedFile(docs.path(), QStringLiteral("voucher_pdfs/a.pdf"));
        // Both sides are resolved before comparing, since the temporary folder may itself be
        // reached through a link and the same file then has two spellings.
        QCOMPARE(QFileInfo(loaded.path).canonicalFilePath(), QFileInfo(inside).canonicalFilePath());
        QCOMPARE(loaded.fileName, QStringLiteral("a.pdf"));
        QCOMPARE(loaded.bytes, QByteArray("%PDF ok"));
    }
};

// Sets up a full application object, as the fonts and painting used by these tests need one.
QTEST_MAIN(VoucherPdfServiceTest)
#include "tst_voucher_pdf_service.moc"
