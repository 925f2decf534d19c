/*
 * Asks for confirmation before a card from a reversed sale goes back into stock. The constructor
 * lays out the sale, the reversal and the router labels, and each button closes the sheet with its
 * own result. The coroutine maps that result to true, false or nullopt. Neither reads the router
 * nor changes stock: that work belongs to the caller after a true.
 */
#include "features/accounting/ui/voucher_inventory_restore_sheet.h"

#include "core/presentation/record_number.h"
#include "core/presentation/app_status_tone.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/status_badge.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Result of the cancel button. It must differ from ModalSheet::accepted and from the result of a
// sheet closed in another way, or the coroutine would mix up its answers.
constexpr int declined = 2;

} // namespace

VoucherInventoryRestoreSheet::VoucherInventoryRestoreSheet(QWidget *over, const VoucherSale &sale,
                                                           const VoucherSaleReversal &reversal, const Labels &labels,
                                                           const QString &pointName)
    : ModalSheet(over)
    , m_confirm(new QPushButton(QStringLiteral("فحص RouterOS وإعادة للمخزون")))
    , m_cancel(new QPushButton(QStringLiteral("إلغاء")))
{
    setObjectName(QStringLiteral("voucherInventoryRestoreSheet"));
    setPanelWidth(680);
    auto *scroll = new AccountingSheetScroll(panel());
    QVBoxLayout *column = scroll->column();
    column->addWidget(new AccountingSheetHeader(QStringLiteral("inventory_2"), QColor::fromRgba(0xFF22C55E),
                                                QStringLiteral("فحص وإعادة الكرت للمخزون"), pointName));
    // The first badge is a fixed text and no connection is tested here, so the caller should have
    // settled that before opening the sheet. The other two show the labels it passes in.
    auto *badges = new QHBoxLayout;
    badges->addWidget(
        new StatusBadge(QStringLiteral("متصل بالراوتر الصحيح"), AppStatusTone::success, QStringLiteral("router")));
    badges->addWidget(new StatusBadge(labels.generation, AppStatusTone::info, QStringLiteral("memory")));
    badges->addWidget(new StatusBadge(labels.service, AppStatusTone::info, QStringLiteral("lock")));
    badges->addStretch(1);
    column->addLayout(badges);
    // This text tells the user what follows a confirmation. The caller has to keep to it: a failed
    // read or a sign of use must leave the stock unchanged.
    column->addWidget(new AccountingTintedNote(
        QColor::fromRgba(0xFF06B6D4), QStringLiteral("info"),
        QStringLiteral(
            "عند التأكيد سيقرأ التطبيق RouterOS/Corvane فقط للتحقق من عدم وجود جلسة أو استخدام أو إسناد يمنع "
            "الاسترجاع. إذا فشلت القراءة أو وُجد دليل استخدام فلن يتغير المخزون. لا يتم حذف أو تعديل مستخدم "
            "RouterOS في هذه العملية.")));
    auto *details = new QWidget;
    auto *flow = new FlowLayout(details, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    // Captures by reference, which is fine because it is called only within this constructor. The
    // width limits of 150 and 280 let the flow layout wrap the tiles into rows.
    const auto tile = [&](const QString &label, const QString &value, bool leftToRight) {
        auto *t = new AccountingDetailTile(label, value, leftToRight, 2, details);
        t->setMinimumWidth(150);
        t->setMaximumWidth(280);
        flow->addWidget(t);
    };
    tile(QStringLiteral("اسم المستخدم"), sale.username, true);
    tile(QStringLiteral("الباقة"), sale.profileName, false);
    tile(QStringLiteral("تاريخ البيع"), accountingDateTimeText(sale.soldAt.toDateTime()), true);
    tile(QStringLiteral("تاريخ العكس"), accountingDateTimeText(reversal.reversedAt.toDateTime()), true);
    tile(QStringLiteral("الراوتر"), labels.router, true);
    column->addWidget(details);
    // Free text of unknown length, so it stands outside the flow and is not held to the 280-pixel
    // limit of the tiles.
    column->addWidget(new AccountingDetailTile(QStringLiteral("سبب العكس"), reversal.reason, false, 4));
    {
        // The card is named by its user name above: the sale's own number is enough.
        auto *row = new QHBoxLayout;
        row->addWidget(new AppLabel(QStringLiteral("رقم البيع"), TextStyle::BodySmall, TextTone::Secondary));
        auto *text = new AppLabel(leftToRightRun(recordNumberText(sale.id)), TextStyle::Body, TextTone::Main);
        text->setElided(true);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    body()->addWidget(scroll, 1);
    m_confirm->setObjectName(QStringLiteral("confirmRestore"));
    m_confirm->setProperty("variant", QStringLiteral("filled"));
    m_confirm->setIcon(materialIcon(QStringLiteral("verified_user"), QColor(Qt::white), 18));
    m_cancel->setObjectName(QStringLiteral("cancelRestore"));
    // Both buttons only report a result; the coroutine waiting in run() continues from there.
    connect(m_confirm, &QPushButton::clicked, this, [this] { finish(accepted); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(declined); });
    body()->addWidget(new AccountingButtonPair(m_confirm, m_cancel, 440));
}

// Returns true for confirm, false for the cancel button and nullopt when there is no parent or the
// sheet ended without either button. Test the optional before its value, since a present false is
// an answer too. The arguments are copies, so they stay valid while the coroutine is suspended.
QCoro::Task<std::optional<bool>> showVoucherInventoryRestoreSheet(QWidget *over, VoucherSale sale,
                                                                  VoucherSaleReversal reversal,
                                                                  VoucherInventoryRestoreSheet::Labels labels,
                                                                  QString pointName)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new VoucherInventoryRestoreSheet(over, sale, reversal, labels, pointName);
    // The sheet pointer is not used after this line; only the result code is needed.
    const int result = co_await ModalSheet::run(sheet);
    if (result == ModalSheet::accepted)
        co_return true;
    if (result == declined)
        co_return false;
    co_return std::nullopt;
}

} // namespace corvane
