/*
 * Lays out a metric card in one row inside the card's body: a tinted icon tile, a text column and
 * an optional trailing icon. Only the value label is kept as a member, because setValue() changes
 * it later; the other texts and icons are fixed at construction.
 */
#include "widgets/ui/stat_card.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

StatCard::StatCard(const QString &label, const QString &value, const QString &icon, const QColor &color,
                   const QString &subtitle, const QString &trailingIcon, QWidget *parent)
    : AppCard(parent, QMargins(16, 16, 16, 16))
    , m_value(new AppLabel(value, TextStyle::TitleLarge, TextTone::Main, this))
{
    setAccent(color);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *tile = new IconTile(44, this);
    tile->setIcon(icon, color);
    // The tile's fill is the accent at 13% opacity, so the icon in the full colour stands out on
    // it.
    tile->setFill(withOpacity(color, 0.13));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *labelText = new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this);
    labelText->setElided(true);
    column->addWidget(labelText);
    m_value->setElided(true);
    column->addWidget(m_value);
    if (!subtitle.isEmpty()) {
        auto *sub = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Faint, this);
        sub->setElided(true);
        column->addWidget(sub);
    }
    row->addLayout(column, 1);
    if (!trailingIcon.isEmpty()) {
        auto *trail = new QLabel(this);
        // The icon is rendered to a pixmap once, in the faint colour of the theme current at
        // construction; setValue() does not redraw it.
        trail->setPixmap(materialIcon(trailingIcon, AppTheme::current().faintText, 20).pixmap(20, 20));
        row->addWidget(trail);
    }
    body()->addLayout(row);
}

void StatCard::setValue(const QString &value)
{
    m_value->setText(value);
}

} // namespace corvane
