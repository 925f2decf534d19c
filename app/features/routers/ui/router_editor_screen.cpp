/*
 * Builds a four-step form for adding or editing a router and ties it to a RouterEditorModel, which
 * holds the texts, the connection mode, the current step and the checks. Typing and clicks go to
 * the model; its changed signal then runs refresh, which writes texts, colours and visibility back
 * to the widgets. Moves between steps go through goToStep, and a refused move or save is shown as
 * a toast. relayout rearranges the same widgets for narrow and wide windows. The result handler is
 * taken out before it is called, so it gets one answer: the saved result, or nullopt when the
 * screen goes first.
 */
#include "features/routers/ui/router_editor_screen.h"

#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/focus_ring.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/toast.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using Field = RouterEditorModel::Field;

namespace {

// A field for text typed left to right (host names, ports, user names).
FormField *latinField(const QString &label, const QString &hint, QWidget *parent)
{
    auto *field = new FormField(label, hint, FormField::Kind::text, parent);
    field->setLeftToRight();
    return field;
}

// The parent may be null if the caller adds the notice to a layout that belongs to a widget; that
// widget then becomes its owner.
Notice *banner(const QString &icon, const QString &text, Notice::Kind kind, QWidget *parent)
{
    auto *notice = new Notice(kind, text, parent);
    notice->setIcon(icon);
    return notice;
}

// A step's advice: a titled note.
Notice *hint(const QString &icon, const QString &title, const QString &text)
{
    // Made without a parent, so the caller has to add it to a card's layout, which hands it to the
    // card. A hint that is never added is never deleted.
    Notice *notice = banner(icon, text, Notice::Kind::info, nullptr);
    notice->setTitle(title);
    return notice;
}

QString generationLabel(bool v7)
{
    return v7 ? QStringLiteral("RouterOS v7") : QStringLiteral("RouterOS v6");
}

// Used for endpoints, paths and the step counter. In a right-to-left paragraph the counter "1 / 4"
// would otherwise be drawn with its two numbers swapped.
AppLabel *ltrLabel(const QString &text, TextStyle style, TextTone tone, QWidget *parent)
{
    auto *label = new AppLabel(text, style, tone, parent);
    label->setLeftToRight(true);
    return label;
}

} // namespace

// One step of the step navigator: its symbol, "n. title" over the subtitle.
class EditorStepTile : public QWidget
{
public:
    // The index counts from zero and is what onTap reports, while the title counts from one: index
    // 0 gives the object name editorStep0 and a title that starts with "1. ".
    EditorStepTile(int index, const RouterEditorModel::StepData &step, bool inList, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_inList(inList)
        , m_mark(new IconTile(34, this))
        , m_title(new AppLabel(QString::number(index + 1) + QStringLiteral(". ") + step.title, TextStyle::TitleSmall,
                               TextTone::Main, this))
        , m_subtitle(new AppLabel(step.subtitle, TextStyle::BodySmall, TextTone::Secondary, this))
        , m_state(new QLabel(this))
        , m_emoji(step.icon)
    {
        setObjectName(QStringLiteral("editorStep%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        m_title->setWeight(QFont::Bold);
        m_title->setElided(true);
        m_subtitle->setElided(true);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        row->addWidget(m_mark);
        row->addLayout(texts, 1);
        row->addWidget(m_state);
    }
    // Receives the tile's own index on a left click. While it is empty, a click does nothing.
    std::function<void(int)> onTap;
    // Stores the flag without redrawing. The trailing icon follows at the next setState, so call
    // this one first.
    void setInList(bool inList) { m_inList = inList; }
    // Chooses the mark's colours and the trailing icon. For the mark, current is tested before
    // done, so a tile that is given both is drawn as current.
    void setState(bool current, bool done)
    {
        m_current = current;
        m_done = done;
        const AppTheme &theme = AppTheme::current();
        const QColor accent = theme.scheme.primary;
        const QColor green = QColor::fromRgba(0xFF22C55E);
        m_mark->setIcon(m_emoji, current ? theme.onPrimaryText : (done ? green : theme.secondaryText));
        m_mark->setFill(current ? accent : withOpacity(done ? green : theme.secondaryText, 0.12));
        QString icon;
        QColor color = theme.secondaryText;
        // In the list a tile always has an arrow, up when current and down otherwise. In the rail
        // a step that is neither current nor done keeps the empty name and so gets no icon.
        if (m_inList) {
            icon = current ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
        } else if (current) {
            icon = QStringLiteral("chevron_left");
            color = accent;
        }
        // The check mark replaces the arrow chosen above. With step 2 current, tiles 0 and 1 show
        // the green check, tile 2 shows the up arrow in the list or the chevron in the rail, and
        // tile 3 shows the down arrow or nothing.
        if (done && !current) {
            icon = QStringLiteral("check_circle");
            color = green;
        }
        // An empty name has to set an empty pixmap, or the label would keep the icon of the tile's
        // previous state.
        m_state->setPixmap(icon.isEmpty() ? QPixmap() : materialIcon(icon, color, 20).pixmap(20, 20));
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must still be over the tile, so pressing and then dragging away cancels the
        // tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap(m_index);
    }
    void paintEvent(QPaintEvent *) override
    {
        // Only the current step paints a background; the other tiles let the card behind them show
        // through.
        if (!m_current)
            return;
        const AppTheme &theme = AppTheme::current();
        Surface current = Surface::tinted(theme.scheme.primary);
        current.fill = withOpacity(theme.scheme.primary, 0.10);
        current.border = withOpacity(theme.scheme.primary, 0.45);
        paintSurface(this, current);
    }

private:
    int m_index;
    bool m_inList;
    // Read by paintEvent. setState changes it and then calls update, so that the background
    // follows.
    bool m_current = false;
    bool m_done = false;
    IconTile *m_mark;
    AppLabel *m_title;
    AppLabel *m_subtitle;
    QLabel *m_state;
    // The step's icon name, kept because setState makes the icon again in another colour for each
    // state.
    QString m_emoji;
};

// The connection mode to pick: its radio mark beside the first line of its
// text (on the right in a right-to-left page), the text wrapping under itself.
class ModeChoiceRow : public QAbstractButton
{
public:
    explicit ModeChoiceRow(QWidget *parent)
        : QAbstractButton(parent)
        , m_mark(new QLabel(this))
        , m_label(new AppLabel(QString(), TextStyle::Body, TextTone::Main, this))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Strong focus lets the Tab key reach the row as well as a click, so the mode can be
        // picked from the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        // The vertical policy treats the size hint as the least height, so a layout short of room
        // does not squeeze the wrapped text.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        m_mark->setObjectName(QStringLiteral("modeMark"));
        m_label->setObjectName(QStringLiteral("modeText"));
        m_label->setWeight(QFont::DemiBold);
        m_label->setWordWrap(true);
        // The mark and the label cover most of the row. Without this attribute the mouse events
        // would go to them first instead of straight to the button below.
        for (QWidget *part : {static_cast<QWidget *>(m_mark), static_cast<QWidget *>(m_label)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(m_mark, 0, Qt::AlignTop);
        row->addWidget(m_label, 1, Qt::AlignTop);
    }
    // Called on every refresh. setChecked does not send clicked, so showing the model's state here
    // does not set the mode again.
    void set(const QString &text, bool selected)
    {
        setChecked(selected);
        // The shown text goes through leftToRightRun, while the accessible name below keeps the
        // plain text for screen readers.
        m_label->setText(leftToRightRun(text));
        setAccessibleName(text);
        const AppTheme &theme = AppTheme::current();
        // The mark's box is the first line's height, so it centres on that line.
        const int line = m_label->fontMetrics().height();
        // The icon is 20 pixels high, so the box may grow but not shrink below that: a line height
        // of 17 gives 20, and a line height of 26 gives 26 with the icon centred in it.
        m_mark->setFixedSize(20, std::max(20, line));
        m_mark->setAlignment(Qt::AlignCenter);
        m_mark->setPixmap(
            materialIcon(selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                         selected ? theme.scheme.primary : theme.secondaryText, 20)
                .pixmap(20, 20));
        update();
    }
    QLabel *mark() const { return m_mark; }
    AppLabel *label() const { return m_label; }
    // The four size methods pass the question on to the row's layout. The label wraps, so its
    // height depends on the width: a narrower page gives a taller row, and heightForWidth is what
    // tells the card so.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        Surface surface = Surface::outlined(theme.chipBackground, 14);
        if (isChecked()) {
            surface.fill = withOpacity(theme.scheme.primary, 0.10);
            surface.border = withOpacity(theme.scheme.primary, 0.45);
        }
        QPainter painter(this);
        paintSurface(painter, focusRingShape(this), surface);
        // paintFocusRing is given the widget, not this painter. Qt allows one active painter on a
        // widget at a time, so this one ends first.
        painter.end();
        paintFocusRing(this, 14);
    }

private:
    QLabel *m_mark;
    AppLabel *m_label;
};

// Builds the hero, the steps and the navigation, then connects the model, and calls refresh last.
// The order matters, because refresh writes to widgets that the build methods create and does not
// test them for null.
RouterEditorScreen::RouterEditorScreen(std::optional<ManagedRouter> router, bool hasStoredPassword,
                                       std::shared_ptr<const Clock> clock, QWidget *parent)
    : QWidget(parent)
    , m_model(new RouterEditorModel(std::move(router), hasStoredPassword, this))
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("routerEditorScreen"));
    // Leaving with changes not saved asks first; a save leaves on its own.
    // The navigator asks only while the page is there (it forgets the question when the page goes).
    PageNavigator::setLeaveQuestion(this, [this]() -> QCoro::Task<bool> {
        // Answering true lets the page go. Without edits it does so at once and no dialog is
        // opened.
        if (!m_model->hasEdits())
            co_return true;
        co_return co_await ConfirmDialog::discardEdits(
            this, QStringLiteral("لم تُحفظ بيانات هذا الراوتر. الرجوع الآن يتجاهلها."));
    });
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildHero());

    auto *stepsArea = new QWidget(content);
    // A QBoxLayout with a changeable direction, because relayout later places the navigator beside
    // the steps or above them.
    m_stepsArea = new QBoxLayout(QBoxLayout::TopToBottom, stepsArea);
    m_stepsArea->setContentsMargins(0, 0, 0, 0);
    m_stepsArea->setSpacing(18);
    m_stepNavigator = buildStepNavigator();
    m_steps = new QStackedWidget(stepsArea);
    // The pages are added in step order, because the stack's index is used directly as the model's
    // step number.
    m_steps->addWidget(stepSection(0, buildIdentityStep()));
    m_steps->addWidget(stepSection(1, buildConnectionStep()));
    m_steps->addWidget(stepSection(2, buildCredentialsStep()));
    m_steps->addWidget(stepSection(3, buildReviewStep()));
    m_stepsArea->addWidget(m_stepNavigator);
    m_stepsArea->addWidget(m_steps, 1);
    column->addWidget(stepsArea);
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("editorScroll"));
    // The content takes the viewport's width instead of its own. With the horizontal scroll bar
    // off, a wider content would be cut at the side with no way to reach it.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);

    auto *logo = new IconTile(40);
    logo->setGradient(brandGradient());
    logo->setIcon(QStringLiteral("router"), QColor(Qt::white));
    AppShell::Options options;
    options.title = m_model->editing() ? QStringLiteral("تعديل الراوتر") : QStringLiteral("إضافة راوتر");
    options.subtitle = QStringLiteral("إعداد موجه ومتوافق مع RouterOS v6 وv7");
    options.leading = logo;
    options.maxWidth = 1180;
    // The steps scroll; the navigation stays pinned below them, in view at every height.
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(12);
    pageColumn->addWidget(m_scroll, 1);
    // Built after the hero and the steps. buildNavigation ends with a relayout, which already
    // arranges those parts although the page has not been shown yet.
    pageColumn->addWidget(buildNavigation());
    AppShell::fillPage(this, page, options);

    // From here on a model change refreshes the whole screen, whichever field or button caused it.
    connect(m_model, &RouterEditorModel::changed, this, &RouterEditorScreen::refresh);
    // Switches the page and then goes back to the top. The scroll waits until control returns to
    // the event loop, so it runs after the handlers of this signal and not in the middle of the
    // switch. The pointer is tested again because the call is late.
    connect(m_model, &RouterEditorModel::stepChanged, this, [this](int step) {
        m_steps->setCurrentIndex(step);
        QTimer::singleShot(0, this, [this] {
            if (m_scroll)
                m_scroll->verticalScrollBar()->setValue(0);
        });
    });
    // No change signal has come yet, so this call fills the labels that were created empty.
    refresh();
}

RouterEditorScreen::~RouterEditorScreen()
{
    // A handler that is still set here has not had a result, so the page is going without a save.
    // The nullopt lets the caller tell that apart from a saved router.
    if (m_onResult) {
        // The member is emptied before the call, so code that the handler runs finds no handler
        // left to call a second time.
        auto handler = std::move(m_onResult);
        m_onResult = nullptr;
        handler(std::nullopt);
    }
}

QWidget *RouterEditorScreen::buildHero()
{
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("editorHero"));
    // ObjectMode maps the coordinates 0 to 1 onto the painted shape, so the gradient runs from
    // corner to corner at whatever size the card has.
    card->setGradient([] {
        QLinearGradient g(0, 0, 1, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        const QColor primary = AppTheme::current().scheme.primary;
        g.setColorAt(0, withOpacity(primary, 0.16));
        g.setColorAt(1, withOpacity(QColor::fromRgba(0xFF8B5CF6), 0.10));
        return g;
    }());
    // The title and the endpoint are shortened instead of wrapped, so a long router name does not
    // make the hero taller.
    m_heroTitle = new AppLabel(QString(), TextStyle::Headline, TextTone::Main, card);
    m_heroTitle->setObjectName(QStringLiteral("heroTitle"));
    m_heroTitle->setElided(true);
    m_heroEndpoint = ltrLabel(QString(), TextStyle::Body, TextTone::Secondary, card);
    m_heroEndpoint->setObjectName(QStringLiteral("heroEndpoint"));
    m_heroEndpoint->setElided(true);
    auto *texts = new QWidget(card);
    auto *textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(6);
    textColumn->addWidget(m_heroTitle);
    textColumn->addWidget(m_heroEndpoint);
    auto *badges = new QWidget(card);
    auto *flow = new FlowLayout(badges, 8, 8);
    m_generationBadge = new StatusBadge(QString(), AppStatusTone::info);
    m_modeBadge = new StatusBadge(QString(), AppStatusTone::neutral);
    m_serviceBadge = new StatusBadge(QString(), AppStatusTone::neutral);
    flow->addWidget(m_generationBadge);
    flow->addWidget(m_modeBadge);
    flow->addWidget(m_serviceBadge);
    // Has no parent yet: addLayout below gives it to the card. It is kept as a member because
    // relayout stacks its two parts when the width is under 680.
    m_heroLayout = new QBoxLayout(QBoxLayout::LeftToRight, nullptr);
    m_heroLayout->setSpacing(14);
    // The stretches 7 and 5 share the free width: of 1200 pixels about 700 go to the texts and 500
    // to the badges, unless a minimum width gets in the way.
    m_heroLayout->addWidget(texts, 7);
    m_heroLayout->addWidget(badges, 5);
    card->body()->addLayout(m_heroLayout);
    return card;
}

QWidget *RouterEditorScreen::buildStepNavigator()
{
    auto *card = new AppCard(nullptr, QMargins(14, 16, 14, 16));
    card->setObjectName(QStringLiteral("editorStepNavigator"));
    m_navigatorHeading = new AppLabel(QString(), TextStyle::Title, TextTone::Main, card);
    m_navigatorHeading->setWeight(QFont::Bold);
    m_navigatorText = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, card);
    m_navigatorText->setWordWrap(true);
    // Left empty here. refresh writes the numbers, and relayout shows the counter only while the
    // navigator is a list above the step.
    m_counter = ltrLabel(QString(), TextStyle::Label, TextTone::Fixed, card);
    m_counter->setObjectName(QStringLiteral("stepCounter"));
    m_counter->setFixedColor(AppTheme::current().scheme.primary);
    auto *head = new QHBoxLayout;
    head->addWidget(m_navigatorHeading, 1);
    head->addWidget(m_counter);
    card->body()->setSpacing(8);
    card->body()->addLayout(head);
    card->body()->addWidget(m_navigatorText);
    const auto &steps = RouterEditorModel::steps();
    // m_tiles keeps the step order, so refresh and relayout can compare a tile's position with the
    // model's current step.
    for (int i = 0; i < steps.size(); ++i) {
        auto *tile = new EditorStepTile(i, steps[i], true, card);
        // A tap asks goToStep instead of turning the stack itself, so a jump passes the same
        // checks as the next button and can be refused.
        tile->onTap = [this](int index) { goToStep(index); };
        m_tiles.append(tile);
        card->body()->addWidget(tile);
    }
    return card;
}

// Puts a heading above a step's card. The step number indexes both the table below and
// RouterEditorModel::steps(), without a range check, so it must be 0 to 3. A further step needs a
// row here and a page in the constructor as well as its entry in the model.
QWidget *RouterEditorScreen::stepSection(int step, QWidget *card)
{
    static const char *titles[][2] = {
        {"هوية الراوتر", "اختر اسمًا واضحًا وأدخل عنوان الجهاز فقط"},
        {"طريقة الاتصال", "حدد جيل RouterOS والخدمة والمنفذ الصحيح"},
        {"بيانات الدخول والأمان", "حساب RouterOS وخيارات Corvane"},
        {"المراجعة والحفظ", "راجع البيانات قبل الحفظ أو الاتصال"},
    };
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QString::fromUtf8(titles[step][0]), QString::fromUtf8(titles[step][1]),
                                        QString(), RouterEditorModel::steps()[step].icon));
    column->addWidget(card);
    // The stack is as tall as its tallest page. This stretch takes the spare room below a shorter
    // card, so the card stays at the top and keeps its own height.
    column->addStretch(1);
    return section;
}

// Joins a field to one of the model's texts in both directions. The first text is set here, typing
// goes to the model through the connection, and the pair kept in m_fields lets refresh write later
// texts and error messages back.
void RouterEditorScreen::bindField(FormField *field, Field which)
{
    field->edit()->setText(m_model->text(which));
    m_fields.append({field, which});
    // textEdited is sent for the user's typing but not for setText. refresh can therefore write
    // into the field without sending the same text back to the model.
    connect(field->edit(), &QLineEdit::textEdited, this,
            [this, which](const QString &text) { m_model->setText(which, text); });
}

QWidget *RouterEditorScreen::buildIdentityStep()
{
    auto *card = new AppCard;
    card->body()->setSpacing(14);
    card->body()->addWidget(
        hint(QStringLiteral("lightbulb"), QStringLiteral("اسم مفهوم يوفر وقتك لاحقًا"),
             QStringLiteral("استخدم اسمًا مثل «الفرع الرئيسي» أو «راوتر المنزل» بدل الاكتفاء بعنوان IP.")));
    auto *name =
        new FormField(QStringLiteral("اسم الراوتر داخل التطبيق"), QStringLiteral("الفرع الرئيسي أو راوتر المنزل"));
    name->setObjectName(QStringLiteral("nameField"));
    auto *host = latinField(QStringLiteral("عنوان الراوتر أو الدومين"), QStringLiteral("192.168.88.1"), nullptr);
    host->setObjectName(QStringLiteral("hostField"));
    bindField(name, Field::name);
    bindField(host, Field::host);
    // Enter leads from the name to the address, and from there to the next step, so this step can
    // be filled in without the mouse.
    connect(name->edit(), &QLineEdit::returnPressed, host->edit(), [host] { host->edit()->setFocus(); });
    // Steps count from zero, so 1 is the connection step. The model may refuse the move, and its
    // notice is then shown.
    connect(host->edit(), &QLineEdit::returnPressed, this, [this] { goToStep(1); });
    card->body()->addWidget(name);
    card->body()->addWidget(host);
    return card;
}

// Builds the widgets for both generations once. Switching generation only makes refresh change
// their texts, colours and visibility, so no widget is created or deleted later.
QWidget *RouterEditorScreen::buildConnectionStep()
{
    auto *card = new AppCard;
    card->body()->setSpacing(14);
    auto *heading = new AppLabel(QStringLiteral("إصدار RouterOS"), TextStyle::TitleSmall, TextTone::Main, card);
    heading->setWeight(QFont::Bold);
    card->body()->addWidget(heading);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(8);
    auto *group = new QButtonGroup(card);
    m_v7Button = new QPushButton(QStringLiteral("RouterOS v7"), card);
    m_v6Button = new QPushButton(QStringLiteral("RouterOS v6"), card);
    m_v7Button->setObjectName(QStringLiteral("generationV7"));
    m_v6Button->setObjectName(QStringLiteral("generationV6"));
    for (QPushButton *button : {m_v7Button, m_v6Button}) {
        button->setCheckable(true);
        group->addButton(button);
        segments->addWidget(button, 1);
    }
    // In an exclusive group one button stays down: clicking the pressed one leaves it pressed, so
    // there is always a generation on show once refresh has set it.
    group->setExclusive(true);
    // clicked comes from the user's press and not from setChecked, so refresh can set the two
    // buttons without changing the generation again.
    connect(m_v7Button, &QPushButton::clicked, this, [this] { m_model->setGeneration(RouterOsGeneration::v7); });
    connect(m_v6Button, &QPushButton::clicked, this, [this] { m_model->setGeneration(RouterOsGeneration::v6); });
    card->body()->addLayout(segments);

    auto *modeLabel =
        new AppLabel(QStringLiteral("طريقة الاتصال وخدمة MikroTik"), TextStyle::Label, TextTone::Secondary, card);
    modeLabel->setWeight(QFont::DemiBold);
    card->body()->addWidget(modeLabel);
    m_modeEntry = new ModeChoiceRow(card);
    m_modeEntry->setObjectName(QStringLiteral("modeEntry"));
    // The list is asked for at the moment of the click, so the pick follows the model's present
    // state, as the row's text does in refresh. first() needs at least one mode in the list.
    connect(m_modeEntry, &QAbstractButton::clicked, this,
            [this] { m_model->setMode(m_model->availableModes().first()); });
    card->body()->addWidget(m_modeEntry);

    m_unsupportedBanner = banner(
        QStringLiteral("warning"),
        QStringLiteral("طريقة الاتصال المحفوظة غير مدعومة. لم نغيّر عنوان الراوتر أو منفذه. اختر خدمة الجيل المسموحة "
                       "صراحةً ثم راجع منفذها المسجل قبل الحفظ أو الاتصال."),
        Notice::Kind::warning, card);
    m_unsupportedBanner->setObjectName(QStringLiteral("unsupportedModeBanner"));
    m_descriptionBanner = banner(QStringLiteral("link"), QString(), Notice::Kind::info, card);
    m_descriptionBanner->setObjectName(QStringLiteral("modeDescription"));
    card->body()->addWidget(m_unsupportedBanner);
    card->body()->addWidget(m_descriptionBanner);

    m_portField = latinField(QStringLiteral("المنفذ"), QString(), card);
    m_portField->setObjectName(QStringLiteral("portField"));
    // This hint only asks an on-screen keyboard for digits. Other characters can still be typed or
    // pasted, so the port's text must be checked before it is used as a number.
    m_portField->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    bindField(m_portField, Field::port);
    card->body()->addWidget(m_portField);
    m_portWarning = banner(QStringLiteral("warning"), QString(), Notice::Kind::warning, card);
    m_portWarning->setObjectName(QStringLiteral("portWarning"));
    card->body()->addWidget(m_portWarning);

    m_connectionEndpoint = ltrLabel(QString(), TextStyle::Body, TextTone::Main, card);
    m_connectionEndpoint->setObjectName(QStringLiteral("connectionEndpoint"));
    // Selectable with the mouse, so the operator can copy the endpoint.
    m_connectionEndpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_connectionEndpoint->setWeight(QFont::DemiBold);
    card->body()->addWidget(m_connectionEndpoint);

    m_pathPreview = new QWidget(card);
    m_pathPreview->setObjectName(QStringLiteral("pathPreview"));
    auto *pathColumn = new QVBoxLayout(m_pathPreview);
    pathColumn->setContentsMargins(14, 12, 14, 12);
    pathColumn->setSpacing(4);
    m_pathTitle = new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, m_pathPreview);
    m_pathTitle->setWeight(QFont::Bold);
    m_pathText = ltrLabel(QString(), TextStyle::Body, TextTone::Main, m_pathPreview);
    m_pathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pathNote = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, m_pathPreview);
    m_pathNote->setWordWrap(true);
    pathColumn->addWidget(m_pathTitle);
    pathColumn->addWidget(m_pathText);
    pathColumn->addWidget(m_pathNote);
    // A plain widget does not paint its palette's Window colour by itself. Without this the tint
    // that refresh sets would not be seen.
    m_pathPreview->setAutoFillBackground(true);
    card->body()->addWidget(m_pathPreview);
    return card;
}

QWidget *RouterEditorScreen::buildCredentialsStep()
{
    auto *card = new AppCard;
    card->body()->setSpacing(14);
    card->body()->addWidget(
        hint(QStringLiteral("admin_panel_settings"), QStringLiteral("استخدم حسابًا مخصصًا للتطبيق"),
             QStringLiteral("أنشئ مستخدم RouterOS بصلاحيات محدودة بدل استخدام حساب الإدارة الرئيسي كلما أمكن.")));
    auto *user = latinField(QStringLiteral("اسم مستخدم RouterOS"), QString(), card);
    user->setObjectName(QStringLiteral("usernameField"));
    bindField(user, Field::username);
    card->body()->addWidget(user);

    // The label comes from the model, and refresh sets it again with the rest of the field, so a
    // fixed text here would be overwritten.
    m_passwordField = latinField(m_model->passwordLabel(), QString(), card);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    bindField(m_passwordField, Field::password);
    // Starts without an icon; refresh gives it the icon and the tooltip that fit the current
    // state.
    m_passwordToggle = m_passwordField->edit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_passwordToggle->setObjectName(QStringLiteral("passwordToggle"));
    // Only turns the model's flag over. The field's echo mode changes when refresh reads the flag
    // back.
    connect(m_passwordToggle, &QAction::triggered, this,
            [this] { m_model->setObscurePassword(!m_model->obscurePassword()); });
    connect(user->edit(), &QLineEdit::returnPressed, m_passwordField->edit(),
            [this] { m_passwordField->edit()->setFocus(); });
    // Enter goes straight to the review, step 3. The customer field below is not part of the Enter
    // chain and is reached with Tab or the mouse.
    connect(m_passwordField->edit(), &QLineEdit::returnPressed, this, [this] { goToStep(3); });
    card->body()->addWidget(m_passwordField);

    // Created for v7 too, so that it is there when the generation changes. refresh shows it for v6
    // only.
    m_customerField = latinField(QStringLiteral("Corvane v6 customer"), QString(), card);
    m_customerField->setObjectName(QStringLiteral("customerField"));
    m_customerField->setHelper(QStringLiteral("القيمة الافتراضية غالبًا admin."));
    bindField(m_customerField, Field::customer);
    card->body()->addWidget(m_customerField);

    card->body()->addWidget(banner(
        QStringLiteral("vpn_lock"),
        QStringLiteral("لا يحتاج التطبيق إلى تشغيل VPN الجهاز. يتصل بالخادم عبر قناة TLS، بينما يستخدم الخادم خدمة "
                       "الراوتر المختارة داخل نفق الراوتر الدائم. لا توجد شهادة لخدمة www أو api في هذا الإعداد."),
        Notice::Kind::info, card));
    card->body()->addWidget(banner(
        QStringLiteral("key"),
        QStringLiteral("تُحفظ بيانات الاتصال ضمن سجل الراوترات، وتُعامل كلمة المرور كمعلومة حساسة مشفرة. لا تعرضها "
                       "الشاشة بعد الحفظ."),
        Notice::Kind::info, card));
    return card;
}

// Creates the rows with empty values; refresh fills them from the model, so the review shows what
// was typed in the other steps.
QWidget *RouterEditorScreen::buildReviewStep()
{
    auto *card = new AppCard;
    card->body()->setSpacing(12);
    auto *tile = new IconTile(46, card);
    tile->setGradient(brandGradient());
    tile->setIcon(QStringLiteral("router"), QColor(Qt::white));
    m_reviewName = new AppLabel(QString(), TextStyle::Title, TextTone::Main, card);
    m_reviewName->setObjectName(QStringLiteral("reviewName"));
    m_reviewName->setWeight(QFont::Bold);
    m_reviewName->setElided(true);
    m_reviewEndpoint = ltrLabel(QString(), TextStyle::Body, TextTone::Secondary, card);
    m_reviewEndpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_reviewName);
    texts->addWidget(m_reviewEndpoint);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(tile);
    head->addLayout(texts, 1);
    card->body()->addLayout(head);

    struct RowEntry
    {
        const char *label;
        const char *emoji;
        bool ltr;
    };
    // The order is shared with the values array in refresh, which fills the rows by position. Row
    // 4, the customer, is also hidden there by its number, so moving or adding an entry means
    // changing both places.
    static const RowEntry entries[] = {
        {"إصدار RouterOS", "memory", false}, {"طريقة الاتصال", "settings_ethernet", false},
        {"الخدمة والمنفذ", "dns", true},     {"اسم المستخدم", "person", true},
        {"Customer", "badge", true},         {"مسار Corvane", "folder", true},
    };
    for (const RowEntry &entry : entries) {
        auto *row = new QWidget(card);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(10);
        auto *mark = new IconTile(28, row);
        mark->setIcon(QString::fromUtf8(entry.emoji), AppTheme::current().scheme.primary);
        mark->setFill(withOpacity(AppTheme::current().scheme.primary, 0.10));
        auto *label = new AppLabel(QString::fromUtf8(entry.label), TextStyle::Body, TextTone::Secondary, row);
        // The common minimum width makes the values start on one line down the card, as long as no
        // label needs more than 130.
        label->setMinimumWidth(130);
        auto *value = new AppLabel(QString(), TextStyle::Body, TextTone::Main, row);
        value->setWeight(QFont::DemiBold);
        value->setWordWrap(true);
        value->setMaxLines(2);
        // Ports, user names and paths read left to right in the right-to-left page; the entry's
        // flag decides it row by row.
        value->setLeftToRight(entry.ltr);
        // The object name ends with the Arabic label, so rewording a label also changes the name
        // by which its value can be found.
        value->setObjectName(QStringLiteral("review_") + QString::fromUtf8(entry.label));
        layout->addWidget(mark);
        layout->addWidget(label);
        layout->addWidget(value, 1);
        // The row is stored beside its value so that the whole line can be hidden, mark and label
        // included.
        m_reviewRows.append({row, value});
        card->body()->addWidget(row);
    }
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(
        new StatusBadge(QStringLiteral("يتطلب نفق الراوتر"), AppStatusTone::warning, QStringLiteral("vpn_lock")));
    badgeRow->addStretch(1);
    card->body()->addLayout(badgeRow);
    card->body()->addWidget(banner(
        QStringLiteral("info"),
        QStringLiteral("اختر «حفظ واتصال» لاختبار الإعدادات وفتح لوحة التحكم، أو «حفظ فقط» للعودة إلى مركز الراوترات."),
        Notice::Kind::info, card));
    return card;
}

// Creates the three buttons but leaves placing them to relayout, which needs m_navLayout to exist
// and therefore comes last.
QWidget *RouterEditorScreen::buildNavigation()
{
    auto *card = new AppCard(nullptr, QMargins(16, 14, 16, 14));
    card->setObjectName(QStringLiteral("editorNavigation"));
    m_previous = new QPushButton(QStringLiteral("السابق"), card);
    m_previous->setObjectName(QStringLiteral("previousButton"));
    m_saveOnly = new QPushButton(QStringLiteral("حفظ فقط"), card);
    m_saveOnly->setObjectName(QStringLiteral("saveOnlyButton"));
    m_primary = new QPushButton(card);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setProperty("variant", QStringLiteral("filled"));
    // On step 0 this would ask for step -1; refresh disables the button there.
    connect(m_previous, &QPushButton::clicked, this, [this] { goToStep(m_model->currentStep() - 1); });
    connect(m_saveOnly, &QPushButton::clicked, this, [this] { save(false); });
    // One button does two jobs. With four steps it moves on from steps 0 to 2, and on step 3 it
    // saves and asks for a connection. The step is read at the click, so the connection is made
    // once.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_model->currentStep() == RouterEditorModel::stepCount - 1)
            save(true);
        else
            goToStep(m_model->currentStep() + 1);
    });
    // The direction given here does not last: relayout sets it again each time, according to the
    // width.
    m_navLayout = new QBoxLayout(QBoxLayout::RightToLeft, nullptr);
    m_navLayout->setSpacing(10);
    card->body()->addLayout(m_navLayout);
    relayout();
    return card;
}

// The model decides whether the move is allowed, and its signals turn the page. What is left to do
// here is to show the model's notice when the check did not pass.
void RouterEditorScreen::goToStep(int step)
{
    const RouterEditorModel::Check check = m_model->goToStep(step);
    if (!check.passed)
        showMessage(check.notice);
}

// Saves through the model and hands the result to the caller. The flag says whether the caller
// should connect afterwards; this screen does not connect by itself.
void RouterEditorScreen::save(bool connect)
{
    RouterEditorModel::Check check;
    const std::optional<RouterEditorResult> result = m_model->save(connect, m_clock->now(), &check);
    // Without a result the page stays open with its texts and the handler stays in place, so the
    // operator can correct the input and save again.
    if (!result) {
        showMessage(check.notice);
        return;
    }
    if (m_onResult) {
        // Taken out before the call because the handler may close this page. The destructor then
        // finds no handler and does not send nullopt after the result.
        auto handler = std::move(m_onResult);
        m_onResult = nullptr;
        handler(result);
    }
}

void RouterEditorScreen::showMessage(const QString &text)
{
    // Keeps the text of the last message after the toast has gone.
    m_lastNotice = text;
    Toast::show(this, text);
}

void RouterEditorScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Arranges at once with the width known now, and again from the queue. If the page is
    // destroyed in between, Qt drops the queued call, because this object is its context.
    relayout();
    // The list's own width is known once the page's layout has placed it.
    QTimer::singleShot(0, this, [this] { relayout(); });
}

void RouterEditorScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Until the page is shown, relayout works with an estimated width. Showing it is the first
    // chance to read the viewport, so the arrangement is made again here.
    relayout();
    QTimer::singleShot(0, this, [this] { relayout(); });
}

// Arranges the steps, the hero and the navigation buttons for the present width and step. It
// creates no widgets and can be repeated: the build, resizing, showing and every refresh call it.
void RouterEditorScreen::relayout()
{
    // A resize can arrive before the build is done. Once this layout exists, the three buttons
    // used below exist too.
    if (!m_navLayout)
        return;
    // Before the page is first laid out the viewport has no width of its own yet: the page's stands in.
    const int viewport = m_scroll && m_scroll->isVisible() ? m_scroll->viewport()->width() : 0;
    // The estimate leaves 48 for the space around the content. A page 940 wide gives 892, which is
    // under 900, so the navigator starts as a list.
    const int width = viewport > 0 ? viewport : this->width() - 48;
    // Steps area: the rail beside the step from 900 wide, else the list above it.
    if (m_stepsArea && m_stepNavigator) {
        const bool rail = width >= 900;
        m_stepsArea->setDirection(rail ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // setFixedWidth sets the minimum as well as the maximum. Lifting the limit with
        // QWIDGETSIZE_MAX would therefore also demand that huge width, which is why the minimum
        // goes back to 0 on the next line.
        m_stepNavigator->setFixedWidth(rail ? 270 : QWIDGETSIZE_MAX);
        if (!rail)
            m_stepNavigator->setMinimumWidth(0);
        // Aligned to the top, the rail keeps its own height beside a taller step. The empty
        // alignment lets the list fill its cell across the full width.
        m_stepsArea->setAlignment(m_stepNavigator, rail ? Qt::AlignTop : Qt::Alignment());
        m_navigatorHeading->setText(rail ? QStringLiteral("خطوات الإعداد") : QStringLiteral("خطوات إعداد الراوتر"));
        m_navigatorText->setText(rail ? QStringLiteral("أكمل البيانات بالترتيب ثم راجع الاتصال.")
                                      : QStringLiteral("افتح القسم المطلوب، وسيبقى قسم واحد نشطًا في كل مرة."));
        m_counter->setVisible(!rail);
        for (int i = 0; i < m_tiles.size(); ++i) {
            // The flag goes first, because setState reads it when it picks the trailing icon.
            m_tiles[i]->setInList(!rail);
            m_tiles[i]->setState(i == m_model->currentStep(), i < m_model->currentStep());
        }
    }
    if (m_heroLayout)
        m_heroLayout->setDirection(width < 680 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);

    // Navigation: one row in reading order from 620 wide, else a column with the primary button first.
    const bool lastStep = m_model->currentStep() == RouterEditorModel::stepCount - 1;
    // takeAt gives back the layout's items, not the widgets. Deleting the items leaves the buttons
    // alive, still children of the card, ready to be added in the new order.
    while (m_navLayout->count())
        delete m_navLayout->takeAt(0);
    // Leaving the button out of the layout does not hide it. Without this line it would stay on
    // the card at its old place in the earlier steps.
    m_saveOnly->setVisible(lastStep);
    if (width >= 620) {
        // Qt mirrors this direction on a right-to-left page, so the previous button comes first in
        // reading order either way. On the last step the stretches 1, 1 and 2 give a quarter, a
        // quarter and a half of the width; before it, 1 and 2 give a third and two thirds.
        m_navLayout->setDirection(QBoxLayout::LeftToRight);
        m_navLayout->addWidget(m_previous, 1);
        if (lastStep)
            m_navLayout->addWidget(m_saveOnly, 1);
        m_navLayout->addWidget(m_primary, 2);
    } else {
        m_navLayout->setDirection(QBoxLayout::TopToBottom);
        m_navLayout->addWidget(m_primary);
        if (lastStep)
            m_navLayout->addWidget(m_saveOnly);
        m_navLayout->addWidget(m_previous);
    }
}

// Writes the model's state into the widgets of all four steps, not just the visible one, so a page
// is already up to date when the stack turns to it.
void RouterEditorScreen::refresh()
{
    // Stops a second run from starting inside the first if something below sets off another change
    // signal. The flag is cleared on the last line, so a return added in between would block later
    // refreshes.
    if (m_refreshing)
        return;
    m_refreshing = true;
    RouterEditorModel &model = *m_model;
    const bool v7 = model.isV7();
    const RouterModeInfo &mode = RouterEditorModel::modeInfo(model.mode());
    const QString endpoint = model.endpointPreview();
    // Trimmed for display only, so a name made of spaces counts as empty here while the field
    // keeps what was typed.
    const QString name = model.text(Field::name).trimmed();
    const QString host = model.text(Field::host).trimmed();
    const AppTheme &theme = AppTheme::current();

    // Hero.
    m_heroTitle->setText(!name.isEmpty() ? displayText(name)
                                         : (model.editing() ? QStringLiteral("تعديل اتصال MikroTik")
                                                            : QStringLiteral("راوتر MikroTik جديد")));
    m_heroEndpoint->setText(endpoint);
    m_generationBadge->set(generationLabel(v7), v7 ? AppStatusTone::info : AppStatusTone::warning,
                           v7 ? QStringLiteral("filter_7") : QStringLiteral("filter_6"));
    // These two modes get the lock and the success tone; the others get the plain link.
    const bool tls =
        model.mode() == RouterOsConnectionMode::restHttps || model.mode() == RouterOsConnectionMode::apiSsl;
    m_modeBadge->set(mode.shortLabel, tls ? AppStatusTone::success : AppStatusTone::neutral,
                     tls ? QStringLiteral("lock") : QStringLiteral("link"));
    m_serviceBadge->set(mode.serviceName, AppStatusTone::neutral, QStringLiteral("settings_ethernet"));

    // Step navigator.
    m_counter->setText(QString::number(model.currentStep() + 1) + QStringLiteral(" / ") +
                       QString::number(RouterEditorModel::stepCount));
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setState(i == model.currentStep(), i < model.currentStep());
    // The stack is also set here and not only on stepChanged, so the first refresh puts it on the
    // model's step without waiting for a signal.
    if (m_steps->currentIndex() != model.currentStep())
        m_steps->setCurrentIndex(model.currentStep());

    // Fields: texts the model changed (port after a mode pick) and messages.
    for (const auto &[field, which] : m_fields) {
        const QString text = model.text(which);
        // Writing only a text that differs keeps the cursor where it is while the operator types.
        // setText moves it to the end, which would disturb an edit in the middle of a word.
        if (field->edit()->text() != text)
            field->edit()->setText(text);
        // An empty message takes back an earlier error. The model decides when a field's error may
        // be seen.
        field->setError(model.showsError(which) ? model.fieldError(which).value_or(QString()) : QString());
    }

    // Connection step.
    m_v7Button->setChecked(v7);
    m_v6Button->setChecked(!v7);
    m_v7Button->setProperty("variant", v7 ? QStringLiteral("filled") : QString());
    m_v6Button->setProperty("variant", !v7 ? QStringLiteral("filled") : QString());
    // Qt does not apply style sheet rules again when a dynamic property changes. Taking the style
    // off and putting it back makes the new variant visible.
    for (QPushButton *b : {m_v7Button, m_v6Button}) {
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    // Two modes are in play: mode is the one the model holds, control is the one this step offers.
    // They can differ, and the row is then left unchecked and the description turns into a
    // warning.
    const RouterModeInfo &control = RouterEditorModel::modeInfo(model.availableModes().first());
    const bool selected = model.modeIsControlMode();
    m_modeEntry->set(control.longLabel + QStringLiteral(" (") + QString::number(control.defaultPort) + QLatin1Char(')'),
                     selected);
    m_unsupportedBanner->setVisible(model.showsUnsupportedModeWarning());
    m_descriptionBanner->setIcon(selected ? QStringLiteral("link") : QStringLiteral("warning"));
    m_descriptionBanner->setMessage(model.connectionDescription(),
                                    selected ? Notice::Kind::info : Notice::Kind::warning);
    // Names the default port of the mode held, so it can be compared with the port typed in the
    // field.
    m_portField->setHelper(QStringLiteral("الخدمة: ") + mode.serviceName + QStringLiteral(" — الافتراضي: ") +
                           QString::number(mode.defaultPort));
    const std::optional<QString> warning = model.standardPortWarning();
    // With no warning the message is set to empty, so the text of an earlier port does not stay
    // behind.
    m_portWarning->setMessage(warning.value_or(QString()), Notice::Kind::warning);
    m_connectionEndpoint->setText(endpoint);
    const QColor pathColor = v7 ? QColor::fromRgba(0xFF06B6D4) : QColor::fromRgba(0xFFF59E0B);
    // The palette is copied and one role changed, so the widget's other colours stay as they are.
    QPalette palette = m_pathPreview->palette();
    palette.setColor(QPalette::Window, withOpacity(pathColor, theme.dark() ? 0.16 : 0.10));
    m_pathPreview->setPalette(palette);
    m_pathTitle->setText(v7 ? QStringLiteral("Corvane v7") : QStringLiteral("Corvane v6"));
    // The same two paths are written again as the last review value below; a change here belongs
    // there too.
    m_pathText->setText(v7 ? QStringLiteral("/user-manager/...") : QStringLiteral("/tool/user-manager/..."));
    m_pathNote->setText(
        rightToLeftParagraph(v7 ? QStringLiteral("يستخدم مسارات v7 وحقوله الحديثة.")
                                : QStringLiteral("قد يتطلب customer وحقولًا مثل username وip-address.")));

    // Credentials step.
    m_passwordField->setLabel(model.passwordLabel());
    const bool obscure = model.obscurePassword();
    // Changes how the text is drawn, not the text: the model holds the password as typed in both
    // states.
    m_passwordField->edit()->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    // The icon and the tooltip name what a press will do, not the present state: the hidden
    // password shows the open eye and the offer to show it.
    m_passwordToggle->setIcon(materialIcon(obscure ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                           theme.secondaryText, 20));
    m_passwordToggle->setToolTip(obscure ? QStringLiteral("إظهار كلمة المرور") : QStringLiteral("إخفاء كلمة المرور"));
    m_customerField->setVisible(!v7);

    // Review step.
    m_reviewName->setText(!name.isEmpty()
                              ? displayText(name)
                              : (!host.isEmpty() ? leftToRightRun(host) : QStringLiteral("راوتر MikroTik")));
    m_reviewEndpoint->setText(endpoint);
    const QString customer = model.text(Field::customer).trimmed();
    // One value for each review row, in the order of the entries in buildReviewStep. The loop
    // below runs over the rows, so with fewer values than rows it would read past the array. A
    // service www with port 80 reads "www • 80", and an empty customer is shown as admin.
    const QString values[] = {
        generationLabel(v7),
        mode.longLabel,
        mode.serviceName + QStringLiteral(" • ") + model.text(Field::port).trimmed(),
        model.text(Field::username).trimmed(),
        customer.isEmpty() ? QStringLiteral("admin") : customer,
        v7 ? QStringLiteral("/user-manager/...") : QStringLiteral("/tool/user-manager/..."),
    };
    for (int i = 0; i < m_reviewRows.size(); ++i) {
        // A dash stands for a value not typed yet, such as the user name, so the row does not look
        // unfinished.
        m_reviewRows[i].second->setText(values[i].isEmpty() ? QStringLiteral("-") : values[i]);
        // Row 4 is the customer, which is shown for v6 only, like its field in the credentials
        // step.
        if (i == 4)
            m_reviewRows[i].first->setVisible(!v7);
    }

    // Navigation.
    const int step = model.currentStep();
    m_previous->setEnabled(step > 0);
    // The test also guards the index: on the last step there is no step + 1. On step 0 the button
    // names the title of step 1.
    if (step < RouterEditorModel::stepCount - 1)
        m_primary->setText(QStringLiteral("التالي: ") + RouterEditorModel::steps()[step + 1].title);
    else
        m_primary->setText(QStringLiteral("حفظ واتصال"));
    // The arrangement depends on the step as well as the width, since the save-only button joins
    // on the last step.
    relayout();
    m_refreshing = false;
}

} // namespace corvane
