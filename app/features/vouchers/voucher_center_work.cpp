/*
 * Carries out the voucher centre's longer operations as coroutines: reading router references,
 * editing a stored card, opening a saved PDF and importing or replacing a template image. Each
 * coroutine takes its services from the container before its first co_await, so the container
 * reference is not used after a suspension. Failures surface as exceptions to whoever awaits the
 * task.
 */
#include "features/vouchers/voucher_center_work.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/router/user_manager_catalog.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <variant>

namespace corvane {

QCoro::Task<VoucherCenterReferences> VoucherCenterWork::loadReferences(ProviderContainer &container)
{
    auto app = container.read(appControllerProvider);
    auto catalog = container.read(userManagerCatalogProvider);
    const auto [client, profile] = app->requireActiveConnection();
    VoucherCenterReferences out;
    // Kept as a bare address that tells which client the lists came from; it owns nothing and does
    // not keep the client alive.
    out.client = client.get();
    const CatalogLoadResult result = co_await catalog->loadProfiles(*client, profile);
    out.profiles = result.profiles;
    out.warning = result.warning;
    // For other generations the groups stay empty and no request is made for them.
    if (profile.generation() == RouterOsGeneration::v7)
        out.groups = toMaps(co_await client->list(QStringLiteral("/user-manager/user/group")));
    co_return out;
}

QCoro::Task<void> VoucherCenterWork::editCreatedVoucher(ProviderContainer &container, QString batchId,
                                                        VoucherCredential card, QString password, QString comment)
{
    if (!card.id || card.id->isEmpty())
        throw StateError(QStringLiteral("تعذر تحديد الكرت على الراوتر."));
    auto client = container.read(appControllerProvider)->requireActiveClient();
    auto studio = container.read(voucherStudioProvider);
    QVariantMap fields;
    fields.insert(QStringLiteral("password"), password);
    fields.insert(QStringLiteral("comment"), comment);
    // The router is changed first: if this throws, the stored batch keeps its old password and
    // comment, so it does not show values the router never took.
    co_await client->update(QStringLiteral("/user-manager/user"), *card.id, fields);
    card.password = password;
    card.comment = comment;
    co_await studio->updateCreatedVoucher(batchId, card);
}

QCoro::Task<SavedVoucherPdf> VoucherCenterWork::openSavedPdf(ProviderContainer &container, VoucherPrintLogEntry entry)
{
    const QString documentsDir = container.read(voucherStudioProvider)->documentsDir();
    // The container is read on the calling thread, and the worker gets only copies of two strings.
    // An entry without a path is passed on as an empty one.
    const QString stored = entry.filePath.value_or(QString());
    // The failure comes back as a value: an exception does not cross the worker thread as it is.
    auto future = QtConcurrent::run([documentsDir, stored]() -> std::variant<SavedVoucherPdf, QString> {
        try {
            return VoucherPdfService::loadSavedFile(documentsDir, stored);
        } catch (const CorvaneError &error) {
            return error.message();
        }
    });
    auto loaded = co_await future;
    // Thrown again on the awaiting side as a StateError; only the message survives the crossing,
    // not the original error type.
    if (auto *failure = std::get_if<QString>(&loaded))
        throw StateError(*failure);
    co_return std::get<SavedVoucherPdf>(std::move(loaded));
}

QByteArray VoucherCenterWork::readImageFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ArgumentError(QStringLiteral("تعذر قراءة ملف الصورة."));
    // Checked before anything is read, so a huge file never reaches memory.
    if (info.size() > VoucherStudioController::maxImageBytes)
        throw ArgumentError(QStringLiteral("حجم الصورة كبير جدًا (الحد الأقصى 15 ميغابايت)."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ArgumentError(QStringLiteral("تعذر قراءة ملف الصورة: ") + file.errorString());
    // The file may have grown since the size check, so the read is bounded as well; a result one
    // byte over the limit reveals that.
    return file.read(VoucherStudioController::maxImageBytes + 1);
}

QCoro::Task<VoucherTemplate> VoucherCenterWork::importTemplateImage(ProviderContainer &container, QString path,
                                                                    QString name)
{
    auto studio = container.read(voucherStudioProvider);
    // An unreadable or oversized file throws here, before the studio is asked to do anything. Only
    // the file's name is passed on, without its folder.
    const QByteArray bytes = readImageFile(path);
    co_return co_await studio->importBackground(bytes, QFileInfo(path).fileName(), name);
}

QCoro::Task<VoucherTemplate> VoucherCenterWork::replaceTemplateImage(ProviderContainer &container, QString path,
                                                                     VoucherTemplate current)
{
    auto studio = container.read(voucherStudioProvider);
    // Read in full before the studio is called, so a bad file leaves the current template as it
    // was.
    const QByteArray bytes = readImageFile(path);
    co_return co_await studio->replaceBackground(bytes, QFileInfo(path).fileName(), current);
}

} // namespace corvane
