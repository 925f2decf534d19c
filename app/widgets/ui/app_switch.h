#pragma once

#include <QAbstractButton>

namespace corvane {

// A two-state switch in the theme's colours. It shows the value it is given;
// a click emits `toggled` with the opposite through QAbstractButton.
class AppSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AppSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {46, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvane
