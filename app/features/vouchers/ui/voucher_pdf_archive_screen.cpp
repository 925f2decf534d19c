/*
 * Shows the logged voucher PDFs as a searchable list of cards, plus a page that displays one of
 * them. The list is the workflow's print log seen through m_filter: a control writes its part of
 * the filter and calls rebuild(), which makes the cards anew, and changes in the workflow reach
 * the same method through m_rebuild. Actions on a card start a detached coroutine with its own
 * copy of the log entry, await one workflow step under m_scope and report the outcome as a toast.
 * A successful open passes the bytes and the path to the preview page, which renders the document
 * in its constructor and runs its own workflow for print and share.
 */
#include "features/vouchers/ui/voucher_pdf_archive_screen.h"
#include "core/presentation/router_value_text.h"

#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "core/theme/app_theme.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/voucher_studio_workflow.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/pdf_output_actions.h"
#include "widgets/ui/toast.h"
#include "widgets/ui/sheet_scroll.h"
#include "core/presentation/byte_size_text.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Turns an action code of the log into its Arabic word for a pill. A code not listed here is shown
// as it is stored, so the pill is still there for it. The same three codes are the item data of
// the action filter below.
QString actionLabel(const QString &action)
{
    if (action == QLatin1String("print"))
        return QStringLiteral("طباعة");
    if (action == QLatin1String("share"))
        return QStringLiteral("مشاركة");
    if (action == QLatin1String("saved"))
        return QStringLiteral("حفظ");
    return action;
}

} // namespace

// Builds the fixed controls once; afterwards just the package list, the labels and the page inside
// m_scroll change. The workflow is a child of the screen and is destroyed with it.
VoucherPdfArchiveScreen::VoucherPdfArchiveScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
{
    setObjectName(QStringLiteral("VoucherPdfArchiveScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("archiveSearch"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالملف أو الباقة أو اسم الكرت..."));
    enableClearButton(m_search, QStringLiteral("مسح البحث"));
    m_search->addAction(materialIcon(QStringLiteral("search"), AppTheme::current().secondaryText, 18),
                        QLineEdit::LeadingPosition);
    // The signal fires at each change of the text, typed or set by code, and the handler reaches
    // rebuild(). That needs widgets created further down, so no text may be set on this field
    // before the constructor is done.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter.search = text;
        rebuild();
    });
    column->addWidget(m_search);
    auto *filters = new FlowLayout(nullptr, 8, 8);
    m_sort = new QComboBox(body);
    // The row number is cast straight to PdfArchiveSort below, so these texts must stand in the
    // order of the enumerators. Choosing the third row, for example, gives PdfArchiveSort(2).
    m_sort->addItems({QStringLiteral("الأحدث أولًا"), QStringLiteral("الأقدم أولًا"), QStringLiteral("الأكبر حجمًا"),
                      QStringLiteral("الأصغر حجمًا")});
    m_range = new QComboBox(body);
    // Bound to PdfArchiveRange by position in the same way: a new row needs an enumerator at the
    // same place.
    m_range->addItems({QStringLiteral("كل التواريخ"), QStringLiteral("اليوم"), QStringLiteral("آخر 7 أيام"),
                       QStringLiteral("آخر 30 يومًا")});
    m_action = new QComboBox(body);
    // These rows carry the action code as item data, so their texts and their order can change
    // without touching the filter.
    m_action->addItem(QStringLiteral("كل العمليات"), QStringLiteral("all"));
    m_action->addItem(QStringLiteral("الملفات المطبوعة"), QStringLiteral("print"));
    m_action->addItem(QStringLiteral("الملفات المشتركة"), QStringLiteral("share"));
    m_action->addItem(QStringLiteral("المحفوظة فقط"), QStringLiteral("saved"));
    m_package = new QComboBox(body);
    // The search, the order and the filters change the view as they are used.
    for (QWidget *filter :
         {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_sort), static_cast<QWidget *>(m_range),
          static_cast<QWidget *>(m_action), static_cast<QWidget *>(m_package)})
        FieldEdits::setTakesEffectAtOnce(filter);
    // On a narrow window the filters wrap rather than widen the page.
    for (QComboBox *box : {m_sort, m_range, m_action, m_package})
        filters->addWidget(box);
    // QComboBox::activated comes from the user's choice and not from setCurrentIndex(). rebuild()
    // can therefore refill m_package without being called again by its own change.
    connect(m_sort, &QComboBox::activated, this, [this](int i) {
        m_filter.sort = PdfArchiveSort(i);
        rebuild();
    });
    connect(m_range, &QComboBox::activated, this, [this](int i) {
        m_filter.range = PdfArchiveRange(i);
        rebuild();
    });
    connect(m_action, &QComboBox::activated, this, [this] {
        m_filter.action = m_action->currentData().toString();
        rebuild();
    });
    // The filter gets the item data, which is the raw package name. The visible text has gone
    // through displayText() and may differ from what the log holds.
    connect(m_package, &QComboBox::activated, this, [this] {
        m_filter.package = m_package->currentData().toString();
        rebuild();
    });
    column->addLayout(filters);
    auto *summary = new QHBoxLayout;
    m_count = new AppLabel(QString(), TextStyle::Body, TextTone::Main, body);
    m_count->setWeight(700);
    m_count->setObjectName(QStringLiteral("archiveCount"));
    m_total = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, body);
    // A size such as "3 MB" would otherwise be laid out in the page's right-to-left order.
    m_total->setLeftToRight(true);
    summary->addWidget(m_count, 1);
    summary->addWidget(m_total);
    column->addLayout(summary);
    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);

    m_clear = new QToolButton;
    m_clear->setIcon(materialIcon(QStringLiteral("delete_sweep"), AppTheme::current().scheme.error, 22));
    m_clear->setToolTip(QStringLiteral("مسح الأرشيف"));
    m_clear->setAutoRaise(true);
    connect(m_clear, &QToolButton::clicked, this, [this] { clearArchive(); });
    AppShell::Options options;
    options.title = QStringLiteral("أرشيف ملفات PDF");
    options.subtitle = QStringLiteral("الوصول إلى ملفات الكروت المطبوعة والبحث فيها");
    options.leading = AppShell::leadingIcon(QStringLiteral("picture_as_pdf"));
    options.actions = {m_clear};
    AppShell::fillPage(this, body, options);
    setStyleSheet(VoucherUiStyle::styleSheet());
    // Workflow changes go through m_rebuild, while the filter controls call rebuild() directly.
    connect(m_workflow, &VoucherStudioWorkflow::changed, this, [this] { m_rebuild.queue(); });
    // The first fill stands last because rebuild() uses m_package, m_clear, both summary labels
    // and m_scroll, and their pointers have no value until the lines above have run.
    rebuild();
}

// The current time is read at each call because the date ranges count back from now. The same log
// can thus give another list later without any change in it.
QList<VoucherPrintLogEntry> VoucherPdfArchiveScreen::listed() const
{
    return m_filter.apply(m_workflow->printLogs(), QDateTime::currentDateTime());
}

// Recomputes the package choice, the summary and all cards from the log. The cards go into a new
// page that replaces the old one at the end, so no card has to be updated in place and no state
// may be kept in one.
void VoucherPdfArchiveScreen::rebuild()
{
    const AppTheme &theme = AppTheme::current();
    const auto &logs = m_workflow->printLogs();
    {
        // Clearing and refilling moves the current index several times; the blocker keeps the
        // box's signals quiet until this block ends.
        const QSignalBlocker block(m_package);
        m_package->clear();
        // Taken from the whole log and not from the filtered list: otherwise choosing one package
        // would remove the others from the choice.
        const QStringList packages = VoucherPdfArchiveFilter::packages(logs);
        m_package->addItem(QStringLiteral("كل الباقات"), QString());
        for (const QString &p : packages)
            m_package->addItem(displayText(p), p);
        m_package->setCurrentIndex(std::max(0, m_package->findData(m_filter.package)));
        // With no package in the log the box would offer just the entry for all of them, so it is
        // hidden.
        m_package->setVisible(!packages.isEmpty());
    }
    // Looks at the whole log too, because clearing is not limited to what the filter shows. The
    // button stays enabled when a search finds nothing but saved files exist.
    m_clear->setEnabled(std::any_of(logs.begin(), logs.end(), [](const auto &e) { return e.hasSavedFile(); }));
    const QList<VoucherPrintLogEntry> entries = listed();
    // Sums the listed entries, so the total follows the filter. An entry without a recorded size
    // counts as 0, and 64 bits are needed because an archive can pass the 2 GiB limit of a signed
    // 32-bit number.
    qint64 total = 0;
    for (const auto &e : entries)
        total += e.fileSizeBytes.value_or(0);
    m_count->setText(pluralText(entries.size(), plural::files()));
    m_total->setText(leftToRightRun(byteSizeText(total)));

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Covers both an empty log and a filter that matches nothing; the loop below then adds no
    // card.
    if (entries.isEmpty()) {
        auto *empty = new AppCard(page);
        empty->setObjectName(QStringLiteral("archiveEmpty"));
        auto *glyph = new QLabel(empty);
        glyph->setPixmap(materialIcon(QStringLiteral("folder_open"), theme.scheme.primary, 40).pixmap(40, 40));
        empty->body()->addWidget(glyph, 0, Qt::AlignHCenter);
        // The texts take the card's whole width and centre their lines: a
        // wrapped label held to its own hint would be cut to a narrow column.
        auto *title = new AppLabel(QStringLiteral("لا توجد ملفات PDF مطابقة"), TextStyle::Title, TextTone::Main, empty);
        title->setObjectName(QStringLiteral("emptyTitle"));
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignHCenter);
        empty->body()->addWidget(title);
        auto *hint = new AppLabel(QStringLiteral("عند حفظ أو طباعة الكروت سيُنشأ ملف باسم يحتوي على الباقة والتاريخ "
                                                 "والوقت."),
                                  TextStyle::BodySmall, TextTone::Secondary, empty);
        hint->setObjectName(QStringLiteral("emptyHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignHCenter);
        empty->body()->addWidget(hint);
        column->addWidget(empty);
    }
    const VoucherArchivePaths paths(m_workflow->documentsDir());
    for (const VoucherPrintLogEntry &e : entries) {
        // filePath is dereferenced without a test, so listed() has to return entries that have
        // one. resolvePdf() may still yield no path, and the entry is then shown as missing.
        const auto resolved = paths.resolvePdf(*e.filePath);
        // A folder of that name does not count as the file. The answer holds for the moment of
        // this build: a file removed afterwards keeps its active card until the next rebuild.
        const bool exists = resolved && QFileInfo(*resolved).isFile();
        auto *card = new AppCard(page, QMargins(14, 10, 14, 10));
        card->setClickable(exists);
        // The entry is captured by value, since e refers into a list that is gone once this method
        // returns.
        connect(card, &AppCard::clicked, this, [this, e] { preview(e); });
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setPixmap(
            materialIcon(QStringLiteral("picture_as_pdf"), exists ? QColor(0xD3, 0x2F, 0x2F) : theme.faintText, 30)
                .pixmap(30, 30));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *title =
            new AppLabel(e.fileName.value_or(QStringLiteral("ملف PDF قديم")), TextStyle::Body, TextTone::Main, card);
        title->setWeight(700);
        title->setLeftToRight(true);
        title->setMaxLines(2);
        texts->addWidget(title);
        auto *when = new AppLabel(e.createdAt.toString(QStringLiteral("yyyy/MM/dd  HH:mm:ss")), TextStyle::BodySmall,
                                  TextTone::Secondary, card);
        when->setLeftToRight(true);
        texts->addWidget(when);
        row->addLayout(texts, 1);
        auto *menuButton = new QToolButton(card);
        menuButton->setIcon(materialIcon(QStringLiteral("more_vert"), theme.mainText, 20));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setAutoRaise(true);
        // QToolButton::setMenu() does not take ownership, so the button is made the menu's parent
        // and the menu goes with the card.
        auto *menu = new QMenu(menuButton);
        // A missing file can be neither previewed, printed nor shared. Delete stays available, so
        // that an entry whose file has gone can still be removed from the log.
        if (exists) {
            menu->addAction(QStringLiteral("معاينة"), this, [this, e] { preview(e); });
            menu->addAction(QStringLiteral("طباعة مجددًا"), this, [this, e] { print(e); });
            menu->addAction(QStringLiteral("مشاركة"), this, [this, e] { share(e); });
        }
        menu->addAction(QStringLiteral("حذف"), this, [this, e] { remove(e); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
        card->body()->addLayout(row);
        // The pills wrap on a narrow window.
        auto *pills = new FlowLayout(nullptr, 6, 6);
        QStringList pillTexts{pluralText(e.usernames.size(), plural::cards()), displayText(e.templateName),
                              leftToRightRun(byteSizeText(e.fileSizeBytes.value_or(0))), actionLabel(e.action)};
        // Shows at most two profiles to keep the card low: of five the first two appear, and mid()
        // copes with a list that has fewer.
        for (const QString &profile : e.profiles.mid(0, 2))
            pillTexts += displayText(profile);
        for (const QString &t : pillTexts) {
            auto *pill = VoucherUiStyle::chip(t, false, card);
            // These chips are used as plain labels, so they must not take a stop in the keyboard
            // order.
            pill->setFocusPolicy(Qt::NoFocus);
            pills->addWidget(pill);
        }
        card->body()->addLayout(pills);
        if (!exists) {
            auto *missing = new AppLabel(QStringLiteral("الملف غير موجود، قد يكون حُذف من تخزين التطبيق."),
                                         TextStyle::BodySmall, TextTone::Fixed, card);
            missing->setFixedColor(theme.scheme.error);
            card->body()->addWidget(missing);
        }
        column->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
    // area.
    column->addStretch(1);
    replacePage(m_scroll, page);
}

// Returns at once and leaves the work to the coroutine, as do share(), print(), remove() and
// clearArchive().
void VoucherPdfArchiveScreen::preview(const VoucherPrintLogEntry &entry)
{
    runDetached(previewFlow(entry));
}

// The entry is a by-value parameter so that it lives in the coroutine's frame. The caller's copy
// sits in a card's handler, and a rebuild during the wait can destroy that card. The same holds
// for the other flows that take an entry.
QCoro::Task<void> VoucherPdfArchiveScreen::previewFlow(VoucherPrintLogEntry entry)
{
    const auto opened = co_await m_scope.step([&] { return m_workflow->openSaved(entry); });
    VoucherPdfPreviewPage::push(this, m_container, opened, entry);
}

void VoucherPdfArchiveScreen::share(const VoucherPrintLogEntry &entry)
{
    runDetached(shareFlow(entry));
}

// The callback captures the container itself and not this, so it does not touch the screen when
// the workflow calls it.
QCoro::Task<void> VoucherPdfArchiveScreen::shareFlow(VoucherPrintLogEntry entry)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->share(
            entry, [&container = m_container](const QString &path) { PdfOutputActions::share(container, path); });
    });
    Toast::outcome(this, outcome);
}

void VoucherPdfArchiveScreen::print(const VoucherPrintLogEntry &entry)
{
    runDetached(printFlow(entry));
}

// The callback's bool tells the workflow whether the job was printed; a result other than
// PrintResult::printed counts as not printed. The screen is passed along for the print dialog.
QCoro::Task<void> VoucherPdfArchiveScreen::printFlow(VoucherPrintLogEntry entry)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->print(entry, [this](const QByteArray &pdf, const QString &jobName) {
            return PdfOutputActions::print(m_container, pdf, jobName, this) == PdfOutputActions::PrintResult::printed;
        });
    });
    Toast::outcome(this, outcome);
}

void VoucherPdfArchiveScreen::remove(const VoucherPrintLogEntry &entry)
{
    runDetached(removeFlow(entry));
}

// Asking is handed to the workflow as a callback, so the workflow decides when the question
// appears. The text is composed beforehand and copied into the callback, with the file name kept
// left to right inside the Arabic sentence.
QCoro::Task<void> VoucherPdfArchiveScreen::removeFlow(VoucherPrintLogEntry entry)
{
    const QString question = QStringLiteral("سيتم حذف ") +
                             leftToRightRun(entry.fileName.value_or(QStringLiteral("الملف"))) +
                             QStringLiteral(" من الجهاز ومن السجل.");
    // The entry is named by its id and not by its place in the list, so a rebuild while the
    // question is open cannot shift the deletion to another entry.
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->deletePrintLog(entry.id, [this, question] {
            return ConfirmDialog::run(this, QStringLiteral("حذف ملف PDF"), question, QStringLiteral("حذف"), true);
        });
    });
    Toast::outcome(this, outcome);
}

void VoucherPdfArchiveScreen::clearArchive()
{
    runDetached(clearFlow());
}

// Works on the whole archive whatever the filter shows. The question tells the user that files and
// their records go while the print marks on the cards remain.
QCoro::Task<void> VoucherPdfArchiveScreen::clearFlow()
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->clearSavedPdfArchive([this] {
            return ConfirmDialog::run(
                this, QStringLiteral("مسح أرشيف PDF"),
                QStringLiteral("سيتم حذف جميع ملفات PDF المحفوظة وسجلاتها. تبقى علامات الطباعة على الكروت."),
                QStringLiteral("مسح الكل"), true);
        });
    });
    Toast::outcome(this, outcome);
}

// ---- preview page

void VoucherPdfPreviewPage::push(QWidget *from, ProviderContainer &container,
                                 const WorkflowResult<SavedVoucherPdf> &opened, const VoucherPrintLogEntry &entry)
{
    // opened.value is read only past this check; otherwise the reason appears as a toast on the
    // page the user came from.
    if (!opened.isDone()) {
        Toast::outcome(from, opened);
        return;
    }
    auto *page = new VoucherPdfPreviewPage(container, opened.value.bytes, opened.value.path,
                                           entry.fileName.value_or(QStringLiteral("معاينة PDF")));
    // The page is made without a parent and needs an owner. Without a navigator around the calling
    // widget there is none to take it, so it is deleted again.
    if (PageNavigator *navigator = PageNavigator::of(from))
        navigator->push(page);
    else
        page->deleteLater();
}

// Renders the whole document before the page appears, so opening time and memory grow with the
// number of pages. Afterwards the bytes live on in the print handler and the path in the share
// handler.
VoucherPdfPreviewPage::VoucherPdfPreviewPage(ProviderContainer &container, QByteArray pdf, QString path, QString title,
                                             QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
{
    setObjectName(QStringLiteral("VoucherPdfPreviewPage"));
    setLayoutDirection(Qt::RightToLeft);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *pages = new QWidget(scroll);
    auto *column = new QVBoxLayout(pages);
    column->setSpacing(12);
    // The document reads from the buffer and the buffer from pdf while pages are rendered. Being
    // declared before the document, the buffer is destroyed after it; all rendering has to happen
    // inside this constructor.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    m_pages = document.pageCount();
    for (int i = 0; i < m_pages; ++i) {
        const QSizeF size = document.pagePointSize(i);
        // Page sizes are in points and are drawn at 1.4 pixels per point: an A4 page of 595 x 842
        // points becomes 833 x 1179 pixels.
        const QImage rendered = document.render(i, (size * 1.4).toSize());
        // The page is paper: white under the rendering whatever the theme.
        QImage image(rendered.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter paper(&image);
        paper.drawImage(0, 0, rendered);
        // The painter has to let go of the image before the image is turned into a pixmap.
        paper.end();
        auto *label = new QLabel(pages);
        label->setObjectName(QStringLiteral("pdfPage%1").arg(i));
        label->setPixmap(QPixmap::fromImage(image));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    scroll->setWidget(pages);
    auto *printButton = new QToolButton;
    printButton->setIcon(materialIcon(QStringLiteral("print"), AppTheme::current().scheme.primary, 22));
    printButton->setToolTip(QStringLiteral("طباعة"));
    printButton->setAutoRaise(true);
    auto *shareButton = new QToolButton;
    shareButton->setIcon(materialIcon(QStringLiteral("share"), AppTheme::current().scheme.primary, 22));
    shareButton->setToolTip(QStringLiteral("مشاركة"));
    shareButton->setAutoRaise(true);
    // Captures copies, because the constructor's parameters end with it. QByteArray shares its
    // data, so this does not duplicate the document in memory.
    connect(printButton, &QToolButton::clicked, this, [this, pdf, title] { runDetached(printFlow(pdf, title)); });
    connect(shareButton, &QToolButton::clicked, this, [this, path] { runDetached(shareFlow(path)); });
    AppShell::Options options;
    options.title = title;
    options.actions = {printButton, shareButton};
    AppShell::fillPage(this, scroll, options);
}

// Hands on the bytes held since the page was opened, whereas shareFlow() passes the path and so
// depends on the file.
QCoro::Task<void> VoucherPdfPreviewPage::printFlow(QByteArray pdf, QString title)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->printPdf(pdf, title, [this](const QByteArray &bytes, const QString &jobName) {
            return PdfOutputActions::print(m_container, bytes, jobName, this) == PdfOutputActions::PrintResult::printed;
        });
    });
    Toast::outcome(this, outcome);
}

QCoro::Task<void> VoucherPdfPreviewPage::shareFlow(QString path)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        return m_workflow->sharePdf(
            path, [&container = m_container](const QString &folder) { PdfOutputActions::share(container, folder); });
    });
    Toast::outcome(this, outcome);
}

} // namespace corvane
