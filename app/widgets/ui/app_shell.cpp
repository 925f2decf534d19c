/*
 * Lays out a page as an optional header panel above a width-limited, centred body, on a painted
 * page background. The constructor builds the whole widget tree from the options and reparents the
 * leading and action widgets into the header. The back button depends on the surrounding
 * PageNavigator, which is looked up through the widget itself, so its visibility is worked out at
 * the end of construction and again on each show.
 */
#include "widgets/ui/app_shell.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/surface_painting.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Rounded header background. Its fill is 90% opaque, so a little of the page background painted by
// the shell shows through.
class HeaderPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        const SharedColors colors = theme.shared();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colors.outline, 1));
        painter.setBrush(withOpacity(colors.cardSurface, 0.9));
        painter.drawRoundedRect(r, 22, 22);
    }
};

// Keeps the body centred and no wider than the limit.
class CentredColumn : public QWidget
{
public:
    CentredColumn(QWidget *body, int maxWidth, QWidget *parent)
        : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(0);
        body->setMaximumWidth(maxWidth);
        // The body has the only stretch factor, so it takes the full width until it meets its
        // maximum; what is left then goes to the empty stretches on both sides. In an area 1000
        // wide with a limit of 800, about 100 stays free on each side.
        row->addWidget(body, 1);
        row->addStretch(0);
    }
};

} // namespace

QWidget *AppShell::leadingIcon(const QString &name, QWidget *parent)
{
    auto *tile = new IconTile(40, parent);
    const QColor primary = AppTheme::current().scheme.primary;
    tile->setIcon(name, primary);
    tile->setFill(withOpacity(primary, 0.12));
    return tile;
}

AppShell *AppShell::fillPage(QWidget *page, QWidget *body, Options options)
{
    // The shell becomes a child of the page, which therefore owns it. The page must not have a
    // layout yet, since Qt does not replace an existing one.
    auto *shell = new AppShell(body, std::move(options), page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    return shell;
}

AppShell::AppShell(QWidget *body, Options options, QWidget *parent)
    : QWidget(parent)
    , m_body(body)
    , m_padding(options.padding.value_or(QMargins(24, 24, 24, 24)))
{
    setObjectName(QStringLiteral("AppShell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A subtitle alone does not bring up a header; it takes a title, a leading element or at least
    // one action. Without a header there is no back button either.
    const bool header = !options.title.isEmpty() || options.leading || !options.actions.isEmpty();
    if (header) {
        m_header = new HeaderPanel(this);
        m_header->setObjectName(QStringLiteral("AppShellHeader"));
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        m_back = new QToolButton(m_header);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setToolTip(QStringLiteral("رجوع"));
        // The forward arrow points back in a right-to-left layout.
        // Repainted with the theme: a page that switches it (the appearance screen) keeps a visible arrow.
        followTheme(m_back, [back = m_back] {
            back->setIcon(materialIcon(QStringLiteral("arrow_forward"), AppTheme::current().mainText, 22));
        });
        m_back->setIconSize(QSize(22, 22));
        // Stays hidden until updateBackButton() finds a navigator in which this shell lies above
        // the home page.
        m_back->setVisible(false);
        connect(m_back, &QToolButton::clicked, this, [this] {
            // Looks the navigator up at click time rather than storing it, so the button follows
            // the shell's current place in the widget tree; with no navigator the click does
            // nothing.
            if (PageNavigator *navigator = PageNavigator::of(this))
                navigator->goBack();
        });
        row->addWidget(m_back);
        if (options.leading) {
            options.leading->setParent(m_header);
            row->addWidget(options.leading);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *title = new AppLabel(options.title, TextStyle::Title, TextTone::Main, m_header);
        title->setObjectName(QStringLiteral("shellTitle"));
        // A narrow window gives the title a second line; past that it is cut
        // and read whole in its tooltip, as the subtitle.
        title->setMaxLines(2);
        texts->addWidget(title);
        if (!options.subtitle.isEmpty()) {
            auto *subtitle = new AppLabel(options.subtitle, TextStyle::BodySmall, TextTone::Secondary, m_header);
            subtitle->setObjectName(QStringLiteral("shellSubtitle"));
            subtitle->setElided(true);
            texts->addWidget(subtitle);
        }
        // The stretch gives the texts the spare width and pushes the actions to the row's end, in
        // the order they were listed.
        row->addLayout(texts, 1);
        for (QWidget *action : options.actions) {
            action->setParent(m_header);
            row->addWidget(action);
        }
        auto *headerRow = new QHBoxLayout;
        // The side margins of 24 match the default body padding, so header and body share their
        // edges unless the options set another padding. The gap below the header comes from the
        // body's top padding.
        headerRow->setContentsMargins(24, 16, 24, 0);
        headerRow->addWidget(m_header);
        column->addLayout(headerRow);
    }
    auto *bodyArea = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(bodyArea);
    bodyLayout->setContentsMargins(m_padding);
    bodyLayout->addWidget(new CentredColumn(body, options.maxWidth, bodyArea));
    // The body area takes the height that the header leaves.
    column->addWidget(bodyArea, 1);
    updateBackButton();
}

void AppShell::updateBackButton()
{
    if (!m_back)
        return;
    const PageNavigator *navigator = PageNavigator::of(this);
    m_back->setVisible(navigator && navigator->isAboveHome(this));
}

void AppShell::showEvent(QShowEvent *event)
{
    // Checked again because the shell may have been put into a navigator, or moved within one,
    // since it was constructed.
    updateBackButton();
    QWidget::showEvent(event);
}

void AppShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPageBackground(painter, QRectF(rect()), AppTheme::current().dark());
}

} // namespace corvane
