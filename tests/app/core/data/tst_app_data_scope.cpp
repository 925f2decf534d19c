/*
 * Checks how text is cleaned into a name part of ASCII letters, digits, hyphens and underscores,
 * and how account and router scopes are built from such parts. A table of rows feeds the cleaning
 * check, while fixed calls cover the joined scopes.
 */
#include "core/data/app_data_scope.h"

#include <QtTest>

using corvane::AppDataScope;

class TestAppDataScope : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void safeForm_data()
    {
        // Column names and types must match the QFETCH calls in safeForm, which Qt Test runs once
        // per row.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("safe");
        QTest::newRow("blanks") << "   "
                                << "local"
                                << "local";
        QTest::newRow("blank and slash") << "ab c/d"
                                         << "local"
                                         << "ab_c_d";
        QTest::newRow("trimmed first") << "  ws-1_A  "
                                       << "local"
                                       << "ws-1_A";
        // Letters outside ASCII are replaced one for one, so five letters give five underscores.
        QTest::newRow("arabic word") << "راوتر"
                                     << "local"
                                     << "_____";
        // The count goes by UTF-16 units: the emoji is a surrogate pair and gives two underscores.
        QTest::newRow("outside the basic plane") << "a😀"
                                                 << "local"
                                                 << "a__";
        QTest::newRow("path tricks") << "../x"
                                     << "local"
                                     << "___x";
        QTest::newRow("empty with fallback") << ""
                                             << "unassigned"
                                             << "unassigned";
    }
    void safeForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, fallback);
        QFETCH(QString, safe);
        QCOMPARE(AppDataScope::safe(text, fallback), safe);
    }

    void accountAndRouterScopes()
    {
        QCOMPARE(AppDataScope::account(QString()), QStringLiteral("local"));
        QCOMPARE(AppDataScope::account(QStringLiteral("ws.1")), QStringLiteral("ws_1"));
        // With both parts empty, the account becomes local and the router unassigned, joined by an
        // underscore.
        QCOMPARE(AppDataScope::router(QString(), QString()), QStringLiteral("local_unassigned"));
        QCOMPARE(AppDataScope::router(QStringLiteral("ws"), QStringLiteral("10.0.0.1")), QStringLiteral("ws_10_0_0_1"));
    }
};

QTEST_GUILESS_MAIN(TestAppDataScope)
#include "tst_app_data_scope.moc"
