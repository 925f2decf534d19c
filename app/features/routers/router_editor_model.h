#pragma once

#include "core/models/managed_router.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What the router editor closes with.
struct RouterEditorResult
{
    ManagedRouter router;
    // As typed, not trimmed; empty keeps the stored password.
    QString password;
    // "Save and connect" rather than "save only".
    bool connect = false;
};

// How the editor names one connection mode.
struct RouterModeInfo
{
    RouterOsConnectionMode mode;
    QString longLabel;
    QString shortLabel;
    QString serviceName;
    int defaultPort;
};

// The state, rules and result of the four-step router editor, without any
// widget: the page shows it and calls its operations. The editor stores
// nothing; it validates the input and builds the router.
class RouterEditorModel : public QObject
{
    Q_OBJECT
public:
    enum class Field { name, host, port, username, password, customer };

    struct StepData
    {
        QString title;
        QString subtitle;
        QString icon; // Material icon name
    };

    // The outcome of checking a step or saving.
    struct Check
    {
        bool passed = true;
        // The floating notice to show when the check failed.
        QString notice;
    };

    static constexpr int stepCount = 4;
    static const QList<StepData> &steps();
    static const RouterModeInfo &modeInfo(RouterOsConnectionMode mode);
    static RouterOsConnectionMode controlModeOf(RouterOsGeneration generation);
    static constexpr const char *defaultHost = "192.168.88.1";

    explicit RouterEditorModel(std::optional<ManagedRouter> router = std::nullopt, bool hasStoredPassword = false,
                               QObject *parent = nullptr);

    bool editing() const { return m_router.has_value(); }
    const std::optional<ManagedRouter> &router() const { return m_router; }
    bool hasStoredPassword() const { return m_hasStoredPassword; }
    bool isV7() const { return m_generation == RouterOsGeneration::v7; }

    QString text(Field field) const;
    void setText(Field field, const QString &text);
    RouterOsGeneration generation() const { return m_generation; }
    RouterOsConnectionMode mode() const { return m_mode; }
    int currentStep() const { return m_currentStep; }
    bool modeChoiceRequired() const { return m_modeChoiceRequired; }
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool obscure);
    // The mode is the generation's control mode and no explicit choice is pending.
    bool modeIsControlMode() const { return m_mode == controlModeOf(m_generation); }
    bool showsUnsupportedModeWarning() const { return m_modeChoiceRequired || !modeIsControlMode(); }

    // Changes only: picking the generation already selected does nothing.
    void setGeneration(RouterOsGeneration generation);
    // Picking the selected entry again counts as a choice.
    void setMode(RouterOsConnectionMode mode);

    QList<RouterOsConnectionMode> availableModes() const { return {controlModeOf(m_generation)}; }
    QString endpointPreview() const;
    std::optional<QString> standardPortWarning() const;
    QString connectionDescription() const;
    // The fields shown on `step`, in order.
    static QList<Field> fieldsOfStep(int step);
    // The message under a field, or none when it passes.
    std::optional<QString> fieldError(Field field) const;
    // The password field's label.
    QString passwordLabel() const;
    bool passwordRequired() const { return !(editing() && m_hasStoredPassword); }

    // Checks `step` (the fields on screen and the step's own rule).
    Check validateStep(int step);
    // Forward moves check the current step first; backward moves never check.
    Check goToStep(int target);
    // Checks steps 0 to 2 and, at the first failure, moves to that step.
    Check validateAll();
    // The result when every step passes, its router stamped `now`; otherwise
    // none and `check` says why.
    std::optional<RouterEditorResult> save(bool connect, Timestamp now, Check *check = nullptr);

    // Whether the operator changed a field, the generation or the mode since the page opened.
    bool hasEdits() const { return snapshot() != m_start; }

    // Fields whose message shows under them since the last validation.
    bool showsError(Field field) const { return m_validatedFields.contains(field); }

    // The port text as a number from 1 to 65535 (blanks around it and
    // Arabic-Indic or Persian digits accepted).
    static std::optional<int> parsePort(const QString &text);
    // A bare IPv4 or IPv6 literal or a DNS name; no blanks, control
    // characters, scheme, path or port.
    static bool isValidHost(const QString &host);

Q_SIGNALS:
    // Any state change: texts, generation, mode, step, visibility, messages.
    void changed();
    // The step changed; the page scrolls to the top.
    void stepChanged(int step);

private:
    std::optional<QString> stepRuleMessage(int step) const;
    void setCurrentStep(int step);
    QStringList snapshot() const;

    std::optional<ManagedRouter> m_router;
    bool m_hasStoredPassword = false;
    QString m_name;
    QString m_host;
    QString m_port;
    QString m_username;
    QString m_password;
    QString m_customer;
    RouterOsGeneration m_generation = RouterOsGeneration::v7;
    RouterOsConnectionMode m_mode = RouterOsConnectionMode::restHttp;
    int m_currentStep = 0;
    bool m_modeChoiceRequired = false;
    bool m_obscurePassword = true;
    QList<Field> m_validatedFields;
    // What the page opened with.
    QStringList m_start;
};

} // namespace corvane
