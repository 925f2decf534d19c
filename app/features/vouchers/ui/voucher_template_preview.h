#pragma once

#include "features/vouchers/voucher_background_cache.h"
#include "features/vouchers/voucher_card_painter.h"

#include <QPointer>

#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// One card on screen, painted by the same code as the PDF: the template's
// background with the card's fields. Its height follows the width in the
// proportions of the sheet's card. In the field editor it frames the selected
// field, lays a guide grid over the card, and reports taps and drags.
class VoucherTemplatePreview : public QWidget
{
    Q_OBJECT
public:
    // The background comes from `backgrounds`, read off the GUI thread; the
    // card is drawn without it until it has arrived.
    VoucherTemplatePreview(VoucherBackgroundCache &backgrounds, QWidget *parent = nullptr);

    void setCard(const VoucherTemplate &tpl, const VoucherCredential &voucher, const QString &routerHost, qint64 serial,
                 std::optional<VoucherPrintOptions> options = std::nullopt);
    void setSelectedField(std::optional<VoucherFieldKey> key);
    const VoucherTemplate &cardTemplate() const { return m_template; }
    // The card's width over its height.
    double cardRatio() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void fieldTapped(corvane::VoucherFieldKey key);
    // Movement in fractions of the card.
    void fieldDragged(corvane::VoucherFieldKey key, double dx, double dy);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF cardRect() const;
    std::optional<VoucherFieldKey> fieldAt(const QPointF &point) const;

    void takeBackground();

    QPointer<VoucherBackgroundCache> m_backgrounds;
    VoucherTemplate m_template;
    VoucherCredential m_voucher;
    QString m_routerHost;
    qint64 m_serial = 1;
    std::optional<VoucherPrintOptions> m_options;
    std::optional<VoucherFieldKey> m_selected;
    QImage m_background;
    std::optional<VoucherFieldKey> m_dragging;
    QPointF m_lastPoint;
};

} // namespace corvane
