/*
 * Checks the CBOR codec that carries method calls and their results between channels, then the
 * channels themselves over an in-process messenger. The codec tests encode a value, decode it and
 * compare, and feed in broken bytes to pin down how each kind of damage is reported. The channel
 * test joins two endpoints by messenger and channel name. An empty reply stands for "not
 * implemented" throughout.
 */
#include "platform/method_channel.h"
#include "platform/standard_method_codec.h"

#include <QCborArray>
#include <QCborMap>
#include <QtTest>

using namespace corvane::platform;

class TestStandardMethodCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void callRoundTrip_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborValue>("argument");
        // A default QCborValue is Undefined, which differs from Null, so this row also checks that
        // a missing argument does not come back as Null.
        QTest::newRow("no argument") << QStringLiteral("restoreFocus") << QCborValue();
        QTest::newRow("bool") << QStringLiteral("m") << QCborValue(true);
        QTest::newRow("arabic text") << QStringLiteral("notify") << QCborValue(QStringLiteral("تمت العملية"));
        QCborMap map;
        map.insert(QStringLiteral("n"), 64);
        // Nesting a number, a text and an explicit Null checks that the element types survive
        // inside containers as well as at the top level.
        map.insert(QStringLiteral("list"), QCborArray{1, QStringLiteral("x"), QCborValue(QCborValue::Null)});
        QTest::newRow("map") << QStringLiteral("complex") << QCborValue(map);
    }
    void callRoundTrip()
    {
        QFETCH(QString, method);
        QFETCH(QCborValue, argument);
        const auto decoded =
            StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall({method, argument}));
        // QVERIFY leaves the test function on failure, so the dereferences below are reached only
        // with a decoded call.
        QVERIFY(decoded);
        QCOMPARE(decoded->method, method);
        QCOMPARE(decoded->argument, argument);
    }

    void resultRoundTrip()
    {
        auto back = StandardMethodCodec::decodeResult(
            StandardMethodCodec::encodeResult(MethodResult::success(QCborValue(true))));
        QCOMPARE(back.kind, MethodResult::Kind::Success);
        QCOMPARE(back.value, QCborValue(true));

        back = StandardMethodCodec::decodeResult(
            StandardMethodCodec::encodeResult(MethodResult::error(QStringLiteral("E1"), QStringLiteral("boom"))));
        QCOMPARE(back.kind, MethodResult::Kind::Error);
        QCOMPARE(back.errorCode, QStringLiteral("E1"));
        QCOMPARE(back.errorMessage, QStringLiteral("boom"));

        // This result has no payload of its own: it encodes to zero bytes, and zero bytes decode
        // back to it.
        QVERIFY(StandardMethodCodec::encodeResult(MethodResult::notImplemented()).isEmpty());
        QCOMPARE(StandardMethodCodec::decodeResult({}).kind, MethodResult::Kind::NotImplemented);
    }

    void malformedMessages()
    {
        // The length is given because the second byte is zero; without it the array would end
        // after one byte. 0xff is the CBOR break code, which cannot start a value.
        QVERIFY(!StandardMethodCodec::decodeMethodCall(QByteArray("\xff\x00garbage", 9)));
        // Well-formed CBOR is not enough: a call must be an array, and as the next check shows,
        // two integers do not make one.
        QVERIFY(!StandardMethodCodec::decodeMethodCall(QCborValue(QStringLiteral("not an array")).toCbor()));
        QVERIFY(!StandardMethodCodec::decodeMethodCall(QCborValue(QCborArray{1, 2}).toCbor()));
        // 0x9f opens an array of indefinite length that never ends here. A truncated reply must
        // decode to an error, not to NotImplemented, which is kept for an empty one.
        QCOMPARE(StandardMethodCodec::decodeResult(QByteArray("\x9f", 1)).kind, MethodResult::Kind::Error);
        QCOMPARE(StandardMethodCodec::decodeResult(QCborValue(QCborArray{7, 1}).toCbor()).errorCode,
                 QStringLiteral("bad-reply"));
    }

    void channelAnswersEachCallOnce()
    {
        LocalBinaryMessenger messenger;
        MethodChannel host(&messenger, QStringLiteral("corvane/test"));
        host.setMethodCallHandler([](const MethodCall &call) {
            if (call.method == QLatin1String("echo"))
                return MethodResult::success(call.argument);
            return MethodResult::notImplemented();
        });
        MethodChannel app(&messenger, QStringLiteral("corvane/test"));

        QList<MethodResult> results;
        // The local messenger replies before invokeMethod returns, so the results can be checked
        // without an event loop and the callbacks may capture locals by reference.
        app.invokeMethod(QStringLiteral("echo"), QCborValue(42), [&](const MethodResult &r) { results.append(r); });
        // Method names are case-sensitive: "Echo" misses the handler's comparison and falls
        // through to notImplemented().
        app.invokeMethod(QStringLiteral("Echo"), QCborValue(42), [&](const MethodResult &r) { results.append(r); });
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].value, QCborValue(42));
        QCOMPARE(results[1].kind, MethodResult::Kind::NotImplemented);

        // A raw message that is no call gets the empty answer.
        QByteArray raw = "x";
        messenger.send(QStringLiteral("corvane/test"), QByteArray("\x01", 1), [&](const QByteArray &r) { raw = r; });
        QVERIFY(raw.isEmpty());

        // No handler on the channel: not implemented.
        MethodChannel nobody(&messenger, QStringLiteral("corvane/none"));
        nobody.invokeMethod(QStringLiteral("x"), {}, [&](const MethodResult &r) { results.append(r); });
        QCOMPARE(results.last().kind, MethodResult::Kind::NotImplemented);
    }
};

QTEST_GUILESS_MAIN(TestStandardMethodCodec)
#include "tst_standard_method_codec.moc"
