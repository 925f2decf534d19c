#pragma once

#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_pdf_service.h"
#include "features/vouchers/voucher_template_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

class ProviderContainer;

// What the voucher centre offers the batch form: the router's profiles and,
// on RouterOS v7, its user groups.
struct VoucherCenterReferences
{
    QList<QVariantMap> profiles;
    QList<QVariantMap> groups;
    std::optional<QString> warning; // the catalogue's note about a partial read
    const void *client = nullptr;   // the router client they were read from
};

// The centre's router work, away from its screen. Both fail with the system's
// errors; the state error "لا يوجد اتصال نشط." without a connected router.
struct VoucherCenterWork
{
    static QCoro::Task<VoucherCenterReferences> loadReferences(ProviderContainer &container);
    // Sets a stored card's password and comment on the router (by its router
    // id), then in its stored batch. A card without a router id fails with
    // "تعذر تحديد الكرت على الراوتر." before anything is sent.
    static QCoro::Task<void> editCreatedVoucher(ProviderContainer &container, QString batchId, VoucherCredential card,
                                                QString password, QString comment);
    // A print's saved PDF, read on a worker thread from the archive of the
    // studio's documents folder. Fails with "ملف PDF غير موجود على الجهاز."
    // when the entry names no file, or one outside the archive, gone or unreadable.
    static QCoro::Task<SavedVoucherPdf> openSavedPdf(ProviderContainer &container, VoucherPrintLogEntry entry);

    // Reads an image file after checking its size on disk, so a huge file
    // never reaches memory. Fails with "تعذر قراءة ملف الصورة." (or the file's
    // error) and "حجم الصورة كبير جدًا (الحد الأقصى 15 ميغابايت).".
    static QByteArray readImageFile(const QString &path);
    // A new template named `name` over the image file at `path`.
    static QCoro::Task<VoucherTemplate> importTemplateImage(ProviderContainer &container, QString path, QString name);
    // `current` with the image file at `path` as its background.
    static QCoro::Task<VoucherTemplate> replaceTemplateImage(ProviderContainer &container, QString path,
                                                             VoucherTemplate current);
};

} // namespace corvane
