/*
 * Checks how byte counts, byte rates and router values are written for display. Each table slot
 * fills rows that Qt Test feeds, one at a time, to the slot of the same name, which makes a single
 * call and compares the text exactly.
 */
#include "core/presentation/byte_size_text.h"

#include <QTest>

using namespace corvane;

class ByteSizeTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizes_data()
    {
        // Qt Test stops on a value whose type differs from its column's, so the rows cast their
        // integers to qint64.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
        QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB";
        // 91855667 / 1048576 is about 87.6004, shown with one decimal.
        QTest::newRow("megabytes") << qint64(91855667) << "87.6 MB";
        QTest::newRow("gigabyte") << qint64(1073741824) << "1.0 GB";
        // 2^50 bytes are 1024 times 2^40; TB is the largest unit, so the number grows instead.
        QTest::newRow("beyond terabytes") << (qint64(1) << 50) << "1024.0 TB";
        // The unit follows the magnitude and the sign is kept: -2048 / 1024 = -2.0.
        QTest::newRow("negative") << qint64(-2048) << "-2.0 KB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(byteSizeText(bytes), shown);
    }

    void rates_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing") << 0.0 << "0 B/s";
        QTest::newRow("below a byte") << 0.4 << "0 B/s";
        QTest::newRow("bytes") << 1023.0 << "1023 B/s";
        QTest::newRow("kilobytes") << 1536.4 << "1.5 KB/s";
        QTest::newRow("megabytes") << 1048576.0 << "1.0 MB/s";
    }
    void rates()
    {
        QFETCH(double, rate);
        QFETCH(QString, shown);
        QCOMPARE(byteRateText(rate), shown);
    }

    // What routers print: counters in bytes, database sizes with binary units.
    void routerValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << QVariant() << "-";
        QTest::newRow("counter") << QVariant("1536") << "1.5 KB";
        QTest::newRow("number") << QVariant(qint64(1024) * 1024 * 1024) << "1.0 GB";
        // Already scaled, so 1.2 stays as it is and only the unit's spelling changes.
        QTest::newRow("mebibytes") << QVariant("1.2MiB") << "1.2 MB";
        QTest::newRow("kibibytes") << QVariant("412.0KiB") << "412.0 KB";
        QTest::newRow("spaced unit") << QVariant("3 GiB") << "3.0 GB";
        // Without a unit a decimal is not taken as a byte count, unlike the digits "1536" above.
        QTest::newRow("plain decimal") << QVariant("12.5") << "12.5";
        QTest::newRow("text") << QVariant("unlimited") << "unlimited";
    }
    void routerValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QCOMPARE(routerByteText(value), shown);
    }
};

QTEST_MAIN(ByteSizeTextTest)
#include "tst_byte_size_text.moc"
