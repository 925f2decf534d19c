#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_pdf_archive_filter.h"
#include "widgets/ui/rebuild_queue.h"
#include "features/vouchers/voucher_pdf_service.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace corvane {

class AppLabel;
class ProviderContainer;
class VoucherStudioWorkflow;

// The archive of saved voucher PDFs: search and filter, preview, print again,
// share, delete one file or clear the archive. Only files inside the archive
// folder are ever opened, shared, printed or deleted.
class VoucherPdfArchiveScreen : public QWidget
{
    Q_OBJECT
public:
    explicit VoucherPdfArchiveScreen(ProviderContainer &container, QWidget *parent = nullptr);

    VoucherPdfArchiveFilter &filter() { return m_filter; }
    QList<VoucherPrintLogEntry> listed() const;
    void rebuild();
    void preview(const VoucherPrintLogEntry &entry);
    void share(const VoucherPrintLogEntry &entry);
    void print(const VoucherPrintLogEntry &entry);
    void remove(const VoucherPrintLogEntry &entry);
    void clearArchive();

private:
    QCoro::Task<void> previewFlow(VoucherPrintLogEntry entry);
    QCoro::Task<void> shareFlow(VoucherPrintLogEntry entry);
    QCoro::Task<void> printFlow(VoucherPrintLogEntry entry);
    QCoro::Task<void> removeFlow(VoucherPrintLogEntry entry);
    QCoro::Task<void> clearFlow();

    ProviderContainer &m_container;
    VoucherStudioWorkflow *m_workflow;
    VoucherPdfArchiveFilter m_filter;
    QLineEdit *m_search;
    QComboBox *m_sort;
    QComboBox *m_range;
    QComboBox *m_action;
    QComboBox *m_package;
    AppLabel *m_count;
    AppLabel *m_total;
    QScrollArea *m_scroll;
    QToolButton *m_clear;
    RebuildQueue m_rebuild{this, [this] { rebuild(); }};
    // Ends the screen's questions and steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

// A saved PDF shown page by page (rendered by the PDF module), with print and share.
class VoucherPdfPreviewPage : public QWidget
{
    Q_OBJECT
public:
    VoucherPdfPreviewPage(ProviderContainer &container, QByteArray pdf, QString path, QString title,
                          QWidget *parent = nullptr);
    // Pushes the preview of the saved PDF of `entry` on the navigator of
    // `from`, or shows there why it could not be opened.
    static void push(QWidget *from, ProviderContainer &container, const WorkflowResult<SavedVoucherPdf> &opened,
                     const VoucherPrintLogEntry &entry);
    int pageCount() const { return m_pages; }

private:
    QCoro::Task<void> printFlow(QByteArray pdf, QString title);
    QCoro::Task<void> shareFlow(QString path);

    ProviderContainer &m_container;
    VoucherStudioWorkflow *m_workflow;
    int m_pages = 0;
    // Ends the page's steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
