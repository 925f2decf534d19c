#pragma once

#include "features/vouchers/voucher_template_models.h"

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QCheckBox;

namespace corvane {

class AppLabel;

// Edits one page layout: sheet and grid, card size, margins, gaps and offsets,
// image fit, cut marks, fill order, first cell and copies. Every change emits
// the whole new layout (counts clamped); the layout's summary and validation
// messages show under the form.
class VoucherPageLayoutEditor : public QWidget
{
    Q_OBJECT
public:
    VoucherPageLayoutEditor(const VoucherPageLayout &layout, double aspectRatio, const QString &title,
                            QWidget *parent = nullptr);

    const VoucherPageLayout &layout() const { return m_layout; }
    void setLayout(const VoucherPageLayout &layout, double aspectRatio);
    void setReadOnly(bool readOnly);

Q_SIGNALS:
    void layoutChanged(const corvane::VoucherPageLayout &layout);

private:
    void load();
    void readBack();
    void showState();

    VoucherPageLayout m_layout;
    double m_aspectRatio;
    bool m_loading = false;
    QComboBox *m_orientation;
    QComboBox *m_sizing;
    QSpinBox *m_columns;
    QSpinBox *m_rows;
    QDoubleSpinBox *m_cardWidth;
    QDoubleSpinBox *m_cardHeight;
    QCheckBox *m_lock;
    QDoubleSpinBox *m_margins[4];
    QDoubleSpinBox *m_gapX;
    QDoubleSpinBox *m_gapY;
    QDoubleSpinBox *m_offsetX;
    QDoubleSpinBox *m_offsetY;
    QCheckBox *m_center;
    QComboBox *m_fit;
    QComboBox *m_cut;
    QDoubleSpinBox *m_cutWidth;
    QComboBox *m_fill;
    QSpinBox *m_startCell;
    QSpinBox *m_copies;
    AppLabel *m_summary;
    AppLabel *m_messages;
};

} // namespace corvane
