#include "core/api/routeros_api_codec.h"
#include "core/errors.h"
#include "support/test_support.h"

using namespace corvane;
using namespace corvane::routerapi;

class RouterOsApiCodecTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lengthPrefixes_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("127") << 127u << QByteArray("\x7F", 1);
        QTest::newRow("128") << 128u << QByteArray("\x80\x80", 2);
        QTest::newRow("16383") << 16383u << QByteArray("\xBF\xFF", 2);
        QTest::newRow("16384") << 16384u << QByteArray("\xC0\x40\x00", 3);
        QTest::newRow("2097152") << 2097152u << QByteArray("\xE0\x20\x00\x00", 4);
        QTest::newRow("268435456") << 268435456u << QByteArray("\xF0\x10\x00\x00\x00", 5);
    }
    void lengthPrefixes()
    {
        QFETCH(quint32, length);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeLength(length), bytes);
        if (length > SentenceDecoder::maxWordLength)
            return;
        // A word of that length followed by the end of the sentence decodes back.
        QByteArray sentence = bytes + QByteArray(int(length), 'w') + QByteArray(1, '\0');
        SentenceDecoder decoder;
        decoder.feed(sentence);
        const auto words = decoder.next();
        QVERIFY(words);
        QCOMPARE(words->size(), 1);
        QCOMPARE(quint32(words->first().size()), length);
    }

    void decodesAcrossArbitraryReads()
    {
        const QString big(20000, QLatin1Char('x')); // longer than 16383 bytes: a three-byte prefix
        const QByteArray stream =
            encodeSentence({QStringLiteral("!re"), QStringLiteral("=comment=") + big, QStringLiteral(".tag=t1")}) +
            encodeSentence({QStringLiteral("!done"), QStringLiteral(".tag=t1")});
        for (int chunk : {1, 2, 3, 7, 16384, 70000}) {
            SentenceDecoder decoder;
            QList<ApiSentence> got;
            for (qsizetype i = 0; i < stream.size(); i += chunk) {
                decoder.feed(QByteArrayView(stream).sliced(i, std::min<qsizetype>(chunk, stream.size() - i)));
                while (auto words = decoder.next())
                    got.append(parseSentence(*words));
            }
            QCOMPARE(got.size(), 2);
            QCOMPARE(got[0].attributes.value(QStringLiteral("comment")).toString().size(), big.size());
            QCOMPARE(got[0].tag, QStringLiteral("t1"));
            QCOMPARE(got[1].type, QStringLiteral("!done"));
        }
    }

    void parsesAttributeWords()
    {
        QByteArray stream =
            encodeSentence({QStringLiteral("!re"), QStringLiteral("=comment=a=b"), QStringLiteral("=disabled"),
                            QStringLiteral("tag=x"), QStringLiteral("=name=\u0645\u0631\u062D\u0628\u0627")});
        stream += QByteArray(1, '\0'); // an empty sentence is skipped
        stream += QByteArray("\x03!re\x04=a=\xFF\x00", 10);
        SentenceDecoder decoder;
        decoder.feed(stream);
        const ApiSentence s = parseSentence(*decoder.next());
        QCOMPARE(s.attributes.value(QStringLiteral("comment")).toString(), QStringLiteral("a=b"));
        QVERIFY(s.attributes.contains(QStringLiteral("disabled")));
        QCOMPARE(s.attributes.value(QStringLiteral("disabled")).toString(), QString());
        QCOMPARE(s.tag, QStringLiteral("x"));
        QCOMPARE(s.attributes.value(QStringLiteral("name")).toString(),
                 QStringLiteral("\u0645\u0631\u062D\u0628\u0627"));
        QVERIFY(s.legacyFields.isEmpty());
        const ApiSentence malformed = parseSentence(*decoder.next());
        // Bytes that are no UTF-8 are read as Windows-1256 (0xFF is U+06D2), never replaced.
        QCOMPARE(malformed.attributes.value(QStringLiteral("a")).toString(), QStringLiteral("\u06D2"));
        QCOMPARE(malformed.legacyFields.size(), 1);
        QCOMPARE(malformed.legacyFields.first().name, QStringLiteral("a"));
        QCOMPARE(malformed.legacyFields.first().text, QStringLiteral("\u06D2"));
        QVERIFY(!decoder.next());
    }

    // A value that begins with a UTF-8 byte order mark keeps it, so that it
    // goes back to the router as the bytes it came as.
    void keepsALeadingByteOrderMark()
    {
        const QByteArray value("\xEF\xBB\xBF"
                               "\xD8\xA8x");
        QByteArray stream;
        appendWord(stream, "!re");
        appendWord(stream, "=comment=" + value);
        appendWord(stream, "=name=\xEF\xBB\xBF"
                           "ab");
        stream.append('\0');
        SentenceDecoder decoder;
        decoder.feed(stream);
        const ApiSentence s = parseSentence(*decoder.next());
        const QString comment = s.attributes.text(QLatin1String("comment"));
        QCOMPARE(comment, QStringLiteral("\uFEFF\u0628x"));
        QCOMPARE(comment.toUtf8(), value);
        QCOMPARE(s.attributes.text(QLatin1String("name")).toUtf8(), QByteArray("\xEF\xBB\xBF"
                                                                               "ab"));
        QVERIFY(s.legacyFields.isEmpty());
    }

    // A query for a text Windows-1256 can hold asks for either form; an
    // attribute of a row goes in Windows-1256 only when that row's field was
    // read so. The memory keeps short texts only, within its bound.
    void windows1256FormsOnTheWire()
    {
        const QString card = QStringLiteral("\u0628\u0637\u0627\u0642\u0629");
        const QByteArray card1256("\xC8\xD8\xC7\xDE\xC9");
        const auto wordsOf = [](const QByteArray &sentence) {
            SentenceDecoder decoder;
            decoder.feed(sentence);
            QList<QByteArray> words;
            const QList<QByteArrayView> views = *decoder.next();
            for (const QByteArrayView w : views)
                words.append(w.toByteArray());
            return words;
        };
        QCOMPARE(wordsOf(encodeSentence({"/x/print", "?name=" + card, "?disabled=no"})),
                 (QList<QByteArray>{"/x/print", "?name=" + card.toUtf8(), "?name=" + card1256, "?#|", "?disabled=no"}));
        // Text Windows-1256 cannot hold (and plain ASCII) asks once.
        QCOMPARE(wordsOf(encodeSentence({"/x/print", "?name=\u4E2D", "?name=ab"})),
                 (QList<QByteArray>{"/x/print", "?name=\xE4\xB8\xAD", "?name=ab"}));

        LegacyTexts legacy;
        const QString longText(LegacyTexts::maxTextCharacters + 1, QChar(0x0628));
        QVERIFY(legacy.remember(QStringLiteral("*1"), {{"comment", card}, {"note", longText}}) > 0);
        QVERIFY(legacy.isField(QStringLiteral("*1"), QStringLiteral("comment"), card));
        // A long text is known too, and told from another of its length.
        QVERIFY(legacy.isField(QStringLiteral("*1"), QStringLiteral("note"), longText));
        QVERIFY(!legacy.isField(QStringLiteral("*1"), QStringLiteral("note"), QString(longText).replace(200, 1, 'x')));
        QVERIFY(!legacy.isField(QStringLiteral("*1"), QStringLiteral("note"), longText.left(40)));
        QVERIFY(!legacy.isField(QStringLiteral("*2"), QStringLiteral("comment"), card));
        QCOMPARE(wordsOf(encodeSentence({"/x/set", "=.id=*1", "=comment=" + card}, &legacy)).last(),
                 "=comment=" + card1256);
        QCOMPARE(wordsOf(encodeSentence({"/x/set", "=.id=*2", "=comment=" + card}, &legacy)).last(),
                 "=comment=" + card.toUtf8());
        // Bounded by characters: past the bound the memory starts again.
        const QList<LegacyText> one{{QStringLiteral("comment"), QString(200, QChar(0x0628))}};
        const auto idOf = [](int i) { return QStringLiteral("*%1").arg(i + 10); };
        int i = 0;
        while (legacy.characters() + LegacyTexts::charactersFor(idOf(i), one) <= LegacyTexts::maxCharacters)
            legacy.remember(idOf(i++), one);
        QVERIFY(legacy.isField(QStringLiteral("*1"), QStringLiteral("comment"), card));
        legacy.remember(idOf(i), one);
        QVERIFY(legacy.characters() < 1000);
        QVERIFY(!legacy.isField(QStringLiteral("*1"), QStringLiteral("comment"), card));
    }

    // Consecutive sentences share texts and name order where they repeat; each
    // must still parse exactly as on its own.
    void parsesSentencesThatRepeatShapes()
    {
        const QString longValue(60, QLatin1Char('v'));
        const QList<QStringList> sentences{
            {"!re", "=.id=*1", "=name=a", "=disabled=false", ".tag=t"},
            {"!re", "=.id=*2", "=name=b", "=disabled=false", ".tag=t"},
            {"!re", "=name=c", "=.id=*3", "=disabled=true", ".tag=t"},         // other order
            {"!re", "=name=d", "=.id=*4", "=name=e", ".tag=t"},                // repeated name: last wins
            {"!re", "=name=f", "=.id=*5", "=name=g", ".tag=t"},                // same shape again
            {"!re", "=name=\u0645", "=.id=*6", "=name=" + longValue, "tag=u"}, // not cached
            {"!done", "=ret=x", ".tag=t"},
        };
        const QList<QVariantMap> expected{
            {{".id", "*1"}, {"name", "a"}, {"disabled", "false"}},
            {{".id", "*2"}, {"name", "b"}, {"disabled", "false"}},
            {{".id", "*3"}, {"name", "c"}, {"disabled", "true"}},
            {{".id", "*4"}, {"name", "e"}},
            {{".id", "*5"}, {"name", "g"}},
            {{".id", "*6"}, {"name", longValue}},
            {{"ret", "x"}},
        };
        QByteArray stream;
        for (const QStringList &words : sentences)
            stream += encodeSentence(words);
        SentenceDecoder decoder;
        decoder.feed(stream);
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            const ApiSentence s = parseSentence(*decoder.next());
            QCOMPARE(s.type, sentences[i].first());
            QCOMPARE(s.attributes, expected[i]);
            QCOMPARE(s.tag, i == 5 ? QStringLiteral("u") : QStringLiteral("t"));
        }
    }

    // A reply of many shapes (each of six optional fields present or not,
    // apart from the others, as a router used for years holds its users):
    // the rows of one shape share one list of names, however the shapes
    // alternate.
    void rowsOfManyShapesShareTheirNames()
    {
        const QStringList optional{"comment", "caller-id", "actual-profile", "phone", "email", "location"};
        constexpr int shapes = 64;
        constexpr int rounds = 3;
        QByteArray stream;
        for (int round = 0; round < rounds; ++round) {
            for (int shape = 0; shape < shapes; ++shape) {
                QStringList words{"!re", "=.id=*" + QString::number(round * shapes + shape), "=name=u"};
                for (int f = 0; f < optional.size(); ++f) {
                    if (shape & (1 << f))
                        words += "=" + optional[f] + "=v" + QString::number(round);
                }
                words += ".tag=t";
                stream += encodeSentence(words);
            }
        }
        SentenceDecoder decoder;
        decoder.feed(stream);
        QList<RouterRow> rows;
        while (auto words = decoder.next())
            rows.append(parseSentence(*words).attributes);
        QCOMPARE(rows.size(), rounds * shapes);
        for (int shape = 0; shape < shapes; ++shape) {
            QCOMPARE(rows[shape].size(), 2 + qPopulationCount(quint32(shape)));
            for (int round = 1; round < rounds; ++round) {
                const RouterRow &row = rows[round * shapes + shape];
                QCOMPARE(row.keys().constData(), rows[shape].keys().constData());
                if (shape & 1)
                    QCOMPARE(row.text(QLatin1String("comment")), "v" + QString::number(round));
            }
        }
    }

    // Every first length byte above 0xF0 is refused with the byte in decimal.
    void rejectsBadLengthByte_data()
    {
        QTest::addColumn<int>("byte");
        QTest::newRow("0xF1") << 0xF1;
        QTest::newRow("0xF8") << 0xF8;
        QTest::newRow("0xFF") << 0xFF;
    }
    void rejectsBadLengthByte()
    {
        QFETCH(int, byte);
        SentenceDecoder decoder;
        decoder.feed(QByteArray(1, char(byte)) + QByteArray("\x01\x02", 2));
        try {
            decoder.next();
            QFAIL("no failure");
        } catch (const RouterApiFailure &failure) {
            QCOMPARE(failure.code(), QStringLiteral("API-FRAME"));
            QCOMPARE(failure.failureMessage(),
                     QStringLiteral("استقبل التطبيق طول كلمة API غير صالح: ") + QString::number(byte));
        }
    }

    // An oversized length is refused from its prefix alone, naming the length,
    // before any of the word's bytes arrive.
    void refusesOversizedWordsAndSentences()
    {
        SentenceDecoder word;
        word.feed(QByteArray("\x03!re\xF0\x10\x00\x00\x00", 9)); // a 256 MiB word
        try {
            word.next();
            QFAIL("no failure");
        } catch (const RouterApiFailure &failure) {
            QCOMPARE(failure.code(), QStringLiteral("API-WORD-TOO-LARGE"));
            QVERIFY2(failure.failureMessage().contains(QStringLiteral("268435456")),
                     qPrintable(failure.failureMessage()));
        }

        // Words each within the limit that together pass the sentence's limit.
        const quint32 part = SentenceDecoder::maxWordLength;
        QByteArray stream("\x03!re", 4);
        const int parts = int(SentenceDecoder::maxSentenceBytes / part) + 1;
        SentenceDecoder sentence;
        sentence.feed(stream);
        QVERIFY(!sentence.next());
        try {
            for (int i = 0; i < parts; ++i) {
                sentence.feed(encodeLength(part));
                sentence.next(); // the second word's prefix already passes the limit
                sentence.feed(QByteArray(int(part), 'x'));
                sentence.next();
            }
            QFAIL("no failure");
        } catch (const RouterApiFailure &failure) {
            QCOMPARE(failure.code(), QStringLiteral("API-SENTENCE-TOO-LARGE"));
        }
    }

    // A sentence that arrives a byte at a time is read once: its words are
    // kept between reads and the result is the same as in one piece.
    void resumesAnUnfinishedSentence()
    {
        QStringList words{QStringLiteral("!re")};
        for (int i = 0; i < 200; ++i)
            words.append(QStringLiteral("=k%1=").arg(i) + QString(i * 3, QLatin1Char('v')));
        const QByteArray stream = encodeSentence(words) + encodeSentence({QStringLiteral("!done")});
        SentenceDecoder decoder;
        QList<QStringList> got;
        for (char byte : stream) {
            decoder.feed(QByteArrayView(&byte, 1));
            while (auto next = decoder.next()) {
                QStringList texts;
                for (QByteArrayView w : *next)
                    texts.append(QString::fromUtf8(w));
                got.append(texts);
            }
        }
        QCOMPARE(got, (QList<QStringList>{words, {QStringLiteral("!done")}}));
        QCOMPARE(decoder.bufferedBytes(), 0);
    }

    void bareWords()
    {
        SentenceDecoder decoder;
        decoder.feed(encodeSentence({QStringLiteral("!fatal"), QStringLiteral("session terminated on request")}));
        const ApiSentence fatal = parseSentence(*decoder.next());
        QCOMPARE(fatal.bareWords, QStringList{QStringLiteral("session terminated on request")});
        decoder.feed(encodeSentence({QStringLiteral("!trap"), QStringLiteral("=message=m"), QStringLiteral(".tag=t")}));
        QVERIFY(parseSentence(*decoder.next()).bareWords.isEmpty());
    }
};

QTEST_GUILESS_MAIN(RouterOsApiCodecTest)
#include "tst_routeros_api_codec.moc"
