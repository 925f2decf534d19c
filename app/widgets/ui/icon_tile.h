#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QWidget>

#include <optional>

namespace corvane {

// A small rounded square holding one icon (by Material name) or one emoji,
// filled with a tint or a gradient.
class IconTile : public QWidget
{
    Q_OBJECT
public:
    IconTile(int side, QWidget *parent = nullptr);

    void setIcon(const QString &name, const QColor &color);
    void setEmoji(const QString &emoji, const QColor &color = QColor(255, 255, 255));
    void setFill(const QColor &fill);
    void setGradient(const QLinearGradient &gradient);
    void setRadius(qreal radius) { m_radius = radius; }
    void setGlyphScale(qreal scale) { m_scale = scale; }
    const QString &iconName() const { return m_icon; }
    const QString &emoji() const { return m_emoji; }

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    qreal m_radius;
    qreal m_scale = 0.52;
    QString m_icon;
    QString m_emoji;
    QColor m_color;
    QColor m_fill = Qt::transparent;
    std::optional<QLinearGradient> m_gradient;
};

// The brand gradient (blue to violet) used for logo tiles.
QLinearGradient brandGradient();

} // namespace corvane
