/*
 * Draws and lays out the small building blocks of router forms: tinted boxes with an icon and
 * text, and a labelled input with helper and error lines. Both box widgets share one painting
 * routine and differ in the colour they hand it. The texts inside the boxes pass through a step
 * that fixes their reading direction. The input field shows or hides its extra lines according to
 * whether their text is empty, and exposes its error state to the style sheet as a property.
 */
#include "features/routers/ui/router_widgets.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/icon_tile.h"
#include "core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

// Returns the opaque base colour. The icon tile's fill, the box fill and the border are all
// thinned from it by opacity, so a change here recolours them together.
QColor bannerColor(InformationBanner::Tint tint)
{
    return tint == InformationBanner::Tint::warning ? QColor::fromRgba(0xFFF59E0B) : QColor::fromRgba(0xFF06B6D4);
}

QString rightToLeftParagraph(const QString &text)
{
    // U+200F is an invisible strong right-to-left character, so it decides the paragraph direction
    // before the first visible letter does. An empty text stays empty rather than becoming one
    // invisible character.
    return text.isEmpty() ? text : QChar(0x200F) + text;
}

namespace {

void paintTintedBox(QWidget *widget, const QColor &color)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on the path. Insetting by half a pixel puts the stroke over whole
    // pixels inside the widget: at a width of 100 the outline runs from 0.5 to 99.5. Without it
    // the outer half would be clipped.
    const QRectF r = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(color, 0.35), 1));
    painter.setBrush(withOpacity(color, AppTheme::current().dark() ? 0.14 : 0.09));
    const qreal radius = AppTheme::current().inputRadius();
    painter.drawRoundedRect(r, radius, radius);
}

} // namespace

InformationBanner::InformationBanner(const QString &emoji, const QString &text, Tint tint, QWidget *parent)
    : QWidget(parent)
    , m_mark(new IconTile(30, this))
    , m_text(new AppLabel(QString(), TextStyle::Body, TextTone::Main, this))
    , m_tint(tint)
{
    m_text->setWordWrap(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    set(emoji, text, tint);
}

void InformationBanner::set(const QString &emoji, const QString &text, Tint tint)
{
    m_tint = tint;
    const QColor color = bannerColor(tint);
    m_mark->setIcon(emoji, color);
    m_mark->setFill(withOpacity(color, 0.16));
    m_text->setText(rightToLeftParagraph(text));
    // The child widgets refresh themselves, but the box is drawn in paintEvent() from m_tint, so a
    // new tint needs a repaint.
    update();
}

QString InformationBanner::text() const
{
    QString text = m_text->text();
    // Takes off the one mark that set() put in front, so callers get back the text they gave.
    if (text.startsWith(QChar(0x200F)))
        text.remove(0, 1);
    return text;
}

void InformationBanner::paintEvent(QPaintEvent *)
{
    paintTintedBox(this, bannerColor(m_tint));
}

StepHint::StepHint(const QString &emoji, const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *mark = new IconTile(36, this);
    mark->setIcon(emoji, AppTheme::current().scheme.primary);
    mark->setFill(withOpacity(AppTheme::current().scheme.primary, 0.12));
    auto *heading = new AppLabel(title, TextStyle::TitleSmall, TextTone::Main, this);
    heading->setWeight(QFont::Bold);
    heading->setWordWrap(true);
    auto *body = new AppLabel(rightToLeftParagraph(text), TextStyle::Body, TextTone::Secondary, this);
    body->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(heading);
    texts->addWidget(body);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(mark, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
}

void StepHint::paintEvent(QPaintEvent *)
{
    paintTintedBox(this, AppTheme::current().scheme.primary);
}

LabelledField::LabelledField(const QString &label, const QString &hint, bool leftToRight, QWidget *parent)
    : QWidget(parent)
    , m_label(new AppLabel(label, TextStyle::Label, TextTone::Secondary, this))
    , m_edit(new QLineEdit(this))
    , m_helper(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Faint, this))
    , m_error(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this))
{
    m_label->setWeight(QFont::DemiBold);
    m_edit->setPlaceholderText(hint);
    if (leftToRight) {
        // Qt mirrors AlignLeft in a right-to-left widget, so the direction has to be set together
        // with the alignment.
        m_edit->setLayoutDirection(Qt::LeftToRight);
        m_edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_helper->setWordWrap(true);
    m_helper->hide();
    m_error->setFixedColor(QColor::fromRgba(0xFFEF4444));
    m_error->setWordWrap(true);
    m_error->hide();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_label);
    column->addWidget(m_edit);
    column->addWidget(m_helper);
    column->addWidget(m_error);
}

void LabelledField::setLabel(const QString &label)
{
    m_label->setText(label);
}

void LabelledField::setHelper(const QString &helper)
{
    m_helper->setText(helper);
    m_helper->setVisible(!helper.isEmpty());
}

void LabelledField::setError(const QString &error)
{
    // isHidden() tells whether the label itself was hidden, while isVisible() would also be false
    // before the parent window is shown. Repeating the same message therefore returns early and
    // skips the restyling.
    if (m_error->text() == error && m_error->isHidden() == error.isEmpty())
        return;
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_edit->setProperty("error", !error.isEmpty());
    // A style sheet rule that depends on a dynamic property is not evaluated again when the
    // property changes. Removing and reapplying the style makes the "error" look appear or go
    // away.
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
}

QString LabelledField::error() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

} // namespace corvane
