/*
 * Builds the settings page where a user picks accent, surface style, card radius, theme mode and a
 * few display switches. Input goes one way: a control calls a setter of the controller through a
 * detached task, and a failure ends as an error toast. State comes back the other way, when
 * refresh() copies the controller's values into the widgets without triggering those setters
 * again. The constructor creates the widgets once; arrangeSections() then moves them between one
 * and two columns as the width changes. Small painted controls private to this page come first.
 */
#include "features/appearance/ui/appearance_settings_screen.h"

#include "core/detached_task.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/focus_ring.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "platform/host_system.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/toast.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace corvane {

namespace {

QColor seedTint(const QColor &color, double opacity)
{
    return withOpacity(color, opacity);
}

// A pill with an icon and a text in the hero card.
class SummaryChip : public QWidget
{
public:
    // The icon label stays empty here, because the pixmap is only drawn in setText(). A new chip
    // therefore needs one setText() call before it looks complete; refresh() makes it.
    SummaryChip(const QString &icon, QWidget *parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_text(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Main, this))
    {
        m_text->setWeight(QFont::Bold);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 7, 12, 7);
        row->setSpacing(6);
        m_iconLabel = new QLabel(this);
        row->addWidget(m_iconLabel);
        row->addWidget(m_text);
    }
    void setText(const QString &text)
    {
        m_text->setText(text);
        // The icon is drawn again along with the text, even if the text is the same, so that a
        // refresh() after a theme change also picks up the new primary colour.
        m_iconLabel->setPixmap(materialIcon(m_icon, AppTheme::current().scheme.primary, 16).pixmap(16, 16));
    }
    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        Surface chip;
        chip.fill = withOpacity(theme.shared().cardSurface, 0.85);
        chip.border = theme.scheme.outline;
        // Half the height gives fully round ends: a chip 31 pixels high gets a radius of 15.
        chip.radius = (height() - 1) / 2.0;
        paintSurface(this, chip);
    }

private:
    QString m_icon;
    AppLabel *m_text;
    QLabel *m_iconLabel;
};

// One round accent swatch.
class Swatch : public QAbstractButton
{
public:
    Swatch(int index, QColor color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setFixedSize(54, 54);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // The index counts from 0 but is read out from 1, so swatch 0 is announced as number 1.
        setAccessibleName(QStringLiteral("اللون ") + QString::number(index + 1));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 1.5 is half of the 3 pixel pen used for a checked swatch. The pen is
        // centred on the outline, so without the inset its outer half would spill over the focus
        // ring shape. An unchecked swatch has no pen but keeps the same size.
        const QRectF r = focusRingShape(this).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(isChecked() ? QPen(AppTheme::current().scheme.onSurface, 3) : Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(r);
        if (isChecked())
            materialIcon(QStringLiteral("check"), QColor(255, 255, 255), 26)
                .paint(&painter, rect().adjusted(14, 14, -14, -14));
        // The painter has to be finished before the focus ring is drawn: that helper receives the
        // widget and not this painter, and Qt allows only one active painter on a widget.
        painter.end();
        paintFocusRing(this, focusRingShape(this).width() / 2);
    }

private:
    QColor m_color;
};

// A selectable panel: icon tile, title over description, and a mark. The
// whole panel is the control: a click anywhere on it, or Space or Return
// while it has the focus, chooses it.
class ChoiceTile : public QAbstractButton
{
public:
    // The child widgets must exist before the loop near the end of this constructor, which makes
    // them transparent for the mouse. A child added after it would take the clicks that land on it
    // instead of passing them to the panel.
    ChoiceTile(const QString &icon, const QString &title, const QString &description, std::function<void()> onTap,
               QWidget *parent)
        : QAbstractButton(parent)
        , m_iconName(icon)
        , m_icon(new IconTile(40, this))
        , m_mark(new QLabel(this))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The title is drawn by a child label and the button's own text stays empty, so assistive
        // tools need the name and description set here.
        setAccessibleName(title);
        setAccessibleDescription(description);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        row->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *titleLabel = new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, this);
        texts->addWidget(titleLabel);
        auto *desc = new AppLabel(description, TextStyle::BodySmall, TextTone::Secondary, this);
        desc->setWordWrap(true);
        texts->addWidget(desc);
        row->addLayout(texts, 1);
        row->addWidget(m_mark);
        // The texts and marks are the panel's face: presses on them are the panel's.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The tile is not checkable, so a click changes nothing in its look. It only reports the
        // choice; the mark moves when refresh() calls setSelected() with the value the controller
        // holds.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
        // Gives the icon and the mark their first pixmaps, which would otherwise stay empty until
        // the first refresh().
        setSelected(false);
    }
    // Redraws icon and mark with colours from the current theme on each call, including calls that
    // leave the selection as it was. A theme change relies on this, so do not return early when
    // the value is unchanged.
    void setSelected(bool selected)
    {
        m_selected = selected;
        const AppTheme &theme = AppTheme::current();
        const QColor color = selected ? theme.scheme.primary : theme.secondaryText;
        m_icon->setIcon(m_iconName, color);
        m_icon->setFill(withOpacity(color, 0.12));
        m_mark->setPixmap(
            materialIcon(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), color,
                         22)
                .pixmap(22, 22));
        update();
    }
    bool isSelected() const { return m_selected; }
    // The tile takes its size from its layout, here and in the three methods that follow. Because
    // the description wraps, a narrower tile needs more height, and the parent layout learns this
    // through hasHeightForWidth() and heightForWidth().
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return layout() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        const SharedColors colors = theme.shared();
        // A theme may leave primaryContainer unset, which shows as an invalid colour; the selected
        // fill then uses primary instead.
        const QColor container =
            theme.scheme.primaryContainer.isValid() ? theme.scheme.primaryContainer : theme.scheme.primary;
        Surface option =
            Surface::outlined(m_selected ? withOpacity(container, theme.dark() ? 0.55 : 0.7) : colors.mutedPanel, 18);
        if (m_selected) {
            option.border = theme.scheme.primary;
            option.borderWidth = 1.5;
        }
        QPainter painter(this);
        paintSurface(painter, focusRingShape(this), option);
        painter.end();
        // The corner radius of 18 is the one given to the panel above, so the ring follows its
        // corners. Change both together.
        paintFocusRing(this, 18);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter go through click(), so they reach the same clicked handler as the
        // mouse. Auto-repeat is left out here so that holding the key down chooses once and does
        // not start a write per repeat. Other keys, among them Space, are left to the base class.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QString m_iconName;
    IconTile *m_icon;
    QLabel *m_mark;
    bool m_selected = false;
};

// A muted panel with an icon, the title over the description and a switch;
// only the switch reacts.
class SwitchSettingRow : public QWidget
{
public:
    SwitchSettingRow(const QString &icon, const QString &title, const QString &description,
                     std::function<void(bool)> onChange, QWidget *parent)
        : QWidget(parent)
        , m_switch(new AppSwitch(this))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(materialIcon(icon, AppTheme::current().secondaryText, 22).pixmap(22, 22));
        row->addWidget(iconLabel, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, this));
        auto *desc = new AppLabel(description, TextStyle::BodySmall, TextTone::Secondary, this);
        desc->setWordWrap(true);
        texts->addWidget(desc);
        row->addLayout(texts, 1);
        row->addWidget(m_switch);
        m_switch->setAccessibleName(title);
        // The switch has already flipped itself when clicked arrives, so it is put back to m_value
        // before the request goes out. With m_value false, a click turns the switch on, this
        // handler turns it off again and calls onChange(true); setValue(true) later shows the
        // accepted state. The connection uses clicked and not toggled because setChecked() does
        // not emit clicked, so neither this line of steps nor setValue() can call the handler
        // again.
        connect(m_switch, &QAbstractButton::clicked, this, [this, onChange = std::move(onChange)] {
            const bool wanted = !m_value;
            m_switch->setChecked(m_value);
            onChange(wanted);
        });
    }
    void setValue(bool value)
    {
        m_value = value;
        m_switch->setChecked(value);
    }
    AppSwitch *control() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintSurface(this, Surface::outlined(AppTheme::current().shared().mutedPanel, 18));
    }

private:
    AppSwitch *m_switch;
    // The last value given to setValue(). The click handler derives the wanted value from it,
    // since the state of the switch itself has changed by then.
    bool m_value = false;
};

QString themeModeLabel(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system: return QStringLiteral("حسب الجهاز");
    case AppThemeMode::light: return QStringLiteral("فاتح");
    case AppThemeMode::dark: return QStringLiteral("داكن");
    }
    // Reached only by a value outside the enum. The cases have no default, so that a compiler can
    // warn when a new mode is added without a label.
    return {};
}

} // namespace

// The widgets the page needs again after construction. The pointers do not own anything: the
// widgets belong to their Qt parents and go away with them. They are null until the constructor
// has filled them, and refresh() uses them without checks.
struct AppearanceSettingsScreen::Parts
{
    QWidget *content = nullptr;
    QVBoxLayout *contentLayout = nullptr;
    AppCard *hero = nullptr;
    // Replaced by arrangeSections() when the hero switches between row and stack; null until its
    // first call.
    QBoxLayout *heroLayout = nullptr;
    SummaryChip *themeChip = nullptr;
    SummaryChip *surfaceChip = nullptr;
    SummaryChip *densityChip = nullptr;
    IconTile *heroTile = nullptr;
    AppCard *accent = nullptr;
    AppCard *surface = nullptr;
    AppCard *theme = nullptr;
    AppCard *dashboard = nullptr;
    QGridLayout *grid = nullptr;
    QList<Swatch *> swatches;
    // Kept in the order of the surfaces table in the constructor; refresh() finds a tile's style
    // by its position.
    QList<ChoiceTile *> surfaceTiles;
    // Kept in the order of the modes table in the constructor, which is not the order of the enum.
    QList<ChoiceTile *> themeTiles;
    QSlider *radius = nullptr;
    AppLabel *radiusValue = nullptr;
    SwitchSettingRow *compact = nullptr;
    SwitchSettingRow *charts = nullptr;
    SwitchSettingRow *metrics = nullptr;
    QWidget *heroTexts = nullptr;
    QWidget *heroChips = nullptr;
    // Containers for the section cards, deleted and created again by arrangeSections(). The cards
    // are their children while laid out, so they must be moved out before a column is deleted.
    QWidget *columns[2] = {nullptr, nullptr};
};

AppearanceSettingsScreen::AppearanceSettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_parts(std::make_unique<Parts>())
{
    setObjectName(QStringLiteral("AppearanceSettingsScreen"));
    // Every choice here applies as it is made: there is nothing to save or lose.
    FieldEdits::setTakesEffectAtOnce(this);
    // The callback reads the provider again because a workspace change replaces the controller,
    // and the page would otherwise keep showing and editing the former account's values.
    m_controller = container.watch(appearanceControllerProvider, this, [this] {
        m_controller = m_container.read(appearanceControllerProvider);
        refresh();
    });
    Parts &p = *m_parts;
    // Turns a controller call into a function that starts it as a detached task and reports a
    // failure. The controller is looked up when the function runs, not when the control is
    // connected, so a tap after a workspace change reaches the new one. The returned closure is
    // often a temporary that is gone while the task still runs, so pass plain functions that
    // return the setter's task, without captures or a coroutine body of their own.
    const auto act = [this](auto call) {
        return [this, call](auto... args) {
            if (m_controller)
                runDetached(call(*m_controller, args...), [this](const QString &message) { reportError(message); });
        };
    };

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    p.content = new QWidget;
    // 1120 for the cards plus 24 of margin on both sides. arrangeSections() caps its own
    // calculation at the same 1120, so the two numbers have to change together.
    p.content->setMaximumWidth(1120 + 48);
    p.contentLayout = new QVBoxLayout(p.content);
    p.contentLayout->setSpacing(18);
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    holderRow->addWidget(p.content, 1, Qt::AlignTop);
    scroll->setWidget(holder);

    // Hero.
    p.hero = new AppCard(p.content, QMargins(22, 22, 22, 22));
    p.hero->setObjectName(QStringLiteral("appearanceHero"));
    p.heroTile = new IconTile(66, p.hero);
    p.heroTile->setEmoji(QStringLiteral("🎨"), QColor(255, 255, 255));
    p.heroTexts = new QWidget(p.hero);
    auto *texts = new QVBoxLayout(p.heroTexts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(
        new AppLabel(QStringLiteral("واجهة على ذوقك"), TextStyle::TitleLarge, TextTone::Main, p.heroTexts));
    auto *heroText =
        new AppLabel(QStringLiteral("غيّر الألوان والوضع وكثافة العرض، وستُحفظ تفضيلاتك كما هي في Tavrin V10."),
                     TextStyle::Body, TextTone::Secondary, p.heroTexts);
    heroText->setWordWrap(true);
    texts->addWidget(heroText);
    p.heroChips = new QWidget(p.hero);
    auto *chips = new FlowLayout(p.heroChips, 8, 8);
    p.themeChip = new SummaryChip(QStringLiteral("brightness_6"), p.heroChips);
    p.surfaceChip = new SummaryChip(QStringLiteral("layers"), p.heroChips);
    p.densityChip = new SummaryChip(QStringLiteral("view_agenda"), p.heroChips);
    p.themeChip->setObjectName(QStringLiteral("themeChip"));
    p.surfaceChip->setObjectName(QStringLiteral("surfaceChip"));
    p.densityChip->setObjectName(QStringLiteral("densityChip"));
    chips->addWidget(p.themeChip);
    chips->addWidget(p.surfaceChip);
    chips->addWidget(p.densityChip);
    p.contentLayout->addWidget(p.hero);

    // Accent.
    p.accent = new AppCard(p.content);
    p.accent->body()->addWidget(new SectionHeader(QStringLiteral("هوية الألوان"),
                                                  QStringLiteral("اختر اللون الأساسي للواجهة والرسوم البيانية"),
                                                  QStringLiteral("🌈")));
    auto *swatchArea = new QWidget(p.accent);
    auto *swatchFlow = new FlowLayout(swatchArea, 12, 12);
    // The index is what gets stored as the accent, not the colour: clicking swatch 1 calls
    // setAccent(1), and refresh() checks the swatch whose index equals accent(). Reordering the
    // palette would thus change the colour behind stored choices. The 8 has to match the size of
    // accentPalette.
    for (int i = 0; i < 8; ++i) {
        auto *swatch = new Swatch(i, QColor::fromRgba(AppearanceController::accentPalette[std::size_t(i)]), swatchArea);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(i));
        connect(swatch, &QAbstractButton::clicked, this,
                [i, act] { act([](AppearanceController &c, int v) { return c.setAccent(v); })(i); });
        swatchFlow->addWidget(swatch);
        p.swatches.append(swatch);
    }
    p.accent->body()->addWidget(swatchArea);

    // Surface.
    p.surface = new AppCard(p.content);
    p.surface->setAccent(QColor::fromRgba(0xFF38BDF8));
    p.surface->body()->addWidget(new SectionHeader(QStringLiteral("الخلفية والشكل"),
                                                   QStringLiteral("اختر نعومة الخلفية واستدارة البطاقات"),
                                                   QStringLiteral("🪄")));
    const struct
    {
        AppSurfaceStyle style;
        const char *icon;
        const char *title;
        const char *description;
    } surfaces[] = {
        {AppSurfaceStyle::soft, "layers", "فاتح ناعم", "خلفية رمادية خفيفة وبطاقات واضحة."},
        {AppSurfaceStyle::pureWhite, "crop_square", "أبيض صافي", "واجهة شديدة الوضوح ومناسبة للعمل النهاري."},
        {AppSurfaceStyle::tinted, "gradient", "ملوّن خفيف", "لمسة بسيطة من اللون الأساسي في الخلفية."},
    };
    for (const auto &s : surfaces) {
        // Copied into a local so that the click handler captures the value; the table is gone once
        // the constructor returns.
        const AppSurfaceStyle style = s.style;
        auto *tile = new ChoiceTile(
            QString::fromUtf8(s.icon), QString::fromUtf8(s.title), QString::fromUtf8(s.description),
            [act, style] {
                act([](AppearanceController &c, AppSurfaceStyle v) { return c.setSurfaceStyle(v); })(style);
            },
            p.surface);
        tile->setObjectName(QStringLiteral("surface_") + surfaceStyleName(style));
        p.surface->body()->addWidget(tile);
        p.surfaceTiles.append(tile);
    }
    auto *radiusRow = new QHBoxLayout;
    radiusRow->addWidget(
        new AppLabel(QStringLiteral("استدارة البطاقات"), TextStyle::TitleSmall, TextTone::Main, p.surface), 1);
    p.radiusValue = new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, p.surface);
    p.radiusValue->setLeftToRight(true);
    p.radiusValue->setObjectName(QStringLiteral("radiusValue"));
    radiusRow->addWidget(p.radiusValue);
    p.surface->body()->addLayout(radiusRow);
    // The slider counts steps, not pixels of radius. With radii from 12 to 32 the range becomes 0
    // to (32 - 12) / 2 = 10.
    p.radius = new QSlider(Qt::Horizontal, p.surface);
    p.radius->setObjectName(QStringLiteral("radiusSlider"));
    // Steps of 2 from the least to the most rounded cards.
    p.radius->setRange(0, int(std::lround((AppearanceController::maxRadius - AppearanceController::minRadius) / 2)));
    // Qt's default page step is 10, which would jump across the whole range at once. With 1, a
    // page key moves the radius by 2, like an arrow key.
    p.radius->setPageStep(1);
    p.radius->setAccessibleName(QStringLiteral("استدارة البطاقات"));
    // Turns the step back into a radius: step 4 gives 12 + 2 * 4 = 20, the default. The signal
    // also fires while the handle is dragged, so passing several steps starts several writes. It
    // fires for changes made in code too, which is why refresh() blocks it.
    connect(p.radius, &QSlider::valueChanged, this, [act](int step) {
        act([](AppearanceController &c, double v) { return c.setCardRadius(v); })(AppearanceController::minRadius +
                                                                                  2.0 * step);
    });
    p.surface->body()->addWidget(p.radius);

    // Theme.
    p.theme = new AppCard(p.content);
    p.theme->setAccent(QColor::fromRgba(0xFF8B5CF6));
    p.theme->body()->addWidget(new SectionHeader(
        QStringLiteral("الوضع والعرض"), QStringLiteral("فاتح أو داكن أو حسب إعدادات الجهاز"), QStringLiteral("🌓")));
    // This is the order on screen, with the system mode in the middle. The null description marks
    // the entry whose text is put together in the loop, because it names the host system.
    const struct
    {
        AppThemeMode mode;
        const char *icon;
        const char *title;
        const char *description;
    } modes[] = {
        {AppThemeMode::light, "light_mode", "فاتح", "ألوان واضحة للاستخدام النهاري."},
        {AppThemeMode::system, "settings_brightness", "حسب الجهاز", nullptr},
        {AppThemeMode::dark, "dark_mode", "داكن", "تباين مريح للبيئات منخفضة الإضاءة."},
    };
    for (const auto &m : modes) {
        const AppThemeMode mode = m.mode;
        // The system's own mode: the text names the system this program runs on.
        const QString description =
            m.description ? QString::fromUtf8(m.description)
                          : QStringLiteral("يتبع وضع ") +
                                (platform::hostIsWindows() ? QStringLiteral("Windows") : platform::hostSystemName()) +
                                QStringLiteral(" أو Android تلقائيًا.");
        auto *tile = new ChoiceTile(
            QString::fromUtf8(m.icon), QString::fromUtf8(m.title), description,
            [act, mode] { act([](AppearanceController &c, AppThemeMode v) { return c.setThemeMode(v); })(mode); },
            p.theme);
        tile->setObjectName(QStringLiteral("theme_") + themeModeName(mode));
        p.theme->body()->addWidget(tile);
        p.themeTiles.append(tile);
    }
    p.compact = new SwitchSettingRow(
        QStringLiteral("view_agenda"), QStringLiteral("عرض القوائم بشكل مضغوط"),
        QStringLiteral("يعرض عددًا أكبر من العناصر في الشاشة الواحدة."),
        [act](bool v) { act([](AppearanceController &c, bool b) { return c.setCompactCards(b); })(v); }, p.theme);
    p.compact->setObjectName(QStringLiteral("compactSwitch"));
    p.theme->body()->addWidget(p.compact);

    // Dashboard.
    p.dashboard = new AppCard(p.content);
    p.dashboard->setAccent(QColor::fromRgba(0xFF22C55E));
    p.dashboard->body()->addWidget(new SectionHeader(
        QStringLiteral("لوحة التحكم"), QStringLiteral("تحكم في طريقة عرض الإحصاءات"), QStringLiteral("📊")));
    p.charts = new SwitchSettingRow(
        QStringLiteral("donut_large"), QStringLiteral("إظهار الرسوم البيانية"),
        QStringLiteral("توزيع الحالات والباقات وحركة الجلسات الحالية."),
        [act](bool v) { act([](AppearanceController &c, bool b) { return c.setShowDashboardCharts(b); })(v); },
        p.dashboard);
    p.charts->setObjectName(QStringLiteral("chartsSwitch"));
    p.metrics = new SwitchSettingRow(
        QStringLiteral("auto_awesome_mosaic"), QStringLiteral("بطاقات إحصائية ملوّنة"),
        QStringLiteral("استخدام ألوان متوازنة للفعال والانتظار والمنتهي."),
        [act](bool v) { act([](AppearanceController &c, bool b) { return c.setColorfulMetrics(b); })(v); },
        p.dashboard);
    p.metrics->setObjectName(QStringLiteral("metricsSwitch"));
    p.dashboard->body()->addWidget(p.charts);
    p.dashboard->body()->addWidget(p.metrics);

    // The grid holds only the column containers. The four section cards have no layout until
    // arrangeSections() sorts them into columns.
    p.grid = new QGridLayout;
    p.grid->setSpacing(18);
    p.contentLayout->addLayout(p.grid);
    p.contentLayout->addStretch();

    AppShell::Options options;
    options.title = QStringLiteral("تخصيص الواجهة");
    options.subtitle = QStringLiteral("الألوان والمظهر وكثافة العرض");
    options.leading = AppShell::leadingIcon(QStringLiteral("palette"));
    // No padding from the shell, because arrangeSections() sets the page margins itself according
    // to the width.
    options.padding = QMargins(0, 0, 0, 0);
    AppShell::fillPage(this, scroll, options);
    // A provisional width, since the widget has no real size yet. 1280 leaves 1120 for the cards,
    // which means two columns and a hero in one row; the first resize event corrects this.
    arrangeSections(1280);
    // Has to come after the sections are built, because it writes into nearly all the widgets held
    // in Parts.
    refresh();
}

// Defined here and not in the class because the unique_ptr can delete Parts only where the type is
// complete.
AppearanceSettingsScreen::~AppearanceSettingsScreen() = default;

void AppearanceSettingsScreen::reportError(const QString &message)
{
    Toast::error(this, message);
}

void AppearanceSettingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons, tints and the hero gradient are computed from the theme and stored in the widgets, so
    // a repaint alone would keep the old colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AppearanceSettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeSections(width());
}

// Lays out hero and sections for a page width. Margins are set on each call, but hero and columns
// are rebuilt only when their own threshold is crossed, so dragging a window edge stays cheap. At
// width 908 the margins take 48, 860 remain and two columns appear; at 907 there is one. The hero
// becomes a row from width 742: 742 - 48 = 694, less 44 for the card's own margins is 650.
void AppearanceSettingsScreen::arrangeSections(int width)
{
    Parts &p = *m_parts;
    const int side = width >= 620 ? 24 : 16;
    p.contentLayout->setContentsMargins(side, 16, side, 24);
    const int available = std::min(width - 2 * side, 1120);
    const bool two = available >= 860;
    // The hero: one row from 650 inside the card, else texts above the chips.
    const bool heroRow = available - 44 >= 650;
    // True on the first call and when the present direction is the wrong one: a stack while a row
    // is wanted, or a row while a stack is wanted.
    if (!p.heroLayout || (p.heroLayout->direction() == QBoxLayout::TopToBottom) == heroRow) {
        // takeAt() removes the old layout from the card without deleting it, so it is deleted
        // separately. Deleting a layout leaves its widgets alive as children of the hero, ready
        // for the new one.
        while (p.hero->body()->count())
            p.hero->body()->takeAt(0);
        delete p.heroLayout;
        p.heroLayout = new QBoxLayout(heroRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        p.heroLayout->setSpacing(16);
        p.heroTile->setVisible(heroRow);
        if (heroRow) {
            p.heroLayout->addWidget(p.heroTile, 0, Qt::AlignVCenter);
            p.heroLayout->addWidget(p.heroTexts, 1);
            p.heroChips->setMaximumWidth(380);
            p.heroLayout->addWidget(p.heroChips, 1, Qt::AlignVCenter);
        } else {
            // Lifts the limit of 380 that an earlier row arrangement may have left on the chips.
            p.heroChips->setMaximumWidth(QWIDGETSIZE_MAX);
            p.heroLayout->addWidget(p.heroTexts);
            p.heroLayout->addWidget(p.heroChips);
        }
        p.hero->body()->addLayout(p.heroLayout);
    }
    // m_twoColumns means nothing before the first pass, so m_arranged forces that one through.
    if (m_arranged && two == m_twoColumns)
        return;
    m_arranged = true;
    m_twoColumns = two;
    // The cards go back to the content widget first. They are children of the old columns, and
    // deleting those would delete the cards with them.
    for (QWidget *w : {static_cast<QWidget *>(p.accent), static_cast<QWidget *>(p.surface),
                       static_cast<QWidget *>(p.theme), static_cast<QWidget *>(p.dashboard)})
        w->setParent(p.content);
    // Each column is its own stack, so a tall card in one column leaves no gap in the other.
    delete p.columns[0];
    delete p.columns[1];
    p.columns[0] = new QWidget(p.content);
    p.columns[1] = new QWidget(p.content);
    auto *first = new QVBoxLayout(p.columns[0]);
    auto *second = new QVBoxLayout(p.columns[1]);
    for (QVBoxLayout *column : {first, second}) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
    }
    // With one column the first stack takes the four cards in the order accent, surface, theme,
    // dashboard; with two, theme and dashboard move to the second stack.
    first->addWidget(p.accent);
    first->addWidget(p.surface);
    (two ? second : first)->addWidget(p.theme);
    (two ? second : first)->addWidget(p.dashboard);
    // The stretch takes up spare height, so that the cards of the shorter column stay at the top
    // instead of being pulled apart.
    first->addStretch();
    second->addStretch();
    p.grid->addWidget(p.columns[0], 0, 0);
    if (two)
        p.grid->addWidget(p.columns[1], 0, 1);
    // With one column the second container still exists but is empty, outside the grid and hidden.
    p.columns[1]->setVisible(two);
    p.grid->setColumnStretch(0, 1);
    // Two columns share the width equally; with one, the unused column must not claim half of it.
    p.grid->setColumnStretch(1, two ? 1 : 0);
}

// Copies the controller's state into the widgets. It runs at the end of construction, when the
// provider reports a change and when the palette changes. It must not cause a write: buttons are
// safe from this because setChecked() does not emit clicked, and the slider's signal is blocked.
void AppearanceSettingsScreen::refresh()
{
    if (!m_controller)
        return;
    Parts &p = *m_parts;
    const AppearanceController &c = *m_controller;
    const QColor seed = c.seedColor();
    const AppTheme &theme = AppTheme::current();
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setColorAt(0, seedTint(seed, theme.dark() ? 0.30 : 0.16));
    gradient.setColorAt(0.55, seedTint(QColor::fromRgba(0xFF8B5CF6), theme.dark() ? 0.16 : 0.08));
    gradient.setColorAt(1, theme.shared().cardSurface);
    // The gradient is painted over the card surface so that its tints stay opaque.
    QLinearGradient opaque = gradient;
    QGradientStops stops;
    for (const auto &[at, color] : gradient.stops()) {
        const QColor base = theme.shared().cardSurface;
        // Mixes the stop with the card colour by its own opacity and drops the transparency. Red
        // 36 at opacity 0.16 over a white card gives 36 * 0.16 + 255 * 0.84, about 220. The last
        // stop is the card colour itself and comes out unchanged.
        const double a = color.alphaF();
        stops.append({at, QColor::fromRgbF(float(color.redF() * a + base.redF() * (1 - a)),
                                           float(color.greenF() * a + base.greenF() * (1 - a)),
                                           float(color.blueF() * a + base.blueF() * (1 - a)))});
    }
    opaque.setStops(stops);
    p.hero->setGradient(opaque);
    p.hero->setBorderColor(withOpacity(seed, 0.35));
    p.heroTile->setFill(withOpacity(seed, 0.85));
    p.accent->setAccent(seed);
    p.themeChip->setText(themeModeLabel(c.themeMode()));
    p.surfaceChip->setText(surfaceStyleLabel(c.surfaceStyle()));
    p.densityChip->setText(c.compactCards() ? QStringLiteral("قوائم مضغوطة") : QStringLiteral("قوائم مريحة"));
    // A click toggles a swatch by itself, so the marks are set again for the whole row. An accent
    // outside 0 to 7 leaves no swatch marked.
    for (int i = 0; i < p.swatches.size(); ++i)
        p.swatches[i]->setChecked(i == c.accent());
    // Must list the styles in the same order as the surfaces table in the constructor, because
    // tiles are matched by position.
    const AppSurfaceStyle styles[] = {AppSurfaceStyle::soft, AppSurfaceStyle::pureWhite, AppSurfaceStyle::tinted};
    for (int i = 0; i < 3; ++i)
        p.surfaceTiles[i]->setSelected(styles[i] == c.surfaceStyle());
    // Same order as the modes table in the constructor: light, system, dark. Using the enum's
    // order here would mark the wrong tile.
    const AppThemeMode modes[] = {AppThemeMode::light, AppThemeMode::system, AppThemeMode::dark};
    for (int i = 0; i < 3; ++i)
        p.themeTiles[i]->setSelected(modes[i] == c.themeMode());
    // The inverse of the slider's handler: radius 20 gives step 4. A radius between two steps is
    // rounded, so 21 gives 4.5 and the handle goes to step 5, while the text beside it shows 21.
    const int step = int(std::lround((c.cardRadius() - AppearanceController::minRadius) / 2.0));
    // The handle is left alone while the user holds it, so that it does not jump under the
    // pointer.
    if (p.radius->value() != step && !p.radius->isSliderDown()) {
        // Without the blocker, setValue() would run the handler and store the rounded radius,
        // turning a mere display of 21 into a write of 22.
        const QSignalBlocker block(p.radius);
        p.radius->setValue(step);
    }
    p.radiusValue->setText(QString::number(int(std::lround(c.cardRadius()))));
    p.compact->setValue(c.compactCards());
    p.charts->setValue(c.showDashboardCharts());
    p.metrics->setValue(c.colorfulMetrics());
    update();
}

} // namespace corvane
