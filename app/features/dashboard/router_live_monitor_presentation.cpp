/*
 * Turns a router's profile into the Arabic texts of the live monitor, and raw router values into
 * display text and numbers. The texts follow from the generation first and the transport second,
 * with the connection mode's name inserted where it is shown. The format helpers are independent
 * of that choice and hold no state; missing or unreadable values give a placeholder or zero
 * instead of an error.
 */
#include "features/dashboard/router_live_monitor_presentation.h"

#include "core/presentation/display_text.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace corvane {

RouterLiveMonitorPresentation routerLiveMonitorPresentationFor(const ConnectionProfile &profile)
{
    QString mode;
    switch (profile.connectionMode()) {
    case RouterOsConnectionMode::restHttp: mode = QStringLiteral("REST HTTP"); break;
    case RouterOsConnectionMode::restHttps: mode = QStringLiteral("REST HTTPS"); break;
    case RouterOsConnectionMode::api: mode = QStringLiteral("API"); break;
    case RouterOsConnectionMode::apiSsl: mode = QStringLiteral("API-SSL"); break;
    }
    RouterLiveMonitorPresentation p;
    // The generation is tested before the transport, so a v6 router gets these texts whatever its
    // transport is. The two branches below therefore serve the other generation, and their labels
    // can name v7.
    if (profile.generation() == RouterOsGeneration::v6) {
        p.headline = QStringLiteral("موارد RouterOS وUser Manager v6 بتحديث دوري محافظ على الراوتر");
        p.loadingMessage = QStringLiteral("جارٍ تحميل بيانات المراقبة من RouterOS v6...");
        p.transportLabel = mode + QStringLiteral(" • RouterOS v6");
        p.detail = QStringLiteral("تحديث دوري للموارد والمستخدمين؛ لا يتم فتح ") +
                   leftToRightRun(QStringLiteral("/listen")) + QStringLiteral(" لـ") +
                   leftToRightRun(QStringLiteral("User Manager v6"));
        p.modeLabel = leftToRightRun(QStringLiteral("Polling v6"));
        p.isLive = false;
    } else if (profile.transport() == RouterOsTransport::rest) {
        p.headline = QStringLiteral("موارد RouterOS والجلسات عبر REST بتحديثات دورية");
        p.loadingMessage = QStringLiteral("جارٍ تحميل المراقبة عبر ") + mode + QStringLiteral("...");
        p.transportLabel = mode + QStringLiteral(" • RouterOS v7");
        p.detail = leftToRightRun(QStringLiteral("REST")) + QStringLiteral(" يراقب التغييرات عبر ") +
                   leftToRightRun(QStringLiteral("snapshots")) + QStringLiteral(" دورية مع تحديث أمان منخفض التردد");
        p.modeLabel = leftToRightRun(QStringLiteral("REST polling"));
        // Live although REST is polled: the flag says that changes are watched, not that a
        // listening connection is open.
        p.isLive = true;
    } else {
        p.headline = QStringLiteral("موارد RouterOS والجلسات عبر API مع ") + leftToRightRun(QStringLiteral("/listen")) +
                     QStringLiteral(" ومزامنة احتياطية");
        p.loadingMessage = QStringLiteral("جارٍ فتح المراقبة عبر ") + mode + QStringLiteral("...");
        p.transportLabel = mode + QStringLiteral(" مباشر • RouterOS v7");
        p.detail = QStringLiteral("استماع ") + leftToRightRun(QStringLiteral("/listen")) + QStringLiteral(" مع ") +
                   leftToRightRun(QStringLiteral("polling")) + QStringLiteral(" احتياطي عند تعذر الاستماع");
        p.modeLabel = leftToRightRun(QStringLiteral("/listen v7"));
        p.isLive = true;
    }
    return p;
}

namespace live_monitor_format {

QString time(const std::optional<Timestamp> &at)
{
    if (!at)
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(at->millisecondsSinceEpoch())
        .toLocalTime()
        .toString(QStringLiteral("HH:mm:ss"));
}

qint64 integer(const QVariant &value)
{
    // Tested before the type, because a null variant can still carry an integer type.
    if (!value.isValid() || value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong();
    default: break;
    }
    // Other types are read through their text: " 42 " gives 42, while "3.5" and "12%" are not
    // whole numbers and give 0.
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QString cpuText(const QVariantMap &resource)
{
    const QVariant load = resource.value(QStringLiteral("cpu-load"));
    // The value is shown as the router sent it, neither parsed nor limited: 37 gives "37%", and
    // 130 would show as "130%" while `cpuFill` stops at a full bar.
    const QString text = load.isValid() && !load.isNull() ? load.toString() : QStringLiteral("-");
    return text + QLatin1Char('%');
}

double cpuFill(const QVariantMap &resource)
{
    bool ok = false;
    const double load = resource.value(QStringLiteral("cpu-load")).toString().trimmed().toDouble(&ok);
    // Percent becomes a fraction and is then limited: 37 gives 0.37, 130 gives 1.0 and -5 gives
    // 0.0. A missing load reads as empty text, fails to parse and gives 0.0.
    return std::clamp(ok ? load / 100.0 : 0.0, 0.0, 1.0);
}

} // namespace live_monitor_format

} // namespace corvane
