/*
 * Formats byte counts and rates for display and reads the sizes a router prints. The formatters
 * share scaled(), which picks the unit and the decimals. routerByteText() joins both directions:
 * it parses the router's text to a count and formats that count again.
 */
#include "core/presentation/byte_size_text.h"

#include <QRegularExpression>

#include <cmath>

namespace corvane {

namespace {

QString scaled(double value, const char *suffix, double base = 1024, int decimals = 1)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // The limit of 4 is the index of "TB", so larger values stay in TB. The absolute value lets
    // negative numbers scale too: -1536 gives "-1.5 KB".
    while (std::abs(value) >= base && unit < 4) {
        value /= base;
        ++unit;
    }
    const QString number =
        unit == 0 ? QString::number(qint64(std::round(value))) : QString::number(value, 'f', decimals);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]) + QLatin1String(suffix);
}

} // namespace

QString byteSizeText(qint64 bytes)
{
    return scaled(double(bytes), "");
}

QString decimalByteSizeText(qint64 bytes)
{
    return scaled(double(bytes), "", 1000, 2);
}

QString byteRateText(double bytesPerSecond)
{
    return scaled(bytesPerSecond, "/s");
}

std::optional<qint64> routerByteCount(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(-?\\d+(?:\\.\\d+)?)\\s*(B|KiB|MiB|GiB|TiB)?\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2);
    // A fraction without a unit, such as "7.15", is not taken as a size.
    if (unit.isEmpty() && match.captured(1).contains(QLatin1Char('.')))
        return std::nullopt;
    static const QStringList units{QStringLiteral("B"), QStringLiteral("KiB"), QStringLiteral("MiB"),
                                   QStringLiteral("GiB"), QStringLiteral("TiB")};
    const int power = unit.isEmpty() ? 0 : int(units.indexOf(unit));
    // Whole byte counts skip the double below, which is exact only up to 2^53; one too large for
    // qint64 gives none.
    if (power == 0 && !match.captured(1).contains(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 whole = match.captured(1).toLongLong(&ok);
        return ok ? std::optional<qint64>(whole) : std::nullopt;
    }
    // "1.2MiB" has power 2: 1.2 * 1048576 rounds to 1258291.
    return qint64(std::llround(match.captured(1).toDouble() * std::pow(1024.0, power)));
}

QString routerByteText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("-");
    const QString text = value.toString();
    const std::optional<qint64> count = routerByteCount(text);
    return count ? byteSizeText(*count) : text;
}

} // namespace corvane
