/*
 * Provides the cards, rows, message boxes and small dialogs that settings pages are put together
 * from. The tiles and the message box lay out their labels and icons in the constructor and draw
 * their own rounded background in paintEvent, reading the theme at that moment. The dialogs are
 * opened by a static function that returns at once; the answer comes later through a callback,
 * empty when the dialog was not accepted. They delete themselves after closing, so a pointer from
 * `open` is good only until then.
 */
#include "features/dashboard/ui/settings_parts.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/date_time_fields.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QColor accentBlue = QColor::fromRgba(0xFF5B8CFF);

// The stretch before the buttons pushes them to the row's end, which is the left side in the
// right-to-left dialogs here. The layout has no parent yet: the caller has to add it to its own
// layout, which then owns it.
QHBoxLayout *dialogButtons(QPushButton *cancel, QPushButton *confirm)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : {cancel, confirm}) {
        // Buttons inside a QDialog are auto-default from the start, so Enter in a field would
        // press one of them. With both flags off, Enter neither confirms nor cancels.
        button->setAutoDefault(false);
        button->setDefault(false);
        row->addWidget(button);
    }
    return row;
}

} // namespace

AppCard *settingsSection(const QString &title, const QString &subtitle, const QString &emoji, QWidget *parent)
{
    auto *card = new AppCard(parent, QMargins(20, 18, 20, 18));
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *tile = new IconTile(44, card);
    tile->setEmoji(emoji, AppTheme::current().scheme.primary);
    tile->setFill(withOpacity(AppTheme::current().scheme.primary, 0.12));
    head->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new AppLabel(title, TextStyle::Title, TextTone::Main, card);
    titleLabel->setWeight(QFont::Bold);
    texts->addWidget(titleLabel);
    auto *sub = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, card);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    head->addLayout(texts, 1);
    card->body()->addLayout(head);
    card->body()->addSpacing(12);
    card->body()->setSpacing(10);
    return card;
}

// The icon gets its colour once, here, while paintEvent picks the box colour again at each paint.
// Both use the same rule, so a change to one has to be made in the other.
InlineMessage::InlineMessage(const QString &icon, const QString &text, bool error, QWidget *parent)
    : QWidget(parent)
    , m_error(error)
    , m_text(new AppLabel(text, TextStyle::BodySmall, TextTone::Main, this))
{
    const AppTheme &theme = AppTheme::current();
    const QColor color = error ? theme.scheme.error : QColor::fromRgba(0xFF06B6D4);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto *mark = new QLabel(this);
    mark->setPixmap(materialIcon(icon, color, 20).pixmap(20, 20));
    row->addWidget(mark, 0, Qt::AlignTop);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

void InlineMessage::setText(const QString &text)
{
    if (m_text->text() != text)
        m_text->setText(text);
}

QString InlineMessage::text() const
{
    return m_text->text();
}

void InlineMessage::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    const QColor color = m_error ? theme.scheme.error : QColor::fromRgba(0xFF06B6D4);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Surface box;
    box.fill = withOpacity(color, 0.09);
    box.border = withOpacity(color, 0.28);
    box.radius = 14;
    // Half a pixel comes off each side so that a thin outline runs through pixel centres and is
    // not cut at the widget's edge: a 200 pixel wide box is painted from 0.5 to 199.5.
    paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), box);
}

SwitchSettingTile::SwitchSettingTile(const QString &icon, const QString &title, const QString &subtitle,
                                     std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_tile(new IconTile(38, this))
    , m_subtitle(new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, this))
    , m_switch(new AppSwitch(this))
    , m_onChanged(std::move(onChanged))
{
    // The setting is stored as it is flipped.
    FieldEdits::setTakesEffectAtOnce(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(m_tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new AppLabel(title, TextStyle::Body, TextTone::Main, this);
    titleLabel->setWeight(QFont::Bold);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    // A Latin word ending a wrapped line ("VIP") reaches a little past the
    // line's measured end; the room keeps it whole beside the switch.
    for (AppLabel *label : {titleLabel, m_subtitle})
        label->setContentsMargins(3, 0, 3, 0);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setEnabled(bool(m_onChanged));
    connect(m_switch, &AppSwitch::toggled, this, [this](bool on) {
        setValue(on);
        if (!m_applying && m_onChanged)
            m_onChanged(on);
    });
    // The tile's icon and colours are set nowhere but in setValue(), so without this call it would
    // have no icon until the owner's first update.
    setValue(false);
}

// Recolours the tile for the state, with a fill at 12 percent of the icon's colour. The icon is
// set anew from m_icon each time because its colour is passed along with it. update() is needed as
// paintEvent chooses the row's fill and outline by the state.
void SwitchSettingTile::setValue(bool value)
{
    m_applying = true;
    m_switch->setChecked(value);
    m_applying = false;
    const AppTheme &theme = AppTheme::current();
    const QColor color = value ? accentBlue : theme.secondaryText;
    m_tile->setIcon(m_icon, color);
    m_tile->setFill(withOpacity(color, 0.12));
    update();
}

bool SwitchSettingTile::value() const
{
    return m_switch->isChecked();
}

void SwitchSettingTile::setSubtitle(const QString &subtitle)
{
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}

void SwitchSettingTile::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Surface row;
    row.fill = value() ? withOpacity(accentBlue, 0.06) : Qt::transparent;
    row.border = value() ? withOpacity(accentBlue, 0.55) : theme.shared().outline;
    row.radius = 16;
    paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), row);
}

// The value stays blank until setValue(). The row does not edit it: a click only emits clicked(),
// and the owner has to ask for a new value and set it.
ValueSettingTile::ValueSettingTile(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_value(new AppLabel(QString(), TextStyle::Body, TextTone::Main, this))
{
    setCursor(Qt::PointingHandCursor);
    const AppTheme &theme = AppTheme::current();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *tile = new IconTile(38, this);
    tile->setIcon(icon, theme.scheme.primary);
    tile->setFill(withOpacity(theme.scheme.primary, 0.12));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new AppLabel(title, TextStyle::Body, TextTone::Main, this);
    titleLabel->setWeight(QFont::Bold);
    texts->addWidget(titleLabel);
    auto *sub = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, this);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    m_value->setWeight(QFont::Black);
    row->addWidget(m_value);
    auto *edit = new QLabel(this);
    edit->setPixmap(materialIcon(QStringLiteral("edit"), theme.faintText, 18).pixmap(18, 18));
    row->addWidget(edit);
}

void ValueSettingTile::setValue(const QString &value, bool leftToRight)
{
    // Set before the comparison, so a change of direction alone still takes effect when the text
    // is the same.
    m_value->setLeftToRight(leftToRight);
    if (m_value->text() != value)
        m_value->setText(value);
}

QString ValueSettingTile::value() const
{
    return m_value->text();
}

void ValueSettingTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Surface row;
    row.fill = Qt::transparent;
    row.border = AppTheme::current().shared().outline;
    row.radius = 16;
    paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), row);
}

void ValueSettingTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Acting on release lets the user back out: a press dragged off the tile and let go outside
    // emits nothing. The position is relative to this widget, the same as rect().
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

QWidget *variablePills(const QStringList &variables, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *flow = new FlowLayout(box, 8, 8);
    const QColor primary = AppTheme::current().scheme.primary;
    for (const QString &variable : variables) {
        auto *pill = new AppLabel(variable, TextStyle::Label, TextTone::Main, box);
        pill->setLeftToRight(true);
        pill->setWeight(QFont::Bold);
        // HexArgb puts the alpha first, as in #145B8CFF, a form that style sheets read. The plain
        // name() leaves the alpha out and would paint both tints solid.
        pill->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 12px;"
                                           " padding: 3px 10px; }")
                                .arg(withOpacity(primary, 0.08).name(QColor::HexArgb),
                                     withOpacity(primary, 0.28).name(QColor::HexArgb)));
        flow->addWidget(pill);
    }
    return box;
}

TimePickerDialog::TimePickerDialog(const QString &title, int hour, int minute, QWidget *parent)
    : QDialog(parent)
    , m_editor(new QTimeEdit(QTime(hour, minute), this))
{
    setObjectName(QStringLiteral("timePicker"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto *heading = new AppLabel(title, TextStyle::Title, TextTone::Main, this);
    heading->setObjectName(QStringLiteral("timePickerTitle"));
    heading->setWeight(QFont::Bold);
    heading->setWordWrap(true);
    column->addWidget(heading);
    m_editor->setDisplayFormat(QStringLiteral("HH:mm"));
    DateTimeFields::keepLeftToRight(m_editor);
    // Large digits, and up and down buttons as tall as half the box and wide
    // enough to hit.
    QFont digits = m_editor->font();
    // The factor works on a point size: 10 points become 16. A font sized in pixels reports -1
    // here, so the editor's font has to be set in points.
    digits.setPointSizeF(digits.pointSizeF() * 1.6);
    m_editor->setFont(digits);
    m_editor->setMinimumSize(220, 64);
    // The 44 pixels on the right hold the 36 wide buttons and leave 8 before the digits. Two
    // buttons of 28 make 56, within the minimum height of 64. On focus each padding shrinks by one
    // pixel, which keeps the digits in place beside a border that grows by one.
    m_editor->setStyleSheet(
        QStringLiteral("QTimeEdit { padding: 6px 44px 6px 16px; }"
                       "QTimeEdit:focus { padding: 5px 43px 5px 15px; }"
                       "QTimeEdit::up-button { subcontrol-origin: padding; subcontrol-position: top right;"
                       " width: 36px; height: 28px; }"
                       "QTimeEdit::down-button { subcontrol-origin: padding; subcontrol-position: bottom right;"
                       " width: 36px; height: 28px; }"));
    column->addWidget(m_editor, 0, Qt::AlignHCenter);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    auto *ok = new QPushButton(QStringLiteral("موافق"), this);
    ok->setObjectName(QStringLiteral("timePickerOk"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(dialogButtons(cancel, ok));
}

// Shows the picker without blocking the caller. `onPicked` is called without a check, so it must
// not be empty. Escape and the window's close button reject the dialog and so give no time.
TimePickerDialog *TimePickerDialog::open(QWidget *parent, const QString &title, int hour, int minute,
                                         std::function<void(std::optional<QTime>)> onPicked)
{
    auto *dialog = new TimePickerDialog(title, hour, minute, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> opener(parent);
    connect(dialog, &QDialog::finished, dialog, [dialog, opener, onPicked = std::move(onPicked)](int result) {
        // The page's window takes the keys again: the next Escape goes back from the page.
        if (opener && opener->window()->isVisible()) {
            opener->window()->activateWindow();
            if (!opener->window()->focusWidget())
                opener->setFocus(Qt::PopupFocusReason);
        }
        // The keys are handed back before the callback runs, so a callback that moves the focus
        // has the last word. The editor can still be read, because WA_DeleteOnClose deletes the
        // dialog only later, from the event loop.
        onPicked(result == QDialog::Accepted ? std::optional<QTime>(dialog->m_editor->time()) : std::nullopt);
    });
    // The static `open` hides the inherited one, so the base has to be named. It shows the dialog
    // window-modal and returns at once.
    dialog->QDialog::open();
    return dialog;
}

NumberDialog::NumberDialog(const QString &title, int value, int lowerBound, QWidget *parent)
    : QDialog(parent)
    , m_lowerBound(lowerBound)
    , m_field(new QLineEdit(QString::number(value), this))
    , m_error(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this))
    , m_save(new QPushButton(QStringLiteral("حفظ"), this))
{
    setObjectName(QStringLiteral("numberDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto *heading = new AppLabel(title, TextStyle::Title, TextTone::Main, this);
    heading->setWeight(QFont::Bold);
    column->addWidget(heading);
    // The upper limit 365 is written here, in the check of trySave() and in its message, so all
    // three have to change together.
    column->addWidget(new AppLabel(QString::number(lowerBound) + QStringLiteral(" - 365"), TextStyle::Label,
                                   TextTone::Secondary, this));
    m_field->setObjectName(QStringLiteral("numberField"));
    // Only a hint for on-screen keyboards. Letters can still be typed, which is why trySave()
    // checks the text.
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(m_field);
    m_error->setObjectName(QStringLiteral("numberError"));
    m_error->setFixedColor(AppTheme::current().scheme.error);
    m_error->hide();
    column->addWidget(m_error);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_save->setObjectName(QStringLiteral("numberSave"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &NumberDialog::trySave);
    column->addLayout(dialogButtons(cancel, m_save));
    m_field->setFocus();
}

// isVisibleTo tells whether the label would show if the dialog did, so the message is also found
// while the dialog itself is not on screen. Before the first refusal the result is empty.
QString NumberDialog::errorText() const
{
    return m_error->isVisibleTo(const_cast<NumberDialog *>(this)) ? m_error->text() : QString();
}

// Accepts whole numbers from m_lowerBound to 365, both included. With a lower bound of 1, " 30 "
// is trimmed and saved as 30, while 0, 366, "abc" and an empty field are refused. A refusal leaves
// the dialog open with the typed text.
void NumberDialog::trySave()
{
    bool ok = false;
    const int n = m_field->text().trimmed().toInt(&ok);
    if (!ok || n < m_lowerBound || n > 365) {
        m_error->setText(QStringLiteral("أدخل رقمًا من ") + QString::number(m_lowerBound) + QStringLiteral(" إلى 365"));
        m_error->show();
        return;
    }
    // Set before accept(), because the handler of `finished` in open() reads it while accept() is
    // still running.
    m_number = n;
    accept();
}

NumberDialog *NumberDialog::open(QWidget *parent, const QString &title, int value, int lowerBound,
                                 std::function<void(std::optional<int>)> onPicked)
{
    auto *dialog = new NumberDialog(title, value, lowerBound, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog, [dialog, onPicked = std::move(onPicked)](int result) {
        onPicked(result == QDialog::Accepted ? dialog->m_number : std::nullopt);
    });
    dialog->QDialog::open();
    return dialog;
}

// Uses the default locale of the program. For 9:05, US English gives a form with AM, while the C
// locale takes the branch below and gives 09:05.
QString shortTimeText(int hour, int minute)
{
    const QLocale locale;
    // Without a locale of its own (the C locale) the short form would carry seconds.
    if (locale.language() == QLocale::C)
        return QTime(hour, minute).toString(QStringLiteral("HH:mm"));
    return locale.toString(QTime(hour, minute), QLocale::ShortFormat);
}

} // namespace corvane
