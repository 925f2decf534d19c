#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

namespace corvane::test {

// A table of stored JSON forms, as stored files and cloud peers hold them:
// each row names a record type, a stored JSON text and the compact JSON it is
// written back as.
void addStoredFormColumns();

// Reads one record of `type` from the JSON and writes it back.
using WriteBack = std::function<QJsonObject(const QString &type, const QJsonObject &json)>;

// Checks the current row: the stored text is written back as the written
// text, byte for byte, and that text reads back and writes out unchanged.
void checkStoredForm(const WriteBack &writeBack);

} // namespace corvane::test
