#pragma once

#include <QBrush>
#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace corvane {

// The card surface of every screen: rounded (22), outlined, softly shadowed,
// optionally with a gradient fill, an accent glow in its top end corner and a
// tap action. Put the content into `body()`.
class AppCard : public QWidget
{
    Q_OBJECT
public:
    explicit AppCard(QWidget *parent = nullptr, QMargins padding = QMargins(18, 18, 18, 18));

    static constexpr qreal cornerRadius = 22;

    QVBoxLayout *body() const { return m_body; }
    void setPadding(const QMargins &padding);
    void setGradient(const std::optional<QLinearGradient> &gradient);
    void setAccent(const std::optional<QColor> &accent);
    void setBorderColor(const std::optional<QColor> &border);
    // A card with a tap action reacts to the pointer and emits clicked().
    void setClickable(bool clickable);
    bool isClickable() const { return m_clickable; }
    const std::optional<QColor> &accent() const { return m_accent; }
    bool hasGradient() const { return m_gradient.has_value(); }
    const std::optional<QLinearGradient> &gradient() const { return m_gradient; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QVBoxLayout *m_body;
    std::optional<QLinearGradient> m_gradient;
    std::optional<QColor> m_accent;
    std::optional<QColor> m_border;
    bool m_clickable = false;
    bool m_hover = false;
    bool m_pressed = false;
};

} // namespace corvane
