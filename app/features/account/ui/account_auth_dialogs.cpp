/*
 * Builds two modal sheets for account creation: one asks for privacy consent, the other shows a
 * text about confirming the email. Both are coroutines that assemble the sheet, suspend in
 * `ModalSheet::run` until it closes, and show nothing when there is no widget to open over. Only
 * the consent sheet's result is used, and it comes back as a bool.
 */
#include "features/account/ui/account_auth_dialogs.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/modal_sheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

QCoro::Task<bool> AccountAuthDialogs::askPrivacyConsent(QWidget *over)
{
    // Without a parent widget the answer is no, so a caller can't mistake an unshown question for
    // consent.
    if (!over)
        co_return false;
    auto *sheet = new ModalSheet(over, QStringLiteral("الموافقة على الخصوصية"));
    sheet->setObjectName(QStringLiteral("privacyConsent"));
    sheet->setKind(ModalSheet::Kind::question);
    sheet->setIcon(QStringLiteral("verified_user"));
    sheet->setPanelWidth(560);
    QWidget *panel = sheet->panel();
    auto *intro = new AppLabel(QStringLiteral("قبل إنشاء الحساب، راجع طريقة استخدام بياناتك ثم أكد موافقتك."),
                               TextStyle::Body, TextTone::Main, panel);
    intro->setWordWrap(true);
    sheet->body()->addWidget(intro);
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("cloud_sync"), QStringLiteral("تُستخدم Supabase لإنشاء الحساب ومزامنة مساحة العمل بين أجهزتك.")},
        {QStringLiteral("security"), QStringLiteral("تُحفظ بيانات الدخول الحساسة باستخدام التخزين الآمن، ولا تُعرض كلمة "
                                                    "المرور داخل التطبيق.")},
        {QStringLiteral("devices"),
         QStringLiteral("يمكن ربط الحساب بأجهزة Android وWindows واستخدام الدخول الذكي عند توفره.")},
    };
    for (const auto &[glyph, text] : rows) {
        // The row is created without a parent; `addLayout` below gives it one.
        auto *row = new QHBoxLayout();
        auto *mark = new QLabel(panel);
        mark->setPixmap(materialIcon(glyph, AppTheme::current().scheme.primary, 20).pixmap(20, 20));
        // Stretch 0 with top alignment keeps the icon beside the first line when the text wraps,
        // while the label's stretch of 1 takes the remaining width.
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *label = new AppLabel(text, TextStyle::Body, TextTone::Secondary, panel);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        sheet->body()->addLayout(row);
    }
    auto *rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    sheet->body()->addWidget(rule);
    auto *agree = new QCheckBox(QStringLiteral("قرأت تفاصيل الخصوصية وأوافق على إنشاء الحساب ومساحة العمل."), panel);
    agree->setObjectName(QStringLiteral("privacyAgree"));
    QFont bold = agree->font();
    bold.setBold(true);
    agree->setFont(bold);
    sheet->body()->addWidget(agree);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    auto *accept = sheet->addAction(QStringLiteral("أوافق وأنشئ الحساب"), ModalSheet::ActionRole::primary);
    accept->setObjectName(QStringLiteral("privacyAccept"));
    accept->setIcon(materialIcon(QStringLiteral("person_add"), AppTheme::current().onPrimaryText, 18));
    // Has to be set by hand: `toggled` fires only on a change, so the connection below would not
    // disable the button for a box that starts unticked. From then on, ticking enables it and
    // unticking disables it again.
    accept->setEnabled(false);
    QObject::connect(agree, &QCheckBox::toggled, accept, &QPushButton::setEnabled);
    // The confirm button only works while the box is ticked, so `accepted` means agreed.
    co_return co_await ModalSheet::run(sheet) == ModalSheet::accepted;
}

// `text` is a reference, but it is read only before the `co_await`, so this coroutine does not
// touch it after suspending. How the sheet was closed is ignored, since there is nothing to
// decide.
QCoro::Task<void> AccountAuthDialogs::showEmailConfirmation(QWidget *over, const QString &text)
{
    if (!over)
        co_return;
    auto *sheet = new ModalSheet(over, QStringLiteral("أكد بريدك الإلكتروني"));
    sheet->setObjectName(QStringLiteral("emailConfirmation"));
    sheet->setIcon(QStringLiteral("mark_email_read"));
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Main, sheet->panel());
    body->setWordWrap(true);
    sheet->body()->addWidget(body);
    sheet->addAction(QStringLiteral("تم"), ModalSheet::ActionRole::primary);
    co_await ModalSheet::run(sheet);
}

} // namespace corvane
