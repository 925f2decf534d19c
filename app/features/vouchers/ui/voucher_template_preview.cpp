/*
 * Draws one voucher card scaled into the widget and turns mouse input on it into field signals.
 * setCard stores the card's data and asks the shared cache for the background; if that is not
 * ready, the cache's loaded signal brings it in later and repaints. Painting and hit testing both
 * go through cardRect and the same print options, so a press finds the field where it was drawn.
 * Dragging changes nothing here: the listener gets relative movement and has to hand the moved
 * template back through setCard.
 */
#include "features/vouchers/ui/voucher_template_preview.h"

#include "core/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

VoucherTemplatePreview::VoucherTemplatePreview(VoucherBackgroundCache &backgrounds, QWidget *parent)
    : QWidget(parent)
    , m_backgrounds(&backgrounds)
    , m_template(VoucherTemplate::builtIns().first())
{
    // The signal may concern another template's image, so the handler asks for the one belonging
    // to the current template and compares cache keys; an unchanged image causes no repaint.
    connect(&backgrounds, &VoucherBackgroundCache::loaded, this, [this] {
        const auto image = m_backgrounds ? m_backgrounds->finished(m_template) : std::nullopt;
        if (image && image->cacheKey() != m_background.cacheKey()) {
            m_background = *image;
            update();
        }
    });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(200);
}

void VoucherTemplatePreview::setCard(const VoucherTemplate &tpl, const VoucherCredential &voucher,
                                     const QString &routerHost, qint64 serial,
                                     std::optional<VoucherPrintOptions> options)
{
    // Taken before m_template is replaced, because cardRatio reads that member. The layout is
    // asked for a new height just when the proportions differ; a moved field needs a repaint
    // alone.
    const double oldRatio = cardRatio();
    m_template = tpl;
    m_voucher = voucher;
    m_routerHost = routerHost;
    m_serial = serial;
    m_options = std::move(options);
    // The cache looks at the file again on every change (it may have been replaced).
    takeBackground();
    if (!qFuzzyCompare(oldRatio, cardRatio()))
        updateGeometry();
    update();
}

void VoucherTemplatePreview::takeBackground()
{
    if (!m_backgrounds)
        return;
    // Until the new one has arrived the card shows none, never the last
    // template's.
    m_background = m_backgrounds->background(m_template).value_or(QImage());
}

void VoucherTemplatePreview::setSelectedField(std::optional<VoucherFieldKey> key)
{
    m_selected = key;
    update();
}

// The page layout's resolved card size decides the proportions. If either side is zero or
// negative, the template's own aspect ratio is used, and 1.75 if that is not positive either, so
// the divisions by this ratio get a positive number.
double VoucherTemplatePreview::cardRatio() const
{
    const auto [w, h] = m_template.pageLayout.resolvedCardSize(m_template.aspectRatio);
    if (h > 0 && w > 0)
        return w / h;
    return m_template.aspectRatio > 0 ? m_template.aspectRatio : 1.75;
}

// Rounded up so the card fits without being narrowed: 430 wide at a ratio of 1.75 gives 245.7, so
// 246.
int VoucherTemplatePreview::heightForWidth(int width) const
{
    return int(std::ceil(width / cardRatio()));
}

QSize VoucherTemplatePreview::sizeHint() const
{
    return QSize(430, heightForWidth(430));
}

// Fits the card to the full width first, then to the height if that is too tall, and centres it. A
// 400 x 200 widget at 1.75 would need 228.6 in height, so the card becomes 350 x 200 with 25 free
// on the left and right.
QRectF VoucherTemplatePreview::cardRect() const
{
    const double ratio = cardRatio();
    double w = width();
    double h = w / ratio;
    if (h > height()) {
        h = height();
        w = h * ratio;
    }
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void VoucherTemplatePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    QPainterPath clip;
    clip.addRoundedRect(card, 18, 18);
    painter.setClipPath(clip);
    // Without explicit options the template's own are used. fieldAt has the same fallback;
    // changing one alone would let hidden fields be picked or drawn fields be missed.
    const VoucherPrintOptions options = m_options.value_or(VoucherPrintOptions::fromTemplate(m_template));
    // Field positions are the PDF's; a screen card is drawn as the PDF would draw it.
    const VoucherCardPainter cardPainter(m_template, options, m_background, VoucherCardPainter::Target::screen);
    cardPainter.paint(painter, card, VoucherCardContent{m_voucher, m_routerHost, m_serial, QString()});
    if (m_selected) {
        // The guide grid: twenty divisions, every fifth line stronger, the
        // centre lines once more on top.
        const QColor strong = QColor::fromRgba(0x8890CAF9);
        const QColor faint = QColor::fromRgba(0x33FFFFFF);
        for (int i = 1; i < 20; ++i) {
            const bool major = i % 5 == 0;
            painter.setPen(QPen(major ? strong : faint, major ? 1.1 : 0.6));
            const double x = card.left() + card.width() * i / 20;
            const double y = card.top() + card.height() * i / 20;
            painter.drawLine(QPointF(x, card.top()), QPointF(x, card.bottom()));
            painter.drawLine(QPointF(card.left(), y), QPointF(card.right(), y));
        }
        painter.setPen(QPen(strong, 1.1));
        painter.drawLine(QPointF(card.center().x(), card.top()), QPointF(card.center().x(), card.bottom()));
        painter.drawLine(QPointF(card.left(), card.center().y()), QPointF(card.right(), card.center().y()));
        // The selected field is framed when it is drawn at all.
        const QColor primary = AppTheme::current().scheme.primary;
        QColor tint = primary;
        tint.setAlphaF(0.08);
        painter.setPen(QPen(primary, 2));
        painter.setBrush(tint);
        for (const VoucherFieldLayout &field : m_template.fields) {
            if (field.key == *m_selected && options.isEnabled(field.key))
                painter.drawRoundedRect(VoucherCardPainter::fieldBox(field, card), 5, 5);
        }
    }
}

std::optional<VoucherFieldKey> VoucherTemplatePreview::fieldAt(const QPointF &point) const
{
    const QRectF card = cardRect();
    const VoucherPrintOptions options = m_options.value_or(VoucherPrintOptions::fromTemplate(m_template));
    // The last drawn field is on top.
    for (auto it = m_template.fields.crbegin(); it != m_template.fields.crend(); ++it) {
        // A field that is not drawn cannot be picked or dragged.
        if (!options.isEnabled(it->key))
            continue;
        if (VoucherCardPainter::fieldBox(*it, card).contains(point))
            return it->key;
    }
    return std::nullopt;
}

void VoucherTemplatePreview::mousePressEvent(QMouseEvent *event)
{
    // With no selected field and no listener for fieldTapped the card is a plain picture, and the
    // press goes to the base class, which lets it reach the parent. The SIGNAL text has to match
    // the declared signature, namespace included, for receivers to count the connections.
    if (!m_selected.has_value() && receivers(SIGNAL(fieldTapped(corvane::VoucherFieldKey))) == 0)
        return QWidget::mousePressEvent(event);
    m_dragging = fieldAt(event->position());
    m_lastPoint = event->position();
    if (m_dragging)
        Q_EMIT fieldTapped(*m_dragging);
}

void VoucherTemplatePreview::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    // Each move reports the step since the previous event, not since the press, so listeners add
    // the steps up. On a card 430 wide, 21.5 pixels to the right are reported as 0.05.
    const QRectF card = cardRect();
    const QPointF delta = event->position() - m_lastPoint;
    m_lastPoint = event->position();
    Q_EMIT fieldDragged(*m_dragging, delta.x() / card.width(), delta.y() / card.height());
}

void VoucherTemplatePreview::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvane
