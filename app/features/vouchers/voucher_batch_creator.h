#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvane {

class RouterOsClient;

enum class VoucherCharacterClass { lowercase, uppercase, numbers };
enum class VoucherPasswordMode { random, sameAsUsername, empty };

inline size_t qHash(VoucherCharacterClass c, size_t seed = 0) noexcept
{
    return ::qHash(int(c), seed);
}

// The values of the batch form, as typed.
struct VoucherBatchForm
{
    QString batchCount = QStringLiteral("20");
    QString sharedUsers = QStringLiteral("1");
    std::optional<QString> selectedProfile;
    std::optional<QString> selectedGroup;
    QString printedPrice;
    QString printedValidity;
    QString printedDataLimit;
    QString printedSpeed;
    QString usernamePrefix;
    QString usernameLength = QStringLiteral("6");
    QString passwordLength = QStringLiteral("8");
    QSet<VoucherCharacterClass> usernameClasses{VoucherCharacterClass::lowercase, VoucherCharacterClass::numbers};
    VoucherPasswordMode passwordMode = VoucherPasswordMode::random;
    QSet<VoucherCharacterClass> passwordClasses{VoucherCharacterClass::lowercase, VoucherCharacterClass::uppercase,
                                                VoucherCharacterClass::numbers};
    QString batchNote;
    bool createDisabled = false;

    // The printed values of a profile row (price, validity, data, speed).
    void applyProfileDefaults(const QList<QVariantMap> &profiles);

    // Field messages (nullopt when the value is good).
    static std::optional<QString> countError(const QString &text);
    static std::optional<QString> sharedUsersError(const QString &text);
    static std::optional<QString> lengthError(const QString &text);
    // The first message of the whole form (fields, then character classes).
    std::optional<QString> validate() const;
};

// What a batch run ended with. `cards` are every user that exists on the
// router because of this run, with their passwords, also when the run failed
// or was cancelled part way.
struct VoucherBatchOutcome
{
    QString batchTag;
    QString comment;
    QList<VoucherCredential> cards;
    std::optional<QString> failure;
    bool cancelled = false;
};

// Creates one batch of cards on the active router. RouterOS v7: one
// add-batch-users command; the router makes names and passwords, and the rows
// are read back by the batch comment. RouterOS v6: names and passwords made
// here from a secure random source, unique against the router and the batch,
// one user per card, the profile bound and activated with the router's own
// create-and-activate-profile. v6 requests are pipelined over the client's
// one connection (`window` cards in flight) and report progress per card.
class VoucherBatchCreator : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxCount = 5000;

    VoucherBatchCreator(std::shared_ptr<RouterOsClient> client, QList<QVariantMap> profiles, QObject *parent = nullptr);

    // Runs the batch. Never throws for router failures: they end the run and
    // are carried in the outcome with the cards made so far.
    QCoro::Task<VoucherBatchOutcome> create(VoucherBatchForm form, QString batchTag);
    // Stops a v6 run after the cards in flight (they are kept in the outcome).
    void cancel() { m_cancelled = true; }
    void setWindow(int window) { m_window = std::max(1, window); }
    void setV7ListDelayMs(int ms) { m_v7DelayMs = ms; }

    static QString newBatchTag();
    static QString batchComment(const QString &tag, const QString &note);
    static QString characterPool(const QSet<VoucherCharacterClass> &classes);
    static QString selectedCharacters(const QSet<VoucherCharacterClass> &classes);
    static QString randomString(const QString &pool, int length);
    // The rows of a command reply that name a user.
    static QList<QVariantMap> mapsFromCommand(const QVariant &reply);

Q_SIGNALS:
    void progress(int created, int target);

private:
    QCoro::Task<void> createV7(VoucherBatchForm form, QString comment, int count, VoucherBatchOutcome *outcome);
    QCoro::Task<void> createV6(VoucherBatchForm form, QString comment, int count, VoucherBatchOutcome *outcome);
    std::optional<QString> profileValidity(const std::optional<QString> &profile) const;

    std::shared_ptr<RouterOsClient> m_client;
    QList<QVariantMap> m_profiles;
    bool m_cancelled = false;
    int m_window = 16;
    int m_v7DelayMs = 400;
    // Tells a run whether the creator is still there to report to.
    LifetimeScope m_scope;
};

} // namespace corvane
