/*
 * Supplies the text formatters and small widgets from which the accounting sheets are put
 * together. The widgets take their texts at construction and lay them out in labels, and the boxed
 * ones paint their own background from member state in paintEvent. A choice tile only reports a
 * click or key press; its owner answers by calling setSelected, which changes the mark and the
 * background. The button pair instead reacts to its own width, switching its layout direction on
 * resize.
 */
#include "features/accounting/ui/accounting_sheet_parts.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/focus_ring.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "core/presentation/display_text.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/surface_painting.h"
#include "features/accounting/settlement_overlap_notice.h"
#include "widgets/ui/material_icon.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

QString accountingDateTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("-");
    // The conversion comes before the date and time are split, because it can change the day:
    // 23:30 UTC on 2026-03-07 is 02:30 on 2026-03-08 at UTC+3.
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    // Width 2 in base 10 with a '0' fill pads single digits, so month 3 becomes "03" and 9:05
    // becomes "09:05". The year is inserted without padding.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QString accountingWhenText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("-");
    return dateAtTimeText(time);
}

QString accountingDateText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("-");
    // The day is taken from the local time, so this date agrees with the one
    // accountingDateTimeText gives for the same moment.
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString paymentMethodLabel(SalesPointPaymentMethod method)
{
    switch (method) {
    case SalesPointPaymentMethod::cash: return QStringLiteral("نقدًا");
    case SalesPointPaymentMethod::bankTransfer: return QStringLiteral("تحويل بنكي");
    case SalesPointPaymentMethod::electronic: return QStringLiteral("دفع إلكتروني");
    case SalesPointPaymentMethod::other: return QStringLiteral("أخرى");
    }
    // Reached only by a value outside the four enumerators, such as a number cast to the enum.
    // Leaving out a default case lets the compiler warn when a new method has no label.
    return QStringLiteral("أخرى");
}

QString accountingChipStyle()
{
    // The second rule takes effect only on a button that was made checkable; otherwise it stays in
    // the unchecked look.
    return QStringLiteral("QPushButton { border-radius: 16px; padding: 6px 14px; }"
                          "QPushButton:checked { background: #5B8CFF; color: white; border: 1px solid #5B8CFF; }");
}

QColor accountingDangerColor()
{
    return QColor::fromRgba(0xFFEF4444);
}

AccountingSheetHeader::AccountingSheetHeader(const QString &icon, const QColor &accent, const QString &title,
                                             const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new AppLabel(title, TextStyle::Title, TextTone::Main, this))
    , m_subtitle(new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new IconTile(44, this);
    tile->setIcon(icon, accent);
    tile->setFill(withOpacity(accent, 0.14));
    // Aligned to the top so the tile stays beside the first line when the title wraps.
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(QStringLiteral("sheetHeaderTitle"));
    m_title->setWeight(QFont::Black);
    m_title->setWordWrap(true);
    m_subtitle->setObjectName(QStringLiteral("sheetHeaderSubtitle"));
    m_subtitle->setMaxLines(2);
    // A hidden widget takes no room in the layout, so without a subtitle neither an empty line nor
    // the 2 pixel gap remains under the title.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
}

QString AccountingSheetHeader::title() const
{
    return m_title->text();
}

QString AccountingSheetHeader::subtitle() const
{
    return m_subtitle->text();
}

AccountingTintedNote::AccountingTintedNote(const QColor &tint, const QString &icon, const QString &text,
                                           QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
    , m_text(new AppLabel(text, TextStyle::Body, TextTone::Main, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto *mark = new QLabel(this);
    mark->setPixmap(materialIcon(icon, tint, 20).pixmap(20, 20));
    row->addWidget(mark, 0, Qt::AlignTop);
    m_text->setWordWrap(true);
    // Kept as a member because setDetail may add a second line to this column later.
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(4);
    m_texts->addWidget(m_text);
    row->addLayout(m_texts, 1);
}

QString AccountingTintedNote::text() const
{
    return m_text->text();
}

// The detail label is created on the first non-blank text and reused afterwards; a blank text only
// hides it. Passing "  " therefore makes detail() return an empty string, while a text with other
// characters is stored with its outer spaces intact.
void AccountingTintedNote::setDetail(const QString &detail)
{
    m_detailText = detail.trimmed().isEmpty() ? QString() : detail;
    if (m_detailText.isEmpty()) {
        if (m_detail)
            m_detail->hide();
        return;
    }
    if (!m_detail) {
        m_detail = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, this);
        m_detail->setLeftToRight(true);
        m_detail->setMaxLines(2);
        m_texts->addWidget(m_detail);
    }
    // The label receives the text wrapped by leftToRightRun, which is why detail() answers from
    // m_detailText and not from the label.
    m_detail->setText(leftToRightRun(detail));
    m_detail->show();
}

QString AccountingTintedNote::detail() const
{
    return m_detailText;
}

void AccountingTintedNote::paintEvent(QPaintEvent *)
{
    paintSurface(this, Surface::tinted(m_tint, 14));
}

// The value label shows a version prepared for its reading direction, so the value as passed in is
// kept in m_text for value() to return.
AccountingDetailTile::AccountingDetailTile(const QString &label, const QString &value, bool leftToRight, int maxLines,
                                           QWidget *parent)
    : QWidget(parent)
    , m_label(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this))
    , m_value(
          new AppLabel(leftToRight ? leftToRightRun(value) : displayText(value), TextStyle::Body, TextTone::Main, this))
    , m_text(value)
{
    // This name also selects the look: paintEvent compares it on each paint, and a tile renamed to
    // "highlightedAmount" gets the blue tint. Renaming schedules no repaint by itself, so a tile
    // already on screen needs an update() after it.
    setObjectName(QStringLiteral("accountingDetailTile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    m_value->setWeight(QFont::Bold);
    m_value->setMaxLines(maxLines);
    m_value->setLeftToRight(leftToRight);
    column->addWidget(m_label);
    column->addWidget(m_value);
}

QString AccountingDetailTile::label() const
{
    return m_label->text();
}

QString AccountingDetailTile::value() const
{
    return m_text;
}

void AccountingDetailTile::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    // The figure a sheet is about is tinted blue.
    if (objectName() == QLatin1String("highlightedAmount")) {
        paintSurface(this, Surface::tinted(QColor::fromRgba(0xFF5B8CFF), 14));
        return;
    }
    paintSurface(this, Surface::outlined(theme.chipBackground, 14));
}

AccountingChoiceTile::AccountingChoiceTile(const QString &icon, const QString &title, const QString &description,
                                           QWidget *parent)
    : QWidget(parent)
    , m_title(new AppLabel(title, TextStyle::Body, TextTone::Main, this))
    , m_radio(new QLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the tile be reached by Tab as well as by click; without it keyPressEvent
    // would get no keys.
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *tile = new IconTile(36, this);
    const QColor blue = QColor::fromRgba(0xFF5B8CFF);
    tile->setIcon(icon, blue);
    tile->setFill(withOpacity(blue, 0.12));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setWeight(QFont::Bold);
    m_title->setWordWrap(true);
    auto *text = new AppLabel(description, TextStyle::BodySmall, TextTone::Secondary, this);
    text->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    row->addWidget(m_radio, 0, Qt::AlignVCenter);
    // Gives the radio label its first pixmap, since it is created empty.
    setSelected(false);
}

// Sets the state without emitting clicked(), so an owner can call it from its click handler
// without a loop. The tile knows nothing of its neighbours: when one choice is picked, the owner
// has to deselect the others. The radio mark changes at once, the background at the repaint
// requested by update().
void AccountingChoiceTile::setSelected(bool selected)
{
    m_selected = selected;
    const QColor blue = QColor::fromRgba(0xFF5B8CFF);
    m_radio->setPixmap(
        materialIcon(selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                     selected ? blue : AppTheme::current().faintText, 22)
            .pixmap(22, 22));
    update();
}

QString AccountingChoiceTile::title() const
{
    return m_title->text();
}

void AccountingChoiceTile::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    const QColor blue = QColor::fromRgba(0xFF5B8CFF);
    Surface surface = m_selected ? Surface::tinted(blue, 16) : Surface::outlined(theme.chipBackground, 16);
    if (m_selected)
        surface.borderWidth = 1.4;
    QPainter painter(this);
    paintSurface(painter, focusRingShape(this), surface);
    // Qt allows one active painter on a widget at a time, so this one is ended before
    // paintFocusRing is handed the same widget.
    painter.end();
    paintFocusRing(this, 16);
}

void AccountingChoiceTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt delivers the release to the widget that was pressed even when the pointer has left it, so
    // this test lets a user cancel by dragging off the tile before letting go.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void AccountingChoiceTile::keyPressEvent(QKeyEvent *event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. Returning without the base
    // call leaves the event accepted, so it does not travel on to the parent; other keys go to the
    // base class.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Both buttons must be non-null, and the pair becomes their parent and so deletes them with
// itself. The equal stretch of 1 gives them equal widths in a row. The row starts side by side, so
// stacked() is false until a resize below the breakpoint.
AccountingButtonPair::AccountingButtonPair(QPushButton *first, QPushButton *second, int breakpoint, QWidget *parent)
    : QWidget(parent)
    , m_row(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_breakpoint(breakpoint)
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    first->setParent(this);
    second->setParent(this);
    first->setMinimumHeight(44);
    second->setMinimumHeight(44);
    m_row->addWidget(first, 1);
    m_row->addWidget(second, 1);
}

bool AccountingButtonPair::stacked() const
{
    return m_row->direction() == QBoxLayout::TopToBottom;
}

void AccountingButtonPair::resizeEvent(QResizeEvent *event)
{
    // A horizontal box follows the layout direction, so the first button
    // stands at the start side in both languages.
    const auto direction = event->size().width() >= m_breakpoint ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction changes only when the width crosses the breakpoint: with the default 420, a
    // width of 420 is side by side and 419 is stacked.
    if (m_row->direction() != direction)
        m_row->setDirection(direction);
    QWidget::resizeEvent(event);
}

// Returns null for an empty list, so callers must check before adding the result to a layout.
// Otherwise the notice has no parent yet and the caller takes it over; its texts are joined with
// one line break between entries.
QWidget *settlementOverlapNotice(const QList<SalesPointSettlementOverlap> &overlaps)
{
    if (overlaps.isEmpty())
        return nullptr;
    auto *notice = new Notice(Notice::Kind::warning, settlementOverlapNotices(overlaps).join(QLatin1Char('\n')));
    notice->setObjectName(QStringLiteral("settlementOverlap"));
    notice->setTitle(settlementOverlapTitle());
    return notice;
}

} // namespace corvane
