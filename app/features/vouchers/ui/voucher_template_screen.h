#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_template_models.h"
#include "widgets/ui/rebuild_queue.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QScrollArea;
class QToolButton;

namespace corvane {

class ProviderContainer;
class VoucherStudioWorkflow;

// The fixed sample card of the studio and the field editor.
VoucherCredential voucherSampleCard();

// The template studio: every template as a card with a live preview; choose
// the one printing uses, copy and customise a built-in, edit, copy or delete
// a custom one, and make a new one from an image file.
class VoucherTemplateScreen : public QWidget
{
    Q_OBJECT
public:
    explicit VoucherTemplateScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // Picks an image file (a path, empty for none); tests answer in place of the dialog.
    using FilePicker = std::function<QString(QWidget *parent)>;
    static void setFilePicker(FilePicker picker);
    static QCoro::Task<QString> pickImageFile(QWidget *parent);
    // Asks for a template name, trimmed (empty when cancelled); tests answer in place of the dialog.
    using NameAsker = std::function<QString(QWidget *parent, const QString &initial)>;
    static void setNameAsker(NameAsker asker);
    static QCoro::Task<QString> askName(QWidget *parent, QString initial);

    void importImage();
    void duplicate(const VoucherTemplate &tpl);
    void remove(const VoucherTemplate &tpl);
    // Opens the field editor on the template. For a fresh copy, `reselect`
    // names the template selected before it: left without a save, the copy
    // stays in the list and the earlier choice is selected again.
    void openEditor(const VoucherTemplate &tpl, std::optional<QString> reselect = std::nullopt);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    static int columnsFor(int width);
    QCoro::Task<void> selectFlow(QString id);
    QCoro::Task<void> importFlow();
    QCoro::Task<void> duplicateFlow(VoucherTemplate source);
    QCoro::Task<void> removeFlow(VoucherTemplate doomed);

    ProviderContainer &m_container;
    VoucherStudioWorkflow *m_workflow;
    QScrollArea *m_scroll;
    int m_columns = 0;
    RebuildQueue m_rebuild{this, [this] { rebuild(); }};
    // Ends the screen's questions and steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

// The print log: one row per output, newest first, with a clear action.
class VoucherPrintHistoryScreen : public QWidget
{
    Q_OBJECT
public:
    explicit VoucherPrintHistoryScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // Opens the saved PDF of a log entry.
    void openEntry(const VoucherPrintLogEntry &entry);

private:
    void rebuild();
    QCoro::Task<void> clearFlow();
    QCoro::Task<void> openFlow(VoucherPrintLogEntry entry);

    ProviderContainer &m_container;
    VoucherStudioWorkflow *m_workflow;
    QScrollArea *m_scroll;
    QToolButton *m_clear = nullptr;
    RebuildQueue m_rebuild{this, [this] { rebuild(); }};
    // Ends the clear's question and step when the screen goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
