// The item function over answers: items by number, unframed answers, and the bytes form the
// pump uses.
#include "AnswerItems.h"

#include <QTest>

class TestAnswerItems : public QObject {
    Q_OBJECT
private slots:
    // Each row holds an answer, an item number counted from 1 and the item expected: items lie
    // between the leading colon and the semicolon, a run of blanks parts them like one blank, and
    // a number below 1 or past the last item gives an empty string.
    void getAnswerItem_data()
    {
        QTest::addColumn<QString>("s");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("item");
        const QString inv = QStringLiteral(":00000012 START_INVENTORY 5;");
        QTest::newRow("item 1") << inv << 1 << "00000012";
        QTest::newRow("item 2") << inv << 2 << "START_INVENTORY";
        QTest::newRow("item 3") << inv << 3 << "5";
        QTest::newRow("no item 4") << inv << 4 << "";
        QTest::newRow("item 0") << inv << 0 << "";
        QTest::newRow("negative") << inv << -1 << "";
        QTest::newRow("runs of blanks") << ":A   B;" << 2 << "B";
        QTest::newRow("colon inside item") << ":A:B C;" << 1 << "A:B";
        // Item 1 of ":A:B C;" runs to the blank as "A:B", yet items 2 and 3 come out "B" and "C".
        QTest::newRow("item after colon") << ":A:B C;" << 2 << "B";
        QTest::newRow("item after it") << ":A:B C;" << 3 << "C";
        QTest::newRow("starts at semicolon") << ":A ;" << 2 << "";
        QTest::newRow("empty frame") << ":;" << 1 << "";
        // A frame without its colon or semicolon gives "error", not an empty item.
        QTest::newRow("no colon") << "OK;" << 1 << "error";
        QTest::newRow("no semicolon") << ":OK" << 1 << "error";
        QTest::newRow("empty") << "" << 1 << "error";
        // One colon and 1023 characters, 1024 in all, with no semicolon.
        QTest::newRow("cut frame") << (":" + QString(1023, QLatin1Char('x'))) << 1 << "error";
        // Item 6 is the last: 00000007, INV, 1, 0, 3000E2, then -61 with its sign.
        QTest::newRow("inv items") << ":00000007 INV 1 0 3000E2 -61;" << 6 << "-61";
    }
    void getAnswerItem()
    {
        QFETCH(QString, s);
        QFETCH(int, n);
        QFETCH(QString, item);
        QCOMPARE(GetAnswerItem(n, s), item);
        // The bytes form gives the same item, a null view for "error".
        const QByteArray bytes = s.toLatin1();
        // The view points into bytes, so it must not outlive that array.
        const QByteArrayView v = GetAnswerItem(n, QByteArrayView(bytes));
        if (item == QLatin1String("error"))
            QVERIFY(v.isNull());
        else
            QCOMPARE(QString::fromLatin1(v), item);
    }

};

QTEST_GUILESS_MAIN(TestAnswerItems)
#include "tst_answeritems.moc"
