#include "widgets/ui/theme_follower.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QWidget>

namespace corvane {

namespace {

// What a themed colour depends on.
struct ThemeKey
{
    bool dark = false;
    QRgb primary = 0;
    double radius = 0;

    static ThemeKey current()
    {
        const AppTheme &theme = AppTheme::current();
        return {theme.dark(), theme.scheme.primary.rgba(), theme.radius};
    }
    bool operator==(const ThemeKey &) const = default;
};

// Installed on the owner. A new theme reaches every widget as a palette
// change; so do the owner's own style sheet changes, which the key tells apart.
class ThemeFollower : public QObject
{
public:
    ThemeFollower(QWidget *owner, std::function<void()> apply)
        : QObject(owner)
        , m_apply(std::move(apply))
        , m_applied(ThemeKey::current())
    {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) {
            const ThemeKey now = ThemeKey::current();
            if (!(now == m_applied)) {
                m_applied = now;
                m_apply();
            }
        }
        return false;
    }

private:
    std::function<void()> m_apply;
    ThemeKey m_applied;
};

} // namespace

void followTheme(QWidget *owner, std::function<void()> apply)
{
    apply();
    new ThemeFollower(owner, std::move(apply));
}

} // namespace corvane
