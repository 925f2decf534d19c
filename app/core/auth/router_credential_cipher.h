#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// A stored or synced encrypted record that cannot be read at all: unknown
// version or algorithm, missing or malformed parts, or a password that is not
// valid text. (A record that merely does not open with a key is not this.)
class VaultFormatError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// The parts of one encrypted router password, as carried in the payload of a
// `router_credential` entity.
struct SealedCredential
{
    QByteArray nonce;      // 12 bytes
    QByteArray cipherText; // as many bytes as the password's UTF-8 form
    QByteArray mac;        // the 16-byte GCM tag

    // {version: 1, algorithm: "AES-256-GCM", nonce, cipherText, mac}, bytes in
    // URL-safe Base64 with padding.
    QJsonObject toPayload() const;
    // Throws VaultFormatError when the payload is not a readable record: the
    // version or algorithm is not ours, or a part is missing, not Base64, or of
    // the wrong length.
    static SealedCredential fromPayload(const QJsonObject &payload);
};

// The cryptography of the router credential vault: the account key derived
// from the account password, and sealing and opening single passwords with
// AES-256-GCM bound to the namespace and router they belong to.
class RouterCredentialCipher
{
public:
    static constexpr int keyLength = 32;
    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int iterations = 210000;

    // The iteration count deriveKey uses: `iterations`, unless the test
    // support lowered it for the run.
    static int activeIterations();
    // Test support only: the sanitizer builds of the tests derive keys many
    // times, and at the full cost those derivations make timed waits depend
    // on the machine's load. A count below 1 restores `iterations`. The
    // application never calls this.
    static void setTestIterations(int count);

    // PBKDF2-HMAC-SHA-256 of the password's UTF-8 bytes (taken as typed) with
    // the vault's salt for this user. CPU-heavy: use deriveKeyInBackground
    // from the GUI thread.
    static QByteArray deriveKey(const QString &accountPassword, const QString &userId);
    // The same on a worker thread; co_await the future (QCoroFuture).
    static QFuture<QByteArray> deriveKeyInBackground(const QString &accountPassword, const QString &userId);

    // What binds a record to the namespace and router id it was written for.
    static QByteArray associatedData(const QString &databaseNamespace, const QString &routerId);

    // Encrypts with a fresh random nonce. `key` must be keyLength bytes.
    static SealedCredential seal(const QByteArray &key, const QString &password, const QByteArray &associatedData);
    // The password, or none when the tag does not verify under this key (wrong
    // key, altered record, other namespace or router). Throws VaultFormatError
    // when the opened bytes are not valid UTF-8, and std::runtime_error when
    // the cryptographic library fails.
    static std::optional<QString> open(const QByteArray &key, const SealedCredential &record,
                                       const QByteArray &associatedData);

    // URL-safe Base64 with padding, and its reader, which accepts the text
    // with or without padding and refuses anything else.
    static QString encode(const QByteArray &bytes);
    static std::optional<QByteArray> decode(const QString &text);
};

} // namespace corvane
