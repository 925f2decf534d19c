#pragma once

#include "features/vouchers/voucher_template_models.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace corvane {

class AppLabel;
class AppSwitchRow;
class VoucherPageLayoutPreview;

// A decimal value on a slider of fixed divisions over a range, with its
// number typed beside the label (a comma reads as a decimal point; typed
// values are clamped, not snapped to a step).
class VoucherValueSlider : public QWidget
{
public:
    VoucherValueSlider(const QString &label, double minimum, double maximum, int divisions, const QString &unit,
                       std::function<void(double)> onChange, QWidget *parent = nullptr);

    void setValue(double value);
    void setRange(double minimum, double maximum);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    int divisions() const { return m_divisions; }
    QLineEdit *edit() const { return m_edit; }
    QSlider *slider() const { return m_slider; }
    // What submitting `text` in the number field passes on (none: ignored).
    std::optional<double> submitted(const QString &text) const;

private:
    double stepValue(int position) const;
    void showValue();

    double m_minimum;
    double m_maximum;
    int m_divisions;
    double m_value = 0;
    bool m_setting = false;
    std::function<void(double)> m_onChange;
    QLineEdit *m_edit;
    QSlider *m_slider;
};

// Edits one page layout: presets, sheet and grid, card size, margins, gaps,
// print calibration, image fit, cut marks, fill order, first cell and copies,
// over a miniature of the sheet. Every change emits the whole new layout; the
// summary and the validation messages show above the controls. It never
// refuses a layout.
class VoucherPageLayoutEditor : public QWidget
{
    Q_OBJECT
public:
    VoucherPageLayoutEditor(const VoucherPageLayout &layout, double aspectRatio, const QString &title,
                            QWidget *parent = nullptr);

    // The ready layouts, in the order of their chips.
    static QList<std::pair<QString, VoucherPageLayout>> presets();

    const VoucherPageLayout &layout() const { return m_layout; }
    void setLayout(const VoucherPageLayout &layout, double aspectRatio);
    void setReadOnly(bool readOnly);

Q_SIGNALS:
    void layoutChanged(const corvane::VoucherPageLayout &layout);

private:
    void change(const std::function<void(VoucherPageLayout &)> &edit);
    void commit(const VoucherPageLayout &layout);
    void load();

    VoucherPageLayout m_layout;
    double m_aspectRatio;
    bool m_loading = false;
    VoucherPageLayoutPreview *m_preview;
    AppLabel *m_summary;
    QWidget *m_messagesBox;
    AppLabel *m_messages;
    QList<QPushButton *> m_presets;
    QPushButton *m_orientation[2];
    QPushButton *m_sizing[2];
    QComboBox *m_columns;
    QComboBox *m_rows;
    AppSwitchRow *m_lock;
    QWidget *m_fixedBox;
    VoucherValueSlider *m_cardWidth;
    VoucherValueSlider *m_cardHeight;
    AppLabel *m_sizeWidth;
    AppLabel *m_sizeHeight;
    VoucherValueSlider *m_margins[4];
    VoucherValueSlider *m_gapX;
    VoucherValueSlider *m_gapY;
    VoucherValueSlider *m_offsetX;
    VoucherValueSlider *m_offsetY;
    AppSwitchRow *m_center;
    QComboBox *m_fit;
    QComboBox *m_cut;
    VoucherValueSlider *m_cutWidth;
    QComboBox *m_fill;
    QComboBox *m_startCell;
    QComboBox *m_copies;
};

} // namespace corvane
