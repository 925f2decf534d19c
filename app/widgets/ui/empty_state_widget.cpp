/*
 * Builds a placeholder card once, in the constructor: tile, title, message and an optional button
 * are stacked in the card's body in the order they are added. The widgets are parented to the
 * card, so they go away with it, and a click simply runs the stored callback.
 */
#include "widgets/ui/empty_state_widget.h"

#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

EmptyStateWidget::EmptyStateWidget(const QString &title, const QString &message, const QString &emoji,
                                   const QString &actionIcon, const QString &actionLabel, std::function<void()> action,
                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EmptyStateWidget"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new AppCard(this, QMargins(24, 26, 24, 26));
    card->setAccent(QColor::fromRgba(0xFF5B8CFF));
    // Once the card reaches this cap, the stretches on both sides share what is left: in a width
    // of 800, the remaining 280 become about 140 each.
    card->setMaximumWidth(520);
    outer->addStretch();
    outer->addWidget(card, 1);
    outer->addStretch();

    auto *tile = new IconTile(86, card);
    tile->setGradient(brandGradient());
    tile->setRadius(26);
    tile->setEmoji(emoji);
    tile->setGlyphScale(0.5);
    card->body()->addWidget(tile, 0, Qt::AlignHCenter);
    auto *titleLabel = new AppLabel(title, TextStyle::Title, TextTone::Main, card);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    card->body()->addWidget(titleLabel);
    auto *messageLabel = new AppLabel(message, TextStyle::Body, TextTone::Secondary, card);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    card->body()->addWidget(messageLabel);
    // An empty std::function tests false here; calling one would throw. Without a button m_button
    // stays null, and so does actionButton().
    if (!actionLabel.isEmpty() && action) {
        m_button = new QPushButton(materialIcon(actionIcon, QColor(255, 255, 255), 18), actionLabel, card);
        m_button->setProperty("variant", QStringLiteral("filled"));
        // The lambda holds its own copy of the callback, which outlives the constructor's
        // argument.
        connect(m_button, &QPushButton::clicked, this, [action] { action(); });
        card->body()->addWidget(m_button, 0, Qt::AlignHCenter);
    }
}

} // namespace corvane
