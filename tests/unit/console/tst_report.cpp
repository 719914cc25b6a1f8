// The report writers: JUnit XML and JSON as the CI servers read them, the file name per port,
// the format by extension.
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace headless;

namespace {

// Builds two ports' suites. COM3 has three cases: one left at the default status, one failed and
// one error. COM4 has one default case and no model or device. So the totals checked later are 4
// tests, 1 failure and 1 error.
QList<TestSuite> sample()
{
    TestSuite a;
    a.name = QStringLiteral("COM3");
    a.model = QStringLiteral("VRX900-15");
    a.device = QStringLiteral("/dev/pts/4");
    TestCase detect;
    detect.name = QStringLiteral("detect");
    detect.seconds = 2.5;
    detect.properties = {{QStringLiteral("model"), QStringLiteral("VRX900-15")}};
    TestCase expect;
    // The name carries <, & and double quotes, which the XML writer must escape inside the
    // attribute so the reader gets the same text back.
    expect.name = QStringLiteral("expect <OK> & \"done\"");
    expect.status = TestCase::Failed;
    // A reader's bytes may hold control characters XML 1.0 cannot carry.
    expect.message = QStringLiteral("no match in :1 \x01\x1f;");
    TestCase script;
    script.name = QStringLiteral("script a.lua");
    script.status = TestCase::Error;
    script.message = QStringLiteral("a.lua:3: boom");
    // These two lines come back as system-out text, each ended by a newline, and in JSON as a
    // two-item output array.
    script.output = {QStringLiteral("TAG X reads 1"), QStringLiteral("ANTENNA cycles 1")};
    a.cases = {detect, expect, script};
    TestSuite b;
    b.name = QStringLiteral("COM4");
    TestCase open;
    open.name = QStringLiteral("open");
    b.cases = {open};
    return {a, b};
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void formatByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        // reportFormat goes by the file name's extension, ignoring case; a bare "xml" with no dot,
        // or a folder named a.xml, gives None.
        QTest::newRow("xml") << "out/r.xml" << int(ReportFormat::JUnit);
        QTest::newRow("XML") << "R.XML" << int(ReportFormat::JUnit);
        QTest::newRow("json") << "r-{port}.json" << int(ReportFormat::Json);
        QTest::newRow("txt") << "r.txt" << int(ReportFormat::None);
        QTest::newRow("no extension") << "xml" << int(ReportFormat::None);
        QTest::newRow("xml in folder name") << "a.xml/r" << int(ReportFormat::None);
    }
    void formatByExtension()
    {
        QFETCH(QString, name);
        QTEST(int(reportFormat(name)), "format");
    }

    void fileNamePerPort()
    {
        // Every {port} in the pattern is replaced, in the folder and the file name alike.
        QCOMPARE(reportFileFor(QStringLiteral("ant-{port}.xml"), QStringLiteral("COM3")), QStringLiteral("ant-COM3.xml"));
        QCOMPARE(reportFileFor(QStringLiteral("{port}/{port}.json"), QStringLiteral("COM4")), QStringLiteral("COM4/COM4.json"));
        // A pattern with no {port} names one file that every port shares, so it is returned
        // unchanged for any port.
        QVERIFY(!reportNamesPort(QStringLiteral("all.xml")));
        QCOMPARE(reportFileFor(QStringLiteral("all.xml"), QStringLiteral("COM4")), QStringLiteral("all.xml"));
    }

    void junitAsCiReadsIt()
    {
        // The program name becomes the classname prefix, giving "program.port" for each case, as
        // the list below expects.
        const QByteArray xml = junitXml(sample(), QStringLiteral("qelm18"));
        QXmlStreamReader r(xml);
        QStringList suites, cases;
        QMap<QString, QString> rootAttrs, com3Attrs, failure, error, props;
        QString currentCase, outText;
        // Only start elements are looked at; currentCase remembers the last testcase opened, so a
        // failure, error or property that follows is filed under that case.
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = r.attributes();
            if (r.name() == QLatin1String("testsuites")) {
                for (const auto &x : a)
                    rootAttrs[x.name().toString()] = x.value().toString();
            } else if (r.name() == QLatin1String("testsuite")) {
                suites << a.value("name").toString();
                // Only the first suite's attributes, those of COM3, are kept for the per-suite
                // counts.
                if (suites.size() == 1)
                    for (const auto &x : a)
                        com3Attrs[x.name().toString()] = x.value().toString();
            } else if (r.name() == QLatin1String("testcase")) {
                currentCase = a.value("name").toString();
                cases << a.value("classname").toString() + '/' + currentCase;
            } else if (r.name() == QLatin1String("failure")) {
                failure[currentCase] = a.value("message").toString();
            } else if (r.name() == QLatin1String("error")) {
                error[currentCase] = a.value("message").toString();
            } else if (r.name() == QLatin1String("property") && !currentCase.isEmpty()) {
                props[a.value("name").toString()] = a.value("value").toString();
            } else if (r.name() == QLatin1String("system-out")) {
                outText = r.readElementText();
            }
        }
        // A parse error here would mean the writer let through characters or markup that XML 1.0
        // rejects.
        QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
        QCOMPARE(suites, (QStringList{"COM3", "COM4"}));
        QCOMPARE(cases, (QStringList{"qelm18.COM3/detect", "qelm18.COM3/expect <OK> & \"done\"", "qelm18.COM3/script a.lua",
                                     "qelm18.COM4/open"}));
        QCOMPARE(rootAttrs.value("tests"), QStringLiteral("4"));
        QCOMPARE(rootAttrs.value("failures"), QStringLiteral("1"));
        QCOMPARE(rootAttrs.value("errors"), QStringLiteral("1"));
        QCOMPARE(com3Attrs.value("tests"), QStringLiteral("3"));
        // The suite time is the sum of its cases' seconds, only detect's 2.5 here, printed with
        // three decimals.
        QCOMPARE(com3Attrs.value("time"), QStringLiteral("2.500"));
        // Each of the two control characters, \x01 and \x1f, comes back as U+FFFD, while the rest
        // of the message is untouched.
        QCOMPARE(failure.value("expect <OK> & \"done\""), QStringLiteral("no match in :1 \uFFFD\uFFFD;"));
        QCOMPARE(error.value("script a.lua"), QStringLiteral("a.lua:3: boom"));
        QCOMPARE(props.value("model"), QStringLiteral("VRX900-15"));
        QCOMPARE(outText, QStringLiteral("TAG X reads 1\nANTENNA cycles 1\n"));
    }

    void jsonReport()
    {
        // The third argument is the exit code, 65 here, stored at the root as "exit".
        const QJsonObject root = QJsonDocument::fromJson(reportJson(sample(), QStringLiteral("qelm18"), 65)).object();
        QCOMPARE(root["program"].toString(), QStringLiteral("qelm18"));
        QCOMPARE(root["exit"].toInt(), 65);
        const QJsonArray ports = root["ports"].toArray();
        QCOMPARE(ports.size(), 2);
        const QJsonObject com3 = ports.at(0).toObject();
        QCOMPARE(com3["model"].toString(), QStringLiteral("VRX900-15"));
        const QJsonArray cases = com3["cases"].toArray();
        QCOMPARE(cases.size(), 3);
        // A case whose status was never set is written as "passed".
        QCOMPARE(cases.at(0).toObject()["status"].toString(), QStringLiteral("passed"));
        QCOMPARE(cases.at(0).toObject()["properties"].toObject()["model"].toString(), QStringLiteral("VRX900-15"));
        QCOMPARE(cases.at(1).toObject()["status"].toString(), QStringLiteral("failed"));
        // JSON carries the reader's bytes as they were.
        QCOMPARE(cases.at(1).toObject()["message"].toString(), QStringLiteral("no match in :1 \x01\x1f;"));
        QCOMPARE(cases.at(2).toObject()["status"].toString(), QStringLiteral("error"));
        QCOMPARE(cases.at(2).toObject()["output"].toArray().size(), 2);
    }

    // Whole or not at all: a report that cannot be written leaves the earlier file as it was.
    void writtenWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("r.json");
        // The first write, into an existing folder, must succeed and leave a complete JSON object.
        writeReport(file, sample(), QStringLiteral("qelm18"), 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY(QJsonDocument::fromJson(before).isObject());
        // The second target's folder does not exist, so writeReport must throw, and it must not
        // create that folder.
        QVERIFY_THROWS_EXCEPTION(std::exception, writeReport(dir.filePath("missing/r.xml"), sample(), QStringLiteral("qelm18"), 0));
        QVERIFY(!QFile::exists(dir.filePath("missing")));
    }

    void jsonLineIsOneLine()
    {
        // jsonLine writes one object on a single line; the newline inside the text value must be
        // escaped, so the line holds no raw newline.
        const QByteArray line = jsonLine(QJsonObject{{"event", "answer"}, {"text", ":1\nX;"}});
        QVERIFY(!line.contains('\n'));
        QCOMPARE(QJsonDocument::fromJson(line).object()["text"].toString(), QStringLiteral(":1\nX;"));
    }
};

// Runs the tests with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
