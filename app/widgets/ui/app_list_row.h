#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace corvane {

class AppSwitch;

// A row: the leading element, the title over the subtitle taking the free
// width, and the trailing element. Centred without a subtitle, top-aligned
// with one. It does not react to taps.
class AppListRow : public QWidget
{
    Q_OBJECT
public:
    AppListRow(QWidget *leading, QWidget *title, QWidget *subtitle = nullptr, QWidget *trailing = nullptr,
               std::optional<QMargins> padding = std::nullopt, bool roomy = false, QWidget *parent = nullptr);
};

// A row with a checkbox (or a switch) at its end. It keeps no value of its
// own: a tap anywhere calls `onChanged` with the opposite of the value it was
// given; without a callback nothing reacts and the control is disabled.
class AppToggleRow : public QWidget
{
    Q_OBJECT
public:
    enum class Control { Checkbox, Switch };
    AppToggleRow(Control control, bool value, std::function<void(bool)> onChanged, QWidget *title,
                 QWidget *subtitle = nullptr, const QString &leadingIcon = {}, QMargins padding = QMargins(0, 6, 0, 6),
                 QWidget *parent = nullptr);

    void setValue(bool value);
    bool value() const { return m_value; }
    QAbstractButton *control() const { return m_control; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void toggle();

    bool m_value;
    std::function<void(bool)> m_onChanged;
    QAbstractButton *m_control;
};

// The two flavours under their own names.
class AppCheckboxRow : public AppToggleRow
{
    Q_OBJECT
public:
    AppCheckboxRow(bool value, std::function<void(bool)> onChanged, QWidget *title, QWidget *subtitle = nullptr,
                   const QString &leadingIcon = {}, QWidget *parent = nullptr)
        : AppToggleRow(Control::Checkbox, value, std::move(onChanged), title, subtitle, leadingIcon,
                       QMargins(0, 6, 0, 6), parent)
    {}
};

class AppSwitchRow : public AppToggleRow
{
    Q_OBJECT
public:
    AppSwitchRow(bool value, std::function<void(bool)> onChanged, QWidget *title, QWidget *subtitle = nullptr,
                 const QString &leadingIcon = {}, QMargins padding = QMargins(0, 6, 0, 6), QWidget *parent = nullptr)
        : AppToggleRow(Control::Switch, value, std::move(onChanged), title, subtitle, leadingIcon, padding, parent)
    {}
};

} // namespace corvane
