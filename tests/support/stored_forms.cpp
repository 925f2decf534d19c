/*
 * Helpers for table-driven tests that pass stored JSON through a caller's reader and writer and
 * compare the bytes, once from the stored text and once from the expected output.
 */
#include "support/stored_forms.h"

#include <QJsonDocument>
#include <QTest>

namespace corvane::test {

namespace {

QByteArray writtenBack(const WriteBack &writeBack, const QString &type, const QByteArray &stored)
{
    const QJsonObject json = QJsonDocument::fromJson(stored).object();
    return QJsonDocument(writeBack(type, json)).toJson(QJsonDocument::Compact);
}

} // namespace

void addStoredFormColumns()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("written");
}

void checkStoredForm(const WriteBack &writeBack)
{
    QFETCH(QString, type);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);
    // Text that does not parse would reach writeBack as an empty object, so the row stops here
    // before anything is compared.
    QVERIFY2(QJsonDocument::fromJson(stored).isObject(), "the stored text is a JSON object");
    QCOMPARE(writtenBack(writeBack, type, stored), written);
    QCOMPARE(writtenBack(writeBack, type, written), written);
}

} // namespace corvane::test
