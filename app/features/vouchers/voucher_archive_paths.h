#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace corvane {

// The two folders of the voucher feature under the documents folder:
// `voucher_pdfs/<account>/<router>/<YYYY-MM>/` for archived PDFs and
// `voucher_templates/<account>/` for template backgrounds. Paths that arrive
// from stored print logs, templates, backups or the cloud are taken only when
// they name a file inside their own folder: a path that resolves anywhere
// else (.., another root, a link leading out) gives nothing, and nothing
// outside is ever read, copied, shared or deleted.
class VoucherArchivePaths
{
public:
    explicit VoucherArchivePaths(QString documentsDir);

    QString pdfRoot() const;
    QString templateRoot() const;
    QString pdfMonthFolder(const QString &accountScope, const QString &routerScope, const QDate &month) const;
    QString templateFolder(const QString &accountScope) const;

    // The absolute path of a stored PDF path (absolute, or relative to the
    // documents folder), when it lies inside the PDF folder.
    std::optional<QString> resolvePdf(const QString &storedPath) const;
    // The same for template backgrounds.
    std::optional<QString> resolveTemplateFile(const QString &storedPath) const;
    // A template background of one account only: inside its own folder.
    std::optional<QString> resolveTemplateFile(const QString &storedPath, const QString &accountScope) const;

    // `path` is inside `root` (after cleaning; through links when it exists).
    static std::optional<QString> resolveInside(const QString &root, const QString &base, const QString &storedPath);

private:
    QString m_documents;
};

} // namespace corvane
