/*
 * Holds the state of a four-step form for adding or editing a router and turns it into a
 * RouterEditorResult. Text is kept as typed; trimming, digit conversion and range checks happen
 * only when a value is checked, previewed or saved. Choosing a mode overwrites the port with that
 * service's default, and choosing a generation does so only for a new router. Moving forward
 * checks the step being left, while saving checks the first three steps again and jumps to the
 * first that fails, so a result is built only from input that passed. Changes are announced
 * through changed(), step moves through stepChanged() as well.
 */
#include "features/routers/router_editor_model.h"

#include <QHostAddress>
#include <QUrl>

namespace corvane {

namespace {

// Maps Arabic-Indic (U+0660 to U+0669) and extended Arabic-Indic digits (U+06F0 to U+06F9) to
// ASCII, so "٨٠" becomes "80". Other characters pass through unchanged, so callers still have to
// check that the result is a number.
QString digitsToLatin(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            out.append(QChar(u'0' + (u - 0x0660)));
        else if (u >= 0x06F0 && u <= 0x06F9)
            out.append(QChar(u'0' + (u - 0x06F0)));
        else
            out.append(c);
    }
    return out;
}

// Accepts 1 to 63 ASCII letters, digits, hyphens or underscores, with no hyphen at either end. The
// empty label that "a..b" yields when split is refused here.
bool isDnsLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

// Returns true for empty text, so both callers rule that out first: parsePort by its own test,
// isValidHost through isDnsLabel.
bool allDigits(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

} // namespace

// The position in this list is the step number that fieldsOfStep and stepRuleMessage switch on, so
// reordering entries means changing those too.
const QList<RouterEditorModel::StepData> &RouterEditorModel::steps()
{
    static const QList<StepData> list{
        {QStringLiteral("هوية الراوتر"), QStringLiteral("الاسم والعنوان"), QStringLiteral("badge")},
        {QStringLiteral("طريقة الاتصال"), QStringLiteral("v6 / v7 والخدمة"), QStringLiteral("settings_ethernet")},
        {QStringLiteral("الدخول والأمان"), QStringLiteral("حساب RouterOS"), QStringLiteral("lock")},
        {QStringLiteral("المراجعة والحفظ"), QStringLiteral("تأكيد الإعدادات"), QStringLiteral("fact_check")},
    };
    return list;
}

const RouterModeInfo &RouterEditorModel::modeInfo(RouterOsConnectionMode mode)
{
    static const RouterModeInfo infos[] = {
        {RouterOsConnectionMode::restHttp, QStringLiteral("REST HTTP — www"), QStringLiteral("REST HTTP"),
         QStringLiteral("www"), 80},
        {RouterOsConnectionMode::restHttps, QStringLiteral("REST HTTPS — www-ssl"), QStringLiteral("REST HTTPS"),
         QStringLiteral("www-ssl"), 443},
        {RouterOsConnectionMode::api, QStringLiteral("RouterOS API — api"), QStringLiteral("API"),
         QStringLiteral("api"), 8728},
        {RouterOsConnectionMode::apiSsl, QStringLiteral("RouterOS API-SSL — api-ssl"), QStringLiteral("API-SSL"),
         QStringLiteral("api-ssl"), 8729},
    };
    // The enum value is the index, so the table has to keep the order of the enumerators; an entry
    // out of place would give a mode another service's port and labels.
    return infos[static_cast<int>(mode)];
}

RouterOsConnectionMode RouterEditorModel::controlModeOf(RouterOsGeneration generation)
{
    return generation == RouterOsGeneration::v7 ? RouterOsConnectionMode::restHttp : RouterOsConnectionMode::api;
}

// The stored password is never loaded into m_password; only the fact that one exists is kept, and
// for a new router that flag is forced to false. The initializer tests the member m_router,
// because the parameter has been moved from, so m_router must be declared before
// m_hasStoredPassword.
RouterEditorModel::RouterEditorModel(std::optional<ManagedRouter> router, bool hasStoredPassword, QObject *parent)
    : QObject(parent)
    , m_router(std::move(router))
    , m_hasStoredPassword(m_router && hasStoredPassword)
{
    if (m_router) {
        m_name = m_router->name();
        m_host = m_router->host();
        m_port = QString::number(m_router->port());
        m_username = m_router->username();
        m_customer = m_router->legacyCustomer();
        m_generation = m_router->generation();
        m_mode = m_router->connectionMode();
        // A saved router with an unsupported mode keeps it on display, but step 1 stays blocked
        // until setMode is called.
        m_modeChoiceRequired = !m_router->isSupportedControlMode();
    } else {
        m_host = QString::fromLatin1(defaultHost);
        m_port = QStringLiteral("80");
        m_username = QStringLiteral("cv-app");
        m_customer = QStringLiteral("admin");
        m_generation = RouterOsGeneration::v7;
        m_mode = controlModeOf(m_generation);
    }
    // Taken last, so that it records the loaded values or defaults as the starting state.
    m_start = snapshot();
}

// Lists the editable values in a fixed order, so two snapshots can be compared entry by entry. The
// current step and password visibility are left out because they are not router settings.
QStringList RouterEditorModel::snapshot() const
{
    return {m_name,
            m_host,
            m_port,
            m_username,
            m_password,
            m_customer,
            QString::number(int(m_generation)),
            QString::number(int(m_mode))};
}

QString RouterEditorModel::text(Field field) const
{
    switch (field) {
    case Field::name: return m_name;
    case Field::host: return m_host;
    case Field::port: return m_port;
    case Field::username: return m_username;
    case Field::password: return m_password;
    case Field::customer: return m_customer;
    }
    return {};
}

void RouterEditorModel::setText(Field field, const QString &text)
{
    QString *target = nullptr;
    switch (field) {
    case Field::name: target = &m_name; break;
    case Field::host: target = &m_host; break;
    case Field::port: target = &m_port; break;
    case Field::username: target = &m_username; break;
    case Field::password: target = &m_password; break;
    case Field::customer: target = &m_customer; break;
    }
    // Setting the same text again emits nothing, which keeps an input bound to changed() from
    // looping.
    if (!target || *target == text)
        return;
    *target = text;
    Q_EMIT changed();
}

void RouterEditorModel::setObscurePassword(bool obscure)
{
    if (m_obscurePassword == obscure)
        return;
    m_obscurePassword = obscure;
    Q_EMIT changed();
}

// Replaces the mode with the one that belongs to the generation. For a new router the port
// follows, so going from v7 to v6 turns 80 into 8728. When editing, the port is left alone and the
// user must confirm the service through setMode before step 1 passes.
void RouterEditorModel::setGeneration(RouterOsGeneration generation)
{
    if (generation == m_generation)
        return;
    m_generation = generation;
    m_mode = controlModeOf(generation);
    if (editing()) {
        m_modeChoiceRequired = true;
    } else {
        m_port = QString::number(modeInfo(m_mode).defaultPort);
        m_modeChoiceRequired = false;
    }
    Q_EMIT changed();
}

// Has no early return for an unchanged mode: choosing the current one again still counts as the
// explicit choice that clears m_modeChoiceRequired. Any custom port is replaced by the default of
// the service.
void RouterEditorModel::setMode(RouterOsConnectionMode mode)
{
    m_mode = mode;
    m_port = QString::number(modeInfo(mode).defaultPort);
    m_modeChoiceRequired = false;
    Q_EMIT changed();
}

// Returns the port for 1 to 65535 and nothing otherwise. "٨٠٨٠" gives 8080; "+80" fails the digit
// test, and "65536" passes it but fails the range.
std::optional<int> RouterEditorModel::parsePort(const QString &text)
{
    const QString trimmed = digitsToLatin(text.trimmed());
    // The limit of five characters also keeps toInt well inside the range of int.
    if (trimmed.isEmpty() || trimmed.size() > 5 || !allDigits(trimmed))
        return std::nullopt;
    const int port = trimmed.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool RouterEditorModel::isValidHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Format characters are invisible, such as the direction marks that can come along when text
    // is pasted, so they are refused along with spaces and control characters.
    for (const QChar c : host)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    QHostAddress address;
    if (address.setAddress(host)) {
        // Scoped IPv6 literals ("fe80::1%eth0") name an interface of this
        // computer, which means nothing to the relay.
        return address.scopeId().isEmpty();
    }
    // A DNS name, internationalised names in their ASCII form.
    const QByteArray ace = QUrl::toAce(host, QUrl::AceTransitionalProcessing);
    // The length is tested again because the ASCII form of an internationalised name can be longer
    // than what was typed; an empty result means the conversion failed.
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    // One trailing dot, the DNS root, is allowed: "router.lan." is checked as "router.lan", while
    // "router.lan.." still leaves an empty label and fails.
    QString name = QString::fromLatin1(ace);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QList<QStringView> labels = QStringView(name).split(QLatin1Char('.'));
    for (const QStringView label : labels)
        if (!isDnsLabel(label))
            return false;
    // "192.168.1.300" is a mistyped address, not a name: a top-level label is never all digits.
    return !allDigits(labels.back());
}

// The review step has no fields, so validating it finds nothing to refuse.
QList<RouterEditorModel::Field> RouterEditorModel::fieldsOfStep(int step)
{
    switch (step) {
    case 0: return {Field::name, Field::host};
    case 1: return {Field::port};
    case 2: return {Field::username, Field::password, Field::customer};
    default: return {};
    }
}

// Gives the message for a single field, or nothing when it is valid. The choice of mode belongs to
// no field and is checked only in stepRuleMessage.
std::optional<QString> RouterEditorModel::fieldError(Field field) const
{
    switch (field) {
    case Field::host: {
        const QString host = m_host.trimmed();
        if (host.isEmpty())
            return QStringLiteral("أدخل عنوان الراوتر.");
        // Tested before isValidHost, which would refuse such text too, so that the user gets the
        // more specific message.
        if (host.contains(QStringLiteral("://")))
            return QStringLiteral("أدخل عنوان IP أو الدومين فقط من دون بروتوكول.");
        if (!isValidHost(host))
            return QStringLiteral("أدخل عنوان IPv4 أو IPv6 أو اسم نطاق صالحًا، دون مسافات أو منفذ أو مسار.");
        return std::nullopt;
    }
    case Field::port:
        if (!parsePort(m_port))
            return QStringLiteral("أدخل منفذًا صحيحًا بين 1 و65535.");
        return std::nullopt;
    case Field::username:
        if (m_username.trimmed().isEmpty())
            return QStringLiteral("أدخل اسم المستخدم.");
        return std::nullopt;
    // Not trimmed, unlike the user name: spaces can be part of a password.
    case Field::password:
        if (passwordRequired() && m_password.isEmpty())
            return QStringLiteral("أدخل كلمة مرور الراوتر.");
        return std::nullopt;
    // Both may stay empty because save fills them in, the name from the host and the customer with
    // "admin".
    case Field::name:
    case Field::customer: return std::nullopt;
    }
    return std::nullopt;
}

QString RouterEditorModel::passwordLabel() const
{
    return editing() && m_hasStoredPassword ? QStringLiteral("كلمة المرور الجديدة (اتركها فارغة للإبقاء عليها)")
                                            : QStringLiteral("كلمة مرور RouterOS");
}

// Gives the notice for a whole step, stopping at its first problem. It covers the same fields as
// fieldError, and step 1 also needs a settled mode.
std::optional<QString> RouterEditorModel::stepRuleMessage(int step) const
{
    switch (step) {
    case 0: {
        const QString host = m_host.trimmed();
        if (host.isEmpty())
            return QStringLiteral("أدخل عنوان الراوتر قبل المتابعة.");
        if (host.contains(QStringLiteral("://")))
            return QStringLiteral("احذف البروتوكول من عنوان الراوتر.");
        if (!isValidHost(host))
            return QStringLiteral("عنوان الراوتر غير صالح؛ أدخل IPv4 أو IPv6 أو اسم نطاق.");
        return std::nullopt;
    }
    case 1:
        // Checked before the port, since choosing a mode rewrites the port anyway.
        if (m_modeChoiceRequired || !modeIsControlMode())
            return QStringLiteral("اختر خدمة الربط المسموحة لهذا الجيل صراحةً.");
        if (!parsePort(m_port))
            return QStringLiteral("أدخل منفذًا صحيحًا بين 1 و65535.");
        return std::nullopt;
    case 2:
        if (m_username.trimmed().isEmpty())
            return QStringLiteral("أدخل اسم مستخدم RouterOS.");
        if (passwordRequired() && m_password.isEmpty())
            return QStringLiteral("أدخل كلمة مرور RouterOS.");
        return std::nullopt;
    default: return std::nullopt;
    }
}

RouterEditorModel::Check RouterEditorModel::validateStep(int step)
{
    // The step's own fields show their messages from now on.
    bool formValid = true;
    // Runs through all fields without stopping at the first error, so that each one is marked and
    // can show its own message.
    for (const Field field : fieldsOfStep(step)) {
        if (!m_validatedFields.contains(field))
            m_validatedFields.append(field);
        if (fieldError(field))
            formValid = false;
    }
    const std::optional<QString> rule = stepRuleMessage(step);
    Check check;
    // Both checks have to agree; the rule's text is preferred as the notice, and the general one
    // covers a field error without a rule.
    check.passed = formValid && !rule;
    if (!check.passed)
        check.notice = rule.value_or(QStringLiteral("راجع الحقول المطلوبة قبل المتابعة."));
    Q_EMIT changed();
    return check;
}

// Does no validation itself, so callers decide whether the move is allowed. The step is stored
// before the signals, so listeners already read the new one.
void RouterEditorModel::setCurrentStep(int step)
{
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    Q_EMIT changed();
    Q_EMIT stepChanged(step);
}

// Going back is never checked. Going forward checks only the step being left, so a jump from 0 to
// 3 skips steps 1 and 2, which validateAll covers on saving. An out-of-range or unchanged target
// is ignored and returns a default Check.
RouterEditorModel::Check RouterEditorModel::goToStep(int target)
{
    if (target < 0 || target >= stepCount || target == m_currentStep)
        return {};
    if (target > m_currentStep) {
        const Check check = validateStep(m_currentStep);
        if (!check.passed)
            return check;
    }
    setCurrentStep(target);
    return {};
}

RouterEditorModel::Check RouterEditorModel::validateAll()
{
    // Stops at the first failing step and opens it, so fields of later steps are not marked yet.
    // The fourth step has nothing to check.
    for (int step = 0; step < 3; ++step) {
        const Check check = validateStep(step);
        if (!check.passed) {
            setCurrentStep(step);
            return check;
        }
    }
    return {};
}

// Returns nothing when validation fails; `check`, if given, is filled in either way so the caller
// can show the notice.
std::optional<RouterEditorResult> RouterEditorModel::save(bool connect, Timestamp now, Check *check)
{
    const Check result = validateAll();
    if (check)
        *check = result;
    if (!result.passed)
        return std::nullopt;

    // Relies on validateAll having just parsed the same text; without that the optional could be
    // empty.
    const int port = *parsePort(m_port);
    // The single mode is split into transport and TLS: restHttps becomes rest with TLS, api
    // becomes api without.
    const bool api = m_mode == RouterOsConnectionMode::api || m_mode == RouterOsConnectionMode::apiSsl;
    const RouterOsTransport transport = api ? RouterOsTransport::api : RouterOsTransport::rest;
    const bool useTls = m_mode == RouterOsConnectionMode::restHttps || m_mode == RouterOsConnectionMode::apiSsl;
    const QString host = m_host.trimmed();
    const QString name = m_name.trimmed().isEmpty() ? host : m_name.trimmed();
    const QString customer = m_customer.trimmed().isEmpty() ? QStringLiteral("admin") : m_customer.trimmed();

    ManagedRouter router;
    if (!m_router) {
        ManagedRouter::NewRouter fields;
        fields.name = name;
        fields.host = host;
        fields.port = port;
        fields.username = m_username.trimmed();
        fields.generation = m_generation;
        fields.transport = transport;
        fields.useTls = useTls;
        fields.allowSelfSigned = false;
        fields.certificateSha256 = QString();
        fields.legacyCustomer = customer;
        router = ManagedRouter::create(fields, now);
    } else {
        ManagedRouter::Changes changes;
        changes.name = name;
        changes.host = host;
        changes.port = port;
        changes.username = m_username.trimmed();
        changes.generation = m_generation;
        changes.transport = transport;
        changes.useTls = useTls;
        changes.allowSelfSigned = false;
        changes.certificateSha256 = QString();
        changes.legacyCustomer = customer;
        // Step 1 has passed by now, so no mode choice is still pending.
        changes.controlModeConfirmed = true;
        router = m_router->copyWith(changes, now);
    }
    // The password travels beside the router, not in it. When editing it may be empty, which the
    // field's label describes as keeping the stored one.
    return RouterEditorResult{router, m_password, connect};
}

QString RouterEditorModel::endpointPreview() const
{
    QString host = m_host.trimmed();
    if (host.isEmpty())
        host = QString::fromLatin1(defaultHost);
    // An IPv6 literal needs brackets before the port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    bool ok = false;
    int port = digitsToLatin(m_port.trimmed()).toInt(&ok);
    if (!ok)
        port = modeInfo(m_mode).defaultPort;
    const QString authority = host + QLatin1Char(':') + QString::number(port);
    switch (m_mode) {
    case RouterOsConnectionMode::restHttp: return QStringLiteral("http://") + authority + QStringLiteral("/rest");
    case RouterOsConnectionMode::restHttps: return QStringLiteral("https://") + authority + QStringLiteral("/rest");
    case RouterOsConnectionMode::api: return QStringLiteral("api://") + authority;
    case RouterOsConnectionMode::apiSsl: return QStringLiteral("api+tls://") + authority;
    }
    return authority;
}

// Advice only; validation does not consult it. With restHttp, port 443 is reported as the default
// of REST HTTPS, and 8080 as a custom port. The default port and unreadable text give no warning.
std::optional<QString> RouterEditorModel::standardPortWarning() const
{
    bool ok = false;
    const int port = digitsToLatin(m_port.trimmed()).toInt(&ok);
    const RouterModeInfo &selected = modeInfo(m_mode);
    if (!ok || port == selected.defaultPort)
        return std::nullopt;
    for (const RouterOsConnectionMode other : {RouterOsConnectionMode::restHttp, RouterOsConnectionMode::restHttps,
                                               RouterOsConnectionMode::api, RouterOsConnectionMode::apiSsl}) {
        if (other == m_mode)
            continue;
        if (modeInfo(other).defaultPort == port)
            return QStringLiteral("تنبيه: المنفذ %1 هو المنفذ الافتراضي لـ %2، بينما الطريقة المختارة هي %3.")
                .arg(QString::number(port), modeInfo(other).longLabel, selected.longLabel);
    }
    return QStringLiteral("تم استخدام منفذ مخصص بدل المنفذ الافتراضي %1 لخدمة %2.")
        .arg(QString::number(selected.defaultPort), selected.serviceName);
}

QString RouterEditorModel::connectionDescription() const
{
    // Tested before the generation, so that a router saved with a disallowed mode gets the text
    // asking for a correction.
    if (!modeIsControlMode())
        return QStringLiteral("طريقة اتصال محفوظة من إصدار قديم ولا يسمح بها إعداد هذا الجيل. اختر الخدمة المتاحة "
                              "لتصحيحها.");
    if (isV7())
        return QStringLiteral("RouterOS v7 يستخدم REST عبر خدمة www فقط، ويجب أن يكون وصول VPS إلى الراوتر داخل نفق "
                              "الراوتر الدائم.");
    return QStringLiteral("RouterOS v6 يستخدم API الثنائي عبر خدمة api فقط، ويجب أن يكون وصول VPS إلى الراوتر داخل "
                          "نفق الراوتر الدائم.");
}

} // namespace corvane
