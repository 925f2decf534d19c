#include "features/vouchers/ui/voucher_page_layout_editor.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/theme/app_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvane {

namespace {

QDoubleSpinBox *millimetres(double min, double max, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(min, max);
    box->setDecimals(2);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" مم"));
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

QSpinBox *count(int min, int max, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

QComboBox *choice(const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    return box;
}

} // namespace

VoucherPageLayoutEditor::VoucherPageLayoutEditor(const VoucherPageLayout &layout, double aspectRatio,
                                                 const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout.clamped())
    , m_aspectRatio(aspectRatio)
{
    setObjectName(QStringLiteral("VoucherPageLayoutEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    column->addLayout(grid);

    m_orientation = choice({QStringLiteral("عمودي"), QStringLiteral("أفقي")}, this);
    m_sizing = choice({QStringLiteral("ملء خلايا الشبكة"), QStringLiteral("مقاس ثابت")}, this);
    m_columns = count(1, VoucherPageLayout::maxColumns, this);
    m_rows = count(1, VoucherPageLayout::maxRows, this);
    m_cardWidth = millimetres(5, 297, this);
    m_cardHeight = millimetres(5, 297, this);
    m_lock = new QCheckBox(QStringLiteral("الحفاظ على نسبة صورة القالب"), this);
    for (auto *&m : m_margins)
        m = millimetres(0, 150, this);
    m_gapX = millimetres(0, 50, this);
    m_gapY = millimetres(0, 50, this);
    m_offsetX = millimetres(-50, 50, this);
    m_offsetY = millimetres(-50, 50, this);
    m_center = new QCheckBox(QStringLiteral("توسيط الشبكة داخل الهوامش"), this);
    m_fit = choice({QStringLiteral("تمديد"), QStringLiteral("تغطية"), QStringLiteral("احتواء")}, this);
    m_cut = choice({QStringLiteral("بدون"), QStringLiteral("إطار حول كل كرت"), QStringLiteral("علامات الزوايا")}, this);
    m_cutWidth = new QDoubleSpinBox(this);
    m_cutWidth->setRange(0.1, 3);
    m_cutWidth->setSingleStep(0.05);
    m_cutWidth->setSuffix(QStringLiteral(" pt"));
    m_cutWidth->setLayoutDirection(Qt::LeftToRight);
    m_fill = choice({QStringLiteral("صفًا بعد صف"), QStringLiteral("عمودًا بعد عمود")}, this);
    m_startCell = count(1, VoucherPageLayout::maxStartCell + 1, this);
    m_copies = count(1, VoucherPageLayout::maxCopies, this);

    const QList<std::pair<QString, QWidget *>> rows = {
        {QStringLiteral("اتجاه الورقة"), m_orientation},
        {QStringLiteral("حجم الكرت"), m_sizing},
        {QStringLiteral("الأعمدة"), m_columns},
        {QStringLiteral("الصفوف"), m_rows},
        {QStringLiteral("عرض الكرت"), m_cardWidth},
        {QStringLiteral("ارتفاع الكرت"), m_cardHeight},
        {QStringLiteral("الهامش الأيسر"), m_margins[0]},
        {QStringLiteral("الهامش الأيمن"), m_margins[1]},
        {QStringLiteral("الهامش العلوي"), m_margins[2]},
        {QStringLiteral("الهامش السفلي"), m_margins[3]},
        {QStringLiteral("المسافة بين الأعمدة"), m_gapX},
        {QStringLiteral("المسافة بين الصفوف"), m_gapY},
        {QStringLiteral("إزاحة أفقية"), m_offsetX},
        {QStringLiteral("إزاحة رأسية"), m_offsetY},
        {QStringLiteral("ملاءمة الصورة"), m_fit},
        {QStringLiteral("خطوط القص"), m_cut},
        {QStringLiteral("سمك خط القص"), m_cutWidth},
        {QStringLiteral("ترتيب التعبئة"), m_fill},
        {QStringLiteral("أول خانة في الصفحة"), m_startCell},
        {QStringLiteral("نسخ لكل كرت"), m_copies},
    };
    for (int i = 0; i < rows.size(); ++i) {
        const int r = i / 2;
        const int c = (i % 2) * 2;
        auto *label = new AppLabel(rows[i].first, TextStyle::BodySmall, TextTone::Secondary, this);
        grid->addWidget(label, r, c);
        grid->addWidget(rows[i].second, r, c + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    column->addWidget(m_lock);
    column->addWidget(m_center);
    m_summary = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, this);
    m_messages = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this);
    m_messages->setFixedColor(AppTheme::current().scheme.error);
    m_messages->setWordWrap(true);
    column->addWidget(m_summary);
    column->addWidget(m_messages);

    for (QComboBox *box : {m_orientation, m_sizing, m_fit, m_cut, m_fill})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { readBack(); });
    for (QSpinBox *box : {m_columns, m_rows, m_startCell, m_copies})
        connect(box, &QSpinBox::valueChanged, this, [this] { readBack(); });
    QList<QDoubleSpinBox *> doubles{m_cardWidth, m_cardHeight, m_gapX, m_gapY, m_offsetX, m_offsetY, m_cutWidth};
    for (auto *m : m_margins)
        doubles.append(m);
    for (QDoubleSpinBox *box : doubles)
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { readBack(); });
    for (QCheckBox *box : {m_lock, m_center})
        connect(box, &QCheckBox::toggled, this, [this] { readBack(); });
    load();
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
        if (qobject_cast<QComboBox *>(child) || qobject_cast<QAbstractSpinBox *>(child) ||
            qobject_cast<QCheckBox *>(child))
            child->setEnabled(!readOnly);
    }
}

void VoucherPageLayoutEditor::load()
{
    m_loading = true;
    const VoucherPageLayout &l = m_layout;
    m_orientation->setCurrentIndex(int(l.orientation));
    m_sizing->setCurrentIndex(int(l.sizingMode));
    m_columns->setValue(l.columns);
    m_rows->setValue(l.rows);
    m_cardWidth->setValue(l.cardWidthMm);
    m_cardHeight->setValue(l.cardHeightMm);
    m_lock->setChecked(l.lockAspectRatio);
    m_margins[0]->setValue(l.marginLeftMm);
    m_margins[1]->setValue(l.marginRightMm);
    m_margins[2]->setValue(l.marginTopMm);
    m_margins[3]->setValue(l.marginBottomMm);
    m_gapX->setValue(l.horizontalGapMm);
    m_gapY->setValue(l.verticalGapMm);
    m_offsetX->setValue(l.offsetXmm);
    m_offsetY->setValue(l.offsetYmm);
    m_center->setChecked(l.centerGrid);
    m_fit->setCurrentIndex(int(l.imageFit));
    m_cut->setCurrentIndex(int(l.cutStyle));
    m_cutWidth->setValue(l.cutLineWidthPt);
    m_fill->setCurrentIndex(int(l.fillOrder));
    m_startCell->setValue(l.startCell + 1);
    m_copies->setValue(l.copiesPerVoucher);
    m_loading = false;
    showState();
}

void VoucherPageLayoutEditor::readBack()
{
    if (m_loading)
        return;
    VoucherPageLayout l = m_layout;
    l.orientation = VoucherPageOrientation(m_orientation->currentIndex());
    l.sizingMode = VoucherCardSizingMode(m_sizing->currentIndex());
    l.columns = m_columns->value();
    l.rows = m_rows->value();
    l.cardWidthMm = m_cardWidth->value();
    l.cardHeightMm = m_cardHeight->value();
    l.lockAspectRatio = m_lock->isChecked();
    l.marginLeftMm = m_margins[0]->value();
    l.marginRightMm = m_margins[1]->value();
    l.marginTopMm = m_margins[2]->value();
    l.marginBottomMm = m_margins[3]->value();
    l.horizontalGapMm = m_gapX->value();
    l.verticalGapMm = m_gapY->value();
    l.offsetXmm = m_offsetX->value();
    l.offsetYmm = m_offsetY->value();
    l.centerGrid = m_center->isChecked();
    l.imageFit = VoucherImageFit(m_fit->currentIndex());
    l.cutStyle = VoucherCutStyle(m_cut->currentIndex());
    l.cutLineWidthPt = m_cutWidth->value();
    l.fillOrder = VoucherFillOrder(m_fill->currentIndex());
    l.startCell = m_startCell->value() - 1;
    l.copiesPerVoucher = m_copies->value();
    m_layout = l.clamped();
    showState();
    Q_EMIT layoutChanged(m_layout);
}

void VoucherPageLayoutEditor::showState()
{
    const bool fixed = m_layout.sizingMode == VoucherCardSizingMode::fixedSize;
    m_cardWidth->setEnabled(fixed);
    m_cardHeight->setEnabled(fixed);
    m_lock->setEnabled(!fixed);
    m_cutWidth->setEnabled(m_layout.cutStyle != VoucherCutStyle::none);
    m_summary->setText(m_layout.summary(m_aspectRatio));
    const QStringList messages = m_layout.validationMessages(m_aspectRatio);
    m_messages->setText(messages.join(QLatin1Char(' ')));
    m_messages->setVisible(!messages.isEmpty());
}

} // namespace corvane
