/*
 * Reads a zip held in memory into a list of members, or throws without returning one. The open
 * function walks the archive twice: the first walk looks only at directory entries, sums their
 * declared sizes and lets the caller's admit callback object, and the second inflates contents
 * under the same bounds. Every check of its own fails through refuse, so a returned archive is
 * complete. Lookups by name then go through an index of positions in the member list.
 */
#include "core/backup/backup_archive.h"

#include "core/errors.h"

#include <QBuffer>
#include <QStringDecoder>

#include <quazip/quazip.h>
#include <quazip/unzip.h>

namespace corvane {

namespace {

const QString errorNotArchive = QStringLiteral("الملف ليس نسخة Corvane صالحة.");

// Whole MiB for messages, rounded down: a bound of 1.5 MiB shows as 1.
QString mib(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

// Never returning is what lets callers use a value straight after its check, such as *name after
// the test for !name.
[[noreturn]] void refuse(const QString &message)
{
    throw ArgumentError(message, FailureKind::unknown, QStringLiteral("backup-archive-refused"));
}

// Strict UTF-8: a malformed sequence gives none.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the conversion, which decode alone puts off; hasError means
    // something only after that. Being stateless, the decoder also counts a sequence cut off at
    // the end as an error.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isLink(const unz_file_info64 &info)
{
    // Unix attributes sit in the high half when the archive was made on Unix.
    constexpr uLong unixHost = 3;
    constexpr uLong typeMask = 0170000;
    constexpr uLong linkType = 0120000;
    // Mode 0120777 masked with 0170000 gives 0120000, a link; a regular file's 0100644 gives
    // 0100000 and passes.
    return (info.version >> 8) == unixHost && ((info.external_fa >> 16) & typeMask) == linkType;
}

} // namespace

namespace {

// The name of the current member, checked.
QString memberName(unzFile file, unz_file_info64 &info)
{
    // The first call only learns the name's length; the second fills a buffer of exactly that
    // size.
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        refuse(errorNotArchive);
    QByteArray rawName(static_cast<qsizetype>(info.size_filename), Qt::Uninitialized);
    if (unzGetCurrentFileInfo64(file, &info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK)
        refuse(errorNotArchive);
    const auto name = strictUtf8(rawName);
    if (!name || name->isEmpty() || name->contains(QChar(0)))
        refuse(QStringLiteral("اسم أحد ملفات النسخة غير صالح."));
    return *name;
}

} // namespace

BackupArchive BackupArchive::open(const QByteArray &bytes, const Limits &limits, const Admit &admit,
                                  const Progress &progress)
{
    if (bytes.size() > limits.archiveBytes)
        refuse(QStringLiteral("حجم ملف النسخة يتجاوز الحد المسموح (%1 MB).").arg(mib(limits.archiveBytes)));

    // QBuffer wants a non-const array; this copy shares the caller's data instead of duplicating
    // it.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        refuse(errorNotArchive);
    unzFile file = zip.getUnzFile();
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK)
        refuse(errorNotArchive);
    // An early refusal on the count the archive states about itself; the loops below still count
    // the entries they meet.
    if (global.number_entry > static_cast<ZPOS64_T>(limits.entries))
        refuse(QStringLiteral("عدد الملفات داخل النسخة يتجاوز الحد المسموح (%1).").arg(limits.entries));

    // The directory first: every name, link and declared size is checked,
    // and the declared sizes summed, before any member is inflated.
    BackupArchive archive;
    {
        qint64 declared = 0;
        int entries = 0;
        int status = unzGoToFirstFile(file);
        while (status == UNZ_OK) {
            if (++entries > limits.entries)
                refuse(QStringLiteral("عدد الملفات داخل النسخة يتجاوز الحد المسموح (%1).").arg(limits.entries));
            unz_file_info64 info{};
            const QString name = memberName(file, info);
            if (info.flag & 1u)
                refuse(QStringLiteral("النسخة تحوي ملفات مشفرة لا يمكن قراءتها."));
            if (isLink(info))
                refuse(QStringLiteral("النسخة تحوي رابطًا رمزيًا (%1)؛ لا تُقبل الروابط.").arg(name));
            if (info.uncompressed_size > static_cast<ZPOS64_T>(limits.entryBytes))
                refuse(QStringLiteral("الملف %1 داخل النسخة أكبر من الحد المسموح (%2 MB).")
                           .arg(name, mib(limits.entryBytes)));
            // The entry bound was checked just before, so the sum can pass totalBytes by one
            // member at most before it is refused: 1024 + 256 MiB with the default limits, far
            // from overflow.
            declared += static_cast<qint64>(info.uncompressed_size);
            if (declared > limits.totalBytes)
                refuse(QStringLiteral("حجم محتوى النسخة يتجاوز الحد المسموح (%1 MB).").arg(mib(limits.totalBytes)));
            // Runs once per entry, folders and repeated names included, and only after the entry
            // passed the checks above. What it throws leaves open unchanged.
            if (admit)
                admit(name, static_cast<qint64>(info.uncompressed_size));
            status = unzGoToNextFile(file);
        }
        // The loop also stops on a read error; only the end-of-list status proves that the whole
        // directory was seen.
        if (status != UNZ_END_OF_LIST_OF_FILE)
            refuse(errorNotArchive);
        archive.m_totalBytes = declared;
    }

    // total holds the sizes of finished members only, so the checks below add the current content
    // to it; reported is the position last passed to progress.
    qint64 total = 0;
    qint64 reported = 0;
    int status = unzGoToFirstFile(file);
    while (status == UNZ_OK) {
        if (archive.m_members.size() >= limits.entries)
            refuse(QStringLiteral("عدد الملفات داخل النسخة يتجاوز الحد المسموح (%1).").arg(limits.entries));
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            refuse(errorNotArchive);
        QByteArray rawName(static_cast<qsizetype>(info.size_filename), Qt::Uninitialized);
        if (unzGetCurrentFileInfo64(file, &info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            refuse(errorNotArchive);
        const auto name = strictUtf8(rawName);
        if (!name || name->isEmpty() || name->contains(QChar(0)))
            refuse(QStringLiteral("اسم أحد ملفات النسخة غير صالح."));
        if (info.flag & 1u)
            refuse(QStringLiteral("النسخة تحوي ملفات مشفرة لا يمكن قراءتها."));
        if (isLink(info))
            refuse(QStringLiteral("النسخة تحوي رابطًا رمزيًا (%1)؛ لا تُقبل الروابط.").arg(*name));
        if (info.uncompressed_size > static_cast<ZPOS64_T>(limits.entryBytes))
            refuse(QStringLiteral("الملف %1 داخل النسخة أكبر من الحد المسموح (%2 MB).")
                       .arg(*name, mib(limits.entryBytes)));

        Member member;
        member.name = *name;
        // A trailing slash marks a folder, which is kept as a member with empty bytes and is not
        // opened.
        member.directory = name->endsWith(QLatin1Char('/'));
        if (!member.directory) {
            if (unzOpenCurrentFile(file) != UNZ_OK)
                refuse(QStringLiteral("تعذر قراءة أحد ملفات النسخة."));
            // The header's size may lie: reading stops at the bound whatever it says.
            QByteArray content;
            // Reserving by the declared size is bounded, since a size above entryBytes was refused
            // above.
            content.reserve(static_cast<qsizetype>(info.uncompressed_size));
            char chunk[65536];
            for (;;) {
                const int read = unzReadCurrentFile(file, chunk, sizeof chunk);
                if (read < 0) {
                    unzCloseCurrentFile(file);
                    refuse(QStringLiteral("تعذر قراءة أحد ملفات النسخة."));
                }
                if (read == 0)
                    break;
                content.append(chunk, read);
                // Checked after each chunk, so content goes past the declared size by at most 64
                // KiB before the refusal.
                if (content.size() > static_cast<qint64>(info.uncompressed_size)) {
                    unzCloseCurrentFile(file);
                    refuse(QStringLiteral("الملف %1 داخل النسخة أكبر من الحجم المذكور له.").arg(*name));
                }
                // Reports come at least 4 MiB apart: with 3 MiB finished and none reported, the
                // first comes once this member reaches 1 MiB. A last stretch below 4 MiB is not
                // reported, so progress need not reach the total.
                if (progress && total + content.size() - reported >= 4 * 1024 * 1024) {
                    reported = total + content.size();
                    progress(reported, archive.m_totalBytes);
                }
                if (content.size() > limits.entryBytes) {
                    unzCloseCurrentFile(file);
                    refuse(QStringLiteral("الملف %1 داخل النسخة أكبر من الحد المسموح (%2 MB).")
                               .arg(*name, mib(limits.entryBytes)));
                }
                if (total + content.size() > limits.totalBytes) {
                    unzCloseCurrentFile(file);
                    refuse(QStringLiteral("حجم محتوى النسخة يتجاوز الحد المسموح (%1 MB).").arg(mib(limits.totalBytes)));
                }
            }
            // Closing a fully read member is when its CRC is compared, so damaged content can show
            // up here although every read succeeded.
            if (unzCloseCurrentFile(file) != UNZ_OK)
                refuse(QStringLiteral("تعذر قراءة أحد ملفات النسخة."));
            total += content.size();
            member.bytes = std::move(content);
        }
        // Must come before the append: the current size is the position the member is about to
        // take, and its name is still there to read. A repeated name overwrites its position, so
        // "a", "b", "a" leaves a at 2 and b at 1.
        archive.m_index.insert(member.name, archive.m_members.size());
        archive.m_members.append(std::move(member));
        status = unzGoToNextFile(file);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE)
        refuse(errorNotArchive);
    zip.close();
    return archive;
}

QByteArray BackupArchive::read(const QString &name) const
{
    // An empty result can also mean an empty member or a folder; contains tells these from a
    // missing name.
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? QByteArray() : m_members.at(*it).bytes;
}

} // namespace corvane
