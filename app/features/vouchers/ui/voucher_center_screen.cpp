/*
 * Shows the voucher tab as one scrolling page that is thrown away and built again when its data,
 * the theme, the router or the window size changes. The constructor subscribes to those sources
 * and starts load(), which fetches packages and groups through the workflow and ends in rebuild().
 * While a load runs or after one failed, a waiting or error view takes the page's place. Buttons
 * open sheets or push screens that registerScreens() made known by name. The last batch, its tag
 * and the loaded lists live in members, so they outlast each page and feed the next.
 */
#include "features/vouchers/ui/voucher_center_screen.h"
#include "core/presentation/plural_text.h"
#include "core/presentation/router_value_text.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/vouchers/ui/voucher_batch_sheet.h"
#include "features/vouchers/ui/voucher_pdf_archive_screen.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "features/vouchers/ui/voucher_template_preview.h"
#include "features/vouchers/ui/voucher_template_screen.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "features/vouchers/voucher_studio_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/sheet_scroll.h"
#include "widgets/ui/stat_card.h"
#include "widgets/ui/toast.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Stands in for the router's host in the template preview when no profile is connected or its host
// is blank.
const QString kSampleHost = QStringLiteral("hotspot.local");

// Gives the template preview something to draw while there is no last batch; it is never put into
// m_lastBatch, so it can't reach a print sheet from there.
VoucherCredential sampleCard()
{
    VoucherCredential c;
    c.username = QStringLiteral("XUL-5B4O84");
    c.password = QStringLiteral("Hx4bR2");
    c.profile = QStringLiteral("5 Mbps / 24 Hours");
    c.validity = QStringLiteral("24h");
    return c;
}

// Builds a label owned by its parent. Wrapping is on unless the caller turns it off, as the tiles
// and list rows do for their short values.
AppLabel *text(const QString &t, TextStyle style, TextTone tone, QWidget *parent, bool wrap = true)
{
    auto *label = new AppLabel(t, style, tone, parent);
    label->setWordWrap(wrap);
    return label;
}

} // namespace

// Ties screen names to factories. openTemplates() and openArchive() look their screens up by these
// exact strings, so a name changed here must change there too, and registration has to come before
// the first lookup. The factories ignore the argument map and return widgets without a parent,
// which leaves ownership to whoever asked for the screen.
void VoucherCenterScreen::registerScreens()
{
    ScreenRegistry::add(QStringLiteral("VoucherCenterScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new VoucherCenterScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("VoucherPdfArchiveScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new VoucherPdfArchiveScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("VoucherPrintHistoryScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new VoucherPrintHistoryScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("VoucherTemplateScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new VoucherTemplateScreen(container);
                        });
}

// The order matters: the scroll area must exist before rebuild() measures its viewport, and m_app
// must be set before rebuild() and load() read the profile and client. m_loading starts as true,
// so the first rebuild() draws the waiting view, and a controller change that arrives before
// loadReferences() doesn't start a load of its own.
VoucherCenterScreen::VoucherCenterScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_app(container.read(appControllerProvider))
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
{
    setObjectName(QStringLiteral("VoucherCenterScreen"));
    setLayoutDirection(Qt::RightToLeft);
    // A new theme restyles the chips and fields and rebuilds the page, whose
    // hero and icons take their colours when built.
    followTheme(this, [this] {
        setStyleSheet(VoucherUiStyle::styleSheet());
        // m_scroll is null until the lines below create it, so a call that comes earlier sets the
        // style sheet and leaves the page alone.
        if (m_scroll)
            m_rebuild.queue();
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    const auto queue = [this] { m_rebuild.queue(); };
    // The studio's changes, and a new studio for another workspace or router.
    connect(m_workflow, &VoucherStudioWorkflow::changed, this, queue);
    // The callback reads the controller again because the one held in m_app may have been
    // replaced. While a load is running it starts no second one; it still queues a rebuild, since
    // the host and version badges depend on the profile.
    m_app = container.watch(appControllerProvider, this, [this, queue] {
        m_app = m_container.read(appControllerProvider);
        // Another router: its profiles and groups are loaded afresh.
        if (m_app->client().get() != m_loadedClient && !m_loading)
            loadReferences();
        queue();
    });
    rebuild();
    loadReferences();
}

VoucherCenterScreen::~VoucherCenterScreen() = default;

void VoucherCenterScreen::loadReferences()
{
    runDetached(load());
}

// Runs up to its first wait inside the caller, so the waiting view is in place before
// loadReferences() returns. After the wait it touches members without a check of its own and
// relies on m_scope to end the step if the screen has gone.
QCoro::Task<void> VoucherCenterScreen::load()
{
    // Both flags are set before rebuild(), which reads them to choose the view. Clearing the old
    // error here is what turns the error view back into the waiting view on a retry.
    m_loading = true;
    m_loadError.reset();
    rebuild();
    // Noted before the wait so that a failed load also counts as tried for this client. Without
    // it, each later controller change would start the load again; as it stands, a retry comes
    // from the user or from a different client. The pointer is compared and never followed.
    m_loadedClient = m_app->client().get();
    const auto loaded = co_await m_scope.step([&] { return m_workflow->loadReferences(); });
    if (loaded.isDone()) {
        const VoucherCenterReferences &references = loaded.value;
        // The client the workflow reports having loaded from replaces the one noted above, so the
        // comparison in the constructor's callback is made against the source of the lists now
        // shown.
        m_loadedClient = references.client;
        // A warning doesn't make the load fail: it is shown as a toast and the lists are still
        // taken over.
        if (references.warning)
            Toast::show(this, *references.warning);
        m_profiles = references.profiles;
        m_groups = references.groups;
    } else {
        // The lists from an earlier load stay in their members, but the error view hides them
        // until a load succeeds.
        m_loadError = loaded.text;
    }
    // Cleared before rebuild(), which would otherwise draw the waiting view again.
    // referencesLoaded follows a failed load as well as a good one, so a listener has to look at
    // the state itself.
    m_loading = false;
    rebuild();
    Q_EMIT referencesLoaded();
}

// Column counts and the narrow layouts are fixed when the page is built, so a new size needs a new
// page. The rebuild is queued instead of run here, which keeps the widget tree from being replaced
// in the middle of a resize.
void VoucherCenterScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_rebuild.queue();
}

// Builds a whole new page from the members and the workflow, then swaps it into the scroll area.
// No widget is kept from one page to the next, so anything that must survive a rebuild has to be
// stored in a member or in the workflow.
void VoucherCenterScreen::rebuild()
{
    const AppTheme &theme = AppTheme::current();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("voucherCenterPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(14);
    // The 32 is the column's left and right margin of 16 each. A viewport of 900 gives 868: the
    // create and template cards stand side by side (860 or more), the statistics take two per row
    // (under 900) and the last batch two columns (610 to 939). A viewport of 600 gives 568, where
    // everything is stacked except the statistics. The lower bound of 320 covers a viewport that
    // has no real size yet.
    const int width = std::min(1180, std::max(320, m_scroll->viewport()->width() - 32));
    // Without a profile this is false, so the page falls back to the v6 wording. It affects texts
    // and icons here and doesn't choose how a batch is created.
    const bool v7 = m_app->profile() && m_app->profile()->generation() == RouterOsGeneration::v7;
    const QString host = m_app->profile() ? m_app->profile()->host().trimmed() : QString();

    // The two states don't overlap: load() clears the error when it starts and sets m_loading to
    // false once it has stored a new one. Returning early also means that m_lastBatch isn't filled
    // from stored batches before a load has succeeded.
    if (m_loading || m_loadError) {
        // The shared waiting and error views, as tall as the window leaves them.
        QWidget *state = nullptr;
        if (m_loadError) {
            auto *error = new ErrorView(*m_loadError, page);
            connect(error, &ErrorView::retryRequested, this, [this] { loadReferences(); });
            state = error;
        } else {
            state = new LoadingView(QStringLiteral("جارٍ تحميل الباقات..."), page);
        }
        state->setMinimumHeight(320);
        column->addWidget(state, 1);
        replacePage(m_scroll, page);
        return;
    }

    // Opened anew (another router was connected meanwhile), the tab's last
    // batch is the newest one this router keeps.
    if (m_lastBatch.isEmpty() && !m_workflow->createdBatches().isEmpty()) {
        const VoucherCreatedBatch &newest = m_workflow->createdBatches().first();
        m_lastBatch = newest.vouchers;
        // An empty tag is stored as no tag, because the last batch card draws a chip for any tag
        // that has a value and would otherwise show a blank one.
        m_lastBatchTag = newest.batchTag.isEmpty() ? std::nullopt : std::optional<QString>(newest.batchTag);
    }

    // Hero.
    auto *hero = new AppCard(page, QMargins(20, 18, 20, 18));
    // In this mode the coordinates are fractions of the painted shape, so 0,0 to 1,1 runs from
    // corner to corner whatever size the card gets.
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, theme.scheme.primary);
    gradient.setColorAt(1, theme.scheme.tertiary);
    hero->setGradient(gradient);
    auto *heroTitle = text(QStringLiteral("مركز الكروت والقسائم"), TextStyle::TitleLarge, TextTone::Fixed, hero);
    heroTitle->setFixedColor(theme.scheme.onPrimary);
    heroTitle->setWeight(800);
    auto *heroSub = text(QStringLiteral("أنشئ الدفعات، راجع القالب، وصدّر PDF من مكان واحد."), TextStyle::Body,
                         TextTone::Fixed, hero);
    heroSub->setFixedColor(theme.scheme.onPrimary);
    hero->body()->addWidget(heroTitle);
    hero->body()->addWidget(heroSub);
    auto *badges = new QHBoxLayout;
    for (const auto &[icon, label] :
         {std::pair<QString, QString>{QStringLiteral("router"),
                                      v7 ? QStringLiteral("RouterOS v7") : QStringLiteral("RouterOS v6")},
          {QStringLiteral("dns"), host.isEmpty() ? QStringLiteral("—") : host}}) {
        // The chips serve as plain labels here: nothing is connected to a click, and dropping the
        // focus policy keeps them out of the Tab order. Their direction is set to left-to-right
        // because version and host are Latin text on a right-to-left page.
        auto *pill = VoucherUiStyle::chip(label, false, hero);
        pill->setIcon(materialIcon(icon, theme.scheme.primary, 16));
        pill->setLayoutDirection(Qt::LeftToRight);
        pill->setFocusPolicy(Qt::NoFocus);
        badges->addWidget(pill);
    }
    badges->addStretch(1);
    hero->body()->addLayout(badges);
    auto *heroActions = new QHBoxLayout;
    auto *newBatch = VoucherUiStyle::button(QStringLiteral("دفعة جديدة"), QStringLiteral("add_card"), false, hero);
    newBatch->setStyleSheet(QStringLiteral("background: %1;").arg(theme.inputFill.name(QColor::HexArgb)));
    connect(newBatch, &QPushButton::clicked, this, [this] { openBatchCreator(); });
    auto *archive = VoucherUiStyle::button(QStringLiteral("أرشيف PDF"), QStringLiteral("folder"), false, hero);
    archive->setStyleSheet(QStringLiteral("background: %1;").arg(theme.inputFill.name(QColor::HexArgb)));
    connect(archive, &QPushButton::clicked, this, [this] { openArchive(); });
    auto *refresh = new QToolButton(hero);
    refresh->setIcon(materialIcon(QStringLiteral("refresh"), theme.scheme.onPrimary, 22));
    refresh->setToolTip(QStringLiteral("تحديث الباقات"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { loadReferences(); });
    heroActions->addWidget(newBatch);
    heroActions->addWidget(archive);
    heroActions->addStretch(1);
    heroActions->addWidget(refresh);
    hero->body()->addLayout(heroActions);
    column->addWidget(hero);

    // Statistics.
    int pdfs = 0;
    // Adds one for a log entry that has a saved file and nothing for the others, so the tile can
    // show fewer than the number of prints logged.
    for (const VoucherPrintLogEntry &e : m_workflow->printLogs())
        pdfs += e.hasSavedFile();
    auto *stats = new QGridLayout;
    stats->setSpacing(10);
    const int perRow = width >= 900 ? 4 : 2;
    // The position in this list also names the number labels, stat_0 to stat_3. Moving a tile
    // gives its number another object name, which matters to code that finds the labels by name.
    const QList<std::tuple<QString, QString, int>> tiles = {
        {QStringLiteral("inventory_2"), QStringLiteral("الباقات"), int(m_profiles.size())},
        {QStringLiteral("bolt"), QStringLiteral("آخر دفعة"), int(m_lastBatch.size())},
        {QStringLiteral("style"), QStringLiteral("القوالب"), int(m_workflow->templates().size())},
        {QStringLiteral("picture_as_pdf"), QStringLiteral("ملفات PDF"), pdfs},
    };
    for (int i = 0; i < tiles.size(); ++i) {
        const auto &[icon, label, value] = tiles[i];
        auto *tile = new AppCard(page, QMargins(14, 12, 14, 12));
        auto *row = new QHBoxLayout;
        auto *glyph = new QLabel(tile);
        glyph->setPixmap(materialIcon(icon, theme.scheme.primary, 26).pixmap(26, 26));
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        auto *number = text(QString::number(value), TextStyle::TitleLarge, TextTone::Main, tile, false);
        number->setWeight(800);
        number->setObjectName(QStringLiteral("stat_") + QString::number(i));
        texts->addWidget(number);
        texts->addWidget(text(label, TextStyle::BodySmall, TextTone::Secondary, tile, false));
        row->addLayout(texts, 1);
        tile->body()->addLayout(row);
        // Division gives the row and the remainder the column. With two per row, tile 2 lands in
        // row 1, column 0; with four per row it stays in row 0, column 2.
        stats->addWidget(tile, i / perRow, i % perRow);
    }
    column->addLayout(stats);

    // Create-batch card beside the template card.
    auto *pair = new QGridLayout;
    pair->setSpacing(14);
    auto *create = new AppCard(page);
    create->body()->setSpacing(8);
    create->body()->addWidget(text(QStringLiteral("إنشاء دفعة كروت"), TextStyle::Title, TextTone::Main, create));
    create->body()->addWidget(text(QStringLiteral("إنشاء حسابات حقيقية وإسناد باقة موحّدة ثم تجهيزها للطباعة."),
                                   TextStyle::Body, TextTone::Secondary, create));
    auto *chips = new QHBoxLayout;
    auto *count = VoucherUiStyle::chip(pluralText(m_profiles.size(), plural::packages()), false, create);
    count->setFocusPolicy(Qt::NoFocus);
    auto *mode =
        VoucherUiStyle::chip(v7 ? QStringLiteral("إنشاء جماعي v7") : QStringLiteral("تنفيذ متتابع v6"), false, create);
    mode->setIcon(materialIcon(v7 ? QStringLiteral("bolt") : QStringLiteral("sync"), theme.scheme.primary, 16));
    mode->setFocusPolicy(Qt::NoFocus);
    chips->addWidget(count);
    chips->addWidget(mode);
    chips->addStretch(1);
    create->body()->addLayout(chips);
    auto *createButton =
        VoucherUiStyle::button(QStringLiteral("إنشاء دفعة جديدة"), QStringLiteral("add_card"), true, create);
    createButton->setObjectName(QStringLiteral("newBatchButton"));
    connect(createButton, &QPushButton::clicked, this, [this] { openBatchCreator(); });
    create->body()->addWidget(createButton);

    auto *templateCard = new AppCard(page);
    auto *tplHeader = new QHBoxLayout;
    auto *tplTexts = new QVBoxLayout;
    tplTexts->addWidget(text(QStringLiteral("قالب الطباعة الحالي"), TextStyle::Title, TextTone::Main, templateCard));
    tplTexts->addWidget(text(m_workflow->selectedTemplate().name, TextStyle::Body, TextTone::Secondary, templateCard));
    tplHeader->addLayout(tplTexts, 1);
    auto *settings = new QToolButton(templateCard);
    settings->setIcon(materialIcon(QStringLiteral("settings"), theme.scheme.primary, 22));
    settings->setToolTip(QStringLiteral("إدارة القوالب"));
    settings->setAutoRaise(true);
    connect(settings, &QToolButton::clicked, this, [this] { openTemplates(); });
    tplHeader->addWidget(settings);
    templateCard->body()->addLayout(tplHeader);
    auto *preview = new VoucherTemplatePreview(m_workflow->backgrounds(), templateCard);
    // With a last batch the preview shows its first card, so what the user sees is real data. Card
    // and host fall back to their samples separately: a connected router without a batch shows the
    // sample card with its own host.
    preview->setCard(m_workflow->selectedTemplate(), m_lastBatch.isEmpty() ? sampleCard() : m_lastBatch.first(),
                     host.isEmpty() ? kSampleHost : host, 1);
    templateCard->body()->addWidget(preview);
    auto *customise = VoucherUiStyle::button(QStringLiteral("تخصيص القالب ومواقع البيانات"), QStringLiteral("tune"),
                                             false, templateCard);
    connect(customise, &QPushButton::clicked, this, [this] { openTemplates(); });
    templateCard->body()->addWidget(customise);
    // Side by side the batch card is as tall as what it holds, its button
    // under its texts: the template card beside it is as tall as its card.
    if (width >= 860) {
        pair->addWidget(create, 0, 0, Qt::AlignTop);
        pair->addWidget(templateCard, 0, 1);
    } else {
        pair->addWidget(create, 0, 0);
        pair->addWidget(templateCard, 1, 0);
    }
    column->addLayout(pair);

    auto *info = new AppCard(page);
    info->body()->addWidget(
        text(QStringLiteral("الإسناد الجماعي للباقة"), TextStyle::TitleSmall, TextTone::Main, info));
    // The command and field names are wrapped as left-to-right runs so that their hyphens and
    // letters keep their order inside the Arabic sentence.
    info->body()->addWidget(text(
        v7 ? QStringLiteral("يستخدم التطبيق ") + leftToRightRun(QStringLiteral("add-batch-users")) +
                 QStringLiteral(" مع حقل ") + leftToRightRun(QStringLiteral("profile")) +
                 QStringLiteral(" لإسناد الباقة إلى الدفعة في عملية واحدة.")
           : QStringLiteral("في v6 ينشئ التطبيق الحسابات ثم ينفّذ ") +
                 leftToRightRun(QStringLiteral("create-and-activate-profile")) + QStringLiteral(" لكل حساب تلقائيًا."),
        TextStyle::Body, TextTone::Secondary, info));
    column->addWidget(info);

    // Last batch.
    auto *last = new AppCard(page);
    last->setObjectName(QStringLiteral("lastBatchSection"));
    if (m_lastBatch.isEmpty()) {
        last->body()->setAlignment(Qt::AlignHCenter);
        auto *glyph = new QLabel(last);
        glyph->setPixmap(materialIcon(QStringLiteral("receipt_long"), theme.scheme.primary, 40).pixmap(40, 40));
        last->body()->addWidget(glyph, 0, Qt::AlignHCenter);
        last->body()->addWidget(
            text(QStringLiteral("لا توجد دفعة حديثة للطباعة"), TextStyle::Title, TextTone::Main, last), 0,
            Qt::AlignHCenter);
        last->body()->addWidget(text(QStringLiteral("أنشئ دفعة جديدة لتظهر بيانات الكروت وخيارات الحفظ والطباعة "
                                                    "والمشاركة."),
                                     TextStyle::Body, TextTone::Secondary, last),
                                0, Qt::AlignHCenter);
        auto *first = VoucherUiStyle::button(QStringLiteral("إنشاء أول دفعة"), QStringLiteral("add"), true, last);
        connect(first, &QPushButton::clicked, this, [this] { openBatchCreator(); });
        last->body()->addWidget(first, 0, Qt::AlignHCenter);
    } else {
        // The title beside the batch's tag and the print button; on a narrow
        // window the tag and the button go under the title, whole.
        const bool narrow = width < 610;
        // Qt mirrors a LeftToRight box under a right-to-left widget, so in the wide form the title
        // comes first from the right and the actions follow on its left.
        auto *head = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        auto *headTexts = new QVBoxLayout;
        headTexts->addWidget(text(QStringLiteral("آخر دفعة"), TextStyle::Title, TextTone::Main, last));
        headTexts->addWidget(
            text(pluralText(m_lastBatch.size(), {QStringLiteral("كرت واحد جاهز"), QStringLiteral("كرتان جاهزان"),
                                                 QStringLiteral("%1 كروت جاهزة"), QStringLiteral("%1 كرت جاهز")}) +
                     QStringLiteral(" للمعاينة والطباعة"),
                 TextStyle::Body, TextTone::Secondary, last));
        head->addLayout(headTexts, 1);
        auto *headActions = new QHBoxLayout;
        if (m_lastBatchTag) {
            auto *tag = VoucherUiStyle::chip(*m_lastBatchTag, false, last);
            tag->setLayoutDirection(Qt::LeftToRight);
            tag->setFocusPolicy(Qt::NoFocus);
            headActions->addWidget(tag);
        }
        auto *printButton = VoucherUiStyle::button(QStringLiteral("الطباعة وPDF"), QStringLiteral("print"), true, last);
        printButton->setObjectName(QStringLiteral("printLastBatchButton"));
        connect(printButton, &QPushButton::clicked, this, [this] { openPrintOptions(); });
        headActions->addWidget(printButton);
        // Under the title the actions have the full width of the card; the stretch takes up the
        // rest, so tag and button stay together at the start of the row.
        if (narrow)
            headActions->addStretch(1);
        head->addLayout(headActions);
        last->body()->addLayout(head);
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        const int per = width >= 940 ? 3 : width >= 610 ? 2 : 1;
        // The page is rebuilt often, so the number of tiles is capped. A batch of 130 cards gets
        // 100 tiles and a note that 30 are hidden. The cap applies to the display alone:
        // openPrintOptions() passes on the full m_lastBatch.
        const int shown = std::min<int>(100, int(m_lastBatch.size()));
        for (int i = 0; i < shown; ++i) {
            const VoucherCredential &c = m_lastBatch.at(i);
            auto *tile = new AppCard(last, QMargins(12, 8, 12, 8));
            auto *name = text(c.username, TextStyle::Body, TextTone::Main, tile, false);
            name->setWeight(700);
            name->setLeftToRight(true);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto *password = text(c.password.isEmpty() ? QStringLiteral("غير متاحة من الراوتر") : c.password,
                                  TextStyle::BodySmall, TextTone::Secondary, tile, false);
            // An empty password is replaced by an Arabic notice, which has to keep the page's
            // direction; a real password is shown left-to-right.
            password->setLeftToRight(!c.password.isEmpty());
            password->setTextInteractionFlags(Qt::TextSelectableByMouse);
            tile->body()->addWidget(name);
            tile->body()->addWidget(password);
            tile->body()->addWidget(
                text(c.profile && !c.profile->isEmpty() ? displayText(*c.profile) : QStringLiteral("بدون باقة"),
                     TextStyle::BodySmall, TextTone::Faint, tile, false));
            grid->addWidget(tile, i / per, i % per);
        }
        last->body()->addLayout(grid);
        if (m_lastBatch.size() > 100)
            last->body()->addWidget(text(QStringLiteral("تم إخفاء ") +
                                             pluralText(m_lastBatch.size() - 100, plural::cards()) +
                                             QStringLiteral(" من المعاينة فقط، وجميع الكروت ستظهر في PDF."),
                                         TextStyle::BodySmall, TextTone::Secondary, last));
    }
    column->addWidget(last);

    // Stored batches.
    auto *stored = new AppCard(page);
    const auto &batches = m_workflow->createdBatches();
    auto *storedHead = new QHBoxLayout;
    storedHead->addWidget(text(QStringLiteral("الدفعات المحفوظة"), TextStyle::Title, TextTone::Main, stored), 1);
    storedHead->addWidget(
        text(pluralText(batches.size(), plural::payments()), TextStyle::BodySmall, TextTone::Secondary, stored, false));
    stored->body()->addLayout(storedHead);
    if (batches.isEmpty()) {
        stored->body()->addWidget(text(QStringLiteral("كل دفعة جديدة ستظهر هنا ويمكن الرجوع إليها لاحقًا."),
                                       TextStyle::Body, TextTone::Secondary, stored));
    }
    // Rows are limited to the first 20 batches, while the heading above gives the full count.
    for (int i = 0; i < std::min<int>(20, int(batches.size())); ++i) {
        // A copy, which the click handler captures in turn, so that a click still opens this batch
        // after the workflow's list has changed.
        const VoucherCreatedBatch batch = batches.at(i);
        auto *row = new AppCard(stored, QMargins(14, 8, 14, 8));
        row->setClickable(true);
        row->setObjectName(QStringLiteral("createdBatch_%1").arg(i));
        row->body()->addWidget(
            text(pluralText(batch.vouchers.size(), plural::cards()), TextStyle::Body, TextTone::Main, row, false));
        auto *sub = text(batch.batchTag + QLatin1Char('\n') +
                             batch.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         TextStyle::BodySmall, TextTone::Secondary, row, false);
        sub->setLeftToRight(true);
        row->body()->addWidget(sub);
        connect(row, &AppCard::clicked, this, [this, batch] { openCreatedBatch(batch); });
        stored->body()->addWidget(row);
    }
    column->addWidget(stored);
    column->addStretch(1);

    // The scroll area stretches its widget to the viewport. The holder takes that stretch, so the
    // page inside it can stop at 1180 on a wide window. Adding the page to the holder's layout
    // also gives it a parent.
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    page->setMaximumWidth(1180);
    centre->addWidget(page);
    // takeWidget() must come before setWidget(), which deletes the widget it replaces at once. A
    // rebuild can start from a click on a button of the old page, and that button must live until
    // its signal has returned, hence deleteLater() below. The scroll position is read before
    // setWidget() as well, because that call moves the bar back to zero.
    QWidget *old = m_scroll->takeWidget();
    const int scroll = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    m_scroll->setWidget(holder);
    m_scroll->verticalScrollBar()->setValue(scroll);
    if (old)
        old->deleteLater();
}

// Does nothing when the screen isn't inside a navigator. The rebuild on return picks up a changed
// template selection, which shows in the name, the preview and the template count.
void VoucherCenterScreen::openTemplates()
{
    if (PageNavigator *navigator = PageNavigator::of(this)) {
        navigator->push(
            ScreenRegistry::make(QStringLiteral("VoucherTemplateScreen"), m_container, QStringLiteral("قوالب الكروت")),
            [this, token = m_scope.token()](const QVariant &) {
                // The navigator holds this callback itself, so no Qt connection drops it when the
                // screen is destroyed. The token is therefore asked before any member is touched.
                if (!token.ownerGone())
                    rebuild();
            });
    }
}

void VoucherCenterScreen::openArchive()
{
    if (PageNavigator *navigator = PageNavigator::of(this)) {
        navigator->push(ScreenRegistry::make(QStringLiteral("VoucherPdfArchiveScreen"), m_container,
                                             QStringLiteral("أرشيف ملفات PDF")),
                        [this, token = m_scope.token()](const QVariant &) {
                            if (!token.ownerGone())
                                rebuild();
                        });
    }
}

// Hands the loaded packages and groups to the batch sheet and takes over its result when the sheet
// is accepted. The handler is connected before open(), so an early finish isn't missed, and
// sheetOpened follows once the sheet is open.
void VoucherCenterScreen::openBatchCreator()
{
    auto *sheet = new VoucherBatchSheet(this, m_container, m_profiles, m_groups);
    connect(sheet, &ModalSheet::finished, this, [this, sheet](int answer) {
        // A cancelled sheet and an accepted one without a result both leave the previous last
        // batch in place.
        if (answer != ModalSheet::accepted || !sheet->result())
            return;
        m_lastBatch = sheet->result()->vouchers;
        m_lastBatchTag = sheet->result()->batchTag;
        // An accounting warning doesn't undo anything: the batch has already become the last batch
        // and stays ready to print.
        if (sheet->result()->accountingWarning)
            Toast::error(this, *sheet->result()->accountingWarning);
        rebuild();
    });
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

// Prints the whole last batch. The profile is checked here again because the print button is drawn
// from the batch alone and can be there without a connected router.
void VoucherCenterScreen::openPrintOptions()
{
    if (!m_app->profile() || m_lastBatch.isEmpty())
        return;
    const ConnectionProfile profile = *m_app->profile();
    openPrintSheet(m_lastBatchTag, profile, m_lastBatch);
}

void VoucherCenterScreen::openPrintSheet(const std::optional<QString> &batchTag, const ConnectionProfile &profile,
                                         QList<VoucherCredential> cards)
{
    auto *sheet =
        new VoucherPrintSheet(this, m_container, batchTag, profile.voucherLoginUrl(), profile.host(), std::move(cards));
    // Rebuilds whatever the answer was, unlike the batch sheet's handler, so the PDF statistic is
    // read afresh after a cancelled sheet too.
    connect(sheet, &ModalSheet::finished, this, [this] { rebuild(); });
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

// Lists the cards of a stored batch, with a reprint of the whole batch or of one card and an edit
// for one card. Without a profile nothing opens, because reprinting needs its login URL and host.
void VoucherCenterScreen::openCreatedBatch(const VoucherCreatedBatch &batch)
{
    if (!m_app->profile())
        return;
    // Copied so that a reprint uses the router that was connected when this sheet opened, even if
    // m_app has changed by then.
    const ConnectionProfile profile = *m_app->profile();
    auto *sheet = new ModalSheet(this, QStringLiteral("دفعة ") + batch.batchTag);
    sheet->setObjectName(QStringLiteral("CreatedBatchSheet"));
    sheet->setIcon(QStringLiteral("inventory_2"));
    sheet->setPanelWidth(760);
    // A Qt style sheet also applies to the children of the widget it is set on, so placing it on
    // the widget that holds the body reaches the buttons and rows added below.
    sheet->body()->parentWidget()->setStyleSheet(VoucherUiStyle::styleSheet());
    sheet->body()->addWidget(
        text(pluralText(batch.vouchers.size(), plural::savedCards()), TextStyle::Body, TextTone::Secondary, sheet));
    // The sheet's buttons and menus call these while the sheet, and so the screen under it, is there.
    const auto reprint = [this, sheet, profile, batch](QList<VoucherCredential> cards) {
        // This sheet is accepted first, so the print sheet isn't stacked on top of it. Profile and
        // batch are captured by value because the function's own arguments are gone by the time a
        // button is pressed.
        sheet->accept();
        openPrintSheet(batch.batchTag, profile, std::move(cards));
    };
    auto *all =
        VoucherUiStyle::button(QStringLiteral("إعادة طباعة الدفعة كاملة"), QStringLiteral("print"), true, sheet);
    all->setObjectName(QStringLiteral("reprintAllButton"));
    connect(all, &QPushButton::clicked, sheet, [reprint, batch] { reprint(batch.vouchers); });
    sheet->body()->addWidget(all);
    auto *scroll = new SheetScroll(sheet);
    QWidget *list = scroll->widget();
    QVBoxLayout *rows = scroll->column();
    rows->setSpacing(8);
    // Unlike the last batch section, this list has no cap: it is built once per opening, and a
    // card left out could not be edited or reprinted by itself.
    for (const VoucherCredential &card : batch.vouchers) {
        auto *row = new AppCard(list, QMargins(12, 6, 12, 6));
        auto *line = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        auto *name = text(card.username, TextStyle::Body, TextTone::Main, row, false);
        name->setLeftToRight(true);
        texts->addWidget(name);
        auto *sub =
            text(QStringLiteral("الباقة: ") +
                     leftToRightRun(card.profile && !card.profile->isEmpty() ? *card.profile : QStringLiteral("-")) +
                     QLatin1Char('\n') + QStringLiteral("كلمة المرور: ") + leftToRightRun(card.password),
                 TextStyle::BodySmall, TextTone::Secondary, row, false);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        auto *menuButton = new QToolButton(row);
        menuButton->setIcon(materialIcon(QStringLiteral("more_vert"), AppTheme::current().mainText, 20));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setAutoRaise(true);
        // setMenu() doesn't take ownership, so the button is made the menu's parent and removes it
        // together with the row.
        auto *menu = new QMenu(menuButton);
        // Editing opens its sheet above this one, which stays open, while reprinting closes it
        // first. The sheet is the context of both actions, so neither can run after it has been
        // destroyed.
        menu->addAction(QStringLiteral("تعديل الكرت"), sheet, [this, batch, card] { editCreatedVoucher(batch, card); });
        // A single card goes through the same path as the whole batch, as a list of one, and keeps
        // the batch's tag.
        menu->addAction(QStringLiteral("إعادة طباعة"), sheet, [reprint, card] { reprint({card}); });
        menuButton->setMenu(menu);
        line->addWidget(menuButton);
        row->body()->addLayout(line);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    sheet->body()->addWidget(scroll, 1);
    sheet->addAction(QStringLiteral("إغلاق"), ModalSheet::ActionRole::cancel);
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

// Offers password and note for editing, filled with the current values; a card without a note
// starts with an empty field. The user name appears in the title and can't be changed here.
void VoucherCenterScreen::editCreatedVoucher(const VoucherCreatedBatch &batch, const VoucherCredential &card)
{
    auto *sheet = new ModalSheet(this, QStringLiteral("تعديل الكرت ") + card.username);
    sheet->setObjectName(QStringLiteral("EditCreatedVoucherSheet"));
    sheet->setIcon(QStringLiteral("edit"));
    auto *password = new FormField(QStringLiteral("كلمة المرور"), {}, FormField::Kind::text, sheet);
    password->setObjectName(QStringLiteral("voucherPassword"));
    password->setText(card.password);
    password->setLeftToRight();
    sheet->body()->addWidget(password);
    auto *note = new FormField(QStringLiteral("ملاحظة"), {}, FormField::Kind::text, sheet);
    note->setObjectName(QStringLiteral("voucherNote"));
    note->setText(card.comment.value_or(QString()));
    sheet->body()->addWidget(note);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::primary)
        ->setObjectName(QStringLiteral("saveVoucherButton"));
    // The field texts are read when the sheet finishes, so they hold what was typed last. Batch
    // and card are captured by value because the references passed in don't outlive this function,
    // and the card keeps its values from before the edit.
    connect(sheet, &ModalSheet::finished, this, [this, password, note, batch, card](int answer) {
        if (answer == ModalSheet::accepted)
            runDetached(saveCreatedVoucher(batch.id, card, password->text(), note->text()));
    });
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

// Takes its arguments by value because it runs detached: the caller's strings and card may be gone
// while it waits, whereas the copies live in the coroutine. The lambda can refer to them for the
// same reason.
QCoro::Task<void> VoucherCenterScreen::saveCreatedVoucher(QString batchId, VoucherCredential card, QString newPassword,
                                                          QString newNote)
{
    const WorkflowOutcome outcome =
        co_await m_scope.step([&] { return m_workflow->editCreatedVoucher(batchId, card, newPassword, newNote); });
    // The outcome is shown as a toast and nothing is redrawn here; the page follows the workflow's
    // changed signal, connected in the constructor.
    Toast::outcome(this, outcome);
}

} // namespace corvane
