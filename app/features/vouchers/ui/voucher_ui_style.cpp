/*
 * Builds the look of the voucher inputs, chips and buttons from the current AppTheme. The style
 * sheet picks out push buttons by two dynamic properties, voucherChip and voucherButton, and the
 * two factory methods set those same properties, so names and values must stay in step on both
 * sides. The sheet is only text: a button takes on the look once the sheet is set on it or on a
 * widget above it. Colours are read from the theme at the moment of the call.
 */
#include "features/vouchers/ui/voucher_ui_style.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/material_icon.h"

#include <QPushButton>

namespace corvane {

QString VoucherUiStyle::styleSheet()
{
    const AppTheme &t = AppTheme::current();
    // The cast drops any fraction, so a radius of 12.8 is written as 12.
    const QString radius = QString::number(int(t.inputRadius()));
    // One arg() call fills all eight places, so the numbers follow the argument order and a place
    // such as %3 can repeat. On focus the border grows by 1px and the padding shrinks by 1px (1+5
    // = 2+4, 1+10 = 2+9), which keeps the field's size unchanged.
    return QStringLiteral(
               "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4px; padding: 5px 10px; min-height: 20px; }"
               "QComboBox::drop-down { border: none; width: 22px; }"
               // The focused field shows its ring: a focused drop-down takes the wheel.
               "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid %6;"
               " padding: 4px 9px; }"
               "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled { color: %8; }"
               "QCheckBox { color: %2; }"
               "QPushButton[voucherChip=\"true\"] { background: %5; color: %2; border: 1px solid %3;"
               " border-radius: 14px; padding: 4px 12px; min-height: 20px; }"
               "QPushButton[voucherChip=\"true\"]:checked { background: %6; color: %7; border-color: %6; }"
               "QPushButton[voucherChip=\"true\"]:disabled { color: %8; }"
               "QPushButton[voucherButton=\"primary\"] { background: %6; color: %7; border: none;"
               " border-radius: %4px; padding: 10px 18px; font-weight: 700; }"
               "QPushButton[voucherButton=\"primary\"]:disabled { background: %3; color: %8; }"
               "QPushButton[voucherButton=\"secondary\"] { background: transparent; color: %6; border: 1px solid %3;"
               " border-radius: %4px; padding: 9px 16px; font-weight: 600; }"
               "QPushButton[voucherButton=\"secondary\"]:disabled { color: %8; }"
               "QProgressBar { background: %5; border: none; border-radius: 4px; max-height: 8px; }"
               "QProgressBar::chunk { background: %6; border-radius: 4px; }"
               "QScrollArea { background: transparent; border: none; }")
        .arg(t.inputFill.name(QColor::HexArgb), t.mainText.name(QColor::HexArgb), t.cardBorder.name(QColor::HexArgb),
             radius, t.chipBackground.name(QColor::HexArgb), t.scheme.primary.name(QColor::HexArgb),
             t.onPrimaryText.name(QColor::HexArgb), t.faintText.name(QColor::HexArgb));
}

QPushButton *VoucherUiStyle::chip(const QString &text, bool checkable, QWidget *parent)
{
    auto *chip = new QPushButton(text, parent);
    chip->setProperty("voucherChip", true);
    chip->setCheckable(checkable);
    chip->setCursor(Qt::PointingHandCursor);
    return chip;
}

QPushButton *VoucherUiStyle::button(const QString &text, const QString &icon, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("voucherButton", primary ? "primary" : "secondary");
    if (!icon.isEmpty()) {
        const AppTheme &t = AppTheme::current();
        // The tint repeats the label colours of the sheet: %7 on a primary button, %6 on a
        // secondary one.
        button->setIcon(materialIcon(icon, primary ? t.onPrimaryText : t.scheme.primary, 18));
    }
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace corvane
