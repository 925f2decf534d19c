#pragma once

#include "core/presentation/app_status_tone.h"

#include <QWidget>

namespace corvane {

// A fully rounded pill tinted with its tone: the emoji when given, else the
// icon when given, then the label in small bold type in the tone's colour.
class StatusBadge : public QWidget
{
    Q_OBJECT
public:
    StatusBadge(QString label, AppStatusTone tone, QString icon = {}, QString emoji = {}, QWidget *parent = nullptr);

    void set(QString label, AppStatusTone tone, QString icon = {}, QString emoji = {});
    const QString &label() const { return m_label; }
    AppStatusTone tone() const { return m_tone; }
    // What the badge shows before its label: the emoji, else the icon, else nothing.
    bool showsEmoji() const { return !m_emoji.isEmpty(); }
    bool showsIcon() const { return m_emoji.isEmpty() && !m_icon.isEmpty(); }

    // A badge on a coloured surface (a hero's gradient): white on a light
    // veil of white, whatever its tone, so it reads on any colour.
    void setOnColour(bool onColour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    AppStatusTone m_tone;
    QString m_icon;
    QString m_emoji;
    bool m_onColour = false;
};

} // namespace corvane
