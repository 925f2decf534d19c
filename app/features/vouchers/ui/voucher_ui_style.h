#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace corvane {

// The look of the voucher screens' inputs, chips and buttons in the current theme.
class VoucherUiStyle
{
public:
    static QString styleSheet();
    static QPushButton *chip(const QString &text, bool checkable, QWidget *parent);
    static QPushButton *button(const QString &text, const QString &icon, bool primary, QWidget *parent);
};

} // namespace corvane
