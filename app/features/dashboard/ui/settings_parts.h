#pragma once

#include <QDialog>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace corvane {

class AppCard;
class AppLabel;
class AppSwitch;
class IconTile;

// Parts shared by the notification and WhatsApp Business settings pages.

// A card with an emoji tile, a bold title and a subtitle, and the content below.
AppCard *settingsSection(const QString &title, const QString &subtitle, const QString &emoji, QWidget *parent);

// An information box: a tinted full-width box with an icon and a text; in
// the error colour when `error` is set.
class InlineMessage : public QWidget
{
    Q_OBJECT
public:
    InlineMessage(const QString &icon, const QString &text, bool error = false, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_error;
    AppLabel *m_text;
};

// A row with an icon, a title, a subtitle and a switch. The row is outlined
// and its icon tinted in the accent blue while on; without a change action
// the switch is disabled.
class SwitchSettingTile : public QWidget
{
    Q_OBJECT
public:
    SwitchSettingTile(const QString &icon, const QString &title, const QString &subtitle,
                      std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const;
    AppSwitch *control() const { return m_switch; }
    void setSubtitle(const QString &subtitle);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    IconTile *m_tile;
    AppLabel *m_subtitle;
    AppSwitch *m_switch;
    std::function<void(bool)> m_onChanged;
    bool m_applying = false;
};

// A tappable row: icon, bold title, subtitle, the value in bold and an edit icon.
class ValueSettingTile : public QWidget
{
    Q_OBJECT
public:
    ValueSettingTile(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    void setValue(const QString &value, bool leftToRight = false);
    QString value() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppLabel *m_value;
};

// Pills of template variables, each laid out left to right, in a wrapping row.
QWidget *variablePills(const QStringList &variables, QWidget *parent);

// The time-of-day picker, titled with what the time is for: the answer
// arrives through `onPicked` (none when cancelled). Closed, it hands the keys
// back to the page that opened it.
class TimePickerDialog : public QDialog
{
    Q_OBJECT
public:
    TimePickerDialog(const QString &title, int hour, int minute, QWidget *parent = nullptr);
    static TimePickerDialog *open(QWidget *parent, const QString &title, int hour, int minute,
                                  std::function<void(std::optional<QTime>)> onPicked);
    QTimeEdit *editor() const { return m_editor; }

private:
    QTimeEdit *m_editor;
};

// The number dialog of the billing reminders: an integer from `lowerBound` to 365.
class NumberDialog : public QDialog
{
    Q_OBJECT
public:
    NumberDialog(const QString &title, int value, int lowerBound, QWidget *parent = nullptr);
    static NumberDialog *open(QWidget *parent, const QString &title, int value, int lowerBound,
                              std::function<void(std::optional<int>)> onPicked);
    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QString errorText() const;
    std::optional<int> number() const { return m_number; }

private:
    void trySave();
    int m_lowerBound;
    QLineEdit *m_field;
    AppLabel *m_error;
    QPushButton *m_save;
    std::optional<int> m_number;
};

// The short time of day as the locale writes it.
QString shortTimeText(int hour, int minute);

} // namespace corvane
