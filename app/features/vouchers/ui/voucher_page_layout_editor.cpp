#include "features/vouchers/ui/voucher_page_layout_editor.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/app_list_row.h"
#include "features/vouchers/ui/voucher_page_layout_preview.h"
#include "features/vouchers/ui/voucher_ui_style.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/form_field.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

QString mmText(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" مم");
}

AppLabel *heading(const QString &text, QWidget *parent)
{
    return new AppLabel(text, TextStyle::TitleSmall, TextTone::Main, parent);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(AppTheme::current().divider.name(QColor::HexArgb)));
    return line;
}

// A whole number from `minimum` to the larger of `minimum` and `maximum`.
void fillNumbers(QComboBox *box, int minimum, int maximum)
{
    const int top = std::max(minimum, maximum);
    if (box->count() == top - minimum + 1 && box->itemData(0).toInt() == minimum)
        return;
    box->clear();
    for (int n = minimum; n <= top; ++n)
        box->addItem(QString::number(n), n);
}

void showNumber(QComboBox *box, int value)
{
    if (box->count() == 0)
        return;
    const int first = box->itemData(0).toInt();
    box->setCurrentIndex(std::clamp(value - first, 0, box->count() - 1));
}

QComboBox *numbers(int minimum, int maximum, QWidget *parent)
{
    // The page's direction, as every list: the open list reads on the side its box does.
    auto *box = new QComboBox(parent);
    fillNumbers(box, minimum, maximum);
    return box;
}

QComboBox *choice(const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    return box;
}

} // namespace

// ---- the value slider

VoucherValueSlider::VoucherValueSlider(const QString &label, double minimum, double maximum, int divisions,
                                       const QString &unit, std::function<void(double)> onChange, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_divisions(std::max(1, divisions))
    , m_onChange(std::move(onChange))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this), 1);
    auto *box = new QWidget(this);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(4);
    box->setLayoutDirection(Qt::LeftToRight);
    m_edit = new QLineEdit(box);
    m_edit->setLayoutDirection(Qt::LeftToRight);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setFixedWidth(72);
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    boxRow->addWidget(m_edit);
    const QString suffix = unit.trimmed();
    if (!suffix.isEmpty())
        boxRow->addWidget(new AppLabel(suffix, TextStyle::BodySmall, TextTone::Secondary, box));
    line->addWidget(box);
    column->addLayout(line);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, m_divisions);
    m_slider->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_setting)
            return;
        m_value = stepValue(position);
        showValue();
        if (m_onChange)
            m_onChange(m_value);
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        const std::optional<double> value = submitted(m_edit->text());
        if (!value) {
            showValue();
            return;
        }
        setValue(*value);
        if (m_onChange)
            m_onChange(*value);
    });
    setValue(minimum);
}

std::optional<double> VoucherValueSlider::submitted(const QString &text) const
{
    QString typed = text;
    typed.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, m_minimum, m_maximum);
}

double VoucherValueSlider::stepValue(int position) const
{
    return m_minimum + (m_maximum - m_minimum) * position / m_divisions;
}

void VoucherValueSlider::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    setValue(m_value);
}

void VoucherValueSlider::setValue(double value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    m_setting = true;
    const double span = m_maximum - m_minimum;
    m_slider->setValue(span > 0 ? int(std::lround((m_value - m_minimum) / span * m_divisions)) : 0);
    m_setting = false;
    showValue();
}

void VoucherValueSlider::showValue()
{
    const QString text = QString::number(m_value, 'f', 2);
    if (m_edit->text() != text)
        m_edit->setText(text);
}

// ---- the editor

QList<std::pair<QString, VoucherPageLayout>> VoucherPageLayoutEditor::presets()
{
    const auto make = [](VoucherPageOrientation orientation, int columns, bool lock, double margin, double gap,
                         VoucherCutStyle cut) {
        VoucherPageLayout l;
        l.orientation = orientation;
        l.sizingMode = VoucherCardSizingMode::fitGrid;
        l.columns = columns;
        l.rows = 5;
        l.cardWidthMm = 74.25;
        l.cardHeightMm = 42;
        l.lockAspectRatio = lock;
        l.marginLeftMm = l.marginRightMm = l.marginTopMm = l.marginBottomMm = margin;
        l.horizontalGapMm = l.verticalGapMm = gap;
        l.offsetXmm = l.offsetYmm = 0;
        l.centerGrid = true;
        l.imageFit = VoucherImageFit::cover;
        l.cutStyle = cut;
        l.cutLineWidthPt = 0.35;
        l.fillOrder = VoucherFillOrder::rowsFirst;
        l.startCell = 0;
        l.copiesPerVoucher = 1;
        return l;
    };
    return {
        {QStringLiteral("20 كرت أفقي بلا فراغ"),
         make(VoucherPageOrientation::landscape, 4, false, 0, 0, VoucherCutStyle::none)},
        {QStringLiteral("20 كرت عمودي مع قص"),
         make(VoucherPageOrientation::portrait, 4, true, 4, 1.5, VoucherCutStyle::cornerMarks)},
        {QStringLiteral("10 كروت كبيرة"),
         make(VoucherPageOrientation::portrait, 2, true, 7, 3, VoucherCutStyle::cornerMarks)},
    };
}

VoucherPageLayoutEditor::VoucherPageLayoutEditor(const VoucherPageLayout &layout, double aspectRatio,
                                                 const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout.clamped())
    , m_aspectRatio(aspectRatio)
{
    setObjectName(QStringLiteral("VoucherPageLayoutEditor"));
    const AppTheme &theme = AppTheme::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(materialIcon(QStringLiteral("tune"), theme.scheme.primary, 20).pixmap(20, 20));
    titleRow->addWidget(icon);
    titleRow->addWidget(heading(title, this), 1);
    column->addLayout(titleRow);
    auto *note =
        new AppLabel(QStringLiteral("كل القياسات بالملليمتر. المعاينة تستخدم نفس الحسابات التي تُستخدم في ملف PDF."),
                     TextStyle::BodySmall, TextTone::Secondary, this);
    note->setWordWrap(true);
    column->addWidget(note);
    m_preview = new VoucherPageLayoutPreview(m_layout, m_aspectRatio, this);
    column->addWidget(m_preview);
    m_summary = new AppLabel(QString(), TextStyle::Body, TextTone::Main, this);
    m_summary->setObjectName(QStringLiteral("layoutSummary"));
    QFont bold = m_summary->font();
    bold.setBold(true);
    m_summary->setFont(bold);
    m_summary->setAlignment(Qt::AlignCenter);
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    m_messagesBox = new QFrame(this);
    m_messagesBox->setObjectName(QStringLiteral("layoutMessages"));
    m_messagesBox->setStyleSheet(QStringLiteral("QFrame#layoutMessages { background: %1; border-radius: 10px; }")
                                     .arg(theme.scheme.errorContainer.name()));
    auto *messagesRow = new QHBoxLayout(m_messagesBox);
    messagesRow->setContentsMargins(10, 8, 10, 8);
    auto *warning = new QLabel(m_messagesBox);
    warning->setPixmap(materialIcon(QStringLiteral("warning_amber"), theme.scheme.onErrorContainer, 18).pixmap(18, 18));
    messagesRow->addWidget(warning, 0, Qt::AlignTop);
    m_messages = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, m_messagesBox);
    m_messages->setFixedColor(theme.scheme.onErrorContainer);
    m_messages->setWordWrap(true);
    messagesRow->addWidget(m_messages, 1);
    column->addWidget(m_messagesBox);

    column->addWidget(heading(QStringLiteral("إعدادات جاهزة"), this));
    auto *presetRow = new FlowLayout;
    const auto ready = presets();
    for (int i = 0; i < ready.size(); ++i) {
        auto *chip = VoucherUiStyle::chip(ready[i].first, false, this);
        chip->setObjectName(QStringLiteral("layoutPreset%1").arg(i));
        connect(chip, &QPushButton::clicked, this, [this, layout = ready[i].second] { commit(layout); });
        presetRow->addWidget(chip);
        m_presets.append(chip);
    }
    column->addLayout(presetRow);

    const auto twoWay = [&](const QString &group, QPushButton **buttons, const QStringList &labels,
                            const std::function<void(VoucherPageLayout &, int)> &apply) {
        column->addWidget(divider(this));
        column->addWidget(heading(group, this));
        auto *row = new QHBoxLayout;
        for (int i = 0; i < 2; ++i) {
            buttons[i] = VoucherUiStyle::chip(labels[i], true, this);
            connect(buttons[i], &QPushButton::clicked, this,
                    [this, apply, i] { change([&](VoucherPageLayout &l) { apply(l, i); }); });
            row->addWidget(buttons[i]);
        }
        row->addStretch(1);
        column->addLayout(row);
    };
    twoWay(QStringLiteral("اتجاه الورقة"), m_orientation, {QStringLiteral("عمودي"), QStringLiteral("أفقي")},
           [](VoucherPageLayout &l, int i) { l.orientation = VoucherPageOrientation(i); });
    m_orientation[0]->setObjectName(QStringLiteral("orientationPortrait"));
    m_orientation[1]->setObjectName(QStringLiteral("orientationLandscape"));
    twoWay(QStringLiteral("طريقة حساب حجم الكرت"), m_sizing, {QStringLiteral("تلقائي"), QStringLiteral("حجم ثابت")},
           [](VoucherPageLayout &l, int i) { l.sizingMode = VoucherCardSizingMode(i); });
    m_sizing[0]->setObjectName(QStringLiteral("sizingFitGrid"));
    m_sizing[1]->setObjectName(QStringLiteral("sizingFixed"));

    auto *grid = new QGridLayout;
    m_columns = numbers(1, 12, this);
    m_columns->setObjectName(QStringLiteral("layoutColumns"));
    m_rows = numbers(1, 20, this);
    m_rows->setObjectName(QStringLiteral("layoutRows"));
    grid->addWidget(labelled(QStringLiteral("الأعمدة"), m_columns, this), 0, 0);
    grid->addWidget(labelled(QStringLiteral("الصفوف"), m_rows, this), 0, 1);
    column->addLayout(grid);
    connect(m_columns, &QComboBox::activated, this, [this](int i) {
        const int n = m_columns->itemData(i).toInt();
        change([n](VoucherPageLayout &l) {
            l.columns = n;
            l.startCell = 0;
        });
    });
    connect(m_rows, &QComboBox::activated, this, [this](int i) {
        const int n = m_rows->itemData(i).toInt();
        change([n](VoucherPageLayout &l) {
            l.rows = n;
            l.startCell = 0;
        });
    });

    m_lock = new AppSwitchRow(
        m_layout.lockAspectRatio, [this](bool on) { change([on](VoucherPageLayout &l) { l.lockAspectRatio = on; }); },
        new AppLabel(QStringLiteral("الحفاظ على نسبة صورة الكرت"), TextStyle::Body, TextTone::Main, this),
        new AppLabel(QStringLiteral("يمنع تمدد الصورة أو تشوهها داخل خلية الشبكة."), TextStyle::BodySmall,
                     TextTone::Secondary, this));
    m_lock->setObjectName(QStringLiteral("lockAspectRatio"));
    column->addWidget(m_lock);
    m_fixedBox = new QWidget(this);
    m_fixedBox->setObjectName(QStringLiteral("fixedCardSize"));
    auto *fixedColumn = new QVBoxLayout(m_fixedBox);
    fixedColumn->setContentsMargins(0, 0, 0, 0);
    m_cardWidth = new VoucherValueSlider(
        QStringLiteral("عرض الكرت"), 20, 297, 277, QStringLiteral(" مم"),
        [this](double v) { change([v](VoucherPageLayout &l) { l.cardWidthMm = v; }); }, m_fixedBox);
    m_cardWidth->setObjectName(QStringLiteral("cardWidthMm"));
    m_cardHeight = new VoucherValueSlider(
        QStringLiteral("ارتفاع الكرت"), 12, 297, 285, QStringLiteral(" مم"),
        [this](double v) { change([v](VoucherPageLayout &l) { l.cardHeightMm = v; }); }, m_fixedBox);
    m_cardHeight->setObjectName(QStringLiteral("cardHeightMm"));
    fixedColumn->addWidget(m_cardWidth);
    fixedColumn->addWidget(m_cardHeight);
    auto *sizeLine = new QHBoxLayout;
    m_sizeWidth = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, m_fixedBox);
    m_sizeWidth->setObjectName(QStringLiteral("currentSize"));
    m_sizeHeight = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, m_fixedBox);
    sizeLine->addWidget(m_sizeWidth);
    sizeLine->addStretch(1);
    sizeLine->addWidget(m_sizeHeight);
    fixedColumn->addLayout(sizeLine);
    column->addWidget(m_fixedBox);

    const auto mmSlider = [this](const QString &label, double min, double max, int divisions, const char *name,
                                 double VoucherPageLayout::*member) {
        auto *slider = new VoucherValueSlider(
            label, min, max, divisions, QStringLiteral(" مم"),
            [this, member](double v) { change([v, member](VoucherPageLayout &l) { l.*member = v; }); }, this);
        slider->setObjectName(QLatin1String(name));
        return slider;
    };
    column->addWidget(divider(this));
    column->addWidget(heading(QStringLiteral("هوامش الورقة"), this));
    m_margins[0] =
        mmSlider(QStringLiteral("الهامش الأيسر"), 0, 30, 60, "marginLeftMm", &VoucherPageLayout::marginLeftMm);
    m_margins[1] =
        mmSlider(QStringLiteral("الهامش الأيمن"), 0, 30, 60, "marginRightMm", &VoucherPageLayout::marginRightMm);
    m_margins[2] = mmSlider(QStringLiteral("الهامش العلوي"), 0, 30, 60, "marginTopMm", &VoucherPageLayout::marginTopMm);
    m_margins[3] =
        mmSlider(QStringLiteral("الهامش السفلي"), 0, 30, 60, "marginBottomMm", &VoucherPageLayout::marginBottomMm);
    for (auto *m : m_margins)
        column->addWidget(m);
    column->addWidget(divider(this));
    column->addWidget(heading(QStringLiteral("المسافة بين الكروت"), this));
    m_gapX =
        mmSlider(QStringLiteral("المسافة الأفقية"), 0, 15, 30, "horizontalGapMm", &VoucherPageLayout::horizontalGapMm);
    m_gapY =
        mmSlider(QStringLiteral("المسافة العمودية"), 0, 15, 30, "verticalGapMm", &VoucherPageLayout::verticalGapMm);
    column->addWidget(m_gapX);
    column->addWidget(m_gapY);
    column->addWidget(divider(this));
    column->addWidget(heading(QStringLiteral("معايرة موضع الطباعة"), this));
    auto *calibration =
        new AppLabel(QStringLiteral("استخدم الإزاحة إذا كانت الطابعة تحرك الصفحة قليلًا يمينًا أو أسفلًا."),
                     TextStyle::BodySmall, TextTone::Secondary, this);
    calibration->setWordWrap(true);
    column->addWidget(calibration);
    m_offsetX = mmSlider(QStringLiteral("الإزاحة الأفقية"), -20, 20, 80, "offsetXmm", &VoucherPageLayout::offsetXmm);
    m_offsetY = mmSlider(QStringLiteral("الإزاحة العمودية"), -20, 20, 80, "offsetYmm", &VoucherPageLayout::offsetYmm);
    column->addWidget(m_offsetX);
    column->addWidget(m_offsetY);
    m_center = new AppSwitchRow(
        m_layout.centerGrid, [this](bool on) { change([on](VoucherPageLayout &l) { l.centerGrid = on; }); },
        new AppLabel(QStringLiteral("توسيط شبكة الكروت داخل المساحة المتاحة"), TextStyle::Body, TextTone::Main, this));
    column->addWidget(m_center);

    column->addWidget(divider(this));
    m_fit = choice({QStringLiteral("تمديد داخل الكرت"), QStringLiteral("تعبئة مع قص الأطراف"),
                    QStringLiteral("إظهار الصورة كاملة")},
                   this);
    column->addWidget(labelled(QStringLiteral("ملاءمة صورة القالب داخل الكرت"), m_fit, this));
    connect(m_fit, &QComboBox::activated, this,
            [this](int i) { change([i](VoucherPageLayout &l) { l.imageFit = VoucherImageFit(i); }); });
    column->addWidget(divider(this));
    m_cut = choice({QStringLiteral("بدون علامات قص"), QStringLiteral("إطار كامل حول كل كرت"),
                    QStringLiteral("علامات قص عند الزوايا")},
                   this);
    m_cut->setObjectName(QStringLiteral("cutStyle"));
    column->addWidget(labelled(QStringLiteral("علامات القص"), m_cut, this));
    connect(m_cut, &QComboBox::activated, this,
            [this](int i) { change([i](VoucherPageLayout &l) { l.cutStyle = VoucherCutStyle(i); }); });
    m_cutWidth = new VoucherValueSlider(
        QStringLiteral("سمك خط القص"), 0.1, 2, 19, QStringLiteral(" pt"),
        [this](double v) { change([v](VoucherPageLayout &l) { l.cutLineWidthPt = v; }); }, this);
    m_cutWidth->setObjectName(QStringLiteral("cutLineWidthPt"));
    column->addWidget(m_cutWidth);
    column->addWidget(divider(this));
    m_fill = choice({QStringLiteral("صفًا بعد صف"), QStringLiteral("عمودًا بعد عمود")}, this);
    column->addWidget(labelled(QStringLiteral("ترتيب تعبئة الكروت"), m_fill, this));
    connect(m_fill, &QComboBox::activated, this,
            [this](int i) { change([i](VoucherPageLayout &l) { l.fillOrder = VoucherFillOrder(i); }); });
    column->addWidget(divider(this));
    auto *counts = new QGridLayout;
    m_startCell = numbers(0, 19, this);
    m_startCell->setObjectName(QStringLiteral("startCell"));
    m_copies = numbers(1, 20, this);
    m_copies->setObjectName(QStringLiteral("copiesPerVoucher"));
    counts->addWidget(labelled(QStringLiteral("تجاوز خانات البداية"), m_startCell, this), 0, 0);
    counts->addWidget(labelled(QStringLiteral("نسخ لكل كرت"), m_copies, this), 0, 1);
    column->addLayout(counts);
    connect(m_startCell, &QComboBox::activated, this, [this](int i) {
        const int n = m_startCell->itemData(i).toInt();
        change([n](VoucherPageLayout &l) { l.startCell = n; });
    });
    connect(m_copies, &QComboBox::activated, this, [this](int i) {
        const int n = m_copies->itemData(i).toInt();
        change([n](VoucherPageLayout &l) { l.copiesPerVoucher = n; });
    });
    load();
}

void VoucherPageLayoutEditor::change(const std::function<void(VoucherPageLayout &)> &edit)
{
    if (m_loading)
        return;
    VoucherPageLayout l = m_layout;
    edit(l);
    commit(l);
}

void VoucherPageLayoutEditor::commit(const VoucherPageLayout &layout)
{
    m_layout = layout.clamped();
    load();
    Q_EMIT layoutChanged(m_layout);
}

void VoucherPageLayoutEditor::setLayout(const VoucherPageLayout &layout, double aspectRatio)
{
    if (layout == m_layout && qFuzzyCompare(aspectRatio, m_aspectRatio))
        return;
    m_layout = layout.clamped();
    m_aspectRatio = aspectRatio;
    load();
}

void VoucherPageLayoutEditor::setReadOnly(bool readOnly)
{
    for (QWidget *child : findChildren<QWidget *>()) {
        if (qobject_cast<QComboBox *>(child) || qobject_cast<QSlider *>(child) || qobject_cast<QLineEdit *>(child) ||
            qobject_cast<QPushButton *>(child) || qobject_cast<AppToggleRow *>(child))
            child->setEnabled(!readOnly);
    }
}

void VoucherPageLayoutEditor::load()
{
    m_loading = true;
    const VoucherPageLayout &l = m_layout;
    m_preview->setLayout(l, m_aspectRatio);
    m_summary->setText(l.summary(m_aspectRatio));
    const QStringList messages = l.validationMessages(m_aspectRatio);
    m_messages->setText(messages.join(QLatin1Char('\n')));
    m_messagesBox->setVisible(!messages.isEmpty());
    for (int i = 0; i < 2; ++i) {
        m_orientation[i]->setChecked(int(l.orientation) == i);
        m_sizing[i]->setChecked(int(l.sizingMode) == i);
    }
    showNumber(m_columns, l.columns);
    showNumber(m_rows, l.rows);
    const bool fixed = l.sizingMode == VoucherCardSizingMode::fixedSize;
    m_lock->setVisible(!fixed);
    m_lock->setValue(l.lockAspectRatio);
    m_fixedBox->setVisible(fixed);
    m_cardWidth->setRange(20, std::max(20.0, l.sheetWidthMm()));
    m_cardHeight->setRange(12, std::max(12.0, l.sheetHeightMm()));
    m_cardWidth->setValue(l.cardWidthMm);
    m_cardHeight->setValue(l.cardHeightMm);
    const auto [width, height] = l.resolvedCardSize(m_aspectRatio);
    m_sizeWidth->setText(QStringLiteral("الحجم الحالي: ") + mmText(width));
    m_sizeHeight->setText(QStringLiteral("× ") + mmText(height));
    m_margins[0]->setValue(l.marginLeftMm);
    m_margins[1]->setValue(l.marginRightMm);
    m_margins[2]->setValue(l.marginTopMm);
    m_margins[3]->setValue(l.marginBottomMm);
    m_gapX->setValue(l.horizontalGapMm);
    m_gapY->setValue(l.verticalGapMm);
    m_offsetX->setValue(l.offsetXmm);
    m_offsetY->setValue(l.offsetYmm);
    m_center->setValue(l.centerGrid);
    m_fit->setCurrentIndex(int(l.imageFit));
    m_cut->setCurrentIndex(int(l.cutStyle));
    // With no cut marks the width is hidden and keeps its stored value.
    m_cutWidth->setVisible(l.cutStyle != VoucherCutStyle::none);
    m_cutWidth->setValue(l.cutLineWidthPt);
    m_fill->setCurrentIndex(int(l.fillOrder));
    fillNumbers(m_startCell, 0, l.columns * l.rows - 1);
    showNumber(m_startCell, l.startCell);
    showNumber(m_copies, l.copiesPerVoucher);
    m_loading = false;
}

} // namespace corvane
