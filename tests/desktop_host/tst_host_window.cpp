/*
 * Exercises a host window from opening to regaining focus, against a fake platform. Each test
 * builds its own platform and window, passes an entry function that fills the content area or
 * fails, and then calls open(). Method calls go through the window's own messenger on the focus
 * channel, so the tests see the same answers an app would. The entry-call counter is shared by the
 * tests, so it must be reset before it is compared.
 */
#include "desktop_host/host_window.h"

#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::platform;
using corvane::host::HostWindow;

namespace {

int g_entryCalls = 0;

// Returning 0 tells open() that the content was built. The label is parented to the content area,
// which is how a test later finds it with findChild.
int buildingEntry(const CorvaneHostServices *services)
{
    ++g_entryCalls;
    auto *layout = new QVBoxLayout(services->contentArea);
    layout->addWidget(new QLabel(QStringLiteral("root"), services->contentArea));
    return 0;
}

int failingEntry(const CorvaneHostServices *)
{
    // A nonzero value such as 3 makes open() return false.
    return 3;
}

// Sends one method call and returns its answer, which must arrive before invokeMethod returns
// because nothing here waits. With no answer or two, the result is an error carrying the count,
// "0" or "2", so a duplicate reply cannot pass as a success.
MethodResult call(HostWindow &window, const QString &method, const QCborValue &argument = {})
{
    MethodChannel app(&window.messenger(), QString::fromLatin1(host::kWindowFocusChannel));
    MethodResult result = MethodResult::error(QStringLiteral("none"), QStringLiteral("no answer"));
    int answers = 0;
    app.invokeMethod(method, argument, [&](const MethodResult &r) {
        result = r;
        ++answers;
    });
    if (answers != 1)
        return MethodResult::error(QStringLiteral("count"), QString::number(answers));
    return result;
}

} // namespace

class TestHostWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hiddenUntilTheFirstFrameThenPlaced()
    {
        test::FakePlatform platform;
        HostWindow window(platform.registry, &buildingEntry);
        // Reset after construction, so the count of 1 below belongs to open() alone.
        g_entryCalls = 0;
        QVERIFY(window.open(QStringLiteral("Corvane"), QPoint(10, 10), QSize(1280, 720)));
        QCOMPARE(g_entryCalls, 1);
        QVERIFY(!window.isVisible());
        // QTRY_VERIFY runs the event loop while it waits, which lets the first frame arrive.
        QTRY_VERIFY(window.revealed());
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane"));
        QCOMPARE(window.pos(), QPoint(10, 10));
        QCOMPARE(window.frameGeometry().size(), QSize(1280, 720)); // the outer size
        QVERIFY(window.contentArea()->findChild<QLabel *>());
    }

    void anAppThatCannotBuildLeavesTheWindowClosed()
    {
        test::FakePlatform platform;
        HostWindow window(platform.registry, &failingEntry);
        QVERIFY(!window.open(QStringLiteral("Corvane"), QPoint(10, 10), QSize(1280, 720)));
        test::settle();
        QVERIFY(!window.isVisible());
        // No channel answers once the open failed.
        QCOMPARE(call(window, QStringLiteral("restoreFocus")).kind, MethodResult::Kind::NotImplemented);
    }

    void restoreFocusFromMinimisedAndHidden()
    {
        test::FakePlatform platform;
        HostWindow window(platform.registry, &buildingEntry);
        QVERIFY(window.open(QStringLiteral("Corvane"), QPoint(10, 10), QSize(1280, 720)));

        // Before the first frame: the call shows the window.
        MethodResult result = call(window, QStringLiteral("restoreFocus"));
        QCOMPARE(result.kind, MethodResult::Kind::Success);
        // Only the type is checked, since the desktop may decline to activate a window.
        QVERIFY(result.value.isBool());
        QVERIFY(window.isVisible());

        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        result = call(window, QStringLiteral("restoreFocus"), QCborValue(QStringLiteral("ignored argument")));
        QCOMPARE(result.kind, MethodResult::Kind::Success);
        QVERIFY(!window.isMinimized());
        QCOMPARE(window.frameGeometry().size(), QSize(1280, 720));
        // The answer must match whether the window really became active, be it true or false.
        QCOMPARE(result.value.toBool(), QApplication::activeWindow() == &window);
    }

    void otherMethodsAreNotImplemented_data()
    {
        QTest::addColumn<QString>("method");
        // Differs from the real name only in the case of its first letter, so matching must be
        // case-sensitive; the next two rows rule out prefix matches in either direction.
        QTest::newRow("case") << QStringLiteral("RestoreFocus");
        QTest::newRow("prefix") << QStringLiteral("restoreFocu");
        QTest::newRow("longer") << QStringLiteral("restoreFocus2");
        QTest::newRow("other") << QStringLiteral("minimise");
    }
    void otherMethodsAreNotImplemented()
    {
        QFETCH(QString, method);
        test::FakePlatform platform;
        HostWindow window(platform.registry, &buildingEntry);
        QVERIFY(window.open(QStringLiteral("Corvane"), QPoint(10, 10), QSize(1280, 720)));
        QCOMPARE(call(window, method).kind, MethodResult::Kind::NotImplemented);
    }
};

// Supplies main() with the application object that widgets need.
QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
