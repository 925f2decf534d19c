#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_template_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QScrollArea;
class QToolButton;

namespace corvane {

class ProviderContainer;
class VoucherStudioController;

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
    void doneAsking() { m_asking = false; }
    QCoro::Task<void> importTask();
    QCoro::Task<void> duplicateTask(VoucherTemplate source);
    QCoro::Task<void> removeTask(VoucherTemplate doomed);
    // Runs a task that asks for a name or file; its failure shows over the screen and ends the asking.
    void startAsking(QCoro::Task<void> task);

    ProviderContainer &m_container;
    std::shared_ptr<VoucherStudioController> m_studio;
    QScrollArea *m_scroll;
    int m_columns = 0;
    // A name or file is being asked for: a second click starts nothing.
    bool m_asking = false;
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
    QCoro::Task<void> clearTask(QPointer<QToolButton> button);

    ProviderContainer &m_container;
    std::shared_ptr<VoucherStudioController> m_studio;
    QScrollArea *m_scroll;
    // Ends the clear's question and step when the screen goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
