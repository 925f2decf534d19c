/*
 * Creates a batch of voucher users on a RouterOS router and collects them as printable cards.
 * create() checks the form, then takes one of two ways: on v7 a single command lets the router
 * generate the users, which are then read back; otherwise names and passwords are made here and
 * the users are created one by one, several at a time. Both ways fill the caller's outcome
 * directly, so cards already collected there survive a later exception, which create() turns into
 * the outcome's failure text.
 */
#include "features/vouchers/voucher_batch_creator.h"

#include "core/api/routeros_client.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/router/user_profile_assignment_service.h"
#include "core/failure_messages.h"
#include "core/router/user_profile_assignment_service.h"

#include <QDateTime>

#include <vector>

#include <openssl/rand.h>

namespace corvane {

namespace {

const QString kUsers = QStringLiteral("/user-manager/user");

// Gives nothing for blank text, for anything but digits with an optional sign, and for a number
// too large for int; " 12 " gives 12.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<QString> valueOrNull(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// A template because rows come both as QVariantMap and as RouterRow. A missing or null value reads
// as empty text.
template<typename Row>
QString rowText(const Row &row, const char *key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}

// A uniform index below `bound` from the secure generator.
quint32 secureIndex(quint32 bound)
{
    // Cuts the range to a multiple of `bound`, as a plain remainder would favour low indexes. For
    // 10 the limit is 4294967290, and the six values from there up are drawn again. `bound` must
    // not be 0.
    const quint32 limit = 0xFFFFFFFFu - 0xFFFFFFFFu % bound;
    quint32 value = 0;
    do {
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1)
            throw StateError(QStringLiteral("تعذر توليد أرقام عشوائية آمنة."));
    } while (value >= limit);
    return value % bound;
}

} // namespace

// ---- form

void VoucherBatchForm::applyProfileDefaults(const QList<QVariantMap> &profiles)
{
    std::optional<QVariantMap> row;
    if (selectedProfile && !selectedProfile->isEmpty()) {
        for (const QVariantMap &p : profiles) {
            if (rowText(p, "name") == *selectedProfile) {
                row = p;
                break;
            }
        }
    }
    // With no profile chosen or none of that name, every lookup gives empty text, so the printed
    // fields are cleared and keep nothing from an earlier choice.
    const auto get = [&](const char *key) { return row ? rowText(*row, key) : QString(); };
    printedPrice = get("price");
    printedValidity = get("validity");
    printedDataLimit = get("transfer-limit");
    // Profiles can carry the limit under either key; transfer-limit wins when both are filled.
    if (printedDataLimit.isEmpty())
        printedDataLimit = get("data-limit");
    printedSpeed = VoucherCredential::joinSpeed(get("rate-limit-rx"), get("rate-limit-tx")).value_or(QString());
}

std::optional<QString> VoucherBatchForm::countError(const QString &text)
{
    const auto n = wholeNumber(text);
    // The message spells out its own upper limit, so it has to change together with maxCount.
    if (!n || *n < 1 || *n > VoucherBatchCreator::maxCount)
        return QStringLiteral("من 1 إلى 5000.");
    return std::nullopt;
}

std::optional<QString> VoucherBatchForm::sharedUsersError(const QString &text)
{
    // The word must be in lower case; it is passed on to the router as typed, apart from outer
    // spaces.
    if (text.trimmed() == QLatin1String("unlimited"))
        return std::nullopt;
    const auto n = wholeNumber(text);
    if (!n || *n < 1)
        return QStringLiteral("رقم صحيح.");
    return std::nullopt;
}

std::optional<QString> VoucherBatchForm::lengthError(const QString &text)
{
    const auto n = wholeNumber(text);
    if (!n || *n < 1 || *n > 64)
        return QStringLiteral("من 1 إلى 64.");
    return std::nullopt;
}

// Returns the first problem found, or nothing when the form can run. Password length and classes
// are checked only in random mode, since the other modes generate no password; a leftover length
// of "abc" does not block them.
std::optional<QString> VoucherBatchForm::validate() const
{
    if (auto e = countError(batchCount))
        return e;
    if (auto e = sharedUsersError(sharedUsers))
        return e;
    if (auto e = lengthError(usernameLength))
        return e;
    if (passwordMode == VoucherPasswordMode::random) {
        if (auto e = lengthError(passwordLength))
            return e;
    }
    if (usernameClasses.isEmpty())
        return QStringLiteral("اختر نوعًا واحدًا على الأقل لأحرف اسم المستخدم.");
    if (passwordMode == VoucherPasswordMode::random && passwordClasses.isEmpty())
        return QStringLiteral("اختر نوعًا واحدًا على الأقل لأحرف كلمة المرور.");
    return std::nullopt;
}

// ---- helpers

VoucherBatchCreator::VoucherBatchCreator(std::shared_ptr<RouterOsClient> client, QList<QVariantMap> profiles,
                                         QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_profiles(std::move(profiles))
{}

// The millisecond clock tells runs apart. That matters because the tag starts the batch comment,
// by which createV7 finds its users.
QString VoucherBatchCreator::newBatchTag()
{
    return QStringLiteral("CV-") + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Tag "CV-17" with note " lobby " gives "CV-17 | lobby"; a blank note leaves the tag alone.
QString VoucherBatchCreator::batchComment(const QString &tag, const QString &note)
{
    const QString n = note.trimmed();
    return n.isEmpty() ? tag : tag + QStringLiteral(" | ") + n;
}

// Leaves out l, I, O, 0 and 1, which are easily misread on a printed card. Used where names are
// made here; on v7 the router gets only the class names.
QString VoucherBatchCreator::characterPool(const QSet<VoucherCharacterClass> &classes)
{
    QString pool;
    if (classes.contains(VoucherCharacterClass::lowercase))
        pool += QStringLiteral("abcdefghijkmnopqrstuvwxyz");
    if (classes.contains(VoucherCharacterClass::uppercase))
        pool += QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    if (classes.contains(VoucherCharacterClass::numbers))
        pool += QStringLiteral("23456789");
    return pool;
}

// Tests the classes in a fixed order instead of walking the set, whose order is not stable, so the
// same choice gives the same text.
QString VoucherBatchCreator::selectedCharacters(const QSet<VoucherCharacterClass> &classes)
{
    QStringList words;
    if (classes.contains(VoucherCharacterClass::lowercase))
        words << QStringLiteral("lowercase");
    if (classes.contains(VoucherCharacterClass::uppercase))
        words << QStringLiteral("uppercase");
    if (classes.contains(VoucherCharacterClass::numbers))
        words << QStringLiteral("numbers");
    return words.join(QLatin1Char(','));
}

QString VoucherBatchCreator::randomString(const QString &pool, int length)
{
    // Also keeps secureIndex from being called with a bound of 0.
    if (pool.isEmpty())
        return {};
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += pool.at(int(secureIndex(quint32(pool.size()))));
    return out;
}

// Accepts a list of users or a single one and skips anything without a name. A reply of another
// shape gives an empty list, which makes createV7 look the users up by comment.
QList<QVariantMap> VoucherBatchCreator::mapsFromCommand(const QVariant &reply)
{
    const auto names = [](const QVariantMap &m) {
        return m.contains(QStringLiteral("name")) || m.contains(QStringLiteral("username"));
    };
    QList<QVariantMap> out;
    if (reply.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : reply.toList()) {
            if (v.typeId() == QMetaType::QVariantMap && names(v.toMap()))
                out.append(v.toMap());
        }
    } else if (reply.typeId() == QMetaType::QVariantMap && names(reply.toMap())) {
        out.append(reply.toMap());
    }
    return out;
}

// Fallback for a form without a printed validity. The first profile of that name decides, even if
// its validity is empty.
std::optional<QString> VoucherBatchCreator::profileValidity(const std::optional<QString> &profile) const
{
    if (!profile || profile->isEmpty())
        return std::nullopt;
    for (const QVariantMap &p : m_profiles) {
        if (rowText(p, "name") == *profile) {
            const QString v = rowText(p, "validity");
            return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        }
    }
    return std::nullopt;
}

// ---- the run

QCoro::Task<VoucherBatchOutcome> VoucherBatchCreator::create(VoucherBatchForm form, QString batchTag)
{
    VoucherBatchOutcome outcome;
    outcome.batchTag = batchTag;
    outcome.comment = batchComment(batchTag, form.batchNote);
    // A form that fails here ends the run before anything is sent to the router.
    if (const auto error = form.validate()) {
        outcome.failure = *error;
        co_return outcome;
    }
    // validate() has accepted the count, so the optional holds a value.
    const int count = *wholeNumber(form.batchCount);
    // A run keeps the cards it made even when the creator goes meanwhile: it
    // holds what it needs by value and only asks the scope whether it may
    // still report to it.
    const LifetimeScope::Token creator = m_scope.token();
    Q_EMIT progress(0, count);
    try {
        if (m_client->profile().generation() == RouterOsGeneration::v7)
            co_await createV7(form, outcome.comment, count, &outcome);
        else
            co_await createV6(form, outcome.comment, count, &outcome);
    } catch (...) {
        outcome.failure = failureText(std::current_exception());
    }
    // The scope is asked first because m_cancelled belongs to the creator and can't be read once
    // that is gone. A failure outranks a cancel, so the outcome never reports both.
    if (!creator.ownerGone() && m_cancelled && !outcome.failure)
        outcome.cancelled = true;
    co_return outcome;
}

QCoro::Task<void> VoucherBatchCreator::createV7(VoucherBatchForm form, QString comment, int count,
                                                VoucherBatchOutcome *outcome)
{
    QVariantMap params;
    params.insert(QStringLiteral("number-of-users"), QString::number(count));
    params.insert(QStringLiteral("username-length"), form.usernameLength.trimmed());
    params.insert(QStringLiteral("username-prefix"), form.usernamePrefix.trimmed());
    params.insert(QStringLiteral("username-characters"), selectedCharacters(form.usernameClasses));
    // This one field carries the mode as well: a number asks for random passwords, a fixed word
    // selects either of the other two modes.
    switch (form.passwordMode) {
    case VoucherPasswordMode::random:
        params.insert(QStringLiteral("password-length"), form.passwordLength.trimmed());
        break;
    case VoucherPasswordMode::sameAsUsername:
        params.insert(QStringLiteral("password-length"), QStringLiteral("same-as-username"));
        break;
    case VoucherPasswordMode::empty: params.insert(QStringLiteral("password-length"), QStringLiteral("empty")); break;
    }
    params.insert(QStringLiteral("password-characters"), selectedCharacters(form.passwordClasses));
    params.insert(QStringLiteral("shared-users"), form.sharedUsers.trimmed());
    params.insert(QStringLiteral("disabled"), form.createDisabled ? QStringLiteral("yes") : QStringLiteral("no"));
    params.insert(QStringLiteral("comment"), comment);
    // Left out entirely when nothing is chosen, so that no empty profile name is sent.
    if (form.selectedProfile && !form.selectedProfile->isEmpty())
        params.insert(QStringLiteral("profile"), *form.selectedProfile);
    if (form.selectedGroup && !form.selectedGroup->isEmpty())
        params.insert(QStringLiteral("group"), *form.selectedGroup);

    const LifetimeScope::Token creator = m_scope.token();
    // The local pointer keeps the client alive over the waits below even if the creator goes; the
    // validity is worked out now because it may need m_profiles.
    auto client = m_client;
    const std::optional<QString> validity =
        valueOrNull(form.printedValidity) ? valueOrNull(form.printedValidity) : profileValidity(form.selectedProfile);
    const QVariant reply = co_await client->command(kUsers + QStringLiteral("/add-batch-users"), params);
    if (!creator.ownerGone())
        Q_EMIT progress(count, count);
    QList<QVariantMap> rows = mapsFromCommand(reply);
    // The router adds the users in the background: look for them by the batch comment.
    try {
        if (rows.isEmpty()) {
            QtTimerFactory timers;
            co_await sleepFor(timers, m_v7DelayMs);
            QVariantMap query;
            query.insert(QStringLiteral("comment"), comment);
            rows = toMaps(co_await client->list(kUsers, query));
        }
        // Last resort when the filtered query finds nothing: fetch every user and compare the
        // comment here, character for character.
        if (rows.isEmpty()) {
            const QList<RouterRow> all = co_await client->list(kUsers);
            for (const RouterRow &row : all) {
                if (rowText(row, "comment") == comment)
                    rows.append(row.toMap());
            }
        }
    } catch (...) {
        // The add command has already run by now, so this message says so and names the comment; a
        // bare read error would invite a second run and a duplicate batch.
        throw StateError(QStringLiteral("تم تنفيذ أمر إنشاء الدفعة على الراوتر، لكن تعذرت قراءة الكروت: ") +
                         failureText(std::current_exception()) + QStringLiteral(" ابحث عنها بتعليق الدفعة ") + comment);
    }
    for (const QVariantMap &row : rows) {
        // Print values come from the form, as a user row describes the account and not what the
        // card should show.
        VoucherCredential card =
            VoucherCredential::fromUser(row, form.selectedProfile, valueOrNull(form.printedPrice), validity,
                                        valueOrNull(form.printedDataLimit), valueOrNull(form.printedSpeed));
        if (!card.username.isEmpty())
            outcome->cards.append(card);
    }
}

QCoro::Task<void> VoucherBatchCreator::createV6(VoucherBatchForm form, QString comment, int count,
                                                VoucherBatchOutcome *outcome)
{
    const QString namePool = characterPool(form.usernameClasses);
    const QString passwordPool = characterPool(form.passwordClasses);
    // Neither fallback shapes a generated text after validate(): the name length is checked, and
    // the password length is used only in random mode, where it is checked as well.
    const int nameLength = wholeNumber(form.usernameLength).value_or(6);
    const int passwordLength = wholeNumber(form.passwordLength).value_or(8);
    const QString prefix = form.usernamePrefix.trimmed();
    auto client = m_client;
    const LifetimeScope::Token creator = m_scope.token();
    const std::optional<QString> validity =
        valueOrNull(form.printedValidity) ? valueOrNull(form.printedValidity) : profileValidity(form.selectedProfile);
    // Names already on the router count as taken, so a random name that collides is redrawn here
    // and not refused by the router.
    QSet<QString> taken;
    const QList<RouterRow> existing = co_await client->list(kUsers);
    for (const RouterRow &row : existing) {
        QString name = rowText(row, "name");
        if (name.isEmpty())
            name = rowText(row, "username");
        if (!name.isEmpty())
            taken.insert(name);
    }
    const std::optional<QString> profile = form.selectedProfile;
    const bool assignProfile = profile && !profile->isEmpty();

    // Cards are made in order; `window` of them are on the wire at once over
    // the one connection. Each card slot is filled as soon as its user exists.
    QList<std::optional<VoucherCredential>> made(count);
    // Shared by all workers. They are coroutines that give way only at a co_await, and there is
    // none between the loop test and next++, so two of them can't claim the same slot.
    int next = 0;
    int created = 0;
    std::optional<QString> failure;
    UserProfileAssignmentService assignments(client);

    // Captures by reference, so this frame and the lambda itself have to outlive every worker. In
    // the loop test ownerGone() stands before m_cancelled, which is a member of the creator.
    auto worker = [&]() -> QCoro::Task<void> {
        // A creator that went stops the run as a cancel does.
        while (!failure && next < count && !creator.ownerGone() && !m_cancelled) {
            const int index = next++;
            QString name;
            int attempts = 0;
            do {
                // Ends the search when names run out: digits only at length 1 allow 8 names per
                // prefix, so a ninth card gives up after 200 tries.
                if (++attempts > 200) {
                    failure = QStringLiteral("تعذر إنشاء أسماء فريدة. زد طول اسم المستخدم أو غيّر البادئة.");
                    co_return;
                }
                name = prefix + randomString(namePool, nameLength);
            } while (taken.contains(name));
            // Reserved before the wait for the router, otherwise another worker could draw the
            // same name meanwhile.
            taken.insert(name);
            QString password;
            if (form.passwordMode == VoucherPasswordMode::sameAsUsername)
                password = name;
            else if (form.passwordMode == VoucherPasswordMode::random)
                password = randomString(passwordPool, passwordLength);
            QVariantMap fields;
            fields.insert(QStringLiteral("name"), name);
            fields.insert(QStringLiteral("password"), password);
            fields.insert(QStringLiteral("shared-users"), form.sharedUsers.trimmed());
            fields.insert(QStringLiteral("comment"), comment);
            fields.insert(QStringLiteral("disabled"),
                          form.createDisabled ? QStringLiteral("yes") : QStringLiteral("no"));
            try {
                co_await client->create(kUsers, fields);
            } catch (...) {
                // The first failure is kept, as later ones often follow from it. The other workers
                // finish the card they are on and stop at their loop test.
                if (!failure)
                    failure = failureText(std::current_exception());
                co_return;
            }
            VoucherCredential card;
            card.username = name;
            card.password = password;
            card.profile = profile;
            card.validity = validity;
            card.price = valueOrNull(form.printedPrice);
            card.dataLimit = valueOrNull(form.printedDataLimit);
            card.speed = valueOrNull(form.printedSpeed);
            card.comment = comment;
            // The user exists now: it is kept whatever happens to its profile.
            made[index] = card;
            // Runs after the slot is filled, so a failed assignment ends the run but the card
            // still reaches the outcome.
            if (assignProfile) {
                try {
                    co_await assignments.assign(*profile, name, true);
                } catch (...) {
                    if (!failure)
                        failure = QStringLiteral("تم إنشاء الكرت %1 لكن تعذر إسناد الباقة: ").arg(name) +
                                  failureText(std::current_exception());
                    co_return;
                }
            }
            // Counts cards finished with their profile, in order of completion. After a failed
            // assignment it is lower than the number of cards kept.
            ++created;
            if (!creator.ownerGone())
                Q_EMIT progress(created, count);
        }
    };
    std::vector<QCoro::Task<void>> workers;
    // A QCoro task starts running when it is called, so the requests overlap from here on. For a
    // small batch the count is the limit: 3 cards start at most 3 workers.
    for (int i = 0; i < std::min(m_window, count); ++i)
        workers.push_back(worker());
    // Waiting in turn does not run them in turn; it only holds this frame until each has ended.
    for (auto &w : workers)
        co_await w;
    // Goes by slot, not by time of completion. Slots never filled are skipped: with 0 and 2 made
    // and 1 failed, two cards come out.
    for (const auto &slot : made) {
        if (slot)
            outcome->cards.append(*slot);
    }
    // Thrown only after the cards are handed over, so create() can report the failure along with
    // them. A cancel sets no failure and returns normally.
    if (failure)
        throw StateError(*failure);
}

} // namespace corvane
