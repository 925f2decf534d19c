#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

namespace corvane {

class ProviderContainer;

// The router's own tools of the user database. What they produce (voucher
// pages, a usage report, a database copy) stays in the router's files.
namespace router_tools {

// Parameters of generate-voucher: the template trimmed (sent also when
// empty) and, for a named user, that user's .id as "numbers".
QVariantMap voucherParams(const QString &templateName, const QString &userId);
QVariantMap backupParams(const QString &fileName, bool overwrite);
QVariantMap reportParams(const QString &templateName, const QString &columns);

// Looks the user up by name when one is given ("لم يتم العثور على المستخدم
// المحدد." when none matches, "تعذر قراءة رقم المستخدم." without an id; the
// first of several matches counts) and runs generate-voucher.
QCoro::Task<void> generateVouchers(ProviderContainer &container, QString userName, QString templateName);
QCoro::Task<void> saveDatabase(ProviderContainer &container, QString fileName, bool overwrite);
QCoro::Task<void> generateReport(ProviderContainer &container, QString templateName, QString columns);

} // namespace router_tools

} // namespace corvane
