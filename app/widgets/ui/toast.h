#pragma once

#include <QWidget>

namespace corvane {

// A short floating notice at the bottom of the window that goes away by
// itself and never blocks the screen under it.
class Toast : public QWidget
{
    Q_OBJECT
public:
    // Shows `message` over the window of `anchor`; nothing when there is no anchor.
    static Toast *show(QWidget *anchor, const QString &message, int durationMs = 4000);
    const QString &message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Toast(QWidget *window, QString message);
    void place();
    QString m_message;
};

} // namespace corvane
