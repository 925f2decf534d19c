// Books in a real database file and a window around one page: what the
// accounting screens' tests share.
#pragma once

#include "core/clock.h"
#include "core/app_controller.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/ui/accounting_reports_screen.h"
#include "features/accounting/ui/network_expense_sheet.h"
#include "main/ui/corvane_app.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <ctime>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvane::test::accounting {

// The application set up in a zone with clock changes: summer time begins
// on 29 March 2026.
inline void startInBerlin()
{
    // tzset() reads TZ, so the variable is set first. Both run before the application is
    // initialised, so code started there already sees the Berlin zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    initialiseApplication();
}

// `minor` counts thousandths, as the three decimal digits say: omr(1500) is 1.500 OMR.
inline Money omr(qint64 minor)
{
    return Money(minor, QStringLiteral("OMR"), 3);
}

// Books in a real database file, behind a container that gives the pages
// these books and no router.
struct Books
{
    // Declared first and so destroyed last: the database file lies inside it, and the members
    // below let go of the database before the directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    // The callback keeps a bare pointer to this fixture, so a Books must stay at the address where
    // it was built.
    std::shared_ptr<AccountingRepository> repo =
        std::make_shared<AccountingRepository>([this] { return open(this); }, &events, std::make_shared<SystemClock>());
    std::shared_ptr<AccountingController> books;
    ProviderContainer container;

    // Static, with the fixture as a parameter: a coroutine copies its parameters into its frame,
    // while a lambda's captures stay in the lambda object.
    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> open(Books *b)
    {
        std::shared_ptr<LocalAppDatabase> database = b->db;
        co_return database;
    }

    Books()
    {
        // The namespace is set before the controller exists, so what the controller loads is read
        // under "ws".
        db->setNamespace(QStringLiteral("ws"));
        books = std::make_shared<AccountingController>(&events, repo);
        container.overrideWithValue(accountingControllerProvider, books);
        container.overrideWithValue(accountingRepositoryProvider, repo);
        container.overrideWithValue(appControllerProvider, std::shared_ptr<AppController>()); // no router
        // Spins the event loop until the first load ends. A timeout ends the process, because a
        // QVERIFY here would only leave the constructor and let the test go on with unloaded
        // books.
        if (!QTest::qWaitFor([this] { return !books->loading(); }, 5000))
            qFatal("the books never finished loading");
    }
    // The body runs before any member is destroyed, so the controller is disposed while the
    // repository, events and database it uses still exist.
    ~Books() { books->dispose(); }

    SalesPoint point(const QString &name, const QString &currency = QStringLiteral("OMR"), int digits = 3)
    {
        // 1000 basis points are a default commission of 10 percent.
        return test::run(books->createSalesPoint(
            {.currencyCode = currency, .decimalDigits = digits, .defaultCommissionBasisPoints = 1000, .name = name}));
    }
    // `count` cards of `profile` handed to the point at `price` minor units.
    void stock(const SalesPoint &p, const QString &profile, int count, qint64 price, const QString &prefix)
    {
        // Usernames count from zero: prefix "c" with a count of 3 gives c0, c1 and c2. Use a
        // different prefix for each batch, since sell() finds cards by username alone.
        QStringList users;
        for (int i = 0; i < count; ++i)
            users.append(prefix + QString::number(i));
        // The price takes its currency and digits from the point, so a batch cannot differ from
        // its point in either.
        test::run(books->registerVoucherBatch({.batchTag = prefix,
                                               .commissionBasisPoints = 1000,
                                               .profileName = profile,
                                               .routerId = QStringLiteral("r1"),
                                               .salesPointId = p.id,
                                               .unitPrice = Money(price, p.currencyCode, p.decimalDigits),
                                               .usernames = users}));
    }
    // "بقالة النور" in rials with `cards` 1-Day cards at 1.500 ("c0", "c1", ...),
    // the first `sold` of them sold.
    SalesPoint shop(int cards, int sold)
    {
        const SalesPoint p = point(QStringLiteral("بقالة النور"));
        stock(p, QStringLiteral("1-Day"), cards, 1500, QStringLiteral("c"));
        // shop(5, 2) registers c0 to c4 and sells c0 and c1. When `sold` is larger than `cards`,
        // the extra names match no card and are passed over without a failure.
        for (int i = 0; i < sold; ++i)
            sell(QStringLiteral("c%1").arg(i));
        // This is the point as it was created; it is not read again after the sales.
        return p;
    }
    void sell(const QString &username)
    {
        // A username that is not in stock records no sale and reports nothing, so check the stock
        // afterwards if the sale matters.
        for (const VoucherStockItem &item : books->voucherStock())
            if (item.username == username)
                test::run(repo->recordVoucherSale(QStringLiteral("session-active"), item, Timestamp::nowUtc()));
        // The sale went straight to the repository, past the controller, so the controller is
        // reloaded before a test looks at it.
        test::run(books->reload());
    }
};

// A window with a navigator whose home is `page`.
struct Window
{
    explicit Window(QWidget *page, QSize size = {1280, 720})
    {
        root.setLayoutDirection(Qt::RightToLeft);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new PageNavigator(page);
        // Adding the navigator to the layout makes it a child of `root`, which deletes it; the
        // `navigator` member is only a bare pointer.
        layout->addWidget(navigator);
        root.resize(size);
        root.show();
    }
    ~Window()
    {
        // Each pass finishes one sheet, so stacked sheets close one after another until none is
        // open over the window.
        while (ModalSheet *sheet = ModalSheet::openOver(&root))
            sheet->finish(ModalSheet::rejected);
        // Deferred deletions are delivered here, while `root` still exists, instead of running
        // later in the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString toast() const
    {
        // Direct children only: a toast parented to something inside the page is not found. With
        // several toasts, the last in child order gives the message.
        const auto toasts = root.findChildren<Toast *>(QString(), Qt::FindDirectChildrenOnly);
        return toasts.isEmpty() ? QString() : toasts.last()->message();
    }
    template<typename T>
    T *sheet()
    {
        // Null both when no sheet is open and when the open one is of another type, so the call
        // can be polled until the expected sheet appears.
        return qobject_cast<T *>(ModalSheet::openOver(&root));
    }
    QWidget root;
    PageNavigator *navigator;
};

// The value of the metric tile `label` inside `card` ("" when there is none).
inline QString metric(const QWidget *card, const QString &label, const char *property = "metricValue")
{
    // The first tile whose accessible name equals the label decides. A tile without the property
    // also gives an empty string, so the result alone does not tell a missing tile from a missing
    // value.
    for (const QWidget *tile : card->findChildren<QWidget *>(QStringLiteral("reportMetric")))
        if (tile->accessibleName() == label)
            return tile->property(property).toString();
    return {};
}

// Cards of one kind share an object name and are told apart by their accessible name, which holds
// the currency code. Gives null when the page has no card for that currency.
QWidget *cardOf(const QWidget *page, const QString &name, const QString &currency)
{
    for (QWidget *card : page->findChildren<QWidget *>(name))
        if (card->accessibleName() == currency)
            return card;
    return nullptr;
}

// Records a 25,000 Starlink subscription through the reports' floating button and its sheet.
inline void saveAnExpense(AccountingReportsRouteScreen *route, Window &window)
{
    QTest::mouseClick(route->addExpenseButton(), Qt::LeftButton);
    NetworkExpenseSheet *expense = nullptr;
    // The assignment is repeated on every poll until the sheet is there. On a timeout the macro
    // returns from this helper only, so the caller goes on unless it checks for the failure
    // itself.
    QTRY_VERIFY((expense = window.sheet<NetworkExpenseSheet>()));
    expense->titleField()->setText(QStringLiteral("Starlink"));
    expense->payeeField()->setText(QStringLiteral("Starlink"));
    expense->reasonField()->setText(QStringLiteral("اشتراك"));
    expense->amountField()->setText(QStringLiteral("25000"));
    // Nothing is checked after submitting; a caller that needs the stored expense must wait for
    // it.
    expense->submit();
}

inline void render(QWidget &root, const QString &name)
{
    // Makes four images: "reports" gives reports_wide_light, reports_narrow_light,
    // reports_wide_dark and reports_narrow_dark.
    for (const bool dark : {false, true}) {
        test::useTheme(dark);
        for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
            root.resize(size);
            test::renderScreen(root, size,
                               name + (size.width() > 700 ? QStringLiteral("_wide") : QStringLiteral("_narrow")) +
                                   (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        }
    }
    // Puts back the light theme and the wide size, so that what follows does not depend on the
    // last image taken.
    test::useTheme(false);
    root.resize(1280, 720);
    test::settle();
}

} // namespace corvane::test::accounting
