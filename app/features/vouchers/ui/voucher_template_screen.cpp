/*
 * Shows the voucher templates as a grid of live cards to select, copy, edit, delete or import, and
 * in a second page the log of prints and exports. Each page owns a VoucherStudioWorkflow, which
 * holds the data and does the work; its changed signal queues a rebuild that replaces the scrolled
 * page as a whole. User actions start detached coroutines that await a workflow step through
 * m_scope and then report the outcome. Questions such as a file, a name or a confirmation are
 * passed to the workflow as callbacks, so it decides when they are asked. The column count must be
 * set before cards are placed.
 */
#include "features/vouchers/ui/voucher_template_screen.h"

#include "core/presentation/plural_text.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "core/theme/app_theme.h"
#include "features/vouchers/ui/voucher_pdf_archive_screen.h"
#include "features/vouchers/ui/voucher_template_editor_screen.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/ui/voucher_template_preview.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "features/vouchers/voucher_studio_workflow.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"
#include "widgets/ui/sheet_scroll.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Holds the process-wide replacement for the file dialog, created on first use. While none is set
// it tests false and pickImageFile opens the real prompt. nameAsker works the same way for the
// name question.
VoucherTemplateScreen::FilePicker &filePicker()
{
    static VoucherTemplateScreen::FilePicker picker;
    return picker;
}

VoucherTemplateScreen::NameAsker &nameAsker()
{
    static VoucherTemplateScreen::NameAsker asker;
    return asker;
}

} // namespace

// Fixed values that fill the fields of the preview cards, so templates can be compared with the
// same content and without a real voucher.
VoucherCredential voucherSampleCard()
{
    VoucherCredential c;
    c.username = QStringLiteral("XUL-5B4O84");
    c.password = QStringLiteral("Hx4bR2");
    c.profile = QStringLiteral("باقة يوم كامل");
    c.validity = QStringLiteral("24h");
    c.price = QStringLiteral("1.000 OMR");
    c.dataLimit = QStringLiteral("10 GB");
    c.speed = QStringLiteral("10M/2M");
    return c;
}

void VoucherTemplateScreen::setFilePicker(FilePicker picker)
{
    filePicker() = std::move(picker);
}

// A picker that has been set answers directly and no dialog opens; otherwise the coroutine waits
// for the user's choice in the prompt.
QCoro::Task<QString> VoucherTemplateScreen::pickImageFile(QWidget *parent)
{
    if (filePicker())
        co_return filePicker()(parent);
    co_return co_await FilePrompt::open(parent, QStringLiteral("اختر صورة القالب"),
                                        QStringLiteral("الصور (*.png *.jpg *.jpeg *.webp)"));
}

void VoucherTemplateScreen::setNameAsker(NameAsker asker)
{
    nameAsker() = std::move(asker);
}

// The result is trimmed on both paths. A cancelled prompt and a name made of spaces both come back
// as an empty string, so the caller cannot tell them apart.
QCoro::Task<QString> VoucherTemplateScreen::askName(QWidget *parent, QString initial)
{
    if (nameAsker())
        co_return nameAsker()(parent, initial).trimmed();
    const auto answer =
        co_await TextPrompt::run(parent, QStringLiteral("اسم القالب"), QStringLiteral("الاسم"), initial);
    co_return answer ? answer->trimmed() : QString();
}

VoucherTemplateScreen::VoucherTemplateScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
{
    setObjectName(QStringLiteral("VoucherTemplateScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // Has to exist before the first rebuild, which reads the viewport's width and puts its page in
    // here. The import button is added to the outer column instead, so it stays in place while the
    // cards scroll and survives rebuilds.
    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);
    auto *add =
        VoucherUiStyle::button(QStringLiteral("إضافة صورة قالب"), QStringLiteral("add_photo_alternate"), true, body);
    add->setObjectName(QStringLiteral("importButton"));
    connect(add, &QPushButton::clicked, this, [this] { importImage(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    auto *history = new QToolButton;
    history->setIcon(materialIcon(QStringLiteral("history"), AppTheme::current().scheme.primary, 22));
    history->setToolTip(QStringLiteral("سجل الطباعة"));
    history->setAutoRaise(true);
    connect(history, &QToolButton::clicked, this, [this] {
        if (PageNavigator *navigator = PageNavigator::of(this))
            navigator->push(new VoucherPrintHistoryScreen(m_container));
    });
    AppShell::Options options;
    options.title = QStringLiteral("قوالب الكروت");
    options.actions = {history};
    options.maxWidth = 1440;
    AppShell::fillPage(this, body, options);
    setStyleSheet(VoucherUiStyle::styleSheet());
    // Connected before the direct rebuild below, which gives the page its first content without
    // waiting for a change, be it the loading view or the grid.
    connect(m_workflow, &VoucherStudioWorkflow::changed, this, [this] { m_rebuild.queue(); });
    rebuild();
}

// The limits are inclusive lower bounds: 920 gives four columns, 919 three, 479 one. The result is
// at least 1, which rebuild relies on when it divides by the column count.
int VoucherTemplateScreen::columnsFor(int width)
{
    return width >= 920 ? 4 : width >= 700 ? 3 : width >= 480 ? 2 : 1;
}

void VoucherTemplateScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scroll area's viewport takes its new width when the layout runs,
    // after this event: count the columns then.
    QTimer::singleShot(0, this, [this] {
        // Rebuilding creates all cards anew, so it is done just when the count changes: growing
        // from 750 to 800 keeps three columns, shrinking to 690 gives two. The timer is bound to
        // this screen and does not fire once the screen is gone.
        if (columnsFor(m_scroll->viewport()->width()) != m_columns)
            rebuild();
    });
}

// Builds a complete new page off to the side and swaps it in as the last step. Widgets from the
// previous page must not be kept across a call; whatever has to survive belongs in members or in
// the workflow.
void VoucherTemplateScreen::rebuild()
{
    const AppTheme &theme = AppTheme::current();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);
    // Recorded even while loading, since resizeEvent compares against it and the grid below
    // divides by it.
    m_columns = columnsFor(m_scroll->viewport()->width());
    if (m_workflow->loading()) {
        auto *loading = new LoadingView(QString(), page);
        loading->setObjectName(QStringLiteral("templatesLoading"));
        loading->setMinimumHeight(240);
        column->addWidget(loading, 1);
    } else {
        auto *banner = new AppCard(page, QMargins(14, 10, 14, 10));
        auto *bannerText = new AppLabel(QStringLiteral("اختر قالبًا أو خصصه. على الشاشات الواسعة تظهر القوالب في شبكة "
                                                       "مدمجة بدل أن يأخذ كل قالب عرض الشاشة كاملًا."),
                                        TextStyle::BodySmall, TextTone::Secondary, banner);
        bannerText->setWordWrap(true);
        banner->body()->addWidget(bannerText);
        column->addWidget(banner);
        auto *grid = new QGridLayout;
        grid->setSpacing(12);
        const QString selected = m_workflow->selectedTemplateId();
        const QList<VoucherTemplate> templates = m_workflow->templates();
        for (int i = 0; i < templates.size(); ++i) {
            // A copy, because the button handlers below capture the template and run long after
            // this list has gone out of scope.
            const VoucherTemplate tpl = templates.at(i);
            const bool isSelected = tpl.id == selected;
            auto *card = new AppCard(page, QMargins(12, 12, 12, 12));
            card->setObjectName(QStringLiteral("templateCard_") + tpl.id);
            // An empty optional is passed for a card that is not selected, instead of some neutral
            // colour chosen here.
            card->setBorderColor(isSelected ? std::optional<QColor>(theme.scheme.primary) : std::nullopt);
            // The previews share the workflow's background cache. It belongs to the workflow and
            // not to the page, so a rebuild can take images that are already loaded instead of
            // starting with an empty cache.
            auto *preview = new VoucherTemplatePreview(m_workflow->backgrounds(), card);
            // Lowers the preview's own minimum of 200. With four columns at a width of 920, three
            // gaps of 12 leave 221 for a card, and its margins of 12 on both sides leave 197 for
            // the preview, which the default would not allow.
            preview->setMinimumWidth(120);
            preview->setCard(tpl, voucherSampleCard(), QStringLiteral("hotspot.local"), 1);
            card->body()->addWidget(preview);
            auto *line = new QHBoxLayout;
            auto *radio = new QRadioButton(card);
            // The choice is stored as it is made.
            FieldEdits::setTakesEffectAtOnce(radio);
            radio->setChecked(isSelected);
            // Uses clicked and not toggled, because the setChecked call above would otherwise
            // start a selection during the build. Qt groups radio buttons by parent and each one
            // here has its own card, so the marks across cards come from isSelected when the page
            // is built.
            connect(radio, &QRadioButton::clicked, this, [this, id = tpl.id] { runDetached(selectFlow(id)); });
            line->addWidget(radio);
            auto *texts = new QVBoxLayout;
            auto *name = new AppLabel(displayText(tpl.name), TextStyle::Body, TextTone::Main, card);
            name->setWeight(700);
            name->setElided(true);
            texts->addWidget(name);
            auto *summary = new AppLabel(tpl.pageLayout.summary(tpl.aspectRatio) + QStringLiteral(" • ") +
                                             (tpl.isBuiltIn ? QStringLiteral("جاهز") : QStringLiteral("مخصص")),
                                         TextStyle::BodySmall, TextTone::Secondary, card);
            summary->setWordWrap(true);
            summary->setMaxLines(2);
            texts->addWidget(summary);
            line->addLayout(texts, 1);
            if (isSelected) {
                auto *tick = new QLabel(card);
                tick->setPixmap(materialIcon(QStringLiteral("check_circle"), theme.scheme.primary, 22).pixmap(22, 22));
                line->addWidget(tick);
            }
            card->body()->addLayout(line);
            auto *buttons = new QHBoxLayout;
            // Built-in templates are not edited in place: their main button makes a copy, which
            // then opens in the editor. Custom ones open directly.
            auto *main = VoucherUiStyle::button(tpl.isBuiltIn ? QStringLiteral("نسخ وتخصيص") : QStringLiteral("تعديل"),
                                                tpl.isBuiltIn ? QStringLiteral("content_copy") : QStringLiteral("edit"),
                                                false, card);
            connect(main, &QPushButton::clicked, this, [this, tpl] {
                if (tpl.isBuiltIn)
                    duplicate(tpl);
                else
                    openEditor(tpl);
            });
            buttons->addWidget(main, 1);
            auto *copy = new QToolButton(card);
            copy->setIcon(materialIcon(QStringLiteral("content_copy"), theme.scheme.primary, 18));
            copy->setToolTip(QStringLiteral("نسخ القالب"));
            connect(copy, &QToolButton::clicked, this, [this, tpl] { duplicate(tpl); });
            buttons->addWidget(copy);
            // Deleting is offered for custom templates alone; a built-in card gets no such button.
            if (!tpl.isBuiltIn) {
                auto *del = new QToolButton(card);
                del->setIcon(materialIcon(QStringLiteral("delete"), theme.scheme.error, 18));
                del->setToolTip(QStringLiteral("حذف"));
                connect(del, &QToolButton::clicked, this, [this, tpl] { remove(tpl); });
                buttons->addWidget(del);
            }
            card->body()->addLayout(buttons);
            // Fills row by row: with three columns, index 5 lands in row 1, column 2. Top
            // alignment keeps a shorter card at its own height instead of stretching it to the
            // tallest in its row.
            grid->addWidget(card, i / m_columns, i % m_columns, Qt::AlignTop);
        }
        // Stretches the empty columns too, so two templates in a four-column grid take a quarter
        // of the width each instead of half.
        for (int c = 0; c < m_columns; ++c)
            grid->setColumnStretch(c, 1);
        column->addLayout(grid);
    }
    column->addStretch(1);
    replacePage(m_scroll, page);
}

// The id is taken by value, as in the other flows here: the coroutine is detached and outlives the
// caller's argument, so a reference could dangle after the first suspension.
QCoro::Task<void> VoucherTemplateScreen::selectFlow(QString id)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return m_workflow->selectTemplate(id); });
    Toast::outcome(this, outcome);
}

void VoucherTemplateScreen::importImage()
{
    runDetached(importFlow());
}

QCoro::Task<void> VoucherTemplateScreen::importFlow()
{
    const auto made = co_await m_scope.step([&] {
        // Both questions go in as callbacks that use this screen as the dialog's parent. The name
        // starts out as a general custom-template title that the user can replace.
        return m_workflow->importImage([this] { return pickImageFile(this); },
                                       [this] { return askName(this, QStringLiteral("قالب مخصص")); });
    });
    // The editor opens on success alone, while the outcome goes to the toast in either case. No
    // earlier selection is passed on, so openEditor sets up no selection revert for an imported
    // template.
    if (made.isDone())
        openEditor(made.value.tpl);
    Toast::outcome(this, made);
}

void VoucherTemplateScreen::duplicate(const VoucherTemplate &tpl)
{
    runDetached(duplicateFlow(tpl));
}

QCoro::Task<void> VoucherTemplateScreen::duplicateFlow(VoucherTemplate source)
{
    const auto made = co_await m_scope.step([&] {
        // Proposes the source's name with a copy suffix. The inner callback captures its own copy
        // of the source, so it does not depend on the surrounding lambda.
        return m_workflow->duplicate(source,
                                     [this, source] { return askName(this, source.name + QStringLiteral(" - نسخة")); });
    });
    if (made.isDone())
        openEditor(made.value.tpl, made.value.selectedBefore);
    Toast::outcome(this, made);
}

void VoucherTemplateScreen::remove(const VoucherTemplate &tpl)
{
    runDetached(removeFlow(tpl));
}

QCoro::Task<void> VoucherTemplateScreen::removeFlow(VoucherTemplate doomed)
{
    // The confirmation is a callback of the delete step, so the question and the deletion form one
    // workflow step with a single outcome. The dialog names the template, since the grid behind it
    // shows several.
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->deleteTemplate(doomed, [this, doomed] {
            return ConfirmDialog::run(this, QStringLiteral("حذف القالب"),
                                      QStringLiteral("حذف قالب «%1» من الجهاز؟").arg(displayText(doomed.name)),
                                      QStringLiteral("حذف"), true);
        });
    });
    Toast::outcome(this, outcome);
}

// Opens the given template in a new editor page. Nothing is created when the screen is not inside
// a navigator, as the editor would then have no page stack to own it. A reselect id marks a fresh
// copy whose selection may have to be undone.
void VoucherTemplateScreen::openEditor(const VoucherTemplate &tpl, std::optional<QString> reselect)
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator)
        return;
    auto *editor = new VoucherTemplateEditorScreen(m_container, tpl);
    if (reselect && *reselect != tpl.id) {
        // The flag is shared because it is read about the time the editor goes away, when the
        // editor itself can no longer be asked. It turns true on the first saved signal and stays
        // so. Both the connection and the workflow's watch are set up before the push, so no save
        // is missed.
        auto saved = std::make_shared<bool>(false);
        connect(editor, &VoucherTemplateEditorScreen::saved, editor, [saved] { *saved = true; });
        m_workflow->revertSelectionWhenGone(editor, saved, tpl.id, *reselect);
    }
    navigator->push(editor);
}

// ---- print history

VoucherPrintHistoryScreen::VoucherPrintHistoryScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
{
    setObjectName(QStringLiteral("VoucherPrintHistoryScreen"));
    setLayoutDirection(Qt::RightToLeft);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    QList<QWidget *> actions;
    // Decided once, when the page opens: fillPage takes the actions a single time and rebuild does
    // not touch them. Entries logged later appear in the list but do not bring the button.
    if (!m_workflow->printLogs().isEmpty()) {
        auto *clear = new QToolButton;
        clear->setObjectName(QStringLiteral("clearHistory"));
        clear->setIcon(materialIcon(QStringLiteral("delete_sweep"), AppTheme::current().scheme.error, 22));
        clear->setToolTip(QStringLiteral("مسح السجل"));
        clear->setAutoRaise(true);
        connect(clear, &QToolButton::clicked, this, [this] { runDetached(clearFlow()); });
        actions.append(clear);
        m_clear = clear;
    }
    AppShell::Options options;
    options.title = QStringLiteral("سجل الطباعة والتصدير");
    options.actions = actions;
    AppShell::fillPage(this, m_scroll, options);
    connect(m_workflow, &VoucherStudioWorkflow::changed, this, [this] { m_rebuild.queue(); });
    rebuild();
}

QCoro::Task<void> VoucherPrintHistoryScreen::clearFlow()
{
    // Clearing also affects the printed marks on cards, which the question tells the user before
    // the step goes on. On success the button is hidden here by hand, because a rebuild replaces
    // the scrolled content and leaves the title bar's actions alone.
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->clearPrintHistory([this] {
            return ConfirmDialog::run(this, QStringLiteral("مسح سجل الطباعة"),
                                      QStringLiteral("سيتم أيضًا إزالة علامة «تمت طباعته» من جميع الكروت."),
                                      QStringLiteral("مسح"));
        });
    });
    // Nothing is left to clear.
    if (outcome.isDone())
        m_clear->hide();
    Toast::outcome(this, outcome);
}

void VoucherPrintHistoryScreen::rebuild()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setSpacing(8);
    const auto &logs = m_workflow->printLogs();
    if (logs.isEmpty()) {
        // Together with the stretch at the end of the column this centres the message vertically.
        // With entries present, the final stretch alone pushes them to the top.
        column->addStretch(1);
        column->addWidget(new AppLabel(QStringLiteral("لا توجد عمليات طباعة أو تصدير مسجلة."), TextStyle::Body,
                                       TextTone::Secondary, page),
                          0, Qt::AlignCenter);
    }
    const AppTheme &theme = AppTheme::current();
    const VoucherArchivePaths paths(m_workflow->documentsDir());
    for (const VoucherPrintLogEntry &e : logs) {
        auto *card = new AppCard(page, QMargins(14, 10, 14, 10));
        // Any action other than "print" is shown as a share, here and in the icon and label below,
        // so a new kind of action would need all three places changed.
        const bool printed = e.action == QLatin1String("print");
        card->setProperty("action", printed ? QStringLiteral("print") : QStringLiteral("share"));
        // A row whose file is still in the archive opens it.
        const auto resolved = e.filePath ? paths.resolvePdf(*e.filePath) : std::nullopt;
        // The log can outlive its files, so the check is made at each rebuild. An entry with no
        // path, an unresolved path or a missing file stays listed but cannot be clicked.
        if (resolved && QFileInfo(*resolved).isFile()) {
            card->setObjectName(QStringLiteral("historyEntry_") + e.id);
            card->setClickable(true);
            // The entry is captured by value, since the loop variable refers into the workflow's
            // log list, which may change before the click.
            connect(card, &AppCard::clicked, this, [this, e] { openEntry(e); });
        }
        auto *row = new QHBoxLayout;
        auto *badge = new QLabel(card);
        badge->setPixmap(
            materialIcon(e.action == QLatin1String("print") ? QStringLiteral("print") : QStringLiteral("share"),
                         theme.scheme.primary, 22)
                .pixmap(22, 22));
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->addWidget(new AppLabel(pluralText(e.usernames.size(), plural::cards()) + QStringLiteral(" • ") +
                                          displayText(e.templateName),
                                      TextStyle::Body, TextTone::Main, card));
        QString sub = e.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd  HH:mm"));
        if (e.batchTag)
            sub += QLatin1Char('\n') + *e.batchTag;
        auto *subtitle = new AppLabel(sub, TextStyle::BodySmall, TextTone::Secondary, card);
        // Date, time and batch tag read left to right, so the label is taken out of the page's
        // right-to-left direction, which could reorder their parts.
        subtitle->setLeftToRight(true);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(
            new AppLabel(e.action == QLatin1String("print") ? QStringLiteral("طباعة") : QStringLiteral("PDF"),
                         TextStyle::Label, TextTone::Secondary, card));
        card->body()->addLayout(row);
        column->addWidget(card);
    }
    column->addStretch(1);
    replacePage(m_scroll, page);
}

void VoucherPrintHistoryScreen::openEntry(const VoucherPrintLogEntry &entry)
{
    runDetached(openFlow(entry));
}

QCoro::Task<void> VoucherPrintHistoryScreen::openFlow(VoucherPrintLogEntry entry)
{
    // The file may have vanished since the row was built, so the workflow opens it afresh at the
    // click. The result is handed on as it is, success or failure, and the preview page's push
    // deals with both.
    const auto opened = co_await m_scope.step([&] { return m_workflow->openSaved(entry); });
    VoucherPdfPreviewPage::push(this, m_container, opened, entry);
}

} // namespace corvane
