// The mouse wheel over a value control: it changes the value only when the
// control has the focus; otherwise the page under it scrolls. The turns come
// in through the window system, as a mouse's do.
#include "main/ui/corvane_app.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

// The window system's entry for a wheel turn. Qt exports it without a public
// header; through it a turn takes the real road (a spontaneous event, focus by
// the widgets' policies, handed from a child up to its parents), which an
// event sent straight to a widget does not.
class QWindowSystemInterface
{
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global, QPoint pixelDelta,
                                 QPoint angleDelta, Qt::KeyboardModifiers mods, Qt::ScrollPhase phase,
                                 Qt::MouseEventSource source);
};

using namespace corvane;

namespace {

// A tall page in a scroll area with one control of each kind near its top.
struct ScrollingPage
{
    QScrollArea area;
    QComboBox *combo = nullptr;
    QSpinBox *spin = nullptr;
    QSlider *slider = nullptr;

    ScrollingPage()
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        combo = new QComboBox(page);
        combo->addItems({QStringLiteral("1-Day"), QStringLiteral("3-Hours"), QStringLiteral("VIP-Unlimited")});
        spin = new QSpinBox(page);
        spin->setRange(0, 100);
        spin->setValue(50);
        slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(0, 100);
        slider->setValue(50);
        column->addWidget(combo);
        column->addWidget(spin);
        column->addWidget(slider);
        column->addSpacing(2000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(400, 300);
    }

    QWidget *control(const QString &kind) const
    {
        if (kind == QLatin1String("combo"))
            return combo;
        if (kind == QLatin1String("spin"))
            return spin;
        return slider;
    }
    QString value(const QString &kind) const
    {
        if (kind == QLatin1String("combo"))
            return QString::number(combo->currentIndex());
        if (kind == QLatin1String("spin"))
            return QString::number(spin->value());
        return QString::number(slider->value());
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }

    // One notch down over the middle of `target`.
    void turnOver(QWidget *target)
    {
        const QPoint centre = target->rect().center();
        const QPointF local = target->mapTo(&area, centre);
        const QPointF global = target->mapToGlobal(centre);
        QWindowSystemInterface::handleWheelEvent(area.windowHandle(), local, global, QPoint(), QPoint(0, -120),
                                                 Qt::NoModifier, Qt::NoScrollPhase, Qt::MouseEventNotSynthesized);
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestWheelGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void turnOverControl_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        for (const char *kind : {"combo", "spin", "slider"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 unfocused").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 focused").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << true;
        }
    }
    void turnOverControl()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        ScrollingPage page;
        page.area.show();
        page.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.area));
        QWidget *control = page.control(kind);
        if (focused) {
            control->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(control->hasFocus());
        } else {
            page.area.setFocus();
        }
        const QString before = page.value(kind);

        page.turnOver(control);

        if (focused) {
            QVERIFY2(page.value(kind) != before, "a focused control takes the wheel");
            QCOMPARE(page.scrolled(), 0);
        } else {
            QCOMPARE(page.value(kind), before);
            QVERIFY2(page.scrolled() > 0, "the page scrolls under an unfocused control");
            QVERIFY2(!control->hasFocus(), "a wheel turn does not focus the control");
        }
    }

    // The page's own scroll bar still scrolls by the wheel.
    void turnOverScrollBar()
    {
        ScrollingPage page;
        page.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.area));
        page.turnOver(page.area.verticalScrollBar());
        QVERIFY(page.scrolled() > 0);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_wheel_guard.moc"
