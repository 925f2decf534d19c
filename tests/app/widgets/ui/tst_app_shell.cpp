// A page's frame in a narrow window: its header keeps the title readable and
// every action inside it.
#include "main/ui/corvane_app.h"
#include "support/layout_probe.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"

#include <QHelpEvent>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using namespace corvane;

namespace {

// The tooltip `label` shows on hover; empty when it shows none.
QString hoverText(QWidget *label)
{
    QToolTip::hideText();
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(label, &hover);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // At 480 px the title takes a second line rather than being cut; the
    // subtitle, one line, is cut and read whole on hover; the actions fit.
    void headerFitsANarrowWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("subtitleCut");
        QTest::newRow("480") << 480 << true;
        QTest::newRow("1280") << 1280 << false;
    }
    void headerFitsANarrowWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, subtitleCut);
        QWidget page;
        page.setLayoutDirection(Qt::RightToLeft);
        AppShell::Options options;
        options.title = QStringLiteral("المزامنة والنسخ الاحتياطي وسجل الاستعادة");
        options.subtitle = QStringLiteral("حالة الاتصال والأخطاء الفنية مع إخفاء البيانات الحساسة");
        options.leading = AppShell::leadingIcon(QStringLiteral("health_and_safety"));
        QList<QToolButton *> actions;
        for (const char *icon : {"refresh", "download", "delete_outline"}) {
            auto *action = new QToolButton;
            action->setToolTip(QString::fromLatin1(icon));
            action->setFixedSize(34, 34);
            actions.append(action);
            options.actions.append(action);
        }
        AppShell *shell = AppShell::fillPage(&page, new QWidget, options);
        page.resize(width, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *title = shell->findChild<AppLabel *>(QStringLiteral("shellTitle"));
        auto *subtitle = shell->findChild<AppLabel *>(QStringLiteral("shellSubtitle"));
        QTRY_COMPARE(test::sidewaysOverflow(shell->header()), QStringList());
        for (QToolButton *action : actions)
            QVERIFY(test::wholeShown(action));
        QVERIFY(test::wholeShown(title));
        QCOMPARE(hoverText(title), QString());
        QCOMPARE(hoverText(subtitle), subtitleCut ? options.subtitle : QString());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
