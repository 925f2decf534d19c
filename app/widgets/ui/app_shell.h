#pragma once

#include <QList>
#include <QMargins>
#include <QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppLabel;

// The frame of a page: the page background with its soft glows, a header
// (back button when the page can go back, the leading element, the title over
// the subtitle, the actions) and the body, centred and at most `maxWidth` wide.
class AppShell : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QString subtitle;
        QWidget *leading = nullptr;
        QList<QWidget *> actions;
        std::optional<QMargins> padding; // 24 on every side when absent
        int maxWidth = 1500;
    };

    AppShell(QWidget *body, Options options, QWidget *parent = nullptr);
    // A shell around `body` that fills the whole of `page`.
    static AppShell *fillPage(QWidget *page, QWidget *body, Options options);

    bool hasHeader() const { return m_header != nullptr; }
    QWidget *header() const { return m_header; }
    QToolButton *backButton() const { return m_back; }
    QWidget *bodyWidget() const { return m_body; }
    QMargins bodyPadding() const { return m_padding; }
    // A leading icon helper: the Material icon on a small tile.
    static QWidget *leadingIcon(const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateBackButton();

    QWidget *m_body;
    QWidget *m_header = nullptr;
    QToolButton *m_back = nullptr;
    QMargins m_padding;
};

} // namespace corvane
