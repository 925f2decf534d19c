#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace corvane {

// The round account picture: the image, or a person icon when it is null.
QPixmap accountAvatar(const QImage &image, int size);

// The header card of the account: the cover picture (or a gradient of the
// theme's containers), the round avatar overlapping it, the name, the e-mail
// and a "حساب موثّق" chip.
class AccountHero : public QWidget
{
    Q_OBJECT
public:
    explicit AccountHero(QWidget *parent = nullptr);
    // The pictures as the account's media controller decoded them.
    void setAccount(const QString &name, const QString &email, const QImage &avatar, const QImage &cover);
    QSize sizeHint() const override { return QSize(600, 300); }
    bool hasCoverImage() const { return !m_cover.isNull(); }
    bool hasAvatarImage() const { return m_hasAvatar; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_email;
    QPixmap m_avatar;
    QPixmap m_cover;
    bool m_hasAvatar = false;
};

// Paints a cover: the picture cropped to fill, else the theme's gradient.
void paintCover(class QPainter &painter, const QRectF &area, const QPixmap &cover, double radius);

} // namespace corvane
