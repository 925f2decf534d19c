/*
 * Makes a throwaway TLS trust chain in memory: a self-signed EC authority and a server certificate
 * that it signs. The constructor does the work through makeCertificate(), called first for the
 * authority and then for the server, whose issuer name and signature need the finished authority.
 * The OpenSSL objects are freed when these calls end; the results cross over to Qt as PEM text.
 * The Qt members are filled last, so an early return leaves them null and isValid() false.
 */
#include "testbed/relay/test_certificate_authority.h"

#include <QHostAddress>
#include <QSaveFile>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace corvane::testbed {

namespace {

struct Free
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
template<typename T>
using Owned = std::unique_ptr<T, Free>;

QByteArray bioBytes(BIO *bio)
{
    // The pointer still belongs to the BIO; QByteArray copies the bytes, so the result outlives
    // it.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value)
{
    // The context gives OpenSSL the two certificates that values such as "hash" and "keyid:always"
    // are worked out from.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    // X509_add_ext() stores a copy, so `ext` is still freed here.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer`
// (itself when issuer is null).
Owned<X509> makeCertificate(long validFromSeconds, long validUntilSeconds, EVP_PKEY *key, const char *commonName,
                            X509 *issuer, EVP_PKEY *issuerKey, const QList<QPair<int, QByteArray>> &extensions)
{
    Owned<X509> cert(X509_new());
    Owned<BIGNUM> serial(BN_new());
    // At most 127 random bits fit in 16 bytes with the sign bit clear.
    if (!cert || !serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1)
        return nullptr;
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validFromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validUntilSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Corvane testbed"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    // A self-signed certificate takes its issuer from its own subject, so the subject must be
    // filled in before this.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto &[nid, value] : extensions)
        if (!addExtension(cert.get(), signer, nid, value))
            return nullptr;
    // Signing comes last because the signature covers the fields set above.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

QSslCertificate toQt(X509 *cert)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return QSslCertificate(bioBytes(bio.get()), QSsl::Pem);
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const QStringList &serverNames, long validFromSeconds,
                                                   long validUntilSeconds)
{
    Owned<EVP_PKEY> caKey(EVP_EC_gen("P-256"));
    Owned<EVP_PKEY> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return;
    Owned<X509> ca =
        makeCertificate(validFromSeconds, validUntilSeconds, caKey.get(), "Corvane testbed authority", nullptr, nullptr,
                        {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"}});
    if (!ca)
        return;
    QStringList altNames;
    for (const QString &n : serverNames)
        altNames << (QHostAddress(n).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + n;
    Owned<X509> server =
        makeCertificate(validFromSeconds, validUntilSeconds, serverKey.get(), "localhost", ca.get(), caKey.get(),
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, altNames.join(QLatin1Char(',')).toLatin1()},
                         {NID_authority_key_identifier, "keyid:always"}});
    if (!server)
        return;
    Owned<BIO> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    m_caCertificate = toQt(ca.get());
    m_serverCertificate = toQt(server.get());
    m_serverKey = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem);
}

// QSaveFile writes to a temporary file and commit() renames it over `path`, so a reader doesn't
// meet half a bundle. A failed write also makes commit() return false.
bool TestCertificateAuthority::writeCaBundle(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(caBundlePem());
    return file.commit();
}

} // namespace corvane::testbed
