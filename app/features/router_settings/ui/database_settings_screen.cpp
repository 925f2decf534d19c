/*
 * Shows the size and free space of a database as two figures and lets its path be edited and
 * stored. Building the cards sets the label and field pointers; the first load then writes the row
 * into them through fill(). A save takes only the path from the screen, and saved() loads again,
 * so a successful read refreshes all three values from the router. The figures are display labels
 * and are not read back when the command is built.
 */
#include "features/router_settings/ui/database_settings_screen.h"

#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "features/router_settings/router_settings_forms.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/toast.h"
#include "core/presentation/byte_size_text.h"

#include <QBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The top byte FF is the alpha, so the colour is opaque; fromRgba() reads it, where a QColor built
// from the bare number would ignore it.
const QColor kWarning = QColor::fromRgba(0xFFF59E0B);

// A metric card of the database screen: the value large, left to right and left-aligned, at most two lines.
AppCard *metricCard(const QString &label, const QString &icon, const QColor &accent, AppLabel **value, QWidget *parent)
{
    // value is an output: the caller's pointer is set to the label created below, while the card
    // owns that label.
    auto *c = settingsCard(parent);
    c->setAccent(accent);
    auto *row = new QHBoxLayout;
    auto *tile = new IconTile(42, c);
    tile->setIcon(icon, accent);
    tile->setFill(withOpacity(accent, 0.13));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *caption = new AppLabel(label, TextStyle::Label, TextTone::Secondary, c);
    caption->setWeight(QFont::Bold);
    texts->addWidget(caption);
    *value = new AppLabel(QStringLiteral("-"), TextStyle::Headline, TextTone::Main, c);
    (*value)->setWeight(QFont::Black);
    (*value)->setLeftToRight(true);
    // A figure such as "1.2 MB" reads from the left edge of the card, as written.
    (*value)->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    (*value)->setWordWrap(true);
    (*value)->setMaxLines(2);
    texts->addWidget(*value);
    row->addLayout(texts, 1);
    c->body()->addLayout(row);
    return c;
}

// Two metric cards: side by side from 620 wide, else stacked.
class MetricsGrid : public QWidget
{
public:
    // Adding the cards to the layout makes them children of this grid, whatever parent they were
    // built with.
    MetricsGrid(QWidget *first, QWidget *second, QWidget *parent)
        : QWidget(parent)
        , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(12);
        // Equal stretch splits the row evenly: at 620 wide, less the gap of 12, each card gets 304
        // unless its minimum width is larger.
        m_layout->addWidget(first, 1);
        m_layout->addWidget(second, 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A row follows the page's direction: the first card at the start (the right in Arabic).
        m_layout->setDirection(width() >= 620 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QBoxLayout *m_layout;
};

} // namespace

DatabaseSettingsScreen::DatabaseSettingsScreen(ProviderContainer &container, QWidget *parent)
    : RouterSettingsPage(container, QStringLiteral("قاعدة بيانات Corvane"),
                         QStringLiteral("مسار القاعدة والحجم والمساحة المتاحة"), QStringLiteral("storage"), 960, parent)
{
    setObjectName(QStringLiteral("DatabaseSettingsScreen"));
    QWidget *content = contentPage();
    column()->addWidget(new SectionHeader(QStringLiteral("حالة قاعدة البيانات"),
                                          QStringLiteral("قراءة مباشرة للحجم والمساحة الحرة من Corvane."),
                                          QStringLiteral("🗄️")));
    // Each metricCard() call fills m_size or m_free through its pointer argument, so the order in
    // which the arguments are evaluated does not matter. Both labels show "-" until the first row
    // is read.
    m_metrics = new MetricsGrid(metricCard(QStringLiteral("حجم قاعدة البيانات"), QStringLiteral("data_usage"),
                                           QColor::fromRgba(0xFF8B5CF6), &m_size, content),
                                metricCard(QStringLiteral("المساحة الحرة"), QStringLiteral("sd_storage"),
                                           QColor::fromRgba(0xFF22C55E), &m_free, content),
                                content);
    column()->addWidget(m_metrics);
    column()->addWidget(new SectionHeader(QStringLiteral("مسار التخزين"),
                                          QStringLiteral("غيّر db-path فقط بعد أخذ نسخة احتياطية مؤكدة."),
                                          QStringLiteral("📁")));
    auto *pathCard = settingsCard(content);
    pathCard->body()->addWidget(settingsInfoBox(QStringLiteral("warning"),
                                                QStringLiteral("تغيير المسار قد يتطلب إعادة تشغيل خدمة Corvane. تأكد "
                                                               "من النسخة الاحتياطية والمساحة المتاحة قبل الحفظ."),
                                                kWarning));
    m_path = technicalField(QStringLiteral("مسار قاعدة البيانات db-path"),
                            QStringLiteral("مثال تقني: ") + leftToRightRun(QStringLiteral("disk1/user-manager")),
                            QStringLiteral("folder"));
    pathCard->body()->addWidget(m_path);
    column()->addWidget(pathCard);
    addSaveButton(QStringLiteral("حفظ المسار"));
    // Follows the building of all three targets of fill(): m_size, m_free and m_path are not
    // initialised before that.
    runDetached(load());
}

QString DatabaseSettingsScreen::sizeText() const
{
    // The text on show, not the raw figure: "-" before the first successful read.
    return m_size->text();
}

QString DatabaseSettingsScreen::freeSpaceText() const
{
    return m_free->text();
}

QString DatabaseSettingsScreen::menu() const
{
    return QStringLiteral("/user-manager/database");
}

void DatabaseSettingsScreen::fill(const QVariantMap &row)
{
    const DatabaseSettings s = DatabaseSettings::fromRow(row);
    m_path->setText(s.path);
    m_size->setText(routerByteText(s.size));
    m_free->setText(routerByteText(s.freeSpace));
}

RouterSettingsPage::Command DatabaseSettingsScreen::command() const
{
    DatabaseSettings s;
    // Size and free space stay at the struct's defaults, as the router reports them and the screen
    // has no field for them.
    s.path = m_path->text();
    return {QStringLiteral("/user-manager/database/set"), s.params()};
}

void DatabaseSettingsScreen::saved()
{
    Toast::show(this, QStringLiteral("تم حفظ مسار قاعدة البيانات. قد يلزم إعادة تشغيل الخدمة."));
    // The new read swaps the content for the loading view and, when it succeeds, overwrites the
    // path field with what the router now reports.
    runDetached(load());
}

} // namespace corvane
