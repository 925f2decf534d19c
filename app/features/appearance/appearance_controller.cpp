/*
 * Keeps the look settings of one workspace in memory and in the preferences store, under keys that
 * end in the workspace's scope. load() fills the members in the constructor and again whenever the
 * data events report a change, until dispose() ends that link. Each setter changes its member,
 * emits changed(), saves the value and then tells the data events. Numbers are held to their
 * ranges both when read and when set, and unknown names fall back to a default.
 */
#include "features/appearance/appearance_controller.h"

#include "core/data/app_data_events.h"
#include "core/errors.h"
#include "platform/preferences_store.h"

#include <algorithm>

namespace corvane {

// These are the texts that load() compares with, so a name changed here must change there too.
QString themeModeName(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system: return QStringLiteral("system");
    case AppThemeMode::light: return QStringLiteral("light");
    case AppThemeMode::dark: return QStringLiteral("dark");
    }
    // The same fallback that load() uses for an unknown name.
    return QStringLiteral("light");
}

// Stored by setSurfaceStyle() and read back by load(), which takes an unknown text as soft, just
// like the fallback here.
QString surfaceStyleName(AppSurfaceStyle style)
{
    switch (style) {
    case AppSurfaceStyle::soft: return QStringLiteral("soft");
    case AppSurfaceStyle::pureWhite: return QStringLiteral("pureWhite");
    case AppSurfaceStyle::tinted: return QStringLiteral("tinted");
    }
    return QStringLiteral("soft");
}

QString toString(AppSurfaceStyle style)
{
    return QStringLiteral("AppSurfaceStyle.") + surfaceStyleName(style);
}

// The text shown to the user, kept apart from the stored name so that its wording can change
// without touching saved settings.
QString surfaceStyleLabel(AppSurfaceStyle style)
{
    switch (style) {
    case AppSurfaceStyle::soft: return QStringLiteral("فاتح ناعم");
    case AppSurfaceStyle::pureWhite: return QStringLiteral("أبيض صافي");
    case AppSurfaceStyle::tinted: return QStringLiteral("ملوّن خفيف");
    }
    return {};
}

AppearanceController::AppearanceController(std::shared_ptr<platform::PreferencesStore> preferences,
                                           AppDataEvents *events, QString workspaceId, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_events(events)
    , m_workspaceId(std::move(workspaceId))
{
    // Without events the controller still loads and saves, but does not follow changes made
    // elsewhere. Giving this as the context ends the connection when the controller is destroyed.
    if (events)
        m_subscription = connect(events, &AppDataEvents::changes, this, [this] { load(); });
    load();
}

AppearanceController::~AppearanceController() = default;

// Makes the workspace id fit for use in a key: "shop 1/a" becomes "shop_1_a", and a blank id
// becomes "local". Letters outside ASCII are replaced as well.
QString AppearanceController::safeScope(const QString &workspaceId)
{
    QString scope = workspaceId.trimmed();
    if (scope.isEmpty())
        return QStringLiteral("local");
    for (QChar &c : scope) {
        const char16_t u = c.unicode();
        const bool safe =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!safe)
            c = QLatin1Char('_');
    }
    return scope;
}

// For a blank workspace id this gives "appearance_theme_v6_local". The prefix is part of the saved
// data: with another one, the stored value would no longer be found.
QString AppearanceController::themeKey() const
{
    return QStringLiteral("appearance_theme_v6_") + safeScope(m_workspaceId);
}
QString AppearanceController::accentKey() const
{
    return QStringLiteral("appearance_accent_v6_") + safeScope(m_workspaceId);
}
QString AppearanceController::compactKey() const
{
    return QStringLiteral("appearance_compact_v6_") + safeScope(m_workspaceId);
}
QString AppearanceController::surfaceKey() const
{
    return QStringLiteral("appearance_surface_v6_") + safeScope(m_workspaceId);
}
QString AppearanceController::radiusKey() const
{
    return QStringLiteral("appearance_radius_v6_") + safeScope(m_workspaceId);
}
QString AppearanceController::chartsKey() const
{
    return QStringLiteral("appearance_charts_v6_") + safeScope(m_workspaceId);
}
QString AppearanceController::colorMetricsKey() const
{
    return QStringLiteral("appearance_color_metrics_v6_") + safeScope(m_workspaceId);
}

// Tells whether the workspace has a saved theme or accent; the other settings do not count.
bool AppearanceController::storesLook() const
{
    return m_preferences->contains(themeKey()) || m_preferences->contains(accentKey());
}

QColor AppearanceController::seedColor() const
{
    // The accent is an index into the palette, and the clamp keeps it within the first eight
    // entries.
    return QColor::fromRgba(accentPalette[std::size_t(std::clamp(m_accent, 0, 7))]);
}

// Copies the older settings, which carry no workspace in their keys, to the keys of this
// workspace. The old entries are not removed, so another workspace can take them over too.
void AppearanceController::migrateLegacyIfNeeded()
{
    platform::PreferencesStore &prefs = *m_preferences;
    // The accent key serves as the mark: once the workspace has one, nothing is copied.
    if (prefs.contains(accentKey()))
        return;
    using Kind = platform::PreferencesStore::Kind;
    const std::pair<const char *, QString> legacy[] = {
        {"appearance_accent_v5", accentKey()},
        {"appearance_theme_v5", themeKey()},
        {"appearance_compact_v5", compactKey()},
        {"appearance_surface_v5", surfaceKey()},
        {"appearance_radius_v5", radiusKey()},
        {"appearance_charts_v5", chartsKey()},
        {"appearance_color_metrics_v5", colorMetricsKey()},
    };
    for (const auto &[oldKey, newKey] : legacy) {
        const QString key = QString::fromLatin1(oldKey);
        const auto kind = prefs.kindOf(key);
        // An old setting that was not saved is skipped, and load() then uses its default.
        if (!kind)
            continue;
        // The value keeps its kind; a list is no appearance value and stays behind.
        switch (*kind) {
        case Kind::Bool: prefs.setBool(newKey, *prefs.getBool(key)); break;
        case Kind::Int: prefs.setInt(newKey, *prefs.getInt(key)); break;
        case Kind::Double: prefs.setDouble(newKey, *prefs.getDouble(key)); break;
        case Kind::String: prefs.setString(newKey, *prefs.getString(key)); break;
        case Kind::StringList: break;
        }
    }
}

void AppearanceController::load()
{
    // Has to come before the reads, so that values just copied are already seen in this pass.
    migrateLegacyIfNeeded();
    const platform::PreferencesStore &prefs = *m_preferences;
    // Clamped as a 64-bit number before the cast: 4294967297 gives 7, where casting first would
    // wrap it to 1.
    m_accent = int(std::clamp<qint64>(prefs.getInt(accentKey()).value_or(0), 0, 7));
    m_compactCards = prefs.getBool(compactKey()).value_or(false);
    m_cardRadius = std::clamp(prefs.getDouble(radiusKey()).value_or(defaultRadius), minRadius, maxRadius);
    m_showDashboardCharts = prefs.getBool(chartsKey()).value_or(true);
    m_colorfulMetrics = prefs.getBool(colorMetricsKey()).value_or(true);
    const QString surface = prefs.getString(surfaceKey()).value_or(QString());
    m_surfaceStyle = surface == QLatin1String("pureWhite") ? AppSurfaceStyle::pureWhite
                     : surface == QLatin1String("tinted")  ? AppSurfaceStyle::tinted
                                                           : AppSurfaceStyle::soft;
    const QString theme = prefs.getString(themeKey()).value_or(QString());
    m_themeMode = theme == QLatin1String("dark")     ? AppThemeMode::dark
                  : theme == QLatin1String("system") ? AppThemeMode::system
                                                     : AppThemeMode::light;
    // Emitted after all members are set, so a listener sees one consistent look; it is sent even
    // when nothing differs.
    notify();
}

void AppearanceController::notify()
{
    Q_EMIT changed();
}

// Gets the result of a save that has already run. A failure throws with the store's own message,
// and the data events hear only of saves that succeeded.
void AppearanceController::write(bool ok)
{
    if (!ok)
        throw StateError(QStringLiteral("تعذر حفظ إعدادات المظهر: ") + m_preferences->lastError());
    if (m_events)
        m_events->notifyLocalChanged();
}

// The new mode is in place and announced before it is saved, so the display does not wait for the
// store. If saving fails, the error reaches whoever awaits the task while the member keeps the new
// mode. The other setters work in the same order.
QCoro::Task<void> AppearanceController::setThemeMode(AppThemeMode mode)
{
    m_themeMode = mode;
    notify();
    write(m_preferences->setString(themeKey(), themeModeName(mode)));
    co_return;
}

QCoro::Task<void> AppearanceController::setAccent(int accent)
{
    // Out-of-range input is moved to the nearest end, so 9 becomes 7; the clamped value is the one
    // saved.
    m_accent = std::clamp(accent, 0, 7);
    notify();
    write(m_preferences->setInt(accentKey(), m_accent));
    co_return;
}

QCoro::Task<void> AppearanceController::setCompactCards(bool value)
{
    m_compactCards = value;
    notify();
    write(m_preferences->setBool(compactKey(), value));
    co_return;
}

QCoro::Task<void> AppearanceController::setSurfaceStyle(AppSurfaceStyle style)
{
    m_surfaceStyle = style;
    notify();
    write(m_preferences->setString(surfaceKey(), surfaceStyleName(style)));
    co_return;
}

QCoro::Task<void> AppearanceController::setCardRadius(double radius)
{
    // Clamped before it is announced and saved, so listeners and the store get the same radius.
    m_cardRadius = std::clamp(radius, minRadius, maxRadius);
    notify();
    write(m_preferences->setDouble(radiusKey(), m_cardRadius));
    co_return;
}

QCoro::Task<void> AppearanceController::setColorfulMetrics(bool value)
{
    m_colorfulMetrics = value;
    notify();
    write(m_preferences->setBool(colorMetricsKey(), value));
    co_return;
}

QCoro::Task<void> AppearanceController::setShowDashboardCharts(bool value)
{
    m_showDashboardCharts = value;
    notify();
    write(m_preferences->setBool(chartsKey(), value));
    co_return;
}

// With no events given there is no connection, and the disconnect does nothing. The settings can
// still be read and set afterwards.
void AppearanceController::dispose()
{
    // It runs no task: once it no longer follows the data changes, nothing
    // reloads it.
    disconnect(m_subscription);
}

} // namespace corvane
