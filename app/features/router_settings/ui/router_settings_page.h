#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

class QBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class ButtonBusyRing;

class AppCard;
class AppLabel;
class AppSwitch;
class FormField;
class ProviderContainer;
class ResourceBodyStack;
class RouterSettingsWorkflow;

// A row that flips a setting: an icon tile, a bold title over its
// description, and a switch; a tap anywhere on the row flips it.
class SettingToggleRow : public QWidget
{
    Q_OBJECT
public:
    SettingToggleRow(const QString &title, const QString &description, const QString &icon, const QColor &accent,
                     QWidget *parent = nullptr);
    AppSwitch *toggle() const { return m_switch; }
    bool isChecked() const;
    void setChecked(bool on);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppSwitch *m_switch;
};

// Fields side by side from 650 wide, else one above the other.
class ResponsiveFields : public QWidget
{
    Q_OBJECT
public:
    explicit ResponsiveFields(QList<QWidget *> fields, QWidget *parent = nullptr);
    bool sideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_layout;
    bool m_sideBySide = true;
};

// A one-line field for a technical value, written left to right; a secret
// one shows dots and has the show/hide button.
FormField *technicalField(const QString &label, const QString &help, const QString &icon, bool secret = false,
                          const QString &hint = {});

// A settings card, and a card with an icon tile, a bold title and a text.
AppCard *settingsCard(QWidget *parent);
AppCard *settingsIntroCard(const QString &icon, const QString &title, const QString &text, QWidget *parent);

// A tinted box with an icon and a text (notices and warnings of the settings screens).
QWidget *settingsInfoBox(const QString &icon, const QString &text, const QColor &tint);

// The frame of the router's settings screens: the page frame, the loading
// view, the error view with its retry, and the scrolling content with the
// save button at its foot (across the width below 720). The page reads and
// writes its settings menu through its workflow; a subclass names the menu,
// fills its fields from the row read and gives the command that writes them.
class RouterSettingsPage : public QWidget
{
    Q_OBJECT
public:
    RouterSettingsPage(ProviderContainer &container, const QString &title, const QString &subtitle, const QString &icon,
                       int maxWidth, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const QString &errorText() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    QWidget *currentBody() const;
    QWidget *contentPage() const { return m_content; }

    QCoro::Task<void> load();
    QCoro::Task<void> save();

protected:
    // The command that writes the fields, with their values.
    struct Command
    {
        QString command;
        QVariantMap params;
    };
    // The settings menu the page reads.
    virtual QString menu() const = 0;
    // Fills the fields from the menu's row.
    virtual void fill(const QVariantMap &row) = 0;
    virtual Command command() const = 0;
    // After a successful store, while the page is shown.
    virtual void saved() = 0;

    ProviderContainer &container() const { return m_container; }
    QVBoxLayout *column() const { return m_column; }
    // Adds the save button with its label at the foot of the content.
    void addSaveButton(const QString &label);
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState();

    ProviderContainer &m_container;
    RouterSettingsWorkflow *m_workflow;
    ResourceBodyStack *m_body;
    QWidget *m_loadingPage;
    QWidget *m_errorPage;
    QWidget *m_content;
    QVBoxLayout *m_column;
    QPushButton *m_save = nullptr;
    ButtonBusyRing *m_saveRing = nullptr;
    QString m_saveLabel;
    QString m_error;
    bool m_loading = true;
    bool m_saving = false;
    // Ends the reads and writes started here when the page goes: nothing after them runs.
    LifetimeScope m_scope;
};

} // namespace corvane
