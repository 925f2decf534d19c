/*
 * Turns an emoji into a drawn mark in two steps: a fixed table maps known emoji to Material icon
 * names, and the painting code asks that table first. A hit is painted as a square icon in the
 * wanted colour, while a miss comes back as an empty name and sends the emoji down the plain text
 * path. The table is built on first use and only read afterwards, so drawing carries nothing over
 * from one call to the next.
 */
#include "widgets/ui/emoji_glyph.h"

#include "widgets/ui/material_icon.h"

#include <QFont>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace corvane {

QString materialNameForEmoji(const QString &emoji)
{
    // Keys match exactly, code unit by code unit. A mark that can come with or without the
    // trailing variation selector, such as the cloud or the warning sign, has one entry for each
    // form.
    static const QHash<QString, QString> names = {
        {QStringLiteral("🏠"), QStringLiteral("home")},
        {QStringLiteral("🎟️"), QStringLiteral("confirmation_number")},
        {QStringLiteral("🎟"), QStringLiteral("confirmation_number")},
        {QStringLiteral("✨"), QStringLiteral("auto_awesome")},
        {QStringLiteral("⭐"), QStringLiteral("star")},
        {QStringLiteral("📡"), QStringLiteral("settings_input_antenna")},
        {QStringLiteral("🧰"), QStringLiteral("home_repair_service")},
        {QStringLiteral("🛜"), QStringLiteral("wifi")},
        {QStringLiteral("✅"), QStringLiteral("check_circle")},
        {QStringLiteral("🔄"), QStringLiteral("sync")},
        {QStringLiteral("☁️"), QStringLiteral("cloud")},
        {QStringLiteral("☁"), QStringLiteral("cloud")},
        {QStringLiteral("⚠️"), QStringLiteral("warning")},
        {QStringLiteral("⚠"), QStringLiteral("warning")},
        {QStringLiteral("🎨"), QStringLiteral("palette")},
        {QStringLiteral("🌈"), QStringLiteral("color_lens")},
        {QStringLiteral("🪄"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("🌓"), QStringLiteral("brightness_6")},
        {QStringLiteral("📊"), QStringLiteral("bar_chart")},
        {QStringLiteral("🧪"), QStringLiteral("science")},
        {QStringLiteral("👥"), QStringLiteral("groups")},
        {QStringLiteral("🔐"), QStringLiteral("lock")},
        {QStringLiteral("📭"), QStringLiteral("inbox")},
        {QStringLiteral("🚧"), QStringLiteral("construction")},
        // Dashboard, live monitor and notification settings.
        {QStringLiteral("🚀"), QStringLiteral("rocket_launch")},
        {QStringLiteral("🩺"), QStringLiteral("healing")},
        {QStringLiteral("🕘"), QStringLiteral("schedule")},
        {QStringLiteral("📶"), QStringLiteral("signal_cellular_alt")},
        {QStringLiteral("🧠"), QStringLiteral("memory")},
        {QStringLiteral("🧬"), QStringLiteral("developer_board")},
        {QStringLiteral("📈"), QStringLiteral("show_chart")},
        {QStringLiteral("📄"), QStringLiteral("description")},
        {QStringLiteral("⚡"), QStringLiteral("flash_on")},
        {QStringLiteral("📦"), QStringLiteral("inventory")},
        {QStringLiteral("🌙"), QStringLiteral("brightness_3")},
        {QStringLiteral("⏳"), QStringLiteral("hourglass_empty")},
        {QStringLiteral("🔔"), QStringLiteral("notifications")},
        {QStringLiteral("🔕"), QStringLiteral("notifications_off")},
        {QStringLiteral("✍️"), QStringLiteral("edit")},
        {QStringLiteral("🛡️"), QStringLiteral("security")},
        {QStringLiteral("💳"), QStringLiteral("credit_card")},
        {QStringLiteral("💬"), QStringLiteral("chat")},
        {QStringLiteral("🏪"), QStringLiteral("storefront")},
        {QStringLiteral("🔎"), QStringLiteral("search")},
        {QStringLiteral("🔍"), QStringLiteral("search")},
    };
    // A key that is not in the table yields a default-constructed, empty string, which
    // paintEmoji() takes as its cue to draw text.
    return names.value(emoji);
}

void paintEmoji(QPainter &painter, const QRectF &rect, const QString &emoji, const QColor &color)
{
    const QString name = materialNameForEmoji(emoji);
    if (name.isEmpty()) {
        // An emoji without an icon is drawn as text as large as the glyph's box.
        painter.save();
        // Pen and font change only between save() and restore(), so the caller gets its painter
        // back as it was.
        painter.setPen(color);
        QFont font = painter.font();
        // Follows the shorter side: a 30 by 20 box gives 16 pixels. The floor of 1 is for a tiny
        // or empty box, as QFont does not accept a pixel size of 0.
        font.setPixelSize(std::max(1, int(std::min(rect.width(), rect.height()) * 0.8)));
        painter.setFont(font);
        painter.drawText(rect, Qt::AlignCenter, emoji);
        painter.restore();
        return;
    }
    const int side = int(std::min(rect.width(), rect.height()));
    // Centred, then cut to whole pixels: a 31 by 20 rect at the origin has side 20, so the left
    // edge is 15.5 - 10 = 5.5, cut to 5, and the top is 0.
    const QRect box(int(rect.center().x() - side / 2.0), int(rect.center().y() - side / 2.0), side, side);
    materialIcon(name, color, side).paint(&painter, box);
}

} // namespace corvane
