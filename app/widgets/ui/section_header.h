#pragma once

#include <QWidget>

namespace corvane {

class AppLabel;
class IconTile;

// A section's heading: the emoji (else the icon on a small brand-blue tile),
// the title over the subtitle, and an optional trailing element.
class SectionHeader : public QWidget
{
    Q_OBJECT
public:
    SectionHeader(const QString &title, const QString &subtitle = {}, const QString &emoji = {},
                  const QString &icon = {}, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    AppLabel *titleLabel() const { return m_title; }
    AppLabel *subtitleLabel() const { return m_subtitle; }
    IconTile *markTile() const { return m_mark; }

private:
    AppLabel *m_title;
    AppLabel *m_subtitle = nullptr;
    IconTile *m_mark = nullptr;
};

} // namespace corvane
