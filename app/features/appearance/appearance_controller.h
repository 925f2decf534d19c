#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <array>
#include <memory>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

class AppDataEvents;

enum class AppThemeMode { system, light, dark };
QString themeModeName(AppThemeMode mode);

enum class AppSurfaceStyle { soft, pureWhite, tinted };
QString surfaceStyleName(AppSurfaceStyle style);
// "AppSurfaceStyle.<name>"
QString toString(AppSurfaceStyle style);
// The Arabic label shown for a style.
QString surfaceStyleLabel(AppSurfaceStyle style);

// The appearance preferences of one account: theme mode, accent colour,
// surface style, card radius, compact lists, colourful metrics and the
// dashboard charts switch, one preference key each, scoped by the workspace.
class AppearanceController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::array<quint32, 8> accentPalette = {0xFF246BFD, 0xFF00A884, 0xFFFF8A34, 0xFF7C4DFF,
                                                             0xFFE24A73, 0xFF0288D1, 0xFF4E7D35, 0xFF8D5B3E};
    // The theme draws no card less rounded than 12: the setting starts there,
    // so that every stop of the slider looks different.
    static constexpr double minRadius = 12;
    static constexpr double maxRadius = 32;
    static constexpr double defaultRadius = 20;

    AppearanceController(std::shared_ptr<platform::PreferencesStore> preferences, AppDataEvents *events,
                         QString workspaceId, QObject *parent = nullptr);
    ~AppearanceController() override;

    AppThemeMode themeMode() const { return m_themeMode; }
    int accent() const { return m_accent; }
    bool compactCards() const { return m_compactCards; }
    AppSurfaceStyle surfaceStyle() const { return m_surfaceStyle; }
    double cardRadius() const { return m_cardRadius; }
    bool showDashboardCharts() const { return m_showDashboardCharts; }
    bool colorfulMetrics() const { return m_colorfulMetrics; }
    QColor seedColor() const;
    const QString &workspaceId() const { return m_workspaceId; }
    // Whether this account has a theme mode or an accent of its own stored (not the defaults).
    bool storesLook() const;

    // Each puts the value into memory, notifies, then writes the preference
    // and signals a local change. A failed write throws StateError.
    QCoro::Task<void> setThemeMode(AppThemeMode mode);
    QCoro::Task<void> setAccent(int accent);
    QCoro::Task<void> setCompactCards(bool value);
    QCoro::Task<void> setSurfaceStyle(AppSurfaceStyle style);
    QCoro::Task<void> setCardRadius(double radius);
    QCoro::Task<void> setColorfulMetrics(bool value);
    QCoro::Task<void> setShowDashboardCharts(bool value);

    void dispose();

    // The preference keys of this controller's account.
    QString themeKey() const;
    QString accentKey() const;
    QString compactKey() const;
    QString surfaceKey() const;
    QString radiusKey() const;
    QString chartsKey() const;
    QString colorMetricsKey() const;
    // The account scope of a workspace id: unsafe characters replaced, "local" when empty.
    static QString safeScope(const QString &workspaceId);

Q_SIGNALS:
    void changed();

private:
    void load();
    void migrateLegacyIfNeeded();
    void notify();
    void write(bool ok);

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    QPointer<AppDataEvents> m_events;
    QString m_workspaceId;
    QMetaObject::Connection m_subscription;

    AppThemeMode m_themeMode = AppThemeMode::light;
    int m_accent = 0;
    bool m_compactCards = false;
    AppSurfaceStyle m_surfaceStyle = AppSurfaceStyle::soft;
    double m_cardRadius = defaultRadius;
    bool m_showDashboardCharts = true;
    bool m_colorfulMetrics = true;
};

} // namespace corvane
