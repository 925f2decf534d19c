/*
 * Builds the parts that resource pages share: a hero with connection pills, a toolbar card, a
 * notice banner, a result badge, metric tiles and a stack of bodies that shows one page at a time.
 * Constructors create the widgets, and the set() methods then refill them in place, except that
 * the hero replaces its pills when their texts differ. The hero and the metrics each keep one grid
 * and move the same children about in it when a resize crosses a width limit, remembering the
 * current arrangement so that other resizes move nothing.
 */
#include "widgets/ui/resource_components.h"

#include "core/app_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/emoji_glyph.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A white translucent pill of the hero: an emoji and a bold text, at most 230 wide.
class HeroPill : public QWidget
{
public:
    HeroPill(const QString &emoji, const QString &text, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("heroPill"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 12, 5);
        row->setSpacing(6);
        auto *mark = new AppLabel(emoji, TextStyle::BodySmall, TextTone::Fixed, this);
        mark->setFixedColor(QColor(255, 255, 255));
        row->addWidget(mark);
        auto *label = new AppLabel(text, TextStyle::BodySmall, TextTone::Fixed, this);
        label->setFixedColor(QColor(255, 255, 255));
        label->setWeight(QFont::Bold);
        label->setLeftToRight(true);
        label->setElided(true);
        label->setMaximumWidth(230);
        // The minimum is the text's own width plus 4, capped at 230: a text 100 wide keeps 104,
        // one 300 wide gets 230 and is elided. The font is measured after setWeight, because bold
        // text runs wider.
        label->setMinimumWidth(std::min(230, QFontMetrics(label->font()).horizontalAdvance(text) + 4));
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        Surface pill;
        pill.fill = QColor(255, 255, 255, int(255 * 0.15));
        pill.border = QColor(255, 255, 255, int(255 * 0.20));
        pill.radius = (height() - 1) / 2.0;
        paintSurface(this, pill);
    }
};

} // namespace

ResourceBodyStack::ResourceBodyStack(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void ResourceBodyStack::addPage(QWidget *page)
{
    page->setParent(this);
    // Hidden explicitly, or the layout would show the page along with the stack. Hidden pages take
    // no room in the column, so the stack is as high as the page on show, not as the tallest one.
    page->setVisible(false);
    m_column->addWidget(page);
}

void ResourceBodyStack::setCurrentWidget(QWidget *page)
{
    if (page == m_current)
        return;
    // The old page goes before the new one comes, so the column never has to fit both. A null page
    // leaves the stack blank.
    if (m_current)
        m_current->setVisible(false);
    m_current = page;
    if (m_current)
        m_current->setVisible(true);
}

void fitListToRows(QWidget *list, int count, int columns, const QSize &cell)
{
    // Rounds up to whole rows: 7 items in 3 columns make (7 + 2) / 3 = 3 rows. Zero or fewer
    // columns means one item to a row.
    const int rows = columns > 0 ? (count + columns - 1) / columns : count;
    // An empty list still keeps the height of one cell. With cells 50 high, 3 rows give 154;
    // spacing is not added, so `cell` has to include it.
    list->setFixedHeight(std::max(cell.height(), rows * cell.height()) + 4);
}

QString resourceConnectionLine(const std::optional<ConnectionProfile> &profile)
{
    if (!profile)
        return QStringLiteral("لا يوجد اتصال نشط");
    return (profile->generation() == RouterOsGeneration::v7 ? QStringLiteral("RouterOS v7")
                                                            : QStringLiteral("RouterOS v6")) +
           QStringLiteral(" • ") + connectionModeLabel(profile->connectionMode());
}

ResourceShellLogo::ResourceShellLogo(const QString &emoji, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_emoji(emoji)
    , m_color(color)
{
    setFixedSize(44, 44);
}

void ResourceShellLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient gradient(box.topRight(), box.bottomLeft());
    gradient.setColorAt(0, m_color);
    gradient.setColorAt(1, darkened(m_color, 0.16));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(box, 14, 14);
    paintEmoji(p, box.adjusted(11, 11, -11, -11), m_emoji, QColor(255, 255, 255));
}

ResourceFeatureHero::ResourceFeatureHero(const QString &title, const QString &subtitle, const QString &emoji,
                                         const QColor &accent, QWidget *parent)
    : QWidget(parent)
    , m_emoji(emoji)
    , m_accent(accent)
{
    setObjectName(QStringLiteral("resourceHero"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(22, 20, 22, 20);
    m_grid->setHorizontalSpacing(24);
    m_grid->setVerticalSpacing(16);
    m_tile = new IconTile(72, this);
    m_tile->setFill(QColor(255, 255, 255, int(255 * 0.17)));
    m_tile->setEmoji(emoji);
    m_title = new AppLabel(title, TextStyle::TitleLarge, TextTone::Fixed, this);
    m_title->setObjectName(QStringLiteral("heroTitle"));
    m_title->setFixedColor(QColor(255, 255, 255));
    m_title->setWeight(QFont::Bold);
    m_title->setWordWrap(true);
    m_subtitle = new AppLabel(subtitle, TextStyle::Body, TextTone::Fixed, this);
    m_subtitle->setFixedColor(QColor(255, 255, 255, int(255 * 0.84)));
    m_subtitle->setWordWrap(true);
    m_pills = new QWidget(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The pills wrap, so the strip's height depends on its width; the grid has to ask for it at
    // the width it gives.
    policy.setHeightForWidth(true);
    m_pills->setSizePolicy(policy);
    new FlowLayout(m_pills, 8, 8);
    m_pills->layout()->setContentsMargins(0, 0, 0, 0);
    // The hero has no real width yet and starts in the stacked form; the first resize to 700 or
    // more moves it to the wide one.
    arrange();
}

void ResourceFeatureHero::set(const std::optional<ConnectionProfile> &profile, const QString &subtitle,
                              const QString &countLabel, const QString &count)
{
    m_subtitle->setText(subtitle);
    QStringList texts;
    QList<QPair<QString, QString>> pills;
    if (profile) {
        pills.append({QStringLiteral("🛜"), profile->host()});
        pills.append({QStringLiteral("🧬"), profile->generation() == RouterOsGeneration::v7
                                                  ? QStringLiteral("RouterOS v7")
                                                  : QStringLiteral("RouterOS v6")});
        pills.append({profile->useTls() ? QStringLiteral("🔒") : QStringLiteral("🔗"),
                      connectionModeLabel(profile->connectionMode())});
    }
    pills.append({QStringLiteral("📊"), countLabel + QStringLiteral(": ") + count});
    for (const auto &pill : pills)
        texts.append(pill.second);
    // The subtitle is already updated above; the pills are rebuilt only for new texts, so repeated
    // calls with the same data do not recreate widgets.
    if (texts == m_pillTexts)
        return;
    m_pillTexts = texts;
    QLayout *flow = m_pills->layout();
    // takeAt hands over the layout item, but deleting an item leaves its widget alive, so both are
    // deleted, the widget first while the item can still name it. A null item ends the loop.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &pill : pills) {
        auto *shown = new HeroPill(pill.first, pill.second, m_pills);
        // Made while the hero is hidden (a selection's panel stands in its
        // place), a pill would count as hidden and the hero would shrink by
        // its rows, moving everything under it: each pill is shown with it.
        shown->setVisible(true);
        flow->addWidget(shown);
    }
    m_pills->updateGeometry();
}

QStringList ResourceFeatureHero::pillTexts() const
{
    return m_pillTexts;
}

void ResourceFeatureHero::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_sideBySide != (width() >= 700))
        arrange();
}

void ResourceFeatureHero::arrange()
{
    const bool wide = width() >= 700;
    // m_arranged lets the first call through, when the grid is still empty although the flag may
    // already match.
    if (m_arranged && wide == m_sideBySide)
        return;
    m_arranged = true;
    m_sideBySide = wide;
    // removeWidget only frees the grid cells; the widgets stay children of the hero and keep their
    // contents, so they can be placed anew below.
    for (QWidget *w :
         {static_cast<QWidget *>(m_tile), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle), m_pills})
        m_grid->removeWidget(w);
    m_title->setMaxLines(wide ? 1 : 2);
    m_subtitle->setMaxLines(wide ? 2 : 4);
    m_grid->addWidget(m_tile, 0, 0, 2, 1, Qt::AlignTop);
    m_grid->addWidget(m_title, 0, 1);
    m_grid->addWidget(m_subtitle, 1, 1, Qt::AlignTop);
    if (wide) {
        // Wide: the pills stand in a third column beside both text rows, and the two stretch
        // columns share the spare width 7 to 5.
        m_grid->addWidget(m_pills, 0, 2, 2, 1, Qt::AlignVCenter);
        m_grid->setColumnStretch(1, 7);
        m_grid->setColumnStretch(2, 5);
    } else {
        m_grid->addWidget(m_pills, 2, 0, 1, 2);
        m_grid->setColumnStretch(1, 1);
        // Column 2 is empty now; its old stretch of 5 would still claim a share of the width.
        m_grid->setColumnStretch(2, 0);
    }
}

void ResourceFeatureHero::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1 wide border on pixel centres, so it stays sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = AppCard::cornerRadius;
    paintSoftShadow(p, box, radius, AppTheme::current().dark());
    // The hero's white texts read on its lightest part too.
    const QColor start = readableFill(m_accent);
    QLinearGradient gradient(box.topRight(), box.bottomLeft());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, darkened(start, 0.18));
    p.setBrush(gradient);
    p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.16)), 1));
    p.drawRoundedRect(box, radius, radius);
}

ResourceToolbarCard::ResourceToolbarCard(const QColor &accent, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new AppCard(this, QMargins(18, 14, 18, 14));
    m_card->setAccent(accent);
    m_column = m_card->body();
    m_column->setSpacing(12);
    outer->addWidget(m_card);
}

ResourceNoticeBanner::ResourceNoticeBanner(const QString &emoji, const QString &title, const QString &message,
                                           const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resourceNotice"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new AppCard(this, QMargins(16, 14, 16, 14));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_tile = new IconTile(48, m_card);
    row->addWidget(m_tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // The labels start empty because set() at the end of the constructor fills them, on the same
    // path as later changes.
    m_title = new AppLabel({}, TextStyle::TitleSmall, TextTone::Fixed, m_card);
    m_title->setWeight(QFont::Bold);
    m_message = new AppLabel({}, TextStyle::BodySmall, TextTone::Secondary, m_card);
    m_message->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);
    m_card->body()->addLayout(row);
    outer->addWidget(m_card);
    set(emoji, title, message, color);
}

void ResourceNoticeBanner::set(const QString &emoji, const QString &title, const QString &message, const QColor &color)
{
    // One colour drives the banner: in full for the accent and the title, at 28 percent for the
    // border and 14 percent behind the emoji.
    m_card->setAccent(color);
    m_card->setBorderColor(withOpacity(color, 0.28));
    m_tile->setFill(withOpacity(color, 0.14));
    m_tile->setEmoji(emoji);
    m_title->setText(title);
    m_title->setFixedColor(color);
    m_message->setText(message);
}

QString ResourceNoticeBanner::title() const
{
    return m_title->text();
}

StatusBadge *makeResourceResultBadge(int count, const QString &label, QWidget *parent)
{
    auto *badge = new StatusBadge(label + QStringLiteral(": ") + QString::number(count), AppStatusTone::info, {},
                                  QStringLiteral("📋"), parent);
    badge->setObjectName(QStringLiteral("resultBadge"));
    return badge;
}

void setResourceResultBadge(StatusBadge *badge, int count, const QString &label)
{
    // Has to build the text, tone and emoji exactly as makeResourceResultBadge does, or a badge
    // would change its look at its first update.
    badge->set(label + QStringLiteral(": ") + QString::number(count), AppStatusTone::info, {}, QStringLiteral("📋"));
}

ResourceMetrics::ResourceMetrics(const QColor &accent, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resourceMetrics"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    struct Tile
    {
        const char *label;
        const char *emoji;
        QColor color;
    };
    // The order is fixed by set(), which writes total, results, active and disabled by index;
    // moving a tile here without moving its value there puts a number under the wrong label.
    const Tile tiles[] = {{"الإجمالي", "📚", accent},
                          {"نتائج البحث", "🔎", QColor::fromRgba(0xFF06B6D4)},
                          {"نشطة", "🟢", QColor::fromRgba(0xFF22C55E)},
                          {"معطّلة", "⏸️", QColor::fromRgba(0xFFEF4444)}};
    for (const Tile &t : tiles) {
        auto *card = new AppCard(this, QMargins(14, 12, 14, 12));
        card->setAccent(t.color);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *tile = new IconTile(34, card);
        tile->setFill(withOpacity(t.color, 0.14));
        tile->setEmoji(QString::fromUtf8(t.emoji));
        row->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new AppLabel(QString::fromUtf8(t.label), TextStyle::Label, TextTone::Secondary, card));
        auto *value = new AppLabel(QStringLiteral("0"), TextStyle::TitleLarge, TextTone::Fixed, card);
        value->setFixedColor(t.color);
        value->setWeight(QFont::Bold);
        texts->addWidget(value);
        row->addLayout(texts, 1);
        card->body()->addLayout(row);
        m_tiles.append(card);
        m_values.append(value);
    }
    arrange(4);
}

void ResourceMetrics::set(int total, int results, int active, int disabled)
{
    const int values[] = {total, results, active, disabled};
    for (int i = 0; i < 4; ++i)
        m_values[i]->setText(QString::number(values[i]));
}

QString ResourceMetrics::valueText(int tile) const
{
    // value() gives null for an index out of range, so an unknown tile reads as an empty text.
    return m_values.value(tile) ? m_values[tile]->text() : QString();
}

void ResourceMetrics::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(columnsFor(width()));
}

void ResourceMetrics::arrange(int columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (AppCard *t : m_tiles)
        m_grid->removeWidget(t);
    // The four stretches are set anew each time: from 4 columns to 2, columns 2 and 3 drop to 0
    // and stop taking width while empty.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    // Fills row by row: in 2 columns, tile 3 goes to row 1, column 1. `columns` has to be at least
    // 1 because it divides.
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], i / columns, i % columns);
}

} // namespace corvane
