#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_pdf_archive_filter.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace corvane {

class AppLabel;
class ProviderContainer;
class VoucherStudioController;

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
    void message(const QString &text);
    QCoro::Task<void> removeTask(QString question, QString id);
    QCoro::Task<void> clearTask();

    ProviderContainer &m_container;
    std::shared_ptr<VoucherStudioController> m_studio;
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
    // Reads the saved PDF of `entry` off the GUI thread and pushes its preview
    // on the navigator of `from`; while `from` lives, a failure goes to `onFailure`.
    static void openSaved(QWidget *from, ProviderContainer &container, VoucherPrintLogEntry entry,
                          std::function<void(const QString &message)> onFailure);
    int pageCount() const { return m_pages; }

private:
    int m_pages = 0;
};

} // namespace corvane
