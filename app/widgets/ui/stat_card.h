#pragma once

#include "widgets/ui/app_card.h"

namespace corvane {

class AppLabel;

// A metric tile: the icon on a tinted tile, the label, the value (large,
// bold) and an optional subtitle, with the colour as the card's accent.
class StatCard : public AppCard
{
    Q_OBJECT
public:
    StatCard(const QString &label, const QString &value, const QString &icon, const QColor &color,
             const QString &subtitle = {}, const QString &trailingIcon = {}, QWidget *parent = nullptr);

    void setValue(const QString &value);
    AppLabel *valueLabel() const { return m_value; }

private:
    AppLabel *m_value;
};

} // namespace corvane
