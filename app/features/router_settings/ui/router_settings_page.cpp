/*
 * Gives the settings screens their frame, shared widgets and load and save cycle. The constructor
 * stacks a loading, an error and a scrolling content page; a subclass adds its cards to the
 * column, then the save button, then starts load(). load() and save() run as coroutines: they set
 * m_loading, m_error and m_saving, let showState() bring the widgets in line, and wait on the
 * workflow inside m_scope. The subclass hooks are called along the way: menu() and fill() for a
 * read, command() and saved() for a write.
 */
#include "features/router_settings/ui/router_settings_page.h"

#include "core/detached_task.h"
#include "core/theme/app_theme.h"
#include "features/router_settings/router_settings_workflow.h"
#include "widgets/ui/resource_components.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/toast.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace corvane {

namespace {

// A tinted information box.
class InfoBox : public QWidget
{
public:
    InfoBox(const QString &icon, const QString &text, const QColor &tint, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        auto *glyph = new QLabel(this);
        glyph->setPixmap(materialIcon(icon, tint, 22).pixmap(22, 22));
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto *label = new AppLabel(text, TextStyle::BodySmall, TextTone::Main, this);
        label->setWordWrap(true);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override { paintSurface(this, Surface::tinted(m_tint)); }

private:
    QColor m_tint;
};

} // namespace

SettingToggleRow::SettingToggleRow(const QString &title, const QString &description, const QString &icon,
                                   const QColor &accent, QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto *tile = new IconTile(40, this);
    tile->setIcon(icon, accent);
    tile->setFill(withOpacity(accent, 0.13));
    row->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *heading = new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, this);
    heading->setWeight(QFont::Bold);
    texts->addWidget(heading);
    auto *text = new AppLabel(description, TextStyle::BodySmall, TextTone::Secondary, this);
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    m_switch = new AppSwitch(this);
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch);
}

bool SettingToggleRow::isChecked() const
{
    return m_switch->isChecked();
}

void SettingToggleRow::setChecked(bool on)
{
    m_switch->setChecked(on);
}

void SettingToggleRow::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes Qt send the matching release to this row; an ignored press would
    // go on to the parent and the release handler would not run.
    event->accept();
}

void SettingToggleRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must land inside the row: pressing it and dragging off before letting go leaves
    // the setting as it was.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_switch->toggle();
}

// Qt mirrors a horizontal box in a right-to-left parent, so this direction puts the first field on
// the left of a settings page.
ResponsiveFields::ResponsiveFields(QList<QWidget *> fields, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QBoxLayout(QBoxLayout::RightToLeft, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    for (QWidget *field : fields)
        m_layout->addWidget(field, 1, Qt::AlignTop);
}

void ResponsiveFields::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // 650 wide gives two fields (650 - 12) / 2 = 319 each, and 649 stacks them. m_sideBySide
    // starts true to match the direction set in the constructor, so a first narrow resize is seen
    // as a change.
    const bool wide = width() >= 650;
    if (wide != m_sideBySide) {
        m_sideBySide = wide;
        m_layout->setDirection(wide ? QBoxLayout::RightToLeft : QBoxLayout::TopToBottom);
    }
}

FormField *technicalField(const QString &label, const QString &help, const QString &icon, bool secret,
                          const QString &hint)
{
    // Made without a parent, so the caller must put it in a layout or delete it.
    auto *field = new FormField(label, hint, secret ? FormField::Kind::password : FormField::Kind::text);
    field->setLeftToRight(true);
    if (!help.isEmpty())
        field->setHelper(help);
    if (field->edit()) {
        field->edit()->addAction(materialIcon(icon, AppTheme::current().secondaryText, 20), QLineEdit::LeadingPosition);
    }
    if (secret)
        field->setRevealTips(QStringLiteral("إظهار"), QStringLiteral("إخفاء"));
    return field;
}

AppCard *settingsCard(QWidget *parent)
{
    auto *c = new AppCard(parent, QMargins(18, 14, 18, 14));
    c->body()->setSpacing(10);
    return c;
}

AppCard *settingsIntroCard(const QString &icon, const QString &title, const QString &text, QWidget *parent)
{
    auto *c = settingsCard(parent);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *tile = new IconTile(48, c);
    const QColor primary = AppTheme::current().scheme.primary;
    tile->setIcon(icon, primary);
    tile->setFill(withOpacity(primary, 0.12));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *heading = new AppLabel(title, TextStyle::Title, TextTone::Main, c);
    heading->setWeight(QFont::Bold);
    texts->addWidget(heading);
    auto *body = new AppLabel(text, TextStyle::BodySmall, TextTone::Secondary, c);
    body->setWordWrap(true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    c->body()->addLayout(row);
    return c;
}

QWidget *settingsInfoBox(const QString &icon, const QString &text, const QColor &tint)
{
    return new InfoBox(icon, text, tint, nullptr);
}

// The workflow is a child of the page, so it is deleted in QWidget's destructor, after m_scope and
// the other members are gone: the waiting steps end before the object they call goes away.
RouterSettingsPage::RouterSettingsPage(ProviderContainer &container, const QString &title, const QString &subtitle,
                                       const QString &icon, int maxWidth, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new RouterSettingsWorkflow(RouterSettingsBackend::of(container), this))
{
    setLayoutDirection(Qt::RightToLeft);
    m_body = new ResourceBodyStack;
    m_loadingPage = new LoadingView(QStringLiteral("جارٍ التحميل..."));
    m_errorPage = new QWidget;
    // showState() fetches this layout through m_errorPage->layout() and relies on it being there.
    new QVBoxLayout(m_errorPage);
    auto *scroll = new QScrollArea;
    // showState() finds the content page by this name, so change both together.
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setMaximumWidth(maxWidth);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(16, 8, 16, 16);
    m_column->setSpacing(14);
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    // Centres the content once it reaches its maximum: with 1040 in a 1240 wide holder, the
    // stretches take 100 on each side. Below the maximum the 1:100:1 split leaves a sliver: at 510
    // wide, 500 for the content and 5 a side.
    holderRow->addStretch(1);
    holderRow->addWidget(m_content, 100);
    holderRow->addStretch(1);
    scroll->setWidget(holder);
    for (QWidget *w : {m_loadingPage, m_errorPage, static_cast<QWidget *>(scroll)})
        m_body->addPage(w);
    m_loadingPage->setMinimumHeight(320);
    m_body->setCurrentWidget(m_loadingPage);
    auto *wrapper = new QWidget;
    auto *wrapperColumn = new QVBoxLayout(wrapper);
    wrapperColumn->setContentsMargins(0, 0, 0, 0);
    wrapperColumn->addWidget(m_body, 1);
    // The scroll area is the content page: it takes the whole body.
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    AppShell::Options options;
    options.title = title;
    options.subtitle = subtitle;
    options.leading = AppShell::leadingIcon(icon);
    options.padding = QMargins(8, 12, 8, 8);
    AppShell::fillPage(this, wrapper, options);
    m_content->setObjectName(QStringLiteral("settingsContent"));
    scroll->setProperty("contentPage", true);
    m_body->setProperty("settingsBody", true);
    m_errorPage->setMinimumHeight(320);
}

QWidget *RouterSettingsPage::currentBody() const
{
    return m_body->currentWidget();
}

void RouterSettingsPage::addSaveButton(const QString &label)
{
    m_saveLabel = label;
    m_save = new QPushButton(materialIcon(QStringLiteral("save"), QColor(255, 255, 255), 20), label, m_content);
    m_save->setObjectName(QStringLiteral("saveSettings"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(44);
    // HexArgb keeps the alpha in the disabled colour; the plain name() used for the first one
    // writes red, green and blue only.
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                         "14px; padding: 10px 22px; font-weight: bold; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(AppTheme::current().scheme.primary.name(),
                                   withOpacity(AppTheme::current().scheme.primary, 0.45).name(QColor::HexArgb)));
    m_saveRing = new ButtonBusyRing(m_save, Qt::white);
    connect(m_save, &QPushButton::clicked, this, [this] { runDetached(save()); });
    // Without AlignAbsolute, Qt mirrors AlignLeft in a right-to-left page, so the button sits at
    // the right edge.
    m_column->addWidget(m_save, 0, Qt::AlignLeft);
    m_column->addStretch();
}

void RouterSettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can come before addSaveButton(), and a page may have no button at all.
    if (!m_save)
        return;
    const bool compact = width() < 720;
    // 719 wide gives side margins of 8 and, with the empty alignment, a button as wide as the
    // column; 720 gives 16 and the button's own width.
    m_column->setContentsMargins(compact ? 8 : 16, 8, compact ? 8 : 16, 16);
    m_column->setAlignment(m_save, compact ? Qt::Alignment() : Qt::AlignLeft);
}

void RouterSettingsPage::showState()
{
    // Loading wins over an error, and an error over the content.
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingPage);
    } else if (!m_error.isEmpty()) {
        QLayout *layout = m_errorPage->layout();
        // takeAt() hands over the layout item but does not delete its widget, so both have to be
        // deleted for the old view to go.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto *view = new ErrorView(m_error, m_errorPage);
        connect(view, &ErrorView::retryRequested, this, [this] { runDetached(load()); });
        layout->addWidget(view);
        m_body->setCurrentWidget(m_errorPage);
    } else {
        m_body->setCurrentWidget(m_body->findChild<QScrollArea *>(QStringLiteral("settingsScroll")));
    }
    if (m_save) {
        m_save->setEnabled(!m_saving);
        m_save->setText(m_saving ? QStringLiteral("جارٍ الحفظ...") : m_saveLabel);
        m_saveRing->setBusy(m_saving);
    }
}

QCoro::Task<void> RouterSettingsPage::load()
{
    m_loading = true;
    // An error left from an earlier read would keep the error page up after a successful one.
    m_error.clear();
    showState();
    const WorkflowResult<QVariantMap> read = co_await m_scope.step([&] { return m_workflow->read(menu()); });
    if (read.isFailure())
        m_error = read.text;
    else
        fill(read.value);
    m_loading = false;
    showState();
}

QCoro::Task<void> RouterSettingsPage::save()
{
    if (m_saving)
        co_return;
    m_saving = true;
    showState();
    // The values are taken once, before the wait; edits made while the write runs are not part of
    // it. The local lives in the coroutine frame, so the lambda's reference to it holds across the
    // wait.
    const Command write = command();
    const WorkflowOutcome outcome =
        co_await m_scope.step([&] { return m_workflow->write(write.command, write.params); });
    // Lowered before the outcome is looked at, so the button comes back after a failure too.
    m_saving = false;
    showState();
    if (outcome.isFailure()) {
        Toast::error(this, outcome.text);
        co_return;
    }
    // What the fields held is on the router: leaving now loses nothing.
    PageNavigator::markClean(this);
    // Last, because a subclass may clear fields or start a new load() here.
    saved();
}

} // namespace corvane
