#pragma once

#include <QIcon>
#include <QSvgRenderer>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;

namespace corvane {

// The waiting view: the application icon, a spinner and a message, scaled to
// the space it is given.
class LoadingView : public QWidget
{
    Q_OBJECT
public:
    enum class Size { Tiny, Compact, Roomy };

    explicit LoadingView(QString message = {}, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    const QString &message() const { return m_message; }

    static Size sizeFor(const QSize &space);
    Size currentSize() const { return sizeFor(size()); }
    // Metrics of the current size; 0 where an element is not shown.
    int iconExtent() const;
    int spinnerExtent() const;
    int maxMessageLines() const;
    bool showsMessage() const;

    QSize sizeHint() const override { return {240, 240}; }
    QSize minimumSizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    QSvgRenderer m_icon;
    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};

// A small progress ring drawn in a button's icon place while its action
// runs: setBusy(true) keeps the button's icon and spins a ring in `color`
// (else the colour of the button's text); setBusy(false) gives the icon back.
class ButtonBusyRing : public QObject
{
    Q_OBJECT
public:
    explicit ButtonBusyRing(QAbstractButton *button, QColor color = {});
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

private:
    void draw();

    QAbstractButton *m_button;
    QVariantAnimation *m_spin;
    QColor m_color;
    QIcon m_icon;
    qreal m_angle = 0;
    bool m_busy = false;
};

// The failure view: an error icon, the message and a retry button.
class ErrorView : public QWidget
{
    Q_OBJECT
public:
    ErrorView(const QString &message, QWidget *parent = nullptr);

Q_SIGNALS:
    void retryRequested();
};

} // namespace corvane
