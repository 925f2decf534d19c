// The one modal sheet: who may close it and how, the busy lock, the focus it
// keeps and the result it reports, inside a real window offscreen.
#include "support/test_support.h"

#include "main/ui/corvane_app.h"
#include "widgets/ui/list_escape.h"
#include "widgets/ui/modal_sheet.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

// A window with a button under the sheet.
struct Window
{
    Window()
    {
        auto *column = new QVBoxLayout(&root);
        behind = new QPushButton(QStringLiteral("خلف"), &root);
        column->addWidget(behind);
        root.resize(800, 600);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
    QWidget root;
    QPushButton *behind;
};

enum class Way { escape, backdrop, cancelAction };

} // namespace

Q_DECLARE_METATYPE(Way)

class TestModalSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // One Escape press is offered as a shortcut to the window and then to
    // each widget up from the focus, all with the press's time. A list that
    // closes on one of them leaves the later ones without a pop-up: the press
    // still counts as the list's, so nothing under the list goes with it. The
    // next press, with no list open, is the page's again.
    void anEscapeThatClosedAListStaysTheLists()
    {
        QWidget window;
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("عند الإسناد"), QStringLiteral("عند أول دخول")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        escapeClosedAList(); // starts watching
        const auto offer = [](QObject *to, quint64 time) {
            QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
            override.setTimestamp(time);
            QCoreApplication::sendEvent(to, &override);
        };
        combo->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        offer(combo->view(), 1000);
        combo->hidePopup();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        offer(combo, 1000);
        QVERIFY(escapeClosedAList());
        offer(combo, 2000);
        QVERIFY(!escapeClosedAList());
    }

    void dismissal_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("dismissable");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("closes");
        const QList<std::pair<const char *, Way>> ways = {
            {"escape", Way::escape}, {"backdrop", Way::backdrop}, {"cancel", Way::cancelAction}};
        for (const auto &[name, way] : ways) {
            QTest::addRow("%s, dismissable", name) << way << true << false << true;
            QTest::addRow("%s, not dismissable", name) << way << false << false << false;
            QTest::addRow("%s, busy", name) << way << true << true << false;
        }
    }
    void dismissal()
    {
        QFETCH(Way, way);
        QFETCH(bool, dismissable);
        QFETCH(bool, busy);
        QFETCH(bool, closes);
        Window window;
        QPointer<ModalSheet> sheet = new ModalSheet(window.behind, QStringLiteral("حذف الكرت"));
        auto *cancel = sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        sheet->addAction(QStringLiteral("حذف"), ModalSheet::ActionRole::destructive);
        sheet->setDismissable(dismissable);
        sheet->setBusy(busy);
        QSignalSpy finished(sheet.data(), &ModalSheet::finished);
        sheet->open();
        QCOMPARE(sheet->geometry(), window.root.rect());
        switch (way) {
        case Way::escape: QTest::keyClick(window.root.focusWidget(), Qt::Key_Escape); break;
        case Way::backdrop: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5)); break;
        case Way::cancelAction:
            QCOMPARE(cancel->isEnabled(), closes);
            cancel->click();
            break;
        }
        QCOMPARE(finished.count(), closes ? 1 : 0);
        QCOMPARE(sheet->isOpen(), !closes);
        if (closes) {
            QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::rejected));
            QTRY_VERIFY(!sheet);
        } else {
            // The owner still closes it.
            sheet->finish(ModalSheet::accepted);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::accepted));
        }
    }

    void busyLocksTheActionsAndTheBody()
    {
        Window window;
        auto *sheet = new ModalSheet(window.behind, QStringLiteral("دفعة"));
        auto *amount = new QLineEdit(sheet->panel());
        sheet->body()->addWidget(amount);
        auto *save = sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::primary);
        auto *cancel = sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        auto *copy = sheet->addAction(QStringLiteral("نسخ"), ModalSheet::ActionRole::other);
        QSignalSpy finished(sheet, &ModalSheet::finished);
        sheet->open();
        QCOMPARE(QApplication::focusWidget(), amount);
        sheet->setBusy(true);
        for (QPushButton *button : {save, cancel, copy})
            QVERIFY(!button->isEnabled());
        QVERIFY(!amount->isEnabled());
        QVERIFY(!sheet->dismiss());
        // Escape still reaches the sheet, and is refused.
        QTest::keyClick(window.root.focusWidget(), Qt::Key_Escape);
        QVERIFY(sheet->isOpen());
        sheet->setBusy(false);
        for (QPushButton *button : {save, cancel, copy})
            QVERIFY(button->isEnabled());
        QVERIFY(amount->isEnabled());
        // An action of its own does not close it; a primary one does, once.
        copy->click();
        QVERIFY(sheet->isOpen());
        save->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::accepted));
        sheet->finish(ModalSheet::rejected);
        QCOMPARE(finished.count(), 1);
    }

    void coversTheWindowAndHoldsTheFocus()
    {
        Window window;
        int behindClicks = 0;
        QObject::connect(window.behind, &QPushButton::clicked, [&behindClicks] { ++behindClicks; });
        auto *sheet = new ModalSheet(window.behind);
        auto *field = new QLineEdit(sheet->panel());
        sheet->body()->addWidget(field);
        sheet->addAction(QStringLiteral("تم"), ModalSheet::ActionRole::primary);
        sheet->setDismissable(false);
        window.behind->setFocus();
        sheet->open();
        QCOMPARE(ModalSheet::openOver(window.behind), sheet);
        // A click over the button under the sheet lands on the sheet.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, window.behind->geometry().center());
        QCOMPARE(behindClicks, 0);
        window.behind->setFocus();
        QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == sheet);
        // It follows the window's size.
        window.root.resize(500, 400);
        QTRY_COMPARE(sheet->geometry(), window.root.rect());
        QVERIFY(sheet->panel()->width() <= 500 - 48);
        sheet->finish(ModalSheet::accepted);
        QVERIFY(!ModalSheet::openOver(window.behind));
        QCOMPARE(QApplication::focusWidget(), window.behind);
    }

    // Return takes the default action, and a destructive one never is it.
    void returnNeverTakesADestructiveAction_data()
    {
        QTest::addColumn<bool>("withPrimary");
        QTest::addColumn<bool>("askedDefault"); // the caller marks the destructive action default
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("result");
        QTest::newRow("cancel and delete") << false << false << QStringLiteral("إلغاء") << int(ModalSheet::rejected);
        QTest::newRow("delete asked to be default")
            << false << true << QStringLiteral("إلغاء") << int(ModalSheet::rejected);
        QTest::newRow("beside a primary") << true << true << QStringLiteral("نقل") << int(ModalSheet::accepted);
    }
    void returnNeverTakesADestructiveAction()
    {
        QFETCH(bool, withPrimary);
        QFETCH(bool, askedDefault);
        QFETCH(QString, focused);
        QFETCH(int, result);
        Window window;
        auto *sheet = new ModalSheet(window.behind, QStringLiteral("حذف الكرت"));
        sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        if (withPrimary)
            sheet->addAction(QStringLiteral("نقل"), ModalSheet::ActionRole::primary);
        QPushButton *remove = sheet->addAction(QStringLiteral("حذف"), ModalSheet::ActionRole::destructive, 9);
        if (askedDefault)
            remove->setDefault(true);
        QSignalSpy finished(sheet, &ModalSheet::finished);
        sheet->open();
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(button);
        QCOMPARE(button->text(), focused);
        QVERIFY(!remove->isDefault());
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    }

    void runReportsTheResult()
    {
        Window window;
        auto *sheet = new ModalSheet(window.behind, QStringLiteral("تأكيد"));
        sheet->addAction(QStringLiteral("لا"), ModalSheet::ActionRole::cancel);
        sheet->addAction(QStringLiteral("نعم"), ModalSheet::ActionRole::primary);
        sheet->addAction(QStringLiteral("لاحقًا"), ModalSheet::ActionRole::secondary, 7);
        QTimer::singleShot(0, sheet, [sheet] {
            const auto buttons = sheet->panel()->findChildren<QPushButton *>();
            for (QPushButton *button : buttons)
                if (button->text() == QStringLiteral("لاحقًا"))
                    button->click();
        });
        QCOMPARE(test::run(ModalSheet::run(sheet)), 7);
    }

    // A window closed under an open sheet still answers whoever waits on it.
    void destroyedWhileOpenIsRejected()
    {
        auto window = std::make_unique<Window>();
        auto *sheet = new ModalSheet(window->behind);
        sheet->addAction(QStringLiteral("نعم"), ModalSheet::ActionRole::primary);
        std::optional<int> result;
        QObject::connect(sheet, &ModalSheet::finished, [&result](int r) { result = r; });
        sheet->open();
        window.reset();
        QCOMPARE(result, std::optional<int>(int(ModalSheet::rejected)));

        // A run() waiting on such a sheet resumes with the rejection.
        auto other = std::make_unique<Window>();
        auto *waited = new ModalSheet(other->behind);
        QTimer::singleShot(0, [&other] { other.reset(); });
        QCOMPARE(test::run(ModalSheet::run(waited)), int(ModalSheet::rejected));
    }
};

QTEST_MAIN(TestModalSheet)
#include "tst_modal_sheet.moc"
