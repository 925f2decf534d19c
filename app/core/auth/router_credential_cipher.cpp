/*
 * Derives a 32-byte key from an account password and user id, then uses such keys to encrypt and
 * authenticate single router passwords with AES-256-GCM. Sealing produces a nonce, ciphertext and
 * tag; toPayload turns them into Base64 text in JSON, and fromPayload validates that JSON before
 * open receives the parts. Opening succeeds only with the key and associated data used for
 * sealing. Library failures raise std::runtime_error, unreadable records raise VaultFormatError,
 * and a tag that does not verify gives an empty optional. The iteration override is the only
 * mutable state shared between calls.
 */
#include "core/auth/router_credential_cipher.h"

#include <QJsonValue>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

// Fixed on every device: changing either makes every existing record unreadable.
constexpr char saltLabel[] = "kesh-brindle-lattice-nook-q4:";
constexpr char associatedDataLabel[] = "cv-vault-rc1:";
// sizeof counts the terminating zero, hence the - 1. An edit that changes the label's length stops
// the build.
static_assert(sizeof(saltLabel) - 1 == 29);

// Derivations run on worker threads.
std::atomic<int> testIterations{0};
static_assert(sizeof(associatedDataLabel) - 1 == 13);

// Trailing '=' padding is kept because the option to omit it is not set.
constexpr auto base64Options = QByteArray::Base64UrlEncoding;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The context is owned from the moment it exists, so a later check that throws still frees it.
CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    return context;
}

// OpenSSL reports success here as exactly 1; failures can be zero or negative, so a plain truth
// test would let a negative result pass.
void check(int result, const char *step)
{
    if (result != 1)
        throw std::runtime_error(std::string("AES-256-GCM: ") + step + " failed");
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Chosen for non-const arrays. data() detaches a shared buffer first, so OpenSSL writing through
// the pointer cannot alter another copy.
unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// Sets up an AES-256-GCM context with a 12-byte nonce and feeds it the
// associated data.
void start(EVP_CIPHER_CTX *context, bool encrypt, const QByteArray &key, const QByteArray &nonce,
           const QByteArray &associatedData)
{
    // OpenSSL receives only a pointer and reads 32 bytes from it, so a shorter key would be read
    // past its end. The nonce has the same need, which seal and open meet before calling.
    if (key.size() != RouterCredentialCipher::keyLength)
        throw std::invalid_argument("vault key must be 32 bytes");
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The order matters: choose the cipher, set the nonce length, and only then supply key and
    // nonce, because the length decides how many nonce bytes are read.
    check(init(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), "init");
    check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, RouterCredentialCipher::nonceLength, nullptr),
          "nonce length");
    check(init(context, nullptr, nullptr, bytes(key), bytes(nonce)), "key");
    int length = 0;
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // A null output buffer marks these bytes as authenticated but not encrypted. GCM needs them
    // before any of the text.
    if (!associatedData.isEmpty())
        check(update(context, nullptr, &length, bytes(associatedData), int(associatedData.size())), "aad");
}

// An expectedLength of 0 accepts any non-empty length. A record sealed from an empty password has
// an empty cipherText and is therefore refused here.
QByteArray requirePart(const QJsonObject &payload, const char *key, qsizetype expectedLength)
{
    static const QString incomplete = QStringLiteral("بيانات مشفرة ناقصة.");
    const auto value = payload.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        throw VaultFormatError(incomplete);
    const auto decoded = RouterCredentialCipher::decode(value.toString());
    // A shortened tag would let a forger try far fewer guesses: only the full
    // 16 bytes are accepted, and only the nonce length the records are made with.
    if (!decoded || decoded->isEmpty() || (expectedLength > 0 && decoded->size() != expectedLength))
        throw VaultFormatError(incomplete);
    return *decoded;
}

} // namespace

QJsonObject SealedCredential::toPayload() const
{
    return QJsonObject{
        {QStringLiteral("version"), 1},
        {QStringLiteral("algorithm"), QStringLiteral("AES-256-GCM")},
        {QStringLiteral("nonce"), RouterCredentialCipher::encode(nonce)},
        {QStringLiteral("cipherText"), RouterCredentialCipher::encode(cipherText)},
        {QStringLiteral("mac"), RouterCredentialCipher::encode(mac)},
    };
}

SealedCredential SealedCredential::fromPayload(const QJsonObject &payload)
{
    // JSON numbers are read as doubles: 1 passes, while the string "1" and the number 1.5 are both
    // refused.
    const auto version = payload.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != 1.0 ||
        payload.value(QLatin1String("algorithm")) != QJsonValue(QStringLiteral("AES-256-GCM")))
        throw VaultFormatError(QStringLiteral("تنسيق كلمة مرور الراوتر المشفرة غير مدعوم."));
    SealedCredential record;
    record.cipherText = requirePart(payload, "cipherText", 0);
    record.nonce = requirePart(payload, "nonce", RouterCredentialCipher::nonceLength);
    record.mac = requirePart(payload, "mac", RouterCredentialCipher::tagLength);
    return record;
}

int RouterCredentialCipher::activeIterations()
{
    const int lowered = testIterations.load();
    return lowered > 0 ? lowered : iterations;
}

void RouterCredentialCipher::setTestIterations(int count)
{
    // Zero means no override, so a count of -5 is stored as 0 and activeIterations returns 210000
    // again.
    testIterations.store(count > 0 ? count : 0);
}

QByteArray RouterCredentialCipher::deriveKey(const QString &accountPassword, const QString &userId)
{
    const QByteArray password = accountPassword.toUtf8();
    // The user id makes equal passwords of two users yield different keys. It is used exactly as
    // given, so a stray space changes the key; the vault trims ids before calling.
    const QByteArray salt = QByteArray(saltLabel) + userId.toUtf8();
    QByteArray key(keyLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()), activeIterations(),
                          EVP_sha256(), keyLength, bytes(key)) != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA-256 failed");
    return key;
}

QFuture<QByteArray> RouterCredentialCipher::deriveKeyInBackground(const QString &accountPassword, const QString &userId)
{
    // Both strings are captured by value because the caller's references may be gone when the
    // worker runs.
    return QtConcurrent::run([password = accountPassword, id = userId] { return deriveKey(password, id); });
}

QByteArray RouterCredentialCipher::associatedData(const QString &databaseNamespace, const QString &routerId)
{
    // Namespace "a" and router "b" give "cv-vault-rc1:a:b". Any difference in these bytes between
    // seal and open makes the tag fail.
    return QByteArray(associatedDataLabel) + databaseNamespace.toUtf8() + ':' + routerId.toUtf8();
}

SealedCredential RouterCredentialCipher::seal(const QByteArray &key, const QString &password,
                                              const QByteArray &associatedData)
{
    SealedCredential record;
    // A nonce must not repeat under one key, or GCM loses its protection, so each call draws a new
    // one.
    record.nonce = QByteArray(nonceLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(record.nonce), nonceLength) != 1)
        throw std::runtime_error("no random bytes for the nonce");

    const QByteArray plain = password.toUtf8();
    auto context = newContext();
    start(context.get(), true, key, record.nonce, associatedData);
    // GCM adds no padding: a password of 8 UTF-8 bytes gives 8 bytes of ciphertext.
    record.cipherText = QByteArray(plain.size(), Qt::Uninitialized);
    int length = 0;
    // An empty password skips this step, but the final call still completes a tag over the
    // associated data.
    if (!plain.isEmpty())
        check(EVP_EncryptUpdate(context.get(), bytes(record.cipherText), &length, bytes(plain), int(plain.size())),
              "encrypt");
    int finalLength = 0;
    check(EVP_EncryptFinal_ex(context.get(), bytes(record.cipherText) + length, &finalLength), "final");
    // The tag can be fetched only after the final call has finished the computation.
    record.mac = QByteArray(tagLength, Qt::Uninitialized);
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, record.mac.data()), "tag");
    return record;
}

std::optional<QString> RouterCredentialCipher::open(const QByteArray &key, const SealedCredential &record,
                                                    const QByteArray &associatedData)
{
    // A record can be built without fromPayload, so the lengths are checked again before OpenSSL
    // reads fixed counts from raw pointers.
    if (record.nonce.size() != nonceLength || record.mac.size() != tagLength)
        throw VaultFormatError(QStringLiteral("بيانات مشفرة ناقصة."));
    auto context = newContext();
    start(context.get(), false, key, record.nonce, associatedData);
    QByteArray plain(record.cipherText.size(), Qt::Uninitialized);
    int length = 0;
    if (!record.cipherText.isEmpty())
        check(EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(record.cipherText),
                                int(record.cipherText.size())),
              "decrypt");
    // Copied because the control call takes a non-const pointer while the record is const. The
    // expected tag must be set before the final call compares it.
    QByteArray tag = record.mac;
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data()), "tag");
    int finalLength = 0;
    // The tag is checked here; until it verifies the bytes above are not used.
    if (EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &finalLength) != 1)
        return std::nullopt;

    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy result; converting it to QString runs the decoding, so hasError means
    // something only afterwards. Stateless mode also reports a sequence cut off at the end as an
    // error.
    QString password = decoder.decode(plain);
    if (decoder.hasError())
        throw VaultFormatError(QStringLiteral("كلمة مرور الراوتر بعد فك التشفير ليست نصًا صالحًا."));
    return password;
}

QString RouterCredentialCipher::encode(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64(base64Options));
}

std::optional<QByteArray> RouterCredentialCipher::decode(const QString &text)
{
    // Only the URL-safe alphabet, with at most two '=' at the end and a length
    // that padding (or its absence) allows.
    qsizetype dataLength = text.size();
    // At most two '=' are stripped; a third stays in the data and fails the alphabet test. "QQ=="
    // leaves 2 data characters of 4 and passes, as does "QQ"; "QQ=" fails because a padded length
    // must divide by 4, and "Q" because one character cannot hold a byte.
    while (dataLength > 0 && text.at(dataLength - 1) == u'=' && text.size() - dataLength < 2)
        --dataLength;
    const bool padded = dataLength != text.size();
    if ((padded && text.size() % 4 != 0) || dataLength % 4 == 1)
        return std::nullopt;
    for (qsizetype i = 0; i < dataLength; ++i) {
        const QChar c = text.at(i);
        const bool ok =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!ok)
            return std::nullopt;
    }
    auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), base64Options | QByteArray::AbortOnBase64DecodingErrors);
    // This tests the decoding status, not the size: empty text decodes to an empty array, which
    // callers needing content must refuse.
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace corvane
