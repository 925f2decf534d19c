#pragma once

#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_template_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

namespace corvane {

// A PDF written into the archive.
struct SavedVoucherPdf
{
    QString path;
    QString fileName;
    QByteArray bytes;
    qint64 sizeBytes = 0;
};

// What one run prints.
struct VoucherPdfRequest
{
    QString loginUrl;
    VoucherPrintOptions options;
    QString routerHost;
    qint64 serialStart = 1;
    VoucherTemplate tpl;
    QList<VoucherCredential> vouchers;
};

// Where one card of a run lands.
struct VoucherCellPlacement
{
    int page = 0;
    int cell = 0;
    int column = 0;
    int row = 0;
    int voucherIndex = 0;
    qint64 serial = 0;
};

// Turns cards into an A4 PDF laid out by a template, and keeps the archive of
// such files under <documents>/voucher_pdfs/<account>/<router>/<YYYY-MM>/.
// Keeps no state between calls.
class VoucherPdfService
{
public:
    // The PDF bytes; no file is touched. Safe on a worker thread once the
    // embedded fonts are registered (PdfFonts::ensureRegistered on the GUI
    // thread). `documentsDir` is where template backgrounds are looked up.
    static QByteArray build(const VoucherPdfRequest &request, const QString &documentsDir);

    // Renders on a worker thread and writes the file into the archive under a
    // name no other file there has. Fails with "لا توجد كروت لحفظها." for an
    // empty list (nothing written) and with the file error when writing fails.
    static QCoro::Task<SavedVoucherPdf> saveVouchers(QString documentsDir, QString accountScope, QString routerScope,
                                                     VoucherPdfRequest request);

    // The bytes of an archived file; a path outside the archive or a missing
    // file fails with "ملف PDF غير موجود على الجهاز.".
    static QByteArray readSavedFile(const QString &documentsDir, const QString &storedPath);
    // The same with the path it resolved to (resolved once) and the file's name and size.
    static SavedVoucherPdf loadSavedFile(const QString &documentsDir, const QString &storedPath);

    // Every card position of a run, in order (page, cell, grid place, serial).
    static QList<VoucherCellPlacement> placements(const VoucherPageLayout &layout, int voucherCount,
                                                  qint64 serialStart);
    // The grid's origin (top-left of cell 0) and the card size, in points.
    static QRectF firstCardRect(const VoucherPageLayout &layout, double aspectRatio);
    static QRectF cardRect(const VoucherPageLayout &layout, double aspectRatio, int column, int row);

    // "CV_" + profile part + "_" + count + "_" + yyyy-MM-dd_HH-mm-ss + ".pdf".
    static QString fileNameFor(const QList<VoucherCredential> &vouchers, const QDateTime &time);
    static QString safeFilePart(const QString &text);
};

} // namespace corvane
