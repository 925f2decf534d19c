/*
 * Pins down how router passwords are encrypted: key derivation from account password and user id,
 * AES-256-GCM sealing, the JSON payload and its base64 text. Fixed keys and records check
 * agreement with other implementations, while round trips and single alterations check the code
 * against itself. Two kinds of failure are kept apart throughout: a record that does not
 * authenticate opens to nullopt, and a payload that cannot be read, or whose content is not text,
 * throws VaultFormatError. The iteration count is state shared by the whole class, so the
 * derivation test puts the lowered value back.
 */
#include "core/auth/router_credential_cipher.h"

#include "support/test_support.h"

#include <QtTest>

using corvane::RouterCredentialCipher;
using corvane::SealedCredential;
using corvane::VaultFormatError;

namespace {
const QString routerId = QStringLiteral("6f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e2f");
// Key of "كلمة-سر 1" for user-1, computed independently of this code.
const QString knownKey = QStringLiteral("a_J0xZzbC7TBN-mEedC6w-3V1I66AuvFaVyasyXGmYM=");

// Makes a key of the right length from one repeated character, so two different fill characters
// give two different keys without the cost of a derivation.
QByteArray key(char fill)
{
    return QByteArray(RouterCredentialCipher::keyLength, fill);
}

// Changes the lowest bit of the first byte and leaves the length alone, so the record still looks
// well formed. The array must not be empty.
void flipFirstBit(QByteArray &data)
{
    data[0] = char(data[0] ^ 0x01);
}
} // namespace

class TestRouterCredentialCipher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void derivesTheAgreedKey()
    {
        // At the cost the application uses (the test run lowers it).
        const int lowered = RouterCredentialCipher::activeIterations();
        QVERIFY(lowered < RouterCredentialCipher::iterations);
        // Zero switches the test override off, which the next check confirms by reading back the
        // full count.
        RouterCredentialCipher::setTestIterations(0);
        QCOMPARE(RouterCredentialCipher::activeIterations(), 210000);
        auto future =
            RouterCredentialCipher::deriveKeyInBackground(QStringLiteral("كلمة-سر 1"), QStringLiteral("user-1"));
        // result() blocks until the background derivation has finished, so the comparisons below
        // see the complete key.
        const auto derived = future.result();
        QCOMPARE(RouterCredentialCipher::encode(derived), knownKey);
        // 32 key bytes make ten groups of three and two bytes over: eleven groups of four
        // characters, 44 in all, the last one a pad.
        QCOMPARE(RouterCredentialCipher::encode(derived).size(), 44);
        // Blanks of the password are part of it; the user id salts the key.
        QVERIFY(RouterCredentialCipher::deriveKey(QStringLiteral("كلمة-سر 1 "), QStringLiteral("user-1")) != derived);
        QVERIFY(RouterCredentialCipher::deriveKey(QStringLiteral("كلمة-سر 1"), QStringLiteral("user-2")) != derived);
        RouterCredentialCipher::setTestIterations(lowered);
        // Back at the lowered count, the same password and user id give a different key. The
        // iteration count is therefore part of the agreement between devices, and changing it
        // makes existing records unreadable.
        QVERIFY(RouterCredentialCipher::deriveKey(QStringLiteral("كلمة-سر 1"), QStringLiteral("user-1")) != derived);
    }

    void opensARecordMadeElsewhere()
    {
        // A record sealed by another implementation with a fixed nonce: the
        // associated data is the label, namespace ":" router id.
        const QJsonObject payload{{"version", 1},
                                  {"algorithm", "AES-256-GCM"},
                                  {"nonce", "AAECAwQFBgcICQoL"},
                                  {"cipherText", "TU7_RIbYMcoW"},
                                  {"mac", "t-pF_AcuKzsz6PU9jhTKOg=="}};
        const auto record = SealedCredential::fromPayload(payload);
        const auto opened = RouterCredentialCipher::open(*RouterCredentialCipher::decode(knownKey), record,
                                                         RouterCredentialCipher::associatedData("ws-1", routerId));
        QCOMPARE(opened, std::optional<QString>(QStringLiteral("pa$$wörd")));
    }

    void roundTripsThroughThePayload()
    {
        const auto aad = RouterCredentialCipher::associatedData("ws-1", routerId);
        const QString password = QStringLiteral("كلمة مرور 😀 with spaces ");
        const auto sealed = RouterCredentialCipher::seal(key('k'), password, aad);
        const QJsonObject payload = sealed.toPayload();
        QCOMPARE(payload.value("version").toInt(), 1);
        QCOMPARE(payload.value("algorithm").toString(), QStringLiteral("AES-256-GCM"));
        // 12 nonce bytes fill four groups of three exactly, giving 16 characters without padding.
        // The 16 tag bytes below need six groups, which gives 24 characters.
        QCOMPARE(payload.value("nonce").toString().size(), 16);
        QCOMPARE(payload.value("mac").toString().size(), 24);
        // GCM encrypts as a stream and adds no padding, so the cipher text has the byte length of
        // the UTF-8 password, not its length in QString characters.
        QCOMPARE(sealed.cipherText.size(), password.toUtf8().size());
        QVERIFY(!payload.value("cipherText").toString().contains(QStringLiteral("with")));

        const auto opened = RouterCredentialCipher::open(key('k'), SealedCredential::fromPayload(payload), aad);
        QCOMPARE(opened, std::optional<QString>(password));

        // Every seal draws a fresh nonce.
        const auto again = RouterCredentialCipher::seal(key('k'), password, aad);
        QVERIFY(again.nonce != sealed.nonce);
        QVERIFY(again.cipherText != sealed.cipherText);
    }

    void refusesAlteredRecords_data()
    {
        QTest::addColumn<QString>("alteration");
        QTest::newRow("cipher text") << "cipherText";
        QTest::newRow("nonce") << "nonce";
        QTest::newRow("tag") << "mac";
        QTest::newRow("other namespace") << "namespace";
        QTest::newRow("other router") << "router";
        QTest::newRow("wrong key") << "key";
    }
    // Each row alters one input of an otherwise valid open: a part of the record, the associated
    // data or the key. The last branch takes the row named key, so a new row needs its own branch
    // before it.
    void refusesAlteredRecords()
    {
        QFETCH(QString, alteration);
        const auto aad = RouterCredentialCipher::associatedData("ws-1", routerId);
        auto record = RouterCredentialCipher::seal(key('k'), QStringLiteral("secret-1"), aad);
        auto openKey = key('k');
        auto openAad = aad;
        if (alteration == "cipherText")
            flipFirstBit(record.cipherText);
        else if (alteration == "nonce")
            flipFirstBit(record.nonce);
        else if (alteration == "mac")
            flipFirstBit(record.mac);
        else if (alteration == "namespace")
            openAad = RouterCredentialCipher::associatedData("ws-2", routerId);
        else if (alteration == "router")
            openAad =
                RouterCredentialCipher::associatedData("ws-1", QStringLiteral("7f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e2f"));
        else
            openKey = key('x');
        // A failed tag check is reported as nullopt and not as an exception, which lets a caller
        // try another key on the same record.
        QCOMPARE(RouterCredentialCipher::open(openKey, record, openAad), std::nullopt);
    }

    void refusesUnreadablePayloads_data()
    {
        // Each row replaces one member of a valid payload, and an undefined value stands for
        // removing it. Version and algorithm problems share the unsupported message; missing,
        // mistyped, undecodable or wrongly sized members share the incomplete one.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        const QString unsupported = QStringLiteral("تنسيق كلمة مرور الراوتر المشفرة غير مدعوم.");
        const QString incomplete = QStringLiteral("بيانات مشفرة ناقصة.");
        QTest::newRow("version 2") << "version" << QJsonValue(2) << unsupported;
        QTest::newRow("version as text") << "version" << QJsonValue("1") << unsupported;
        QTest::newRow("no version") << "version" << QJsonValue(QJsonValue::Undefined) << unsupported;
        QTest::newRow("other algorithm") << "algorithm" << QJsonValue("AES-128-GCM") << unsupported;
        QTest::newRow("no cipher text") << "cipherText" << QJsonValue(QJsonValue::Undefined) << incomplete;
        QTest::newRow("empty nonce") << "nonce" << QJsonValue("") << incomplete;
        QTest::newRow("tag as number") << "mac" << QJsonValue(5) << incomplete;
        QTest::newRow("not base64") << "cipherText" << QJsonValue("ab$d") << incomplete;
        // Plus and slash belong to the standard base64 alphabet. The payload uses the URL-safe
        // one, with minus and underscore in their place, and the two are not mixed.
        QTest::newRow("standard alphabet") << "cipherText" << QJsonValue("ab+/") << incomplete;
        // A truncated tag must not be accepted as a weaker check.
        QTest::newRow("short tag") << "mac" << QJsonValue("t-pF_A==") << incomplete;
        // This text decodes to 13 bytes, one more than the nonce has. Its base64 is valid, so the
        // length check alone refuses it.
        QTest::newRow("long nonce") << "nonce" << QJsonValue("AAECAwQFBgcICQoLDA==") << incomplete;
    }
    void refusesUnreadablePayloads()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        // The leading colons are needed because the fetched variable key hides the helper function
        // of the same name.
        auto payload = RouterCredentialCipher::seal(::key('k'), "secret-1", "aad").toPayload();
        if (value.isUndefined())
            payload.remove(key);
        else
            payload.insert(key, value);
        QCOMPARE(CORVANE_VERIFY_THROWS(SealedCredential::fromPayload(payload), VaultFormatError), message);
    }

    void refusesPasswordsThatAreNotText()
    {
        // The bytes ab FF FE sealed with a valid tag: a format error, never garbage text.
        const QJsonObject payload{{"version", 1},
                                  {"algorithm", "AES-256-GCM"},
                                  {"nonce", "AAECAwQFBgcICQoL"},
                                  {"cipherText", "XE0kng=="},
                                  {"mac", "9UUozRTFCn9oB2DTgCN-Tg=="}};
        // Key, nonce, associated data and tag all match here, so the decryption succeeds and the
        // failure comes from reading the bytes as text: FF cannot occur in UTF-8. That is why the
        // result is an exception and not the nullopt of a wrong key.
        CORVANE_VERIFY_THROWS(RouterCredentialCipher::open(*RouterCredentialCipher::decode(knownKey),
                                                           SealedCredential::fromPayload(payload),
                                                           RouterCredentialCipher::associatedData("ws-1", routerId)),
                              VaultFormatError);
    }

    void readsBase64WithOrWithoutPadding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("valid");
        QTest::newRow("padded") << "_-8=" << QByteArray("\xff\xef") << true;
        QTest::newRow("unpadded") << "_-8" << QByteArray("\xff\xef") << true;
        QTest::newRow("two pads") << "QQ==" << QByteArray("A") << true;
        QTest::newRow("two pads missing") << "QQ" << QByteArray("A") << true;
        // Padding is accepted complete or not at all. QQ needs two pads to fill its group of four,
        // so a single one is refused.
        QTest::newRow("half padding") << "QQ=" << QByteArray() << false;
        QTest::newRow("three pads") << "Q===" << QByteArray() << false;
        QTest::newRow("inner pad") << "Q=Q=" << QByteArray() << false;
        // Five characters leave one over after the first group. It carries six bits, too few for a
        // byte.
        QTest::newRow("lone character") << "QUJDR" << QByteArray() << false;
        QTest::newRow("blank") << "QU JD" << QByteArray() << false;
        // Empty text decodes to an empty array and counts as valid. Code that needs content has to
        // check the length itself, as the payload reader does for an empty nonce.
        QTest::newRow("empty") << "" << QByteArray() << true;
    }
    void readsBase64WithOrWithoutPadding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QFETCH(bool, valid);
        const auto decoded = RouterCredentialCipher::decode(text);
        QCOMPARE(decoded.has_value(), valid);
        // The decoded value is read only for valid rows, since dereferencing an empty optional is
        // undefined.
        if (valid)
            QCOMPARE(*decoded, expected);
    }
};

QTEST_GUILESS_MAIN(TestRouterCredentialCipher)
#include "tst_router_credential_cipher.moc"
