#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace corvane {

// A centred card (at most 520 wide) for an empty list: a large emoji on a
// gradient tile, the title, the message and, only when both a label and an
// action are given, a filled button.
class EmptyStateWidget : public QWidget
{
    Q_OBJECT
public:
    EmptyStateWidget(const QString &title, const QString &message, const QString &emoji, const QString &actionIcon,
                     const QString &actionLabel = {}, std::function<void()> action = {}, QWidget *parent = nullptr);

    QPushButton *actionButton() const { return m_button; }

private:
    QPushButton *m_button = nullptr;
};

} // namespace corvane
