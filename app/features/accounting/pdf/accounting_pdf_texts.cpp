/*
 * Turns timestamps, names, enum values and decimals into the strings that the accounting PDFs
 * print or carry as file names. Nothing is stored, so calls can come in any order. The date texts
 * go through one conversion to local time. File names are joined from a fixed prefix, parts
 * cleaned one by one, and either a time stamp or a record number; cleaning each part on its own
 * keeps the underscores between them in place whatever a name holds.
 */
#include "features/accounting/pdf/accounting_pdf_texts.h"

#include "core/presentation/record_number.h"

#include <QDateTime>

namespace corvane {

namespace {

// The zone is the one set on the machine, so one timestamp can print as different days on two
// machines.
QDateTime local(const Timestamp &time)
{
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), Qt::LocalTime);
}

// Letters, digits and the marks that sit on them, of the Arabic block; its
// format characters (number signs, the letter mark), punctuation and symbols
// are left out.
bool keptArabic(QChar c)
{
    // The range is tested before the category because letters of other scripts share these
    // categories.
    const char16_t u = c.unicode();
    if (u < 0x0600 || u > 0x06FF)
        return false;
    switch (c.category()) {
    case QChar::Letter_Other:
    case QChar::Letter_Modifier:
    case QChar::Number_DecimalDigit:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining: return true;
    default: return false;
    }
}

bool kept(QChar c)
{
    // The ASCII ranges are spelled out because QChar's own letter test would let in letters of
    // other scripts too.
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
        return true;
    return keptArabic(c);
}

} // namespace

QString AccountingPdfTexts::two(int value)
{
    // A negative value is left unpadded, since a zero in front of its sign would not read as a
    // number.
    return value >= 0 && value < 10 ? QLatin1Char('0') + QString::number(value) : QString::number(value);
}

QString AccountingPdfTexts::dateOnly(const Timestamp &time)
{
    const QDate d = local(time).date();
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day());
}

QString AccountingPdfTexts::dateTimeText(const Timestamp &time)
{
    const QTime t = local(time).time();
    return dateOnly(time) + QLatin1Char(' ') + two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

QString AccountingPdfTexts::stamp(const Timestamp &time)
{
    const QDateTime dt = local(time);
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::number(d.year()) + two(d.month()) + two(d.day()) + QLatin1Char('_') + two(t.hour()) +
           two(t.minute()) + two(t.second());
}

QString AccountingPdfTexts::safeFilePart(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool lastSeparator = false;
    for (const QChar c : text.trimmed()) {
        // An underscore passes kept() but is sent to the other branch, so that it merges with its
        // neighbours: "Shop / _A" gives "Shop_A".
        if (kept(c) && c != QLatin1Char('_')) {
            out += c;
            lastSeparator = false;
        } else if (!lastSeparator) {
            // A run of other characters and of "_" becomes one "_".
            out += QLatin1Char('_');
            lastSeparator = true;
        }
    }
    // Runs are already single, so one cut at each end is enough. A text of marks alone is "_" here
    // and becomes empty, which the fallback catches.
    if (out.startsWith(QLatin1Char('_')))
        out.remove(0, 1);
    if (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    if (out.isEmpty())
        return QStringLiteral("accounting");
    // What is left is ASCII or from the Arabic block, one UTF-16 unit each, so the cut cannot
    // split a surrogate pair.
    return out.left(48);
}

QString AccountingPdfTexts::pdfSafeText(const QString &text)
{
    QString out = text;
    // Each mark is replaced one for one, so the length stays the same and the spaces around it
    // remain: "a – b" gives "a - b".
    for (const char16_t c : {u'\u2192', u'\u2190', u'\u2013', u'\u2014'})
        out.replace(QChar(c), QLatin1Char('-'));
    return out;
}

bool AccountingPdfTexts::containsArabic(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF)
            return true;
    }
    return false;
}

QString AccountingPdfTexts::paymentMethodLabel(SalesPointPaymentMethod method)
{
    switch (method) {
    case SalesPointPaymentMethod::cash: return QStringLiteral("نقدًا");
    case SalesPointPaymentMethod::bankTransfer: return QStringLiteral("تحويل بنكي");
    case SalesPointPaymentMethod::electronic: return QStringLiteral("دفع إلكتروني");
    // Shares the last return with any value outside the enum. Having no default lets a compiler
    // warn when a new method is not handled.
    case SalesPointPaymentMethod::other: break;
    }
    return QStringLiteral("أخرى");
}

QString AccountingPdfTexts::settlementStatusLabel(SalesPointSettlementStatus status)
{
    switch (status) {
    case SalesPointSettlementStatus::paid: return QStringLiteral("مسدد");
    case SalesPointSettlementStatus::partial: return QStringLiteral("سداد جزئي");
    // An unpaid status and any unknown value both read as due.
    case SalesPointSettlementStatus::unpaid: break;
    }
    return QStringLiteral("مستحق");
}

QString AccountingPdfTexts::exchangeRateText(const ExactDecimal &rate)
{
    // The decimal is kept exactly as typed, so its own digits are the
    // shortest form; trailing zeros of the fraction go, one decimal stays.
    qint64 units = rate.units;
    int scale = rate.scale;
    // Dividing by ten and lowering the scale together keeps the value: 53250 at scale 3 becomes
    // 5325 at scale 2 and prints "53.25". Zero runs down to scale 0 and prints "0.0".
    while (scale > 0 && units % 10 == 0) {
        units /= 10;
        --scale;
    }
    const bool negative = units < 0;
    QString digits = QString::number(units);
    // The sign is cut from the text because negating the number would overflow for the smallest
    // qint64.
    if (negative)
        digits.remove(0, 1);
    QString whole, fraction;
    if (scale == 0) {
        whole = digits;
        fraction = QStringLiteral("0");
    } else {
        // Pads until one digit is left for the whole part: 5 at scale 3 becomes "0005" and prints
        // "0.005".
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        whole = digits.left(digits.size() - scale);
        fraction = digits.right(scale);
    }
    return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') + fraction;
}

QString AccountingPdfTexts::statementFileName(const QString &pointName, const Timestamp &now)
{
    return QStringLiteral("CV_Statement_") + safeFilePart(pointName) + QLatin1Char('_') + stamp(now) +
           QStringLiteral(".pdf");
}

QString AccountingPdfTexts::paymentReceiptFileName(const QString &pointName, const QString &paymentId)
{
    // The payment's short number, as the receipt prints it, not its stored id.
    return QStringLiteral("CV_Receipt_") + safeFilePart(pointName) + QLatin1Char('_') +
           safeFilePart(recordNumberText(paymentId)) + QStringLiteral(".pdf");
}

QString AccountingPdfTexts::reportFileName(const QString &label, const Timestamp &now)
{
    return QStringLiteral("CV_Financial_Report_") + safeFilePart(label) + QLatin1Char('_') + stamp(now) +
           QStringLiteral(".pdf");
}

QString AccountingPdfTexts::settlementCloseoutFileName(const QString &pointName, const QString &settlementId)
{
    return QStringLiteral("CV_Settlement_Closeout_") + safeFilePart(pointName) + QLatin1Char('_') +
           safeFilePart(recordNumberText(settlementId)) + QStringLiteral(".pdf");
}

} // namespace corvane
