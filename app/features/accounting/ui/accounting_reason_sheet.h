#pragma once

#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace corvane {

class AccountingButtonPair;
class AccountingSheetScroll;
class FormField;

// The texts of one reason sheet.
struct AccountingReasonSheetTexts
{
    QString objectName;
    int panelWidth = 680;
    QString title;
    QString subtitle;     // the party: a point's or a customer's name
    QString note;         // what the reversal keeps and what it changes
    QString reasonLabel;  // "سبب عكس ..."
    QString reasonHint;   // an example reason
    QString confirmText;  // "تأكيد عكس ..."
    QString requiredText; // shown when confirmed without a reason
};

// A sheet that confirms the reversal of one record and asks why: a red
// header, a note, the record's details (the subclass's rows) and the reason.
// It writes nothing: it closes with the trimmed reason, never empty.
class AccountingReasonSheet : public ModalSheet
{
    Q_OBJECT
public:
    FormField *reasonField() const { return m_reason; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    AccountingButtonPair *buttons() const { return m_buttons; }
    // The shown value of a detail tile by its label; empty when not shown.
    QString detailValue(const QString &label) const;

    // The confirm action: closes with the trimmed reason, or shows the
    // "required" text under the field and stays open.
    void submit();

    // Runs the sheet over its window: the reason when confirmed, else none.
    static QCoro::Task<std::optional<QString>> ask(AccountingReasonSheet *sheet);

Q_SIGNALS:
    void submitted(const QString &reason);

protected:
    AccountingReasonSheet(QWidget *over, const AccountingReasonSheetTexts &texts);
    // The record's rows, between the note and the reason.
    QVBoxLayout *subject() const { return m_subject; }
    // Detail tiles in a wrapping row: (label, value, left to right).
    void addDetails(const QList<std::tuple<QString, QString, bool>> &tiles, int maxLines = 2, int maxWidth = 280);
    // A small label and a bold left-to-right identifier, cut when long.
    void addIdentifier(const QString &label, const QString &value, const QString &objectName = {});

private:
    AccountingSheetScroll *m_scroll;
    QVBoxLayout *m_subject;
    FormField *m_reason;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    AccountingButtonPair *m_buttons;
    QString m_required;
};

} // namespace corvane
