/*
 * Collects the choices for printing a run of voucher cards and turns them into a saved PDF that
 * can then be printed or shared. Handlers change the run's state, such as m_runLayout,
 * m_enabledFields, m_valueOnly and m_serialStart, and refresh() writes that state back into the
 * controls, the preview and the page estimate. The first refresh after the workflow has loaded
 * takes fields and layout from the selected template; later edits belong to this run unless the
 * layout is saved into the template. Saving, sharing and printing all pass through output(), which
 * checks the choices, marks the sheet busy and gives the workflow one request.
 */
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "core/presentation/plural_text.h"
#include "core/presentation/router_value_text.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "features/vouchers/ui/voucher_page_layout_editor.h"
#include "features/vouchers/ui/voucher_template_preview.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "features/vouchers/voucher_pdf_service.h"
#include "features/vouchers/voucher_studio_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_expandable_section.h"
#include "widgets/ui/app_list_row.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/pdf_output_actions.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/sheet_scroll.h"
#include "widgets/ui/toast.h"
#include "widgets/ui/focus_hold.h"
#include "widgets/ui/form_field.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A named set of fields for one click. The label is UTF-8 text, decoded when the chips are built,
// and an empty key list stands for clearing the selection.
struct Preset
{
    const char *label;
    QList<VoucherFieldKey> keys;
};

// The position in this list is what a preset chip passes to applyPreset(), so chips and presets
// stay matched by index. The list is made at the first call and shared from then on.
const QList<Preset> &presets()
{
    using K = VoucherFieldKey;
    static const QList<Preset> list = {
        {"الاسم فقط", {K::username}},
        {"الاسم + الرمز", {K::username, K::password}},
        {"بيانات البيع", {K::username, K::password, K::price, K::validity, K::dataLimit}},
        {"كرت VIP", {K::customerName, K::username, K::password, K::whatsapp, K::profile, K::validity}},
        {"تحديد الكل", allVoucherFieldKeys()},
        {"إلغاء الكل", {}},
    };
    return list;
}

// Returns the fields a template shows. A template that hides all of them yields the user name
// alone, so the sheet does not start with a selection that output() would refuse.
QSet<VoucherFieldKey> visibleKeys(const VoucherTemplate &tpl)
{
    QSet<VoucherFieldKey> keys;
    for (const VoucherFieldLayout &f : tpl.fields) {
        if (f.visible)
            keys.insert(f.key);
    }
    if (keys.isEmpty())
        keys.insert(VoucherFieldKey::username);
    return keys;
}

// Returns the value the cards agree on. Values are trimmed and blanks are ignored: "24h", " 24h "
// and an empty one give "24h", while "24h" and "7d" give nothing. No cards, or cards that are all
// blank, give nothing as well.
std::optional<QString> commonValue(const QList<VoucherCredential> &cards,
                                   std::optional<QString> VoucherCredential::*member)
{
    QSet<QString> values;
    for (const VoucherCredential &c : cards) {
        const QString v = (c.*member).value_or(QString()).trimmed();
        if (!v.isEmpty())
            values.insert(v);
    }
    if (values.size() == 1)
        return *values.begin();
    return std::nullopt;
}

// Direction and alignment are set together because Qt mirrors AlignLeft in a right-to-left widget,
// which would put the text on the right side.
QLineEdit *ltrField(const QString &hint, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignLeft);
    return edit;
}

} // namespace

VoucherPrintSheet::VoucherPrintSheet(QWidget *over, ProviderContainer &container, std::optional<QString> batchTag,
                                     QString loginUrl, QString routerHost, QList<VoucherCredential> vouchers)
    : ModalSheet(over)
    , m_container(container)
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
    , m_batchTag(std::move(batchTag))
    , m_loginUrl(std::move(loginUrl))
    , m_routerHost(std::move(routerHost))
    , m_vouchers(std::move(vouchers))
{
    setObjectName(QStringLiteral("VoucherPrintSheet"));
    setTitle(QStringLiteral("طباعة ") + pluralText(m_vouchers.size(), plural::cards()));
    setIcon(QStringLiteral("print"));
    setPanelWidth(980);
    // build() passes this layout to the layout editor, so it must be set before. If the workflow
    // is still loading, refresh() takes the layout again once loading is over.
    m_runLayout = m_workflow->selectedTemplate().pageLayout;
    build();
    // Connected after build() because refresh() uses nearly all the widgets made there. The direct
    // call below covers a workflow that is loaded already and sends no further signal.
    connect(m_workflow, &VoucherStudioWorkflow::changed, this, [this] { refresh(); });
    refresh();
}

VoucherPrintSheet::~VoucherPrintSheet() = default;

QCoro::Task<void> VoucherPrintSheet::showSheet(QWidget *over, ProviderContainer &container,
                                               std::optional<QString> batchTag, QString loginUrl, QString routerHost,
                                               QList<VoucherCredential> vouchers)
{
    auto *sheet = new VoucherPrintSheet(over, container, std::move(batchTag), std::move(loginUrl),
                                        std::move(routerHost), std::move(vouchers));
    co_await ModalSheet::run(sheet);
}

// Creates the widgets once and from top to bottom; values that change later are filled in by
// refresh(). A handler that calls refresh() must not fire before this method is done, since
// widgets further down do not exist yet.
void VoucherPrintSheet::build()
{
    body()->parentWidget()->setStyleSheet(VoucherUiStyle::styleSheet());
    auto *scroll = new SheetScroll(this);
    body()->addWidget(scroll, 1);
    QWidget *content = scroll->widget();
    content->setObjectName(QStringLiteral("voucherPrintContent"));
    QVBoxLayout *column = scroll->column();
    column->setSpacing(12);

    auto *chips = new QWidget(content);
    auto *chipFlow = new FlowLayout(chips);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    // Makes a chip that only informs, hence without focus. The host and the batch tag are laid out
    // left to right inside the Arabic sheet.
    auto addChip = [&](const QString &icon, const QString &text, bool ltr) {
        auto *chip = VoucherUiStyle::chip(text, false, chips);
        chip->setIcon(materialIcon(icon, AppTheme::current().scheme.primary, 16));
        chip->setFocusPolicy(Qt::NoFocus);
        if (ltr)
            chip->setLayoutDirection(Qt::LeftToRight);
        chipFlow->addWidget(chip);
    };
    addChip(QStringLiteral("confirmation_number"), pluralText(m_vouchers.size(), plural::cards()), false);
    addChip(QStringLiteral("router"), m_routerHost, true);
    if (m_batchTag && !m_batchTag->isEmpty())
        addChip(QStringLiteral("sell"), *m_batchTag, true);
    column->addWidget(chips);

    m_preview = new VoucherTemplatePreview(m_workflow->backgrounds(), content);
    m_preview->setMaximumWidth(560);
    // Centred by stretches, not by alignment: an aligned item's height is
    // asked for the column's whole width, which leaves bands above and below
    // the card.
    auto *previewRow = new QHBoxLayout;
    previewRow->addStretch(1);
    previewRow->addWidget(m_preview, 4);
    previewRow->addStretch(1);
    column->addLayout(previewRow);

    m_templates = new QComboBox(content);
    m_templates->setObjectName(QStringLiteral("templateChoice"));
    column->addWidget(labelled(QStringLiteral("قالب الطباعة"), m_templates, content));
    // activated reports the user's choice and not the index set by refresh(), so showing the
    // current template does not select it again. A choice made during an output is ignored.
    connect(m_templates, &QComboBox::activated, this, [this](int index) {
        if (busy())
            return;
        runDetached(chooseTemplate(m_templates->itemData(index).toString()));
    });

    m_profileTitle = new AppLabel(QString(), TextStyle::Body, TextTone::Main, content);
    m_profileTitle->setWordWrap(true);
    auto *profileNote = new AppLabel(QStringLiteral("سيختار التطبيق القالب نفسه تلقائيًا في عمليات الطباعة القادمة."),
                                     TextStyle::BodySmall, TextTone::Secondary, content);
    profileNote->setWordWrap(true);
    m_profileRow = new AppCheckboxRow(
        false,
        [this](bool on) {
            // The shared profile is looked up at the moment of the click; the row is hidden when
            // there is none.
            const auto profile = commonProfile();
            if (busy() || !profile)
                return;
            // Ticking stores the selected template for the profile, unticking passes no template
            // id.
            const std::optional<QString> templateId =
                on ? std::optional<QString>(m_workflow->selectedTemplateId()) : std::nullopt;
            runDetached(assignToProfile(*profile, templateId));
        },
        m_profileTitle, profileNote, QString(), content);
    column->addWidget(m_profileRow);
    // Both store the choice at once: no edit to ask about when leaving.
    FieldEdits::setTakesEffectAtOnce(m_templates);
    FieldEdits::setTakesEffectAtOnce(m_profileRow);

    // The template screen is created by its registered name, so this code does not need its class.
    // Without a registration the button is left out.
    if (ScreenRegistry::has(QStringLiteral("VoucherTemplateScreen"))) {
        auto *studioButton = VoucherUiStyle::button(QStringLiteral("تخصيص صورة القالب ومواقع البيانات"),
                                                    QStringLiteral("palette"), false, content);
        studioButton->setObjectName(QStringLiteral("openStudioButton"));
        connect(studioButton, &QPushButton::clicked, this, [this] {
            // One studio page at a time: a second click while it is open starts nothing.
            if (busy() || findChild<QDialog *>(QStringLiteral("studioPage"), Qt::FindDirectChildrenOnly))
                return;
            QWidget *screen = ScreenRegistry::make(QStringLiteral("VoucherTemplateScreen"), m_container,
                                                   QStringLiteral("قوالب الكروت والطباعة"));
            // The dialog is a direct child with a fixed object name, which is what the check above
            // searches for. showStudioPage() takes the name away again when the dialog has closed.
            auto *page = new QDialog(this);
            page->setObjectName(QStringLiteral("studioPage"));
            page->setLayoutDirection(Qt::RightToLeft);
            auto *l = new QVBoxLayout(page);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(screen);
            page->resize(size());
            runDetached(showStudioPage(page));
        });
        column->addWidget(studioButton);
    }

    // The run's page layout.
    m_sectionSummary = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, content);
    m_sectionSummary->setWordWrap(true);
    auto *section = new AppExpandableSection(
        AppShell::leadingIcon(QStringLiteral("print"), content),
        new AppLabel(QStringLiteral("إعدادات الطباعة الاحترافية"), TextStyle::TitleSmall, TextTone::Main, content),
        m_sectionSummary, false, QMargins(16, 0, 16, 16), content);
    m_layoutEditor = new VoucherPageLayoutEditor(m_runLayout, m_workflow->selectedTemplate().aspectRatio,
                                                 QStringLiteral("تخصيص هذه العملية"), content);
    // An edit changes the layout of this run alone. The template is written just by the save
    // button below.
    connect(m_layoutEditor, &VoucherPageLayoutEditor::layoutChanged, this, [this](const VoucherPageLayout &layout) {
        if (busy())
            return;
        m_runLayout = layout;
        refresh();
    });
    section->addChild(m_layoutEditor);
    m_saveLayoutButton = VoucherUiStyle::button(QStringLiteral("حفظ إعدادات الصفحة داخل القالب"),
                                                QStringLiteral("save"), false, content);
    m_saveLayoutButton->setObjectName(QStringLiteral("saveLayoutButton"));
    // The handler takes the layout as it stands at the click, including edits that no template
    // holds yet.
    connect(m_saveLayoutButton, &QPushButton::clicked, this, [this] { saveLayoutIntoTemplate(); });
    section->addChild(m_saveLayoutButton);
    auto *sectionCard = new AppCard(content, QMargins(0, 4, 0, 4));
    sectionCard->body()->addWidget(section);
    column->addWidget(sectionCard);

    // Values for every card.
    auto *values = new AppCard(content);
    values->body()->setSpacing(8);
    values->body()->addWidget(
        new AppLabel(QStringLiteral("قيم موحّدة اختيارية لهذه الطباعة"), TextStyle::TitleSmall, TextTone::Main, values));
    auto *note = new AppLabel(QStringLiteral("اكتب قيمة لتطبيقها على جميع الكروت المحددة، أو اتركها فارغة لاستخدام "
                                             "بيانات كل كرت."),
                              TextStyle::BodySmall, TextTone::Secondary, values);
    note->setWordWrap(true);
    values->body()->addWidget(note);
    const QStringList labels = {QStringLiteral("السعر"), QStringLiteral("الصلاحية"), QStringLiteral("الحجم"),
                                QStringLiteral("السرعة")};
    const QStringList hints = {QStringLiteral("1.000 OMR"), QStringLiteral("24h"), QStringLiteral("10 GB"),
                               QStringLiteral("10M/2M")};
    // The index ties labels, hints, members and m_overrides together. effectiveVouchers() and the
    // sample card in refresh() use the same order of price, validity, data limit and speed, so a
    // change here has to be made there too.
    std::optional<QString> VoucherCredential::*const members[] = {
        &VoucherCredential::price, &VoucherCredential::validity, &VoucherCredential::dataLimit,
        &VoucherCredential::speed};
    auto *pairs = new QWidget(values);
    auto *pairFlow = new QGridLayout(pairs);
    pairFlow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        m_overrides[i] = ltrField(hints[i], pairs);
        m_overrides[i]->setObjectName(QStringLiteral("override%1").arg(i));
        // Fills in what the cards already share. The text then counts as an override: with one
        // card at "10 GB" and another without a limit, both print "10 GB" unless the user empties
        // the field.
        const QString common = commonValue(m_vouchers, members[i]).value_or(QString());
        // The validity reads as the printed card will show it ("4w2d" as Arabic words).
        m_overrides[i]->setText(members[i] == &VoucherCredential::validity ? routerDurationText(common) : common);
        // Connected after setText(), because refresh() would otherwise run while the labels and
        // chips below do not exist.
        connect(m_overrides[i], &QLineEdit::textChanged, this, [this] { refresh(); });
        // Two columns: index 3, for example, lands in row 1, column 1.
        pairFlow->addWidget(labelled(labels[i], m_overrides[i], pairs), i / 2, i % 2);
    }
    values->body()->addWidget(pairs);
    column->addWidget(values);

    // Which fields print.
    auto *fields = new AppCard(content);
    fields->body()->setSpacing(8);
    auto *fieldsHeader = new QHBoxLayout;
    fieldsHeader->addWidget(
        new AppLabel(QStringLiteral("اختر ما يتم طباعته"), TextStyle::TitleSmall, TextTone::Main, fields), 1);
    m_selectedCount = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, fields);
    fieldsHeader->addWidget(m_selectedCount);
    fields->body()->addLayout(fieldsHeader);
    auto *fieldsNote =
        new AppLabel(QStringLiteral("يمكنك طباعة الاسم وحده، أو أي مجموعة من البيانات بدون تعديل الكود."),
                     TextStyle::BodySmall, TextTone::Secondary, fields);
    fieldsNote->setWordWrap(true);
    fields->body()->addWidget(fieldsNote);
    auto *presetBox = new QWidget(fields);
    auto *presetFlow = new FlowLayout(presetBox);
    presetFlow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < presets().size(); ++i) {
        auto *chip = VoucherUiStyle::chip(QString::fromUtf8(presets().at(i).label), false, presetBox);
        connect(chip, &QPushButton::clicked, this, [this, i] { applyPreset(i); });
        presetFlow->addWidget(chip);
        m_presetChips.append(chip);
    }
    fields->body()->addWidget(presetBox);
    auto *keyBox = new QWidget(fields);
    auto *keyFlow = new FlowLayout(keyBox);
    keyFlow->setContentsMargins(0, 0, 0, 0);
    // One chip for each key, appended in the order of allVoucherFieldKeys(); refresh() finds the
    // key of a chip by that position.
    for (VoucherFieldKey key : allVoucherFieldKeys()) {
        auto *chip = VoucherUiStyle::chip(voucherFieldLabel(key), true, keyBox);
        chip->setObjectName(QStringLiteral("field_") + voucherFieldKeyName(key));
        // clicked comes from the user and not from setChecked(), so refresh() can set the chips
        // without calling back into setFieldEnabled().
        connect(chip, &QPushButton::clicked, this, [this, key](bool on) { setFieldEnabled(key, on); });
        keyFlow->addWidget(chip);
        m_fieldChips.append(chip);
    }
    fields->body()->addWidget(keyBox);
    auto *valueOnlyNote = new AppLabel(QStringLiteral("مثال: يطبع ABC123 فقط بدل ") +
                                           leftToRightRun(QStringLiteral("USER: ABC123")) + QStringLiteral("."),
                                       TextStyle::BodySmall, TextTone::Secondary, fields);
    valueOnlyNote->setWordWrap(true);
    m_valueOnlyRow = new AppSwitchRow(
        m_valueOnly,
        [this](bool on) {
            if (busy())
                return;
            m_valueOnly = on;
            refresh();
        },
        new AppLabel(QStringLiteral("طباعة القيمة فقط"), TextStyle::Body, TextTone::Main, fields), valueOnlyNote);
    fields->body()->addWidget(m_valueOnlyRow);
    column->addWidget(fields);

    m_serial = ltrField(QStringLiteral("1"), content);
    m_serial->setObjectName(QStringLiteral("serialStart"));
    // Set before the connection for the same reason as the override fields.
    m_serial->setText(QStringLiteral("1"));
    connect(m_serial, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        // Text that is no whole number, an empty field, or a number beyond 64 bits counts as 1:
        // "12" gives 12 and "12a" gives 1. The field keeps what was typed.
        m_serialStart = ok ? n : 1;
        refresh();
    });
    column->addWidget(labelled(QStringLiteral("بداية الرقم التسلسلي"), m_serial, content));

    auto *summaryBox = new AppCard(content, QMargins(14, 10, 14, 10));
    summaryBox->setAccent(AppTheme::current().scheme.primary);
    m_summary = new AppLabel(QString(), TextStyle::Body, TextTone::Main, summaryBox);
    m_summary->setWordWrap(true);
    m_summary->setAlignment(Qt::AlignCenter);
    m_summary->setObjectName(QStringLiteral("printSummary"));
    summaryBox->body()->addWidget(m_summary);
    column->addWidget(summaryBox);

    m_printButton =
        VoucherUiStyle::button(QStringLiteral("حفظ PDF ثم طباعة A4"), QStringLiteral("print"), true, content);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    connect(m_printButton, &QPushButton::clicked, this, [this] { print(); });
    column->addWidget(m_printButton);
    auto *row = new QHBoxLayout;
    m_saveButton = VoucherUiStyle::button(QStringLiteral("حفظ فقط"), QStringLiteral("save_alt"), false, content);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_shareButton = VoucherUiStyle::button(QStringLiteral("حفظ ومشاركة"), QStringLiteral("share"), false, content);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { savePdf(); });
    connect(m_shareButton, &QPushButton::clicked, this, [this] { share(); });
    row->addWidget(m_saveButton);
    row->addWidget(m_shareButton);
    column->addLayout(row);
    column->addStretch(1);
    addAction(QStringLiteral("إغلاق"), ActionRole::cancel)->setObjectName(QStringLiteral("closeButton"));
}

// Gives the one profile of this run, or nothing when the cards have different profiles or none.
// That result decides whether a template can be remembered for the profile.
std::optional<QString> VoucherPrintSheet::commonProfile() const
{
    return commonValue(m_vouchers, &VoucherCredential::profile);
}

// Replaces the run's field selection and page layout by those of the template, dropping edits made
// to either. Override values, the value-only switch and the serial start are kept.
void VoucherPrintSheet::applyTemplateDefaults(const VoucherTemplate &tpl)
{
    m_enabledFields = visibleKeys(tpl);
    m_runLayout = tpl.pageLayout;
    refresh();
}

// Combines the selected template with the run's layout in a copy, so the workflow's template is
// untouched. Preview, layout check, output and saving the layout all start from this copy.
VoucherTemplate VoucherPrintSheet::effectiveTemplate() const
{
    VoucherTemplate t = m_workflow->selectedTemplate();
    t.pageLayout = m_runLayout;
    return t;
}

VoucherPrintOptions VoucherPrintSheet::printOptions() const
{
    return VoucherPrintOptions{m_enabledFields, m_valueOnly};
}

// Works on a copy, so m_vouchers keeps the original values and emptying a field brings them back.
// A filled field replaces that value on all cards; a blank one leaves each card its own.
QList<VoucherCredential> VoucherPrintSheet::effectiveVouchers() const
{
    QList<VoucherCredential> out = m_vouchers;
    std::optional<QString> VoucherCredential::*members[] = {&VoucherCredential::price, &VoucherCredential::validity,
                                                            &VoucherCredential::dataLimit, &VoucherCredential::speed};
    for (int i = 0; i < 4; ++i) {
        const QString value = m_overrides[i] ? m_overrides[i]->text().trimmed() : QString();
        if (value.isEmpty())
            continue;
        for (VoucherCredential &c : out)
            c.*members[i] = value;
    }
    return out;
}

// Estimates the sheets of paper, counting the cells left free before startCell on the first page.
// With 10 cards per page, start cell 3 and 50 cards, the last card has cell index 50 + 3 - 1 = 52,
// and 52 / 10 + 1 gives 6 pages.
int VoucherPrintSheet::estimatedPages() const
{
    const VoucherPageLayout l = m_runLayout.clamped();
    // Widened before the multiplication, so that many cards times many copies does not overflow an
    // int.
    const qint64 n = qint64(m_vouchers.size()) * l.copiesPerVoucher;
    if (n < 1)
        return 0;
    const int per = l.cardsPerPage();
    // Keeps the start inside the first page: with 10 cells a start of 12 counts as 9. This needs
    // at least one card per page.
    const int s = std::clamp(l.startCell, 0, per - 1);
    // With start cell 3 and 10 cells, seven cards still fit on the first page.
    if (per - s >= n)
        return 1;
    return int((n + s - 1) / per + 1);
}

// Brings all widgets in line with the current state and can be called after any change of it.
// While the workflow is loading, the two one-time steps below wait, but the rest is shown already.
void VoucherPrintSheet::refresh()
{
    if (!m_workflow->loading()) {
        const auto profile = commonProfile();
        if (!m_profileTemplateChecked) {
            // Set before the template is chosen, since that can bring refresh() back through the
            // workflow's signal. It also keeps the profile's template from overriding a template
            // the user picks later.
            m_profileTemplateChecked = true;
            const auto tpl = m_workflow->templateForProfile(profile);
            if (tpl && tpl->id != m_workflow->selectedTemplateId()) {
                runDetached(chooseTemplate(tpl->id));
            }
        }
        // Done once: repeating it at each workflow change would throw away the fields and the
        // layout chosen for this run. If a profile's template is being selected,
        // applyTemplateDefaults() replaces these values when that succeeds.
        if (!m_defaultsApplied) {
            m_defaultsApplied = true;
            m_enabledFields = visibleKeys(m_workflow->selectedTemplate());
            m_runLayout = m_workflow->selectedTemplate().pageLayout;
        }
    }
    const VoucherTemplate tpl = effectiveTemplate();
    // Template choice.
    {
        // The list is filled anew because the templates can change while the sheet is open; the
        // blocker silences the index changes this causes.
        const QSignalBlocker block(m_templates);
        m_templates->clear();
        for (const VoucherTemplate &t : m_workflow->templates())
            m_templates->addItem(displayText(t.name), t.id);
        m_templates->setCurrentIndex(std::max(0, m_templates->findData(m_workflow->selectedTemplateId())));
    }
    const auto profile = commonProfile();
    m_profileRow->setVisible(profile.has_value());
    if (profile) {
        m_profileTitle->setText(QStringLiteral("استخدام هذا القالب تلقائيًا لباقة ") + displayText(*profile));
        // Ticked when the template stored for the profile is the selected one, so choosing another
        // template unticks the row until it is assigned.
        m_profileRow->setValue(m_workflow->profileTemplates().value(*profile) == m_workflow->selectedTemplateId());
    }
    // Preview: the first card, or a sample.
    VoucherCredential sample;
    // The overrides are included, so the preview shows a card as it will be printed.
    const QList<VoucherCredential> cards = effectiveVouchers();
    if (!cards.isEmpty()) {
        sample = cards.first();
    } else {
        // Without cards there is nothing to carry the overrides, so an invented card takes what is
        // typed and fills the blanks with the defaults: a typed speed is shown next to the default
        // price.
        sample.username = QStringLiteral("XUL-5B4O84");
        sample.password = QStringLiteral("Hx4bR2");
        sample.profile = QStringLiteral("باقة يوم كامل");
        const QString defaults[] = {QStringLiteral("1.000 OMR"), QStringLiteral("24h"), QStringLiteral("10 GB"),
                                    QStringLiteral("10M/2M")};
        std::optional<QString> *targets[] = {&sample.price, &sample.validity, &sample.dataLimit, &sample.speed};
        for (int i = 0; i < 4; ++i) {
            const QString typed = m_overrides[i]->text().trimmed();
            *targets[i] = typed.isEmpty() ? defaults[i] : typed;
        }
    }
    m_preview->setCard(tpl, sample, m_routerHost, m_serialStart, printOptions());
    // Sends the layout back to the editor, also right after the editor announced it. setLayout()
    // must therefore not answer an unchanged layout with layoutChanged(), or the two would call
    // each other without end.
    m_layoutEditor->setLayout(m_runLayout, tpl.aspectRatio);
    const QString summary = m_runLayout.summary(tpl.aspectRatio);
    m_sectionSummary->setText(summary + QStringLiteral(" • ") + pluralText(estimatedPages(), plural::pages()));
    m_summary->setText(summary + QStringLiteral(" • ") + pluralText(estimatedPages(), plural::pages()) +
                       QStringLiteral(" تقريبًا"));
    m_selectedCount->setText(
        pluralText(m_enabledFields.size(),
                   {QStringLiteral("حقل واحد محدد"), QStringLiteral("حقلان محددان"), QStringLiteral("%1 حقول محددة"),
                    QStringLiteral("%1 حقلًا محددًا"), QStringLiteral("لا حقول محددة")}));
    for (int i = 0; i < m_fieldChips.size(); ++i) {
        const VoucherFieldKey key = allVoucherFieldKeys().at(i);
        // The check mark is set from m_enabledFields and not toggled, so presets and template
        // defaults show up on the chips too.
        m_fieldChips[i]->setChecked(m_enabledFields.contains(key));
        m_fieldChips[i]->setIcon(m_enabledFields.contains(key)
                                     ? materialIcon(QStringLiteral("check"), AppTheme::current().onPrimaryText, 16)
                                     : QIcon());
    }
    m_valueOnlyRow->setValue(m_valueOnly);
}

// Locks or unlocks the sheet around an output. output() has to unlock it on each path that leaves
// the sheet open.
void VoucherPrintSheet::showSaving(bool saving)
{
    // The busy sheet refuses dismissal and every change of the form.
    setBusy(saving);
    m_layoutEditor->setReadOnly(saving);
    m_printButton->setText(saving ? QStringLiteral("جارٍ الحفظ...") : QStringLiteral("حفظ PDF ثم طباعة A4"));
}

// Shows a message and passes the same text to outputFinished. That signal is no sign of success:
// it also carries failures and hints, and output() sends a bare file name with it before closing.
void VoucherPrintSheet::notify(const QString &message, bool failure)
{
    if (failure)
        Toast::error(this, message);
    else
        Toast::show(this, message);
    Q_EMIT outputFinished(message);
}

// Replaces the whole selection instead of adding to it; an index outside the list is ignored. The
// preset without keys leaves nothing selected, which output() then refuses.
void VoucherPrintSheet::applyPreset(int index)
{
    if (busy() || index < 0 || index >= presets().size())
        return;
    const auto &keys = presets().at(index).keys;
    m_enabledFields = QSet<VoucherFieldKey>(keys.begin(), keys.end());
    refresh();
}

void VoucherPrintSheet::setFieldEnabled(VoucherFieldKey key, bool on)
{
    if (busy())
        return;
    if (on)
        m_enabledFields.insert(key);
    else
        m_enabledFields.remove(key);
    refresh();
}

void VoucherPrintSheet::saveLayoutIntoTemplate()
{
    if (busy())
        return;
    // Disabled before the flow starts, so a second click cannot begin another save while this one
    // runs.
    setEnabledKeepingFocus(m_saveLayoutButton, false);
    // The template is copied at this moment; edits made during the save are not part of it.
    runDetached(saveLayout(effectiveTemplate()));
}

QCoro::Task<void> VoucherPrintSheet::saveLayout(VoucherTemplate layoutTemplate)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return m_workflow->saveLayout(layoutTemplate); });
    // An output may have begun while the layout was being saved, and the button must then stay
    // disabled.
    setEnabledKeepingFocus(m_saveLayoutButton, !busy());
    // The page layout is kept in the template: leaving now loses none of it.
    if (outcome.isDone())
        markClean(m_layoutEditor);
    notify(outcome.text, outcome.isFailure());
}

// Used for the user's choice and for the profile's template. Fields and layout are replaced after
// the workflow has accepted the selection, so a failed one leaves the run as it was.
QCoro::Task<void> VoucherPrintSheet::chooseTemplate(QString templateId)
{
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return m_workflow->selectTemplate(templateId); });
    if (outcome.isDone())
        applyTemplateDefaults(m_workflow->selectedTemplate());
    else
        notify(outcome.text, outcome.isFailure());
}

// Success needs no message, as the row shows it; a failure is reported.
QCoro::Task<void> VoucherPrintSheet::assignToProfile(QString profile, std::optional<QString> templateId)
{
    const WorkflowOutcome outcome =
        co_await m_scope.step([&] { return m_workflow->assignTemplateToProfile(profile, templateId); });
    if (!outcome.isDone())
        notify(outcome.text, outcome.isFailure());
}

QCoro::Task<void> VoucherPrintSheet::showStudioPage(QDialog *page)
{
    // The page is the sheet's child: it is there while the sheet is, and the
    // step ends the flow when the sheet goes.
    co_await m_scope.step([page] { return runDialog(page); });
    // deleteLater() removes the dialog when control is back in the event loop. Until then the
    // button's check would still find it by name and ignore a click, so the name is cleared first.
    page->setObjectName(QString());
    page->deleteLater();
    // The template may have been edited or exchanged on that page, so its layout replaces the
    // run's. The field selection is kept.
    m_runLayout = m_workflow->selectedTemplate().pageLayout;
    refresh();
}

void VoucherPrintSheet::savePdf()
{
    runDetached(output(Output::save));
}

void VoucherPrintSheet::share()
{
    runDetached(output(Output::share));
}

void VoucherPrintSheet::print()
{
    runDetached(output(Output::print));
}

// The one path for save, share and print. The checks come before the sheet is locked, so an early
// return leaves the form editable; after that the choices are copied into a request and the sheet
// waits for the workflow. The result decides whether it stays open.
QCoro::Task<void> VoucherPrintSheet::output(Output kind)
{
    if (busy())
        co_return;
    if (m_enabledFields.isEmpty()) {
        notify(kind == Output::save ? QStringLiteral("اختر عنصرًا واحدًا على الأقل للحفظ.")
                                    : QStringLiteral("اختر عنصرًا واحدًا على الأقل للطباعة."));
        co_return;
    }
    // One copy serves both the check and the request, so the layout that was checked is the one
    // that is printed.
    const VoucherTemplate tpl = effectiveTemplate();
    const QStringList messages = tpl.pageLayout.validationMessages(tpl.aspectRatio);
    if (!messages.isEmpty()) {
        notify(messages.join(QLatin1Char(' ')));
        co_return;
    }
    showSaving(true);
    // The hand-on callback can outlive the sheet, so it takes the container by reference and does
    // not reach it through this.
    ProviderContainer &container = m_container;
    VoucherPdfRequest request;
    request.loginUrl = m_loginUrl;
    request.options = printOptions();
    request.routerHost = m_routerHost;
    request.serialStart = m_serialStart;
    request.tpl = tpl;
    request.vouchers = effectiveVouchers();
    const std::optional<QString> tag = m_batchTag;
    const Output handOnKind = kind;
    VoucherPrintOutput::HandOn handOn;
    // For a plain save no hand-on is set. Otherwise the callback receives the saved file and
    // returns the action code.
    if (kind != Output::save) {
        // The print dialog stands over the sheet while it is there.
        handOn = [&container, this, token = m_scope.token(), handOnKind](const SavedVoucherPdf &saved) {
            if (handOnKind == Output::share) {
                PdfOutputActions::share(container, saved.path);
                return QStringLiteral("share");
            }
            // The token tells whether the sheet still exists; if not, printing goes on without a
            // parent window. this must not be used here before that check.
            const bool printed =
                PdfOutputActions::print(container, saved.bytes, saved.fileName, token.ownerGone() ? nullptr : this) ==
                PdfOutputActions::PrintResult::printed;
            // A cancelled print still leaves a file, so its code is "saved". These codes are the
            // ones the archive screen turns into words.
            return printed ? QStringLiteral("print") : QStringLiteral("saved");
        };
    }
    // The request, tag and callback are locals of this coroutine and live in its frame during the
    // wait, which is why capturing them by reference works.
    const auto result = co_await m_scope.step([&] { return m_workflow->output(request, tag, handOn); });
    const VoucherPrintOutput::Outcome &outcome = result.value;
    const std::optional<SavedVoucherPdf> &saved = outcome.saved;
    const std::optional<QString> &failure = outcome.failure;
    const bool printed = outcome.action == QLatin1String("print");
    // Tested first because the branches below read saved, which has to be set when there is no
    // failure.
    if (failure) {
        showSaving(false);
        notify(*failure, true);
    } else if (kind == Output::save) {
        showSaving(false);
        // The file is kept: leaving now loses nothing.
        markClean();
        notify(QStringLiteral("تم حفظ ") + leftToRightRun(saved->fileName) +
               QStringLiteral(" في أرشيف PDF داخل التطبيق."));
    } else if (kind == Output::print && !printed) {
        // The file exists although printing was cancelled: the sheet opens for changes again and
        // stays, so the user can print once more, but leaving loses nothing.
        showSaving(false);
        markClean();
        notify(QStringLiteral("تم حفظ ملف PDF، لكن تم إلغاء نافذة الطباعة."));
    } else {
        // Reached after sharing or a completed print. Listeners get the file name before the sheet
        // closes.
        Q_EMIT outputFinished(saved->fileName);
        accept();
    }
}

} // namespace corvane
