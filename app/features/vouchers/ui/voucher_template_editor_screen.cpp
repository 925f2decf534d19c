/*
 * Lets the operator edit one voucher card template: its name, background image, printed fields and
 * default page layout, beside a live preview. The working copy is m_template. A control or a drag
 * on the preview changes it, and replaceField then redraws the preview and moves the sliders to
 * match. Choices that alter which widgets are shown, or how they look, rebuild the whole control
 * column through buildControls. The name stays in its line edit and joins the template only in the
 * copy that save() hands to the workflow. Saving and replacing the background run as coroutines
 * inside m_scope, and a successful save closes the page.
 */
#include "features/vouchers/ui/voucher_template_editor_screen.h"

#include "core/detached_task.h"
#include "core/presentation/synced_field_label.h"
#include "core/providers/edit_conflicts.h"
#include "core/theme/app_theme.h"
#include "features/vouchers/ui/voucher_page_layout_editor.h"
#include "features/vouchers/ui/voucher_template_preview.h"
#include "features/vouchers/ui/voucher_template_screen.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "features/vouchers/voucher_studio_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_list_row.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QLabel>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// What the editor knows about a printable field besides its layout. Both strings are UTF-8
// literals, so they must be read with QString::fromUtf8.
struct FieldInfo
{
    // Name of the field in the field chooser.
    const char *label;
    // Text offered by the suggested-prefix chip; empty where the value is printed without a
    // heading.
    const char *prefix;
};

// Indexed by int(VoucherFieldKey), so the rows must stay in the enum's order and a new key needs a
// row here. A missing row would make the lookups in buildControls read past the end.
const FieldInfo kFields[] = {
    {"اسم الكرت", "USER: "},  {"الرمز / كلمة المرور", "CODE: "},
    {"اسم الباقة", "PLAN: "}, {"السعر", "PRICE: "},
    {"الصلاحية", "VALID: "},  {"الحجم", "SIZE: "},
    {"السرعة", "SPEED: "},    {"عنوان الشبكة", ""},
    {"الرقم التسلسلي", ""},   {"اسم عميل VIP", "NAME: "},
    {"رقم واتساب", "WA: "},   {"رمز QR", ""},
};

// Swatch colours as 0xAARRGGBB, all fully opaque. A field may hold a colour outside this list;
// then no swatch is marked as current.
const quint32 kColors[] = {0xFF172B4D, 0xFF000000, 0xFFFFFFFF, 0xFF155F51, 0xFF8A3D0C, 0xFFB42318, 0xFF2D7FF9};

// Makes a card with an icon and title row. Callers append their controls to body(), which places
// them below that row. The card belongs to `parent`; the caller still has to add it to a layout.
AppCard *section(const QString &icon, const QString &title, QWidget *parent)
{
    auto *card = new AppCard(parent, QMargins(14, 12, 14, 12));
    auto *head = new QHBoxLayout;
    auto *glyph = new QLabel(card);
    glyph->setPixmap(materialIcon(icon, AppTheme::current().scheme.primary, 20).pixmap(20, 20));
    head->addWidget(glyph);
    head->addWidget(new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, card), 1);
    card->body()->addLayout(head);
    return card;
}

} // namespace

// Builds the fixed parts (preview pane, scroll area, page header) once and leaves the field
// controls to buildControls. m_opened is copied from m_template after `tpl` was moved into it, so
// m_template has to be declared before m_opened in the class.
VoucherTemplateEditorScreen::VoucherTemplateEditorScreen(ProviderContainer &container, VoucherTemplate tpl,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new VoucherStudioWorkflow(VoucherStudioBackend::of(container), this))
    , m_template(std::move(tpl))
    , m_opened(m_template)
{
    setObjectName(QStringLiteral("VoucherTemplateEditorScreen"));
    setLayoutDirection(Qt::RightToLeft);
    // Leaving with edits not saved asks first; a save leaves on its own.
    // The navigator asks only while the page is there (it forgets the question when the page goes).
    PageNavigator::setLeaveQuestion(this, [this, opened = m_template]() -> QCoro::Task<bool> {
        // `opened` is the template as it was at construction, held by value in the question. With
        // nothing changed the page may go without a dialog.
        if (!hasUnsavedEdits(opened))
            co_return true;
        co_return co_await ConfirmDialog::run(this, QStringLiteral("تجاهل تعديلات القالب؟"),
                                              QStringLiteral("لم تُحفظ تعديلات هذا القالب. الرجوع الآن يتجاهلها."),
                                              QStringLiteral("تجاهل التعديلات"), true);
    });
    auto *body = new QWidget;
    m_split = new QGridLayout(body);
    m_split->setContentsMargins(0, 0, 0, 0);
    m_split->setSpacing(14);

    auto *pane = new AppCard(body);
    m_pane = pane;
    m_name = new QLineEdit(m_template.name, pane);
    m_name->setObjectName(QStringLiteral("templateName"));
    pane->body()->addWidget(
        new AppLabel(QStringLiteral("اسم القالب"), TextStyle::BodySmall, TextTone::Secondary, pane));
    pane->body()->addWidget(m_name);
    m_preview = new VoucherTemplatePreview(m_workflow->backgrounds(), pane);
    m_preview->setObjectName(QStringLiteral("editorPreview"));
    // Tapping selects the field and rebuilds the controls for it. Dragging moves the field that
    // was dragged, which need not be the selected one.
    connect(m_preview, &VoucherTemplatePreview::fieldTapped, this, [this](VoucherFieldKey key) { selectField(key); });
    connect(m_preview, &VoucherTemplatePreview::fieldDragged, this,
            [this](VoucherFieldKey key, double dx, double dy) { moveField(key, dx, dy); });
    pane->body()->addWidget(m_preview);
    pane->body()->addWidget(new AppLabel(QStringLiteral("اسحب العنصر داخل الصورة لتغيير موقعه."), TextStyle::BodySmall,
                                         TextTone::Secondary, pane),
                            0, Qt::AlignHCenter);
    m_background = VoucherUiStyle::button(QStringLiteral("تغيير صورة الخلفية"), QStringLiteral("image"), false, pane);
    connect(m_background, &QPushButton::clicked, this, [this] { replaceBackground(); });
    pane->body()->addWidget(m_background);
    pane->body()->addStretch(1);

    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *scrolled = new QWidget(m_scroll);
    m_scrolledColumn = new QVBoxLayout(scrolled);
    m_scrolledColumn->setContentsMargins(0, 0, 0, 0);
    m_scrolledColumn->setSpacing(12);
    // The controls get a host of their own inside the scrolled column. That lets buildControls
    // empty m_controls completely while the preview pane, which sits above the host in the
    // one-column arrangement, is left alone.
    m_controlsHost = new QWidget(scrolled);
    m_controls = new QVBoxLayout(m_controlsHost);
    m_controls->setContentsMargins(0, 0, 0, 0);
    m_controls->setSpacing(12);
    m_scrolledColumn->addWidget(m_controlsHost);
    m_scroll->setWidget(scrolled);
    m_split->addWidget(pane, 0, 0);
    m_split->addWidget(m_scroll, 0, 1);
    m_split->setColumnStretch(0, 11);
    m_split->setColumnStretch(1, 9);

    auto *saveAction = VoucherUiStyle::button(QStringLiteral("حفظ"), QStringLiteral("save"), false, nullptr);
    connect(saveAction, &QPushButton::clicked, this, [this] { save(); });
    // The header button has to be the first entry in m_saveButtons and be there before
    // buildControls runs, since that keeps entry 0 and drops the rest.
    m_saveButtons.append(saveAction);
    AppShell::Options options;
    options.title = QStringLiteral("محرر قالب الكرت");
    options.actions = {saveAction};
    options.maxWidth = 1480;
    AppShell::fillPage(this, body, options);
    setStyleSheet(VoucherUiStyle::styleSheet());
    // Needs m_background and the header button to exist already, because it ends by applying the
    // busy state to them.
    buildControls();
    refresh();
    // The workflow can signal a change that leaves its busy state as it was, so the buttons are
    // touched only when that state really flips.
    connect(m_workflow, &VoucherStudioWorkflow::changed, this, [this] {
        if (m_workflow->busy() != m_busy)
            setBusy(m_workflow->busy());
    });
}

void VoucherTemplateEditorScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeColumns();
}

// Switches between two columns (preview beside controls) and one (preview scrolling above the
// controls). Resizes that stay on the same side of the threshold return early, so widgets are not
// moved on every resize event.
void VoucherTemplateEditorScreen::arrangeColumns()
{
    const bool one = width() < oneColumnBelow;
    if (one == m_oneColumn)
        return;
    m_oneColumn = one;
    // Both widgets leave the grid first, because the scroll area changes its cell: column 1 when
    // there are two columns, column 0 when there is one.
    m_split->removeWidget(m_pane);
    m_split->removeWidget(m_scroll);
    if (one) {
        m_scrolledColumn->insertWidget(0, m_pane);
        m_split->addWidget(m_scroll, 0, 0);
        m_split->setColumnStretch(0, 1);
        // Without this the empty second column would keep its stretch of 9 and hold 45% of the
        // width.
        m_split->setColumnStretch(1, 0);
    } else {
        m_scrolledColumn->removeWidget(m_pane);
        // Brings the pane out of the scrolled widget and back to the grid's own widget.
        m_pane->setParent(m_split->parentWidget());
        m_split->addWidget(m_pane, 0, 0);
        m_split->addWidget(m_scroll, 0, 1);
        m_split->setColumnStretch(0, 11);
        m_split->setColumnStretch(1, 9);
    }
    // Changing a widget's parent hides it in Qt, so the pane has to be shown again.
    m_pane->show();
}

// Throws away the control column and builds it anew for m_selected from m_template. It runs when
// the selection, a switch, a chip, a colour or the background changes. Typing and slider moves go
// through replaceField alone, since a rebuild would destroy the very widget in use.
void VoucherTemplateEditorScreen::buildControls()
{
    const QSignalBlocker blocker(this);
    while (QLayoutItem *item = m_controls->takeAt(0)) {
        // This often runs inside a click handler of one of these widgets, so they are deleted
        // later from the event loop and not under their own signal.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Keeps the header's save button and forgets the one at the foot of the column, which was just
    // scheduled for deletion.
    m_saveButtons = m_saveButtons.mid(0, 1);
    // A snapshot for the initial state of the widgets only. The handlers below read
    // m_template.field(m_selected) again, because sliders and typing change the field without a
    // rebuild; writing back a captured `f` would undo those changes.
    const VoucherFieldLayout f = m_template.field(m_selected);
    const bool qr = m_selected == VoucherFieldKey::qr;
    QWidget *host = m_controlsHost;

    // The field.
    auto *fieldCard = section(QStringLiteral("widgets"), QStringLiteral("العنصر"), host);
    m_fieldChoice = new QComboBox(fieldCard);
    m_fieldChoice->setObjectName(QStringLiteral("fieldChoice"));
    for (VoucherFieldKey key : allVoucherFieldKeys())
        m_fieldChoice->addItem(QString::fromUtf8(kFields[int(key)].label), int(key));
    m_fieldChoice->setCurrentIndex(int(m_selected));
    // The row number is cast straight to the key, so allVoucherFieldKeys() has to list the keys in
    // enum order. `activated` fires for the operator's choice and not for setCurrentIndex above,
    // so building the box does not select again.
    connect(m_fieldChoice, &QComboBox::activated, this, [this](int i) { selectField(VoucherFieldKey(i)); });
    fieldCard->body()->addWidget(
        new AppLabel(QStringLiteral("العنصر الذي تريد تعديله"), TextStyle::BodySmall, TextTone::Secondary, fieldCard));
    fieldCard->body()->addWidget(m_fieldChoice);
    fieldCard->body()->addWidget(new AppSwitchRow(
        f.visible,
        [this](bool on) {
            VoucherFieldLayout l = m_template.field(m_selected);
            l.visible = on;
            replaceField(l);
            buildControls();
        },
        new AppLabel(QStringLiteral("إظهار العنصر في الطباعة"), TextStyle::Body, TextTone::Main, fieldCard)));
    // A QR code is drawn without text, so it gets neither a prefix nor the text style card.
    if (!qr) {
        auto *prefix = new QLineEdit(f.prefix, fieldCard);
        prefix->setObjectName(QStringLiteral("fieldPrefix"));
        prefix->setPlaceholderText(QStringLiteral("مثال: USER: "));
        // textEdited reports typing only. A setText from the chips below does not trigger it,
        // which is why those store the prefix themselves.
        connect(prefix, &QLineEdit::textEdited, this, [this](const QString &text) {
            VoucherFieldLayout l = m_template.field(m_selected);
            l.prefix = text;
            replaceField(l);
        });
        fieldCard->body()->addWidget(new AppLabel(QStringLiteral("نص قبل القيمة - اختياري"), TextStyle::BodySmall,
                                                  TextTone::Secondary, fieldCard));
        fieldCard->body()->addWidget(prefix);
        auto *chips = new QHBoxLayout;
        auto *suggested = VoucherUiStyle::chip(QStringLiteral("عنوان مقترح"), false, fieldCard);
        auto *none = VoucherUiStyle::chip(QStringLiteral("بدون عنوان"), false, fieldCard);
        // Where the suggested prefix is empty, both chips do the same and clear the text.
        for (auto [chip, text] :
             {std::pair{suggested, QString::fromUtf8(kFields[int(m_selected)].prefix)}, std::pair{none, QString()}}) {
            connect(chip, &QPushButton::clicked, this, [this, prefix, text = text] {
                prefix->setText(text);
                VoucherFieldLayout l = m_template.field(m_selected);
                l.prefix = text;
                replaceField(l);
            });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        fieldCard->body()->addLayout(chips);
    }
    m_controls->addWidget(fieldCard);

    // Text style.
    if (!qr) {
        auto *style = section(QStringLiteral("text_fields"), QStringLiteral("تنسيق النص"), host);
        style->body()->addWidget(new AppSwitchRow(
            f.bold,
            [this](bool on) {
                VoucherFieldLayout l = m_template.field(m_selected);
                l.bold = on;
                replaceField(l);
                buildControls();
            },
            new AppLabel(QStringLiteral("خط عريض"), TextStyle::Body, TextTone::Main, style)));
        style->body()->addWidget(new AppSwitchRow(
            f.autoFit,
            [this](bool on) {
                VoucherFieldLayout l = m_template.field(m_selected);
                l.autoFit = on;
                replaceField(l);
                buildControls();
            },
            new AppLabel(QStringLiteral("تصغير النص تلقائيًا عند الطول"), TextStyle::Body, TextTone::Main, style),
            new AppLabel(QStringLiteral("يحافظ على النص داخل المنطقة المحددة بدل خروجه منها."), TextStyle::BodySmall,
                         TextTone::Secondary, style)));
        // Adds a row of chips with the current one checked. A press stores the choice through
        // `set` and then rebuilds, so the marks follow the template. `set` and `i` are captured by
        // value because the click comes long after this function has returned.
        auto choiceRow = [&](const QStringList &labels, int current, std::function<void(int)> set) {
            auto *row = new QHBoxLayout;
            for (int i = 0; i < labels.size(); ++i) {
                auto *chip = VoucherUiStyle::chip(labels[i], true, style);
                chip->setChecked(i == current);
                connect(chip, &QPushButton::clicked, this, [this, set, i] {
                    set(i);
                    buildControls();
                });
                row->addWidget(chip);
            }
            row->addStretch(1);
            style->body()->addLayout(row);
        };
        // The chip index is cast to VoucherVerticalAlignment, so the labels must follow the enum's
        // order.
        choiceRow({QStringLiteral("أعلى"), QStringLiteral("وسط"), QStringLiteral("أسفل")}, int(f.verticalAlignment),
                  [this](int i) {
                      VoucherFieldLayout l = m_template.field(m_selected);
                      l.verticalAlignment = VoucherVerticalAlignment(i);
                      replaceField(l);
                  });
        // Folds the alignments into three chips: center is 1, end and right are 2, anything else
        // is 0. A template holding `right` shows the third chip and keeps `right` until a chip is
        // pressed, which stores start, center or end.
        const int align = f.alignment == VoucherTextAlign::center                                            ? 1
                          : (f.alignment == VoucherTextAlign::end || f.alignment == VoucherTextAlign::right) ? 2
                                                                                                             : 0;
        choiceRow({QStringLiteral("بداية"), QStringLiteral("وسط"), QStringLiteral("نهاية")}, align, [this](int i) {
            VoucherFieldLayout l = m_template.field(m_selected);
            l.alignment = i == 0 ? VoucherTextAlign::start : i == 1 ? VoucherTextAlign::center : VoucherTextAlign::end;
            replaceField(l);
        });
        m_controls->addWidget(style);
    }

    // Size and position.
    auto *size = section(QStringLiteral("open_with"), QStringLiteral("الحجم والموقع"), host);
    // One slider's description: the layout member it edits, its value range and the number of
    // steps across it. Sliders without forQr are left out for the QR field.
    struct Slider
    {
        QString label;
        double VoucherFieldLayout::*member;
        double min, max;
        int steps;
        bool forQr;
    };
    // The furthest position that still keeps the field on the card, as a fraction of it: a width
    // of 0.4 gives 0.6. A QR code counts its width as its height too.
    const double maxX = std::clamp(1 - f.width, 0.0, 1.0);
    const double maxY = std::clamp(1 - (qr ? f.width : f.height), 0.0, 1.0);
    // Step counts are chosen with the range: width moves by 0.82 / 41 = 0.02, height by 0.01, font
    // size by 1, letter spacing by 0.5 and rotation by 10 degrees.
    const QList<Slider> sliders = {
        {qr ? QStringLiteral("حجم QR") : QStringLiteral("عرض العنصر"), &VoucherFieldLayout::width, 0.08, 0.9, 41, true},
        {QStringLiteral("ارتفاع منطقة النص"), &VoucherFieldLayout::height, 0.03, 0.5, 47, false},
        {QStringLiteral("حجم الخط"), &VoucherFieldLayout::fontSize, 4, 60, 56, false},
        {QStringLiteral("تباعد الحروف"), &VoucherFieldLayout::letterSpacing, -2, 12, 28, false},
        {QStringLiteral("دوران النص بالدرجات"), &VoucherFieldLayout::rotationDegrees, -180, 180, 36, false},
        {QStringLiteral("الموقع الأفقي"), &VoucherFieldLayout::x, 0, maxX, 50, true},
        {QStringLiteral("الموقع العمودي"), &VoucherFieldLayout::y, 0, maxY, 50, true},
    };
    m_sliders.clear();
    for (const Slider &s : sliders) {
        if (qr && !s.forQr)
            continue;
        auto *row = new QHBoxLayout;
        row->addWidget(new AppLabel(s.label, TextStyle::BodySmall, TextTone::Secondary, size), 1);
        auto *shown = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Main, size);
        shown->setLeftToRight(true);
        row->addWidget(shown);
        size->body()->addLayout(row);
        auto *slider = new QSlider(Qt::Horizontal, size);
        // Numbered among the sliders actually shown, so the same number can mean different
        // members: fieldSlider_1 is the height for a text field but the horizontal position for
        // the QR code.
        slider->setObjectName(QStringLiteral("fieldSlider_") + QString::number(m_sliders.size()));
        slider->setRange(0, s.steps);
        const bool position = s.member == &VoucherFieldLayout::x || s.member == &VoucherFieldLayout::y;
        m_sliders.append(SliderBinding{slider, shown, s.member, s.min, s.steps, position, s.max});
        const int index = int(m_sliders.size()) - 1;
        // Captures the index and not a reference, as later appends may move the bindings in
        // memory. Reading the binding at call time also picks up the maximum that syncControls
        // last worked out.
        connect(slider, &QSlider::valueChanged, this, [this, index](int step) {
            const SliderBinding &b = m_sliders.at(index);
            VoucherFieldLayout l = m_template.field(m_selected);
            // Maps the step onto the range. For the width, step 10 gives 0.08 + 0.82 * 10 / 41 =
            // 0.28.
            l.*b.member = b.min + (b.max - b.min) * step / b.steps;
            replaceField(l);
        });
        size->body()->addWidget(slider);
    }
    m_controls->addWidget(size);

    // Fine adjustment.
    auto *fine = section(QStringLiteral("control_camera"), QStringLiteral("ضبط دقيق"), host);
    m_positionReadout = new AppLabel(QString(), TextStyle::Body, TextTone::Main, fine);
    m_positionReadout->setObjectName(QStringLiteral("fieldPositionReadout"));
    m_positionReadout->setWeight(700);
    m_positionReadout->setLeftToRight(true);
    fine->body()->addWidget(m_positionReadout);
    auto *nudges = new QHBoxLayout;
    // Moves of 0.0025 of the card, finer than the position sliders: with a width of 0.4 one slider
    // step is 0.6 / 50 = 0.012. Negative values go left and up, whatever the layout direction of
    // the page.
    const QList<std::tuple<QString, QString, double, double>> steps = {
        {QStringLiteral("arrow_back"), QStringLiteral("يسار 0.25%"), -0.0025, 0},
        {QStringLiteral("arrow_upward"), QStringLiteral("أعلى 0.25%"), 0, -0.0025},
        {QStringLiteral("arrow_downward"), QStringLiteral("أسفل 0.25%"), 0, 0.0025},
        {QStringLiteral("arrow_forward"), QStringLiteral("يمين 0.25%"), 0.0025, 0},
    };
    for (const auto &[icon, tip, dx, dy] : steps) {
        auto *button = new QToolButton(fine);
        button->setIcon(materialIcon(icon, AppTheme::current().scheme.primary, 20));
        button->setToolTip(tip);
        connect(button, &QToolButton::clicked, this, [this, dx = dx, dy = dy] { moveField(m_selected, dx, dy); });
        nudges->addWidget(button);
    }
    nudges->addStretch(1);
    fine->body()->addLayout(nudges);
    m_controls->addWidget(fine);

    // Colour.
    auto *colour = section(QStringLiteral("palette"), QStringLiteral("لون العنصر"), host);
    auto *swatches = new QHBoxLayout;
    for (quint32 value : kColors) {
        auto *swatch = new QToolButton(colour);
        swatch->setFixedSize(30, 30);
        const bool current = f.colorValue == value;
        const QColor c = QColor::fromRgba(value);
        swatch->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: 15px; border: %2px solid %3; }")
                .arg(c.name(), current ? QStringLiteral("3") : QStringLiteral("1"),
                     current ? AppTheme::current().scheme.primary.name() : QStringLiteral("#9E9E9E")));
        // The check mark is black on white and white on the other colours, so that it stays
        // visible.
        if (current)
            swatch->setIcon(materialIcon(QStringLiteral("check"), value == 0xFFFFFFFF ? Qt::black : Qt::white, 16));
        connect(swatch, &QToolButton::clicked, this, [this, value] {
            VoucherFieldLayout l = m_template.field(m_selected);
            l.colorValue = value;
            replaceField(l);
            buildControls();
        });
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    colour->body()->addLayout(swatches);
    m_controls->addWidget(colour);

    auto *layoutCard = new AppCard(host);
    m_layoutEditor = new VoucherPageLayoutEditor(m_template.pageLayout, m_template.aspectRatio,
                                                 QStringLiteral("إعدادات الطباعة الافتراضية لهذا القالب"), layoutCard);
    // The page layout is not part of a field, so it bypasses replaceField. Only the preview is
    // redrawn; a rebuild would replace the editor while it is being used.
    connect(m_layoutEditor, &VoucherPageLayoutEditor::layoutChanged, this, [this](const VoucherPageLayout &layout) {
        m_template.pageLayout = layout;
        refresh();
    });
    layoutCard->body()->addWidget(m_layoutEditor);
    m_controls->addWidget(layoutCard);

    auto *saveButton =
        VoucherUiStyle::button(QStringLiteral("حفظ واستخدام القالب"), QStringLiteral("save"), true, host);
    saveButton->setObjectName(QStringLiteral("saveTemplateButton"));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    m_saveButtons.append(saveButton);
    m_controls->addWidget(saveButton);
    m_controls->addStretch(1);
    // The new save button starts enabled, so a rebuild during a running save has to disable it
    // again.
    setBusy(m_busy);
    // The new sliders stand at 0 and the readouts are empty until this fills them from the
    // template.
    syncControls();
}

// Moves the sliders and readouts to the selected field's values without writing anything back to
// the template.
void VoucherTemplateEditorScreen::syncControls()
{
    const VoucherFieldLayout f = m_template.field(m_selected);
    const bool qr = m_selected == VoucherFieldKey::qr;
    for (SliderBinding &b : m_sliders) {
        // The room to move depends on the field's size, so it is worked out again each time. With
        // x at 0.3, widening the field from 0.4 to 0.5 lowers the limit from 0.6 to 0.5 and shifts
        // the handle from step 25 to 30, while x itself stays.
        if (b.position) {
            const double extent = b.member == &VoucherFieldLayout::x ? f.width : (qr ? f.width : f.height);
            b.max = std::clamp(1 - extent, 0.0, 1.0);
        }
        const double value = f.*b.member;
        const double span = b.max - b.min;
        // Without the block, setValue would send the rounded step back into the template. An x of
        // 0.3075 with a limit of 0.6 rounds to step 26, which would be stored as 0.312 and spoil a
        // fine adjustment.
        const QSignalBlocker quiet(b.slider);
        // A field as large as the card has no room to move: the span is 0, so the division is
        // skipped and the slider is disabled at 0.
        b.slider->setValue(span > 0 ? int(std::lround((std::clamp(value, b.min, b.max) - b.min) / span * b.steps)) : 0);
        b.slider->setEnabled(span > 0);
        b.shown->setText(QString::number(value, 'f', 2));
    }
    if (m_positionReadout)
        m_positionReadout->setText(
            QStringLiteral("X %1%  •  Y %2%").arg(100 * f.x, 0, 'f', 2).arg(100 * f.y, 0, 'f', 2));
}

// Redraws the preview with a sample card. The controls are not touched, so callers add
// syncControls when a field's numbers changed or buildControls when the widgets themselves must
// change.
void VoucherTemplateEditorScreen::refresh()
{
    // The studio shows what a field prints in full, its prefix included.
    VoucherPrintOptions options = VoucherPrintOptions::fromTemplate(m_template);
    options.valueOnly = false;
    m_preview->setCard(m_template, voucherSampleCard(), QStringLiteral("hotspot.local"), 1, options);
    m_preview->setSelectedField(m_selected);
}

// The common path for every change to a field. withField receives no separate key, so `layout`
// must be a changed copy of what m_template.field() returned for that field.
void VoucherTemplateEditorScreen::replaceField(const VoucherFieldLayout &layout)
{
    m_template = m_template.withField(layout);
    refresh();
    syncControls();
}

void VoucherTemplateEditorScreen::selectField(VoucherFieldKey key)
{
    m_selected = key;
    refresh();
    buildControls();
}

// Shifts a field by fractions of the card and stops it at the edges. With a width of 0.4, an x of
// 0.599 moved by 0.0025 ends at 0.6. The field need not be the selected one.
void VoucherTemplateEditorScreen::moveField(VoucherFieldKey key, double dx, double dy)
{
    VoucherFieldLayout l = m_template.field(key);
    const double maxX = std::clamp(1 - l.width, 0.0, 1.0);
    const double maxY = std::clamp(1 - (key == VoucherFieldKey::qr ? l.width : l.height), 0.0, 1.0);
    l.x = std::clamp(l.x + dx, 0.0, maxX);
    l.y = std::clamp(l.y + dy, 0.0, maxY);
    replaceField(l);
}

// Changes only the line edit. m_template keeps its old name; save() and hasUnsavedEdits read the
// name from the edit.
void VoucherTemplateEditorScreen::setName(const QString &name)
{
    m_name->setText(name);
}

// Disables the save buttons and the background button. The field controls stay usable, so the
// template can still change while a save runs.
void VoucherTemplateEditorScreen::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton *b : m_saveButtons)
        b->setEnabled(!busy);
    m_background->setEnabled(!busy);
}

// Starts a save unless one is running. The name is trimmed and a blank one replaced by a default,
// in the copy only, so m_template and the line edit stay as they are.
void VoucherTemplateEditorScreen::save()
{
    if (m_busy)
        return;
    VoucherTemplate tpl = m_template;
    const QString name = m_name->text().trimmed();
    tpl.name = name.isEmpty() ? QStringLiteral("قالب مخصص") : name;
    runDetached(saveFlow(tpl));
}

// Takes its template by value: the coroutine outlives save(), and edits made meanwhile must not
// change what is being written. m_opened goes along as the state the edits started from.
QCoro::Task<void> VoucherTemplateEditorScreen::saveFlow(VoucherTemplate copy)
{
    // The save and the record of a field another device changed meanwhile
    // finish after a page that went.
    const auto result = co_await m_scope.step([&] { return m_workflow->saveEdited(m_opened, copy); });
    if (!result.isDone()) {
        // The save failed: say so and let the operator try again.
        Toast::outcome(this, result);
        // A result can be neither done nor a failure; that one gets the toast but no saveFailed
        // signal. In both cases the page stays open with its edits.
        if (result.isFailure())
            Q_EMIT saveFailed(result.text);
        co_return;
    }
    Q_EMIT saved(result.value.saved);
    // (Told on the page under this one, which stays.)
    QWidget *shown = parentWidget() ? parentWidget() : this;
    if (result.value.overwritten)
        Toast::show(shown, result.value.notice, 8000);
    // Comes last because it takes this page away. Without a navigator around it the page simply
    // stays.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->pop();
}

// Compares values and not a changed flag, so setting everything back counts as unchanged. The name
// is compared separately, since edits to it never reach m_template, and spaces around it do not
// count.
bool VoucherTemplateEditorScreen::hasUnsavedEdits(const VoucherTemplate &opened) const
{
    return !(m_template == opened) || m_name->text().trimmed() != opened.name.trimmed();
}

// Both states are checked here because the button is disabled only for busy, not while the
// workflow is asking.
void VoucherTemplateEditorScreen::replaceBackground()
{
    if (m_busy || m_workflow->asking())
        return;
    runDetached(replaceBackgroundFlow());
}

QCoro::Task<void> VoucherTemplateEditorScreen::replaceBackgroundFlow()
{
    const auto replaced = co_await m_scope.step([&] {
        // The workflow receives the image picker as a callback, so it decides when the file dialog
        // opens over this page.
        return m_workflow->replaceBackground([this] { return VoucherTemplateScreen::pickImageFile(this); }, m_template);
    });
    if (replaced.isDone()) {
        m_template = replaced.value;
        refresh();
        // The page layout editor is given the aspect ratio when it is created, so a rebuild is
        // needed for it to follow the new template.
        buildControls();
    }
    Toast::outcome(this, replaced);
}

} // namespace corvane
