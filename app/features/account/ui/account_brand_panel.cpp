/*
 * Builds the brand area of the sign-in screen in one of two forms chosen at construction, a tall
 * column or a single row. Both use the same logo helper, but only the row keeps pointers to its
 * pill and line, which setSmall changes later. Theme colours arrive in two ways: the tiles read
 * the theme as they paint, while the logo, the pill and the shield set their pixmaps and style
 * sheets in followTheme callbacks.
 */
#include "features/account/ui/account_brand_panel.h"

#include "platform/host_system.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A tile of the brand panel: emoji, title and subtitle on a translucent card.
class FeatureTile : public QWidget
{
public:
    // The labels are children of the tile, so Qt paints them over the card that paintEvent draws.
    // The margins keep the texts clear of its rounded border.
    FeatureTile(const QString &emoji, const QString &title, const QString &subtitle, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("featureTile"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(2);
        auto *glyph = new QLabel(emoji, this);
        glyph->setStyleSheet(QStringLiteral("font-size: 18pt; background: transparent;"));
        // At the start of the tile, above its title.
        column->addWidget(glyph, 0, Qt::AlignLeading);
        auto *name = new AppLabel(title, TextStyle::Body, TextTone::Main, this);
        name->setWeight(QFont::Bold);
        column->addWidget(name);
        column->addWidget(new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, this));
    }

protected:
    // Reads the theme on each paint, so no stored colour can go stale. The fill is 35% of the
    // surface colour on a dark theme and 70% on a light one.
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        Surface tile;
        tile.fill = withOpacity(theme.scheme.surface, theme.dark() ? 0.35 : 0.7);
        tile.border = withOpacity(theme.cardBorder, 0.8);
        tile.radius = 18;
        paintSurface(this, tile);
    }
};

// The box is 12 pixels larger than the picture, so the tint shows around it. A size of 72 gives an
// 84 pixel box with a corner radius of 84 / 4 = 21; 40 gives 52 and 13.
QLabel *brandLogo(int size, QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setFixedSize(size + 12, size + 12);
    logo->setAlignment(Qt::AlignCenter);
    followTheme(logo, [logo, size] {
        const QIcon icon(QStringLiteral(":/branding/app_icon_master.svg"));
        QPixmap picture = icon.pixmap(size, size);
        // An icon that yields no pixmap is replaced by a glyph in the primary colour. That colour
        // depends on the theme, so the choice is made inside the callback.
        if (picture.isNull())
            picture =
                materialIcon(QStringLiteral("router"), AppTheme::current().scheme.primary, size).pixmap(size, size);
        logo->setPixmap(picture);
        // HexArgb keeps the alpha in the colour's name; plain name() would drop it and make the
        // tint opaque.
        logo->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(withOpacity(AppTheme::current().scheme.primary, 0.12).name(QColor::HexArgb))
                                .arg((size + 12) / 4));
    });
    return logo;
}

} // namespace

QColor accountSafeGreen()
{
    return QColor(0x16A34A);
}

// Takes a function rather than a colour so that the callback can ask again when the theme changes.
// It is called twice per run, for the text and for the 14% tint, and must be a plain function or a
// lambda without captures.
QLabel *accountPill(const QString &text, QColor (*color)(), QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    followTheme(label, [label, color] {
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px;"
                                            " padding: 4px 12px; font-weight: 600; font-size: 9pt; }")
                                 .arg(color().name(), withOpacity(color(), 0.14).name(QColor::HexArgb)));
    });
    return label;
}

AccountBrandPanel::AccountBrandPanel(Form form, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
{
    // The form stays fixed from here on; the wide one leaves m_pill and m_line null.
    if (form == Form::wide)
        buildWide();
    else
        buildCompact();
}

void AccountBrandPanel::buildWide()
{
    setObjectName(QStringLiteral("brandPanel"));
    auto *brand = new QVBoxLayout(this);
    brand->setSpacing(14);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    brand->addStretch(1);
    brand->addWidget(brandLogo(72, this));
    auto *headline =
        new AppLabel(QStringLiteral("شبكتك أوضح.\nإدارتك أذكى. ✨"), TextStyle::Headline, TextTone::Main, this);
    QFont big = headline->font();
    big = scaledFont(big, 1.5);
    big.setBold(true);
    headline->setFont(big);
    brand->addWidget(headline);
    auto *pitch = new AppLabel(
        QStringLiteral("تحكم في راوترات MikroTik، أنشئ الكروت، راقب الجلسات، واحفظ بياناتك من تجربة واحدة مريحة."),
        TextStyle::BodyLarge, TextTone::Secondary, this);
    pitch->setMaxLines(3);
    brand->addWidget(pitch);
    auto *tiles = new QGridLayout();
    tiles->setSpacing(12);
    tiles->addWidget(
        new FeatureTile(QStringLiteral("📡"), QStringLiteral("راوترات متعددة"), QStringLiteral("v6 وv7"), this), 0, 0);
    tiles->addWidget(
        new FeatureTile(QStringLiteral("🎫"), QStringLiteral("كروت وطباعة"), QStringLiteral("بخطوات واضحة"), this), 0,
        1);
    // The systems named are the ones this device runs.
    const bool windows = platform::hostIsWindows();
    // U+FE0F after the cloud, and after the shield below, asks for the coloured emoji form instead
    // of the text symbol.
    tiles->addWidget(new FeatureTile(QStringLiteral("☁\uFE0F"), QStringLiteral("مزامنة آمنة"),
                                     windows ? QStringLiteral("Android وWindows") : QStringLiteral("بين جميع أجهزتك"),
                                     this),
                     1, 0);
    tiles->addWidget(new FeatureTile(QStringLiteral("🛡\uFE0F"), QStringLiteral("دخول ذكي"),
                                     windows ? QStringLiteral("بصمة وHello") : QStringLiteral("رمز تحقق وأجهزة موثوقة"),
                                     this),
                     1, 1);
    brand->addLayout(tiles);
    auto *footer = new QHBoxLayout();
    auto *shield = new QLabel(this);
    followTheme(shield, [shield] {
        shield->setPixmap(
            materialIcon(QStringLiteral("shield"), AppTheme::current().scheme.primary, 18).pixmap(18, 18));
    });
    footer->addWidget(shield);
    footer->addWidget(new AppLabel(QStringLiteral("إدارة الراوتر عبر VPS واتصال TLS آمن"), TextStyle::BodySmall,
                                   TextTone::Secondary, this));
    footer->addStretch(1);
    brand->addLayout(footer);
    brand->addStretch(1);
}

void AccountBrandPanel::buildCompact()
{
    setObjectName(QStringLiteral("compactBrand"));
    auto *compact = new QHBoxLayout(this);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->addWidget(brandLogo(40, this));
    auto *compactText = new QVBoxLayout();
    compactText->setSpacing(0);
    auto *name = new AppLabel(QStringLiteral("Corvane"), TextStyle::Title, TextTone::Main, this);
    name->setWeight(QFont::Bold);
    name->setLeftToRight(true);
    compactText->addWidget(name);
    m_line = new AppLabel(QStringLiteral("منصة موحّدة للراوترات والكروت والمزامنة"), TextStyle::BodySmall,
                          TextTone::Secondary, this);
    compactText->addWidget(m_line);
    // The text column takes the spare width, which pushes the pill to the far end of the row.
    compact->addLayout(compactText, 1);
    m_pill = accountPill(QStringLiteral("🔒  اتصال آمن"), accountSafeGreen, this);
    compact->addWidget(m_pill);
}

// The wide form returns early because it never created the two widgets used below. The longer line
// repeats the text from buildCompact, so change both together.
void AccountBrandPanel::setSmall(bool small)
{
    if (m_form != Form::compact)
        return;
    m_pill->setVisible(!small);
    m_line->setText(small ? QStringLiteral("إدارة MikroTik ببساطة ✨")
                          : QStringLiteral("منصة موحّدة للراوترات والكروت والمزامنة"));
}

} // namespace corvane
