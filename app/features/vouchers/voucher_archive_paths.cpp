/*
 * Builds the voucher folders under one documents folder and checks stored paths against them. The
 * resolve methods differ only in the root they pass to resolveInside, which tests the cleaned text
 * of the path first and then, for something that exists on disk, its real location. Callers get an
 * absolute path or nothing.
 */
#include "features/vouchers/voucher_archive_paths.h"

#include "core/data/app_data_scope.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

// Cleaning drops a trailing slash, so the folder names can be appended with their own.
VoucherArchivePaths::VoucherArchivePaths(QString documentsDir)
    : m_documents(QDir::cleanPath(std::move(documentsDir)))
{}

QString VoucherArchivePaths::pdfRoot() const
{
    return m_documents + QStringLiteral("/voucher_pdfs");
}

QString VoucherArchivePaths::templateRoot() const
{
    return m_documents + QStringLiteral("/voucher_templates");
}

QString VoucherArchivePaths::pdfMonthFolder(const QString &accountScope, const QString &routerScope,
                                            const QDate &month) const
{
    return pdfRoot() + QLatin1Char('/') + AppDataScope::safe(accountScope) + QLatin1Char('/') +
           AppDataScope::safe(routerScope, AppDataScope::routerFallback) + QLatin1Char('/') +
           month.toString(QStringLiteral("yyyy-MM"));
}

QString VoucherArchivePaths::templateFolder(const QString &accountScope) const
{
    return templateRoot() + QLatin1Char('/') + AppDataScope::safe(accountScope);
}

std::optional<QString> VoucherArchivePaths::resolvePdf(const QString &storedPath) const
{
    return resolveInside(pdfRoot(), m_documents, storedPath);
}

std::optional<QString> VoucherArchivePaths::resolveTemplateFile(const QString &storedPath) const
{
    return resolveInside(templateRoot(), m_documents, storedPath);
}

std::optional<QString> VoucherArchivePaths::resolveTemplateFile(const QString &storedPath,
                                                                const QString &accountScope) const
{
    return resolveInside(templateFolder(accountScope), m_documents, storedPath);
}

std::optional<QString> VoucherArchivePaths::resolveInside(const QString &root, const QString &base,
                                                          const QString &storedPath)
{
    const QString trimmed = storedPath.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QChar(0)))
        return std::nullopt;
    // Cleaning comes before the prefix test, so "voucher_pdfs/../x.pdf" is judged as "x.pdf" in
    // the documents folder and refused.
    const QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(trimmed) ? trimmed : base + QLatin1Char('/') + trimmed);
    const QString cleanRoot = QDir::cleanPath(root);
    // The added slash keeps out a sibling such as "voucher_pdfs_old", and also the root itself.
    if (!absolute.startsWith(cleanRoot + QLatin1Char('/')))
        return std::nullopt;
    // A link (the file or a folder on the way) must not lead out either.
    const QFileInfo info(absolute);
    // exists() follows links and is false for a broken one, hence isSymLink(); its canonical path
    // is empty and is refused below.
    if (info.exists() || info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        // The root is made canonical too, since the documents folder may itself be reached through
        // a link.
        QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
        if (canonicalRoot.isEmpty())
            canonicalRoot = cleanRoot;
        if (canonical.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
            return std::nullopt;
    }
    return absolute;
}

} // namespace corvane
