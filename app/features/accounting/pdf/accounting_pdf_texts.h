#pragma once

#include "core/timestamp.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"

#include <QString>

namespace corvane {

// The texts the accounting documents share: local dates, file-name parts and
// the labels of methods and states. Pure and static.
class AccountingPdfTexts
{
public:
    // Local time: "2026-03-14".
    static QString dateOnly(const Timestamp &time);
    // Local time: "2026-03-14 09:05".
    static QString dateTimeText(const Timestamp &time);
    // Local time: "20260314_090507".
    static QString stamp(const Timestamp &time);
    // Zero-filled to at least two digits: 7 gives "07", 123 gives "123".
    static QString two(int value);

    // A file-name-safe form of a name or id: runs of anything but ASCII
    // letters and digits, "-", "_" and the letters and digits of the Arabic
    // block become one "_" (so no path, bidirectional-format or other control
    // character survives), one "_" is cut at either end, at most 48
    // characters are kept; "accounting" when nothing is left.
    static QString safeFilePart(const QString &text);
    // Arrows and long dashes ("→", "←", "–", "—") become "-".
    static QString pdfSafeText(const QString &text);
    // Whether a character of the Arabic block (U+0600..U+06FF) is in the text.
    static bool containsArabic(const QString &text);

    // "نقدًا", "تحويل بنكي", "دفع إلكتروني", "أخرى".
    static QString paymentMethodLabel(SalesPointPaymentMethod method);
    // "مسدد", "سداد جزئي", "مستحق".
    static QString settlementStatusLabel(SalesPointSettlementStatus status);
    // The shortest decimal form with at least one decimal: 530 gives "530.0".
    static QString exchangeRateText(const ExactDecimal &rate);
    // The amount text of the books ("1,250 YER").
    static QString amount(const Money &money) { return accountingMoneyText(money); }

    // "CV_Statement_<point>_<stamp>.pdf".
    static QString statementFileName(const QString &pointName, const Timestamp &now);
    // "CV_Receipt_<point>_<payment id>.pdf": the same for every print of a payment.
    static QString paymentReceiptFileName(const QString &pointName, const QString &paymentId);
    // "CV_Financial_Report_<label>_<stamp>.pdf", from the raw period label.
    static QString reportFileName(const QString &label, const Timestamp &now);
    // "CV_Settlement_Closeout_<point>_<settlement id>.pdf".
    static QString settlementCloseoutFileName(const QString &pointName, const QString &settlementId);
};

} // namespace corvane
