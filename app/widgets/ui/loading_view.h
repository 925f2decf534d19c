#pragma once

#include <QSvgRenderer>
#include <QWidget>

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
