/*
 * Renders voucher cards into an A4 PDF and keeps such files in the archive. placements decides the
 * page, cell and serial of every card, cardRect turns a cell into a rectangle in points, and build
 * draws each card there through one shared painter. saveVouchers runs build on a worker thread and
 * then writes the bytes under an unused name, while loadSavedFile resolves a stored path and reads
 * the file back. Fonts have to be registered before build runs on a worker.
 */
#include "features/vouchers/voucher_pdf_service.h"

#include "core/errors.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_image.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/voucher_card_painter.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>

namespace corvane {

namespace {

const QString kNothingToSave = QStringLiteral("لا توجد كروت لحفظها.");
const QString kMissingFile = QStringLiteral("ملف PDF غير موجود على الجهاز.");

} // namespace

// Walks the cells in order and opens a new page when one is full. With six cells a page, start
// cell 4, two vouchers, two copies and first serial 10, voucher 0 takes cells 4 and 5 of page 0,
// voucher 1 takes cells 0 and 1 of page 1, and the serials are 10, 10, 11, 11.
QList<VoucherCellPlacement> VoucherPdfService::placements(const VoucherPageLayout &input, int voucherCount,
                                                          qint64 serialStart)
{
    // The divisions below need rows, columns and copies of at least 1, and std::clamp needs at
    // least one cell per page, so the clamped copy is used throughout instead of the input.
    const VoucherPageLayout layout = input.clamped();
    QList<VoucherCellPlacement> out;
    const int perPage = layout.cardsPerPage();
    const int copies = layout.copiesPerVoucher;
    // Widened before multiplying, so a large count times the copies cannot overflow an int.
    const qint64 items = qint64(voucherCount) * copies;
    int page = 0;
    int cell = std::clamp(layout.startCell, 0, perPage - 1);
    // The cap limits only the memory reserved up front; the list can still grow past it.
    out.reserve(int(std::min<qint64>(items, 1'000'000)));
    for (qint64 i = 0; i < items; ++i) {
        if (cell >= perPage) {
            ++page;
            cell = 0;
        }
        VoucherCellPlacement p;
        p.page = page;
        p.cell = cell;
        // Rows first, cell 5 in a grid of 3 columns lands in row 1, column 2. Columns first, cell
        // 5 in a grid of 4 rows lands in column 1, row 1.
        if (layout.fillOrder == VoucherFillOrder::rowsFirst) {
            p.row = cell / layout.columns;
            p.column = cell % layout.columns;
        } else {
            p.column = cell / layout.rows;
            p.row = cell % layout.rows;
        }
        // Integer division gives all copies of a voucher the same index, and so the same serial.
        p.voucherIndex = int(i / copies);
        p.serial = serialStart + p.voucherIndex;
        out.append(p);
        ++cell;
    }
    return out;
}

QRectF VoucherPdfService::cardRect(const VoucherPageLayout &input, double aspectRatio, int column, int row)
{
    const VoucherPageLayout l = input.clamped();
    const QSizeF page = PdfPageSetup::a4(l.orientation == VoucherPageOrientation::landscape).sizePt;
    const auto [wMm, hMm] = l.resolvedCardSize(aspectRatio);
    const double W = pdfPoints(wMm), H = pdfPoints(hMm);
    const double gx = pdfPoints(l.horizontalGapMm), gy = pdfPoints(l.verticalGapMm);
    const double mL = pdfPoints(l.marginLeftMm), mR = pdfPoints(l.marginRightMm);
    const double mT = pdfPoints(l.marginTopMm), mB = pdfPoints(l.marginBottomMm);
    double cx = 0, cy = 0;
    if (l.centerGrid) {
        // Half of the space left between the margins, with one gap fewer than there are columns.
        // For 500 points of room and 4 cards of 100 with gaps of 10, the grid is 430 wide and
        // moves in by 35. A grid wider than the room gives a negative shift.
        cx = (page.width() - mL - mR - (W * l.columns + gx * (l.columns - 1))) / 2;
        cy = (page.height() - mT - mB - (H * l.rows + gy * (l.rows - 1))) / 2;
    }
    // The offsets are added after centering, so they move the whole grid and do not change the
    // spacing.
    const double ox = mL + cx + pdfPoints(l.offsetXmm);
    const double oy = mT + cy + pdfPoints(l.offsetYmm);
    return QRectF(ox + column * (W + gx), oy + row * (H + gy), W, H);
}

QRectF VoucherPdfService::firstCardRect(const VoucherPageLayout &layout, double aspectRatio)
{
    return cardRect(layout, aspectRatio, 0, 0);
}

QByteArray VoucherPdfService::build(const VoucherPdfRequest &request, const QString &documentsDir)
{
    const VoucherTemplate &tpl = request.tpl;
    const VoucherPageLayout layout = tpl.pageLayout.clamped();
    PdfDocument document(PdfPageSetup::a4(layout.orientation == VoucherPageOrientation::landscape),
                         QStringLiteral("Corvane Vouchers"));
    // One decoded image for the whole run, so the file embeds it once: a
    // JPEG file as its own bytes; any other picture losslessly, at no more
    // than 300 pixels per inch of the card it fills.
    const VoucherCardPainter::Background read = VoucherCardPainter::readBackground(tpl, documentsDir);
    QImage background = read.image;
    const bool jpeg = !background.isNull() && document.keepJpeg(read.bytes, background.size());
    if (!jpeg)
        background = PdfImage::atMostPpi(background, cardRect(layout, tpl.aspectRatio, 0, 0).size(),
                                         VoucherCardPainter::pdfImageFit(layout.imageFit));
    // The painter gets the clamped layout too, so the cards are drawn with the same values that
    // placed them.
    VoucherTemplate run = tpl;
    run.pageLayout = layout;
    VoucherCardPainter painter(run, request.options, background, VoucherCardPainter::Target::pdf);
    painter.setLosslessBackground(!jpeg);
    QPainter &p = document.painter();
    int currentPage = 0;
    for (const VoucherCellPlacement &place : placements(layout, int(request.vouchers.size()), request.serialStart)) {
        // Placements come in page order, so comparing with the last page is enough. Page 0 is
        // drawn without a newPage call.
        if (place.page != currentPage) {
            document.newPage();
            currentPage = place.page;
        }
        // Painter state changed while drawing one card is undone before the next card is drawn.
        p.save();
        VoucherCardContent content{request.vouchers.at(place.voucherIndex), request.routerHost, place.serial,
                                   request.loginUrl};
        painter.paint(p, cardRect(layout, tpl.aspectRatio, place.column, place.row), content);
        p.restore();
    }
    return document.finish();
}

// Keeps ASCII letters, digits and hyphens, and characters from U+0600 to U+06FF; each run of
// others becomes a single underscore. "VIP  1 / day" gives "VIP_1_day". As runs are collapsed,
// removing one underscore at each end is enough. A text with nothing left gives "vouchers", and
// the result is cut to 40 characters.
QString VoucherPdfService::safeFilePart(const QString &text)
{
    QString out;
    bool lastUnderscore = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u < 128 && (c.isLetterOrNumber() || u == '-')) || (u >= 0x0600 && u <= 0x06FF);
        if (keep) {
            out += c;
            lastUnderscore = false;
        } else if (!lastUnderscore) {
            out += QLatin1Char('_');
            lastUnderscore = true;
        }
    }
    if (out.startsWith(QLatin1Char('_')))
        out.remove(0, 1);
    if (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    if (out.isEmpty())
        return QStringLiteral("vouchers");
    return out.left(40);
}

// The profile is named only when the cards have exactly one distinct profile. Cards without a
// profile are not counted, so they do not turn the name into "mixed". The cleaned part cannot
// contain a percent sign, so the chained arg calls cannot take it for a placeholder.
QString VoucherPdfService::fileNameFor(const QList<VoucherCredential> &vouchers, const QDateTime &time)
{
    QSet<QString> profiles;
    for (const VoucherCredential &v : vouchers) {
        const QString p = v.profile.value_or(QString()).trimmed();
        if (!p.isEmpty())
            profiles.insert(p);
    }
    const QString part = safeFilePart(profiles.size() == 1 ? *profiles.begin() : QStringLiteral("mixed"));
    return QStringLiteral("CV_%1_%2_%3.pdf")
        .arg(part)
        .arg(vouchers.size())
        .arg(time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QCoro::Task<SavedVoucherPdf> VoucherPdfService::saveVouchers(QString documentsDir, QString accountScope,
                                                             QString routerScope, VoucherPdfRequest request)
{
    if (request.vouchers.isEmpty())
        throw StateError(kNothingToSave);
    PdfFonts::ensureRegistered();
    // The worker's future is held here: the render runs off the event loop's thread.
    auto future = QtConcurrent::run([request, documentsDir] { return build(request, documentsDir); });
    QByteArray bytes = co_await future;
    // Taken once, after rendering, so the month folder and the time in the file name come from the
    // same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const VoucherArchivePaths paths(documentsDir);
    const QString folder = paths.pdfMonthFolder(accountScope, routerScope, now.date());
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("تعذر إنشاء مجلد أرشيف PDF: ") + folder);
    // A name no other file has, even for two saves in the same second.
    const QString name = fileNameFor(request.vouchers, now);
    const QString stem = name.chopped(4);
    QFile file;
    QString fileName;
    // NewOnly makes the open fail when the file exists, so testing and claiming the name are one
    // step. The first try uses the plain name, the next ones end in _2, _3 and so on.
    for (int n = 1; n < 10000; ++n) {
        fileName = n == 1 ? name : QStringLiteral("%1_%2.pdf").arg(stem).arg(n);
        file.setFileName(folder + QLatin1Char('/') + fileName);
        // The cards' passwords are on the pages: private to the user.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        // If the file exists, the name was taken and the next number is tried. If it does not, the
        // open failed for another reason and more names would not help.
        if (!file.exists())
            throw StateError(QStringLiteral("تعذر حفظ ملف PDF: ") + file.errorString());
    }
    if (!file.isOpen())
        throw StateError(QStringLiteral("تعذر حفظ ملف PDF: ") + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The error text is copied first, because closing and removing the file can change it. The
        // partly written file is then removed, so the archive does not keep a broken PDF.
        const QString error = file.errorString();
        file.close();
        file.remove();
        throw StateError(QStringLiteral("تعذر حفظ ملف PDF: ") + error);
    }
    file.close();
    SavedVoucherPdf saved;
    saved.path = file.fileName();
    saved.fileName = fileName;
    saved.sizeBytes = bytes.size();
    saved.bytes = std::move(bytes);
    co_return saved;
}

QByteArray VoucherPdfService::readSavedFile(const QString &documentsDir, const QString &storedPath)
{
    return loadSavedFile(documentsDir, storedPath).bytes;
}

SavedVoucherPdf VoucherPdfService::loadSavedFile(const QString &documentsDir, const QString &storedPath)
{
    const auto path = VoucherArchivePaths(documentsDir).resolvePdf(storedPath);
    if (!path || !QFileInfo(*path).isFile())
        throw StateError(kMissingFile);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(kMissingFile);
    SavedVoucherPdf saved;
    saved.path = *path;
    saved.fileName = QFileInfo(*path).fileName();
    saved.bytes = file.readAll();
    // The size is that of the bytes just read, so it agrees with `bytes`.
    saved.sizeBytes = saved.bytes.size();
    return saved;
}

} // namespace corvane
