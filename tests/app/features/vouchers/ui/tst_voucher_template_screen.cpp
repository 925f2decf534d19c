/*
 * Takes the voucher print history page through one log's life: empty, filled with two outputs by
 * the studio controller, then cleared through the confirm dialog. What the controller holds is
 * compared with what the page shows, read back from its cards by the two helpers. The steps share
 * one log and depend on their order: the empty page is checked before anything is registered, and
 * the refused clears come before the accepted one.
 */
#include "core/presentation/display_text.h"
#include "features/vouchers/ui/voucher_template_screen.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_fixture.h"
#include "support/screen_render.h"

#include <QToolButton>
#include <QtTest>

using namespace corvane;

namespace {

// The history's rows, in the page's order.
QList<AppCard *> historyRows(QWidget *page)
{
    // property() gives an invalid QVariant for a name that was never set, so cards without an
    // "action" are left out.
    QList<AppCard *> rows;
    for (AppCard *card : page->findChildren<AppCard *>())
        if (card->property("action").isValid())
            rows << card;
    return rows;
}

QStringList texts(QWidget *card)
{
    // Direction marks are stripped so that whole label texts can be compared with plain literals.
    QStringList out;
    for (AppLabel *label : card->findChildren<AppLabel *>())
        out << withoutDirectionMarks(label->text());
    return out;
}

} // namespace

// The print history page: its empty text, one row per log entry with the
// action's icon and words, and the clear action behind its question.
class TestVoucherTemplateScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this even when a check ended the test early, so no answerer holding references
    // to that test's locals is left for a later one.
    void cleanup() { ConfirmDialog::setAnswerer({}); }

    void printHistoryRowsAndClearing()
    {
        test::AppFixture f;
        auto studio = f.container.read(voucherStudioProvider);
        // templates().first() below needs the loaded list; this wait turns the event loop until
        // loading ends.
        QTRY_VERIFY(!studio->loading());
        PageNavigator navigator;
        navigator.resize(1280, 720);
        navigator.show();

        // An empty log: the text alone and no clear button.
        auto *empty = new VoucherPrintHistoryScreen(f.container);
        navigator.setHome(empty);
        QVERIFY(!empty->findChild<QToolButton *>(QStringLiteral("clearHistory")));
        bool saysEmpty = false;
        for (AppLabel *label : empty->findChildren<AppLabel *>())
            saysEmpty |= label->text() == QStringLiteral("لا توجد عمليات طباعة أو تصدير مسجلة.");
        QVERIFY(saysEmpty);

        const VoucherTemplate tpl = studio->templates().first();
        const auto card = [](const char *name) {
            VoucherCredential c;
            c.username = QString::fromLatin1(name);
            c.password = QStringLiteral("pw");
            return c;
        };
        // Three cards here and one in the next output bring out both wordings of the count, "3
        // كروت" and "كرت واحد".
        test::run(studio->registerOutput(QStringLiteral("print"), QStringLiteral("B-7"), std::nullopt, std::nullopt,
                                         std::nullopt, tpl, {card("c1"), card("c2"), card("c3")}));
        test::run(studio->registerOutput(QStringLiteral("saved"), std::nullopt, QStringLiteral("CV_x.pdf"),
                                         std::nullopt, 4096, tpl, {card("c4")}));
        auto *history = new VoucherPrintHistoryScreen(f.container);
        navigator.push(history);
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("voucher_print_history"));
        const QList<AppCard *> rows = historyRows(history);
        QCOMPARE(rows.size(), 2);
        // In the controller's order: the newest (saved) first.
        const QStringList saved = texts(rows[0]);
        QVERIFY(saved.contains(QStringLiteral("كرت واحد • ") + tpl.name));
        QVERIFY(saved.contains(QStringLiteral("PDF")));
        // The row's property differs from the logged kind: "saved" becomes "share", while "print"
        // stays "print".
        QCOMPARE(rows[0]->property("action").toString(), QStringLiteral("share"));
        const QStringList printed = texts(rows[1]);
        QVERIFY(printed.contains(QStringLiteral("3 كروت • ") + tpl.name));
        QVERIFY(printed.contains(QStringLiteral("طباعة")));
        QCOMPARE(rows[1]->property("action").toString(), QStringLiteral("print"));
        // Taking the time from the entry itself keeps the check independent of the clock; index 1
        // is the older output, as in rows.
        const QString when = studio->printLogs().at(1).createdAt.toString(QStringLiteral("yyyy-MM-dd  HH:mm"));
        QVERIFY(printed.contains(when + QStringLiteral("\nB-7")));

        // "No" and Esc keep the log; "yes" empties it and the page shows the empty text.
        auto *clear = history->findChild<QToolButton *>(QStringLiteral("clearHistory"));
        QVERIFY(clear);
        QCOMPARE(clear->toolTip(), QStringLiteral("مسح السجل"));
        QString asked;
        ConfirmDialog::setAnswerer([&](const QString &title, const QString &) {
            asked = title;
            return false;
        });
        clear->click();
        QTRY_COMPARE(asked, QStringLiteral("مسح سجل الطباعة"));
        QCOMPARE(studio->printLogs().size(), 2);
        // Without an answerer a real sheet opens, which is what the Esc key needs.
        ConfirmDialog::setAnswerer({});
        clear->click();
        ModalSheet *question = nullptr;
        QTRY_VERIFY((question = ModalSheet::openOver(history)));
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(!ModalSheet::openOver(history));
        QCOMPARE(studio->printLogs().size(), 2);
        ConfirmDialog::setAnswerer([](const QString &, const QString &) { return true; });
        clear->click();
        QTRY_VERIFY(studio->printLogs().isEmpty());
        QTRY_VERIFY(historyRows(history).isEmpty());
        // c1 was among the three printed cards; once the log is empty it must not count as
        // printed.
        QVERIFY(!studio->isPrinted(QStringLiteral("c1")));
    }
};

QTEST_MAIN(TestVoucherTemplateScreen)
#include "tst_voucher_template_screen.moc"
