#include "core/presentation/record_number.h"

namespace corvane {

QString recordNumberText(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return {};
    // FNV-1a over the UTF-8 bytes: stable across runs, builds and platforms.
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : trimmed.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    const QString digits = QStringLiteral("%1").arg(hash % 10000000000ULL, 10, 10, QLatin1Char('0'));
    return digits.left(5) + QLatin1Char('-') + digits.mid(5);
}

} // namespace corvane
