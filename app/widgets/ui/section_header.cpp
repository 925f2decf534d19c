/*
 * Builds a heading row in the constructor: an optional mark, the title over an optional subtitle,
 * then an optional trailing widget. Parts that are not asked for are not created, so the subtitle
 * and mark pointers stay null and callers of their getters must check them.
 */
#include "widgets/ui/section_header.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

SectionHeader::SectionHeader(const QString &title, const QString &subtitle, const QString &emoji, const QString &icon,
                             QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_title(new AppLabel(title, TextStyle::Title, TextTone::Main, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QColor blue = QColor::fromRgba(0xFF5B8CFF);
    // The emoji wins when both are given; the icon is used only without one.
    if (!emoji.isEmpty()) {
        m_mark = new IconTile(30, this);
        m_mark->setEmoji(emoji, blue);
        m_mark->setGlyphScale(0.8);
        row->addWidget(m_mark, 0, Qt::AlignTop);
    } else if (!icon.isEmpty()) {
        m_mark = new IconTile(34, this);
        m_mark->setIcon(icon, blue);
        m_mark->setFill(withOpacity(blue, 0.12));
        row->addWidget(m_mark, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setElided(true);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Faint, this);
        m_subtitle->setMaxLines(2);
        texts->addWidget(m_subtitle);
    }
    // The only stretch in the row: the texts take the width left by the mark and the trailing
    // widget.
    row->addLayout(texts, 1);
    if (trailing) {
        // The header takes ownership of the trailing widget, which is deleted with it.
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

} // namespace corvane
