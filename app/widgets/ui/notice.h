#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

namespace corvane {

class AppLabel;
class IconTile;

// The text as a right-to-left paragraph even when it begins with a Latin word
// ("RouterOS v7 يستخدم ..."), which would otherwise turn the line around.
QString rightToLeftParagraph(const QString &text);

// A tinted box with an icon, an optional bold title, a wrapped text and an
// optional action: the inline notes and banners of the screens and their
// "outcome note" (the result of the last action, hidden while there is
// nothing to say). Mirrors with the layout direction.
class Notice : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { info, success, warning, error };

    // Hidden until it has a message.
    explicit Notice(QWidget *parent = nullptr);
    // Shown with `text` (when not empty).
    Notice(Kind kind, const QString &text, QWidget *parent = nullptr);

    // Shows `text` as `kind`; an empty text hides the notice.
    void setMessage(const QString &text, Kind kind = Kind::info);
    // Empty while hidden.
    QString message() const;
    // The text whether shown or not.
    QString text() const;
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    // A bold line above the text; empty removes it.
    void setTitle(const QString &title);
    QString title() const;
    // A Material icon in place of the kind's own; empty goes back to it.
    void setIcon(const QString &name);
    QString iconName() const;

    // A text button after the text that runs `action`; an empty text removes it.
    QPushButton *setAction(const QString &text, std::function<void()> action);
    QPushButton *actionButton() const { return m_action; }

    // A close button at the end that hides the notice and reports closed().
    void setClosable(bool closable);
    bool closable() const { return m_close != nullptr; }

    // The colour of each kind.
    static QColor color(Kind kind);
    static QString defaultIcon(Kind kind);

Q_SIGNALS:
    // The operator closed it.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void apply();

    Kind m_kind = Kind::info;
    QString m_icon;
    QString m_text;
    IconTile *m_mark;
    AppLabel *m_title;
    AppLabel *m_body;
    QPushButton *m_action = nullptr;
    QToolButton *m_close = nullptr;
    std::function<void()> m_onAction;
};

} // namespace corvane
