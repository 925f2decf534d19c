#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace corvane {

class AppLabel;

// The text as a right-to-left paragraph even when it begins with a Latin word
// ("RouterOS v7 يستخدم ..."), which would otherwise turn the line around.
QString rightToLeftParagraph(const QString &text);

// A tinted box with a Material icon and a wrapped text: notes in cyan, problems in amber.
class InformationBanner : public QWidget
{
    Q_OBJECT
public:
    enum class Tint { information, warning };
    InformationBanner(const QString &icon, const QString &text, Tint tint = Tint::information,
                      QWidget *parent = nullptr);
    void set(const QString &icon, const QString &text, Tint tint);
    QString text() const;
    Tint tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class IconTile *m_mark;
    AppLabel *m_text;
    Tint m_tint;
};

// A hint box with a Material icon, a bold title and a text.
class StepHint : public QWidget
{
    Q_OBJECT
public:
    StepHint(const QString &icon, const QString &title, const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A labelled text field with an optional helper line and an error line under it.
class LabelledField : public QWidget
{
    Q_OBJECT
public:
    LabelledField(const QString &label, const QString &hint = {}, bool leftToRight = false, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    void setLabel(const QString &label);
    void setHelper(const QString &helper);
    // Shows the message under the field and marks the field; empty clears both.
    void setError(const QString &error);
    QString error() const;

private:
    AppLabel *m_label;
    QLineEdit *m_edit;
    AppLabel *m_helper;
    AppLabel *m_error;
};

QColor bannerColor(InformationBanner::Tint tint);

} // namespace corvane
