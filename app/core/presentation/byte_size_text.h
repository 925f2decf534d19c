#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace corvane {

// The one form of a size in bytes on every screen: 1024-based, whole bytes
// below 1 KB and one decimal above, the unit after a blank: "512 B",
// "1.5 KB", "87.6 MB", "2.0 GB", "1.1 TB". Screens show it as a
// left-to-right run.
QString byteSizeText(qint64 bytes);
// The resource cards' form of a router's byte value: 1000-based, whole
// bytes below 1 KB and two decimals above, TB the highest: "999 B",
// "1.00 KB", "1.54 MB", "1500.00 TB".
QString decimalByteSizeText(qint64 bytes);
// A transfer rate in the same form: "0 B/s", "12.5 KB/s".
QString byteRateText(double bytesPerSecond);

// A size as a router prints it: a whole number of bytes ("1048576") or a
// figure with a binary unit ("412.0KiB", "1.2MiB", "3 GiB"); none otherwise.
std::optional<qint64> routerByteCount(const QString &text);
// A router's size or counter in the one form: "-" when it is absent; a text
// that is no size comes back as it stands.
QString routerByteText(const QVariant &value);

} // namespace corvane
