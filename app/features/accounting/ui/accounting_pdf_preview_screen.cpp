/*
 * Shows the PDF that a caller's builder makes, and prints, rebuilds or saves it. A rebuild starts
 * runBuild, which awaits the bytes, renders them to images on a worker thread, stores the result
 * in the fields and lets showState draw the page from those fields. A save waits for a running
 * build through the built signal, asks for a path and writes the stored bytes. Two guards keep
 * these apart: a generation number lets the newest build win, and m_saving refuses a rebuild while
 * a save needs the bytes.
 */
#include "features/accounting/ui/accounting_pdf_preview_screen.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/signal_wait.h"
#include "core/theme/app_theme.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/pdf_output_actions.h"
#include "widgets/ui/toast.h"

#include <QResizeEvent>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QProgressBar>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cmath>

namespace corvane {

namespace {

// One chooser for the whole process, created empty on first use. While it is empty, chooseSavePath
// asks the operator with the file prompt.
AccountingPdfPreviewScreen::SavePathChooser &chooser()
{
    static AccountingPdfPreviewScreen::SavePathChooser value;
    return value;
}

// `suggested` is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle while the prompt is open.
QCoro::Task<std::optional<QString>> chooseSavePath(QWidget *parent, QString suggested)
{
    if (chooser())
        co_return chooser()(parent, suggested);
    const QString path =
        co_await FilePrompt::save(parent, QStringLiteral("حفظ ملف PDF"), suggested, QStringLiteral("PDF (*.pdf)"));
    // The prompt reports a cancel as an empty path; it becomes "none" here, so callers have one
    // form of cancel to handle.
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

} // namespace

namespace {

// One rendered page: at its own size where there is room, shrunk to the
// width (aspect kept) on a narrow window, so the whole sheet stays in view.
class PdfPageView : public QWidget
{
public:
    explicit PdfPageView(QImage image)
        : m_image(std::move(image))
    {
        // Preferred lets the layout make the widget both narrower and wider than the image, which
        // is why painting has to shrink or centre it.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // The width is capped at the image's own, so a page is never enlarged. For an image of 800 x
    // 1000, a width of 400 gives a height of 500, and a width of 1200 counts as 800 and gives
    // 1000. The null check also avoids a division by a zero width.
    int heightForWidth(int width) const override
    {
        if (m_image.isNull())
            return 0;
        const int shown = std::min(width, m_image.width());
        return int(std::lround(double(shown) * m_image.height() / m_image.width()));
    }
    QSize sizeHint() const override { return m_image.size(); }
    // With no minimum of its own a page can follow a narrow viewport; a minimum as wide as the
    // image would bring a horizontal scroll bar instead.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        const int shown = std::min(width(), m_image.width());
        const QSize size(shown, heightForWidth(shown));
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centred across and kept at the top: a widget 1000 wide with a page shown 800 wide starts
        // drawing at x = 100.
        painter.drawImage(QRect(QPoint((width() - size.width()) / 2, 0), size), m_image);
    }

private:
    QImage m_image;
};

} // namespace

// Works on local objects alone, which lets runBuild call it on a worker thread. The buffer is
// declared before the document that reads from it, so it is destroyed after it. Bytes that do not
// load as a PDF have no pages and give an empty list.
QList<QImage> AccountingPdfPreviewScreen::renderPages(const QByteArray &bytes, double scale)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QList<QImage> pages;
    for (int i = 0; i < document.pageCount(); ++i) {
        // Page sizes are in points, so a page of 600 x 800 points at scale 1.3 becomes 780 x 1040
        // pixels.
        const QSize size = (document.pagePointSize(i) * scale).toSize();
        // The renderer leaves the page transparent where nothing is drawn:
        // the page is laid on white paper, so dark text stays readable on a
        // dark theme.
        QImage paper(size, QImage::Format_ARGB32_Premultiplied);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, document.render(i, size));
        // Painting ends before the image goes into the list, because copying a QImage that is
        // still being painted on makes a full copy of its pixels.
        painter.end();
        pages.append(paper);
    }
    return pages;
}

void AccountingPdfPreviewScreen::setSavePathChooser(SavePathChooser value)
{
    // Applies to every preview page from the next save on; an empty function brings the file
    // prompt back.
    chooser() = std::move(value);
}

QString AccountingPdfPreviewScreen::cleanError(const QString &text)
{
    // The pattern is anchored to the start, so one leading prefix goes and the rest stays:
    // "Exception: StateError: x" becomes "StateError: x".
    static const QRegularExpression prefix(QStringLiteral("^\\s*(Exception|StateError):\\s*"));
    return failureLine(QString(text).remove(prefix), QStringLiteral("خطأ غير معروف."));
}

void AccountingPdfPreviewScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // On a narrow window the actions show their icons alone (their names in
    // their tooltips): the title keeps the width to be read whole.
    const Qt::ToolButtonStyle style = width() < 640 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon;
    // The three buttons change style together, so the save button's style stands for all. Leaving
    // here spares a new layout on resize steps that do not cross the limit of 640, where 639 shows
    // icons and 640 shows labels.
    if (m_save->toolButtonStyle() == style)
        return;
    for (QToolButton *button : {m_print, m_rebuild, m_save})
        button->setToolButtonStyle(style);
    // The save button's slot (its spinner's too) takes the button's new size.
    if (QWidget *slot = m_save->parentWidget(); slot && slot->layout()) {
        slot->layout()->invalidate();
        slot->updateGeometry();
    }
}

// The scroll area and the buttons are created without a parent and get one when they are placed in
// the page. The order matters at the end: the first build starts here too, so a page needs no call
// to rebuild after it is created.
AccountingPdfPreviewScreen::AccountingPdfPreviewScreen(ProviderContainer &container, QString title, QString fileName,
                                                       Builder builder, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_title(std::move(title))
    , m_fileName(std::move(fileName))
    , m_builder(std::move(builder))
    , m_scroll(new QScrollArea)
    , m_rebuild(new QToolButton)
    , m_save(new QToolButton)
    , m_print(new QToolButton)
{
    setObjectName(QStringLiteral("AccountingPdfPreviewScreen"));
    m_scroll->setObjectName(QStringLiteral("pdfPages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    const QColor primary = AppTheme::current().scheme.primary;
    // Labelled actions of their own size in the header's one row: the title
    // keeps the rest of it, and nothing around a button answers a click.
    const auto action = [&](QToolButton *button, const char *name, const char *icon, const QString &label) {
        button->setObjectName(QLatin1String(name));
        button->setIcon(materialIcon(QLatin1String(icon), primary, 20));
        button->setIconSize(QSize(20, 20));
        button->setText(label);
        button->setToolTip(label);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The label under its icon (on a narrow window the icon alone, see resizeEvent).
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    };
    action(m_rebuild, "rebuildPdf", "refresh", QStringLiteral("إعادة إنشاء PDF"));
    action(m_save, "savePdf", "save", QStringLiteral("حفظ PDF"));
    action(m_print, "printPdf", "print", QStringLiteral("طباعة"));
    connect(m_rebuild, &QToolButton::clicked, this, &AccountingPdfPreviewScreen::rebuild);
    connect(m_save, &QToolButton::clicked, this, [this] { runDetached(save()); });
    connect(m_print, &QToolButton::clicked, this, [this] {
        if (m_bytes.isEmpty())
            return;
        // Caught here because an exception must not leave a slot into Qt's event loop.
        try {
            PdfOutputActions::print(m_container, m_bytes, m_fileName, this);
        } catch (const CorvaneError &error) {
            Toast::error(this, error.message());
        }
    });
    AppShell::Options options;
    options.title = m_title;
    // While a save runs, a small spinner stands in the save button's place;
    // the slot is as large as the one shown.
    auto *saveSlot = new QWidget;
    auto *slotRow = new QHBoxLayout(saveSlot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    slotRow->addWidget(m_save);
    m_saveSpinner = new LoadingView(QString());
    m_saveSpinner->setObjectName(QStringLiteral("savingPdf"));
    m_saveSpinner->setToolTip(QStringLiteral("جارٍ حفظ PDF"));
    m_saveSpinner->setFixedSize(32, 32);
    // Hidden explicitly, so that showing the page does not show the spinner along with its other
    // children.
    m_saveSpinner->hide();
    slotRow->addWidget(m_saveSpinner);
    saveSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Saving stands next to the title, away from the header's far end: the
    // screens that open the preview have their PDF action there, and a
    // double click on it would otherwise go on to save.
    options.actions = {saveSlot, m_print, m_rebuild};
    options.padding = QMargins(16, 8, 16, 0);
    AppShell::fillPage(this, m_scroll, options);
    // Comes last because runBuild runs up to its first wait at once, and its call of showState
    // already uses the scroll area and the print button.
    rebuild();
}

AccountingPdfPreviewScreen::~AccountingPdfPreviewScreen() = default;

void AccountingPdfPreviewScreen::rebuild()
{
    // A build clears m_bytes at its start, and a save may be waiting for the operator's path
    // before it writes them.
    if (m_saving)
        return;
    // The number is raised before the call, so any build still under way no longer matches
    // m_generation and drops its result.
    runDetached(runBuild(++m_generation));
}

QCoro::Task<void> AccountingPdfPreviewScreen::runBuild(int generation)
{
    m_building = true;
    m_bytes.clear();
    m_pageImages.clear();
    m_failure.clear();
    showState();
    // A builder that throws comes back as a failed attempt instead of ending the coroutine, so the
    // page can show the reason.
    const Attempt<QByteArray> bytes = co_await m_scope.attempt([this] { return m_builder(); });
    // The results stay in locals until the generation check below, so an overtaken build cannot
    // overwrite what a newer one has stored.
    QList<QImage> pages;
    QString failure;
    if (!bytes) {
        failure = cleanError(failureMessage(bytes.failure(), QString()));
    } else if (bytes->isEmpty()) {
        failure = cleanError({});
    } else {
        // The inner lambda is a coroutine without captures and takes the future as a parameter.
        // Parameters live in the coroutine's frame, whereas captures would vanish with the
        // temporary lambda at the first wait.
        const Attempt<QList<QImage>> rendered = co_await m_scope.attempt([&] {
            return [](QFuture<QList<QImage>> rendering) -> QCoro::Task<QList<QImage>> {
                co_return co_await rendering;
            }(QtConcurrent::run(&AccountingPdfPreviewScreen::renderPages, *bytes, 1.3));
        });
        if (rendered)
            pages = *rendered;
        else
            failure = cleanError(failureMessage(rendered.failure(), QString()));
    }
    // A build started after this one shows instead.
    if (generation != m_generation)
        co_return;
    // An overtaken build has left before this line, so m_building stays true and built is not
    // emitted until the newest build ends.
    m_building = false;
    m_bytes = bytes ? *bytes : QByteArray();
    m_pageImages = pages;
    m_failure = failure;
    showState();
    // Emitted after the fields are set, because a waiting save resumes on this signal and reads
    // m_failure and m_bytes.
    Q_EMIT built();
}

// Builds the whole content anew from the fields, for one of three states tested in this order:
// building, failed, or pages. The page count stays 0 in the first two.
void AccountingPdfPreviewScreen::showState()
{
    auto *pages = new QWidget;
    pages->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(pages);
    column->setSpacing(12);
    m_pages = 0;
    m_print->setEnabled(!m_bytes.isEmpty() && !m_saving);
    if (m_building) {
        auto *bar = new QProgressBar;
        // A range from 0 to 0 makes the bar a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        column->addStretch(1);
        column->addWidget(bar, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (!m_failure.isEmpty()) {
        column->addStretch(1);
        auto *icon = new QLabel;
        icon->setPixmap(materialIcon(QStringLiteral("picture_as_pdf"), accountingDangerColor(), 64).pixmap(64, 64));
        column->addWidget(icon, 0, Qt::AlignCenter);
        auto *heading = new AppLabel(QStringLiteral("تعذر إنشاء ملف PDF"), TextStyle::TitleLarge, TextTone::Main);
        heading->setWeight(QFont::Black);
        heading->setAlignment(Qt::AlignCenter);
        column->addWidget(heading);
        auto *text = new AppLabel(m_failure, TextStyle::Body, TextTone::Secondary);
        text->setObjectName(QStringLiteral("pdfFailure"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        auto *retry = new QPushButton(QStringLiteral("إعادة المحاولة"));
        retry->setObjectName(QStringLiteral("retryPdf"));
        retry->setProperty("variant", QStringLiteral("filled"));
        retry->setIcon(materialIcon(QStringLiteral("refresh"), AppTheme::current().onPrimaryText, 18));
        connect(retry, &QPushButton::clicked, this, &AccountingPdfPreviewScreen::rebuild);
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        m_pages = int(m_pageImages.size());
        for (const QImage &image : std::as_const(m_pageImages)) {
            auto *page = new PdfPageView(image);
            page->setObjectName(QStringLiteral("pdfPage"));
            column->addWidget(page);
        }
        column->addStretch(1);
    }
    // The scroll area deletes its former content here, so no pointer to a page, label or retry
    // button may be kept across calls.
    m_scroll->setWidget(pages);
}

QCoro::Task<std::optional<QString>> AccountingPdfPreviewScreen::writeChosenFile()
{
    // The wait cannot miss its build, since save has already set m_saving and rebuild then refuses
    // to start another.
    if (m_building)
        co_await m_scope.step([this] { return nextEmission(this, &AccountingPdfPreviewScreen::built); });
    // Without a document the operator is not asked for a path; the exception ends up as the error
    // toast in save.
    if (!m_failure.isEmpty() || m_bytes.isEmpty())
        throw StateError(m_failure.isEmpty() ? QStringLiteral("خطأ غير معروف.") : m_failure);
    const std::optional<QString> path = co_await m_scope.step([this] { return chooseSavePath(this, m_fileName); });
    if (path) {
        // A statement of the sales point's money: private to the user,
        // a file it replaces included.
        const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile file(*path);
        // The mode given to open applies to a file it creates; a file being replaced keeps its old
        // mode, so setPermissions narrows it before the bytes are written.
        if (!file.open(QIODevice::WriteOnly, privateMode) || !file.setPermissions(privateMode) ||
            file.write(m_bytes) != m_bytes.size())
            throw CorvaneError(QStringLiteral("تعذر الكتابة في الملف: ") + file.errorString());
        file.close();
    }
    co_return path;
}

// Locks the controls, lets writeChosenFile do the work and unlocks them again. A second call
// during a save returns at once.
QCoro::Task<void> AccountingPdfPreviewScreen::save()
{
    if (m_saving)
        co_return;
    // Set before the first wait, so that neither a second save nor a rebuild can slip in while the
    // prompt is open.
    m_saving = true;
    m_rebuild->setEnabled(false);
    m_save->setEnabled(false);
    m_save->hide();
    m_saveSpinner->show();
    m_print->setEnabled(false);
    // Failures are returned as a value, so the lines that restore the buttons run after a failed
    // save as well.
    const Attempt<std::optional<QString>> written = co_await m_scope.attempt([this] { return writeChosenFile(); });
    // Three outcomes: a failure shows an error, a path shows a confirmation, and a cancel shows
    // nothing. A page that is no longer visible shows no toast.
    if (isVisible()) {
        if (!written)
            Toast::error(this,
                         QStringLiteral("تعذر حفظ PDF: ") + cleanError(failureMessage(written.failure(), QString())));
        else if (*written)
            Toast::show(this, QStringLiteral("تم حفظ ملف PDF:\n") + leftToRightRun(**written));
    }
    m_saving = false;
    m_rebuild->setEnabled(true);
    m_save->setEnabled(true);
    m_saveSpinner->hide();
    m_save->show();
    m_print->setEnabled(!m_bytes.isEmpty());
    // Emitted last, when the controls are back, so a listener finds the page ready for its next
    // action. A cancel or a failure emits nothing.
    if (written && *written)
        Q_EMIT saved(**written);
}

} // namespace corvane
