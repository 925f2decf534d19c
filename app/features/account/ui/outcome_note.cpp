/*
 * Shows an action's result as a tinted label whose visibility follows its text: setting text
 * reveals it, setting none hides it.
 */
#include "features/account/ui/outcome_note.h"

#include "core/theme/app_theme.h"
#include "core/theme/ui/theme_follower.h"

namespace corvane {

OutcomeNote::OutcomeNote(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    followTheme(this, [this] {
        const AppTheme &theme = AppTheme::current();
        // HexArgb keeps the alpha, which the plain name() would drop.
        setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 10px 12px; }")
                          .arg(withOpacity(theme.scheme.primary, theme.dark() ? 0.18 : 0.08).name(QColor::HexArgb),
                               theme.mainText.name()));
    });
    hide();
}

void OutcomeNote::setMessage(const QString &text)
{
    setText(text);
    setVisible(!text.isEmpty());
}

QString OutcomeNote::message() const
{
    // isHidden() ignores unshown parents, so a message reads back before the page appears.
    return isHidden() ? QString() : text();
}

} // namespace corvane
