#pragma once

#include <QByteArray>
#include <QSize>

namespace corvane::test {

// An image of `size` (a flat colour with a few stripes) encoded by Qt in
// `format` ("png", "jpeg", "webp"); a JPEG progressive when asked.
QByteArray encodedImage(QSize size, const char *format, bool progressive = false);

// The same stripes as a GIF, which Qt reads but does not write: a
// four-colour palette and LZW codes that never outgrow three bits.
QByteArray gifImage(QSize size);

// A progressive JPEG whose last scan is repeated until the file holds
// `scans` scans: each copy is a valid scan that a decoder works through in
// turn, so decoding time grows with the count while the file stays small.
QByteArray manyScanJpeg(int scans, QSize size = QSize(1600, 1200));

} // namespace corvane::test
