#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

class AppLabel;

// A rounded, tinted label ("🔒 اتصال آمن") in the colour `color` gives for the current theme.
QLabel *accountPill(const QString &text, QColor (*color)(), QWidget *parent);
// The green of the "secure connection" pill.
QColor accountSafeGreen();

// The sign-in screen's brand: beside the card on wide windows, the logo, the
// headline, four feature tiles and the secure-connection line; on narrow ones
// (compact()) one row above the card with the logo, the name and a pill.
class AccountBrandPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Form { wide, compact };
    explicit AccountBrandPanel(Form form, QWidget *parent = nullptr);

    Form form() const { return m_form; }
    // Compact form: under 560 pixels the pill goes and the line gets shorter.
    void setSmall(bool small);

private:
    void buildWide();
    void buildCompact();

    Form m_form;
    QWidget *m_pill = nullptr;
    AppLabel *m_line = nullptr;
};

} // namespace corvane
