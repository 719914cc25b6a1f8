/*
 * Turns the per-port suites of a run into report bytes and writes them. reportFormat picks the
 * format from the file's extension, junitXml and reportJson each build the whole document in
 * memory, and writeReport hands the finished bytes to plat::saveWhole in one call. caseJson is
 * shared by the JSON report and the JSON lines, so a case reads the same in both. junitXml walks
 * the suites twice, first for the run totals and then for the elements.
 */
#include "Report.h"

#include "FileSave.h"
#include "Usage.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QXmlStreamWriter>

namespace headless {

ReportFormat reportFormat(const QString &fileName)
{
    // suffix() is the text after the last dot, so "run.XML" gives "xml" and a name with no dot
    // gives an empty suffix and None.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("xml"))
        return ReportFormat::JUnit;
    if (ext == QLatin1String("json"))
        return ReportFormat::Json;
    return ReportFormat::None;
}

QString reportFileFor(const QString &pattern, const QString &port)
{
    // The copy is needed because replace works in place and pattern is const; every "{port}" is
    // replaced, so "out-{port}.xml" with "COM3" gives "out-COM3.xml", and a pattern without it
    // comes back unchanged.
    QString name = pattern;
    return name.replace(QLatin1String("{port}"), port);
}

bool reportNamesPort(const QString &pattern) { return pattern.contains(QLatin1String("{port}")); }

QString statusText(TestCase::Status s)
{
    switch (s) {
    case TestCase::Passed: return QStringLiteral("passed");
    case TestCase::Failed: return QStringLiteral("failed");
    case TestCase::Error: return QStringLiteral("error");
    }
    // Reached only for a value outside the three statuses, which then shows as an empty string.
    return {};
}

namespace {

// Fixed notation with three decimals: 1.23456 gives "1.235", 0 gives "0.000".
QString seconds(double s) { return QString::number(s, 'f', 3); }

// XML 1.0 takes no control characters but tab, CR and LF; a reader's bytes may hold any.
QString xmlSafe(const QString &text)
{
    // Works on UTF-16 code units, so the length is unchanged: "A\x07B" becomes "A", U+FFFD, "B".
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            c = QChar(0xFFFD);
    return out;
}

} // namespace

QByteArray junitXml(const QList<TestSuite> &suites, const QString &program)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // The totals are counted before any element is written because the stream writer cannot go
    // back to add attributes to "testsuites" once its children have started.
    int tests = 0, failures = 0, errors = 0;
    double total = 0;
    for (const TestSuite &s : suites) {
        for (const TestCase &c : s.cases) {
            ++tests;
            // A bool adds 0 or 1, so each case counts toward at most one of failures and errors.
            failures += c.status == TestCase::Failed;
            errors += c.status == TestCase::Error;
            total += c.seconds;
        }
    }
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), program);
    w.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("time"), seconds(total));
    for (const TestSuite &s : suites) {
        // Counted again per suite for the same reason: a suite's attributes must precede its
        // cases.
        int f = 0, e = 0;
        double t = 0;
        for (const TestCase &c : s.cases) {
            f += c.status == TestCase::Failed;
            e += c.status == TestCase::Error;
            t += c.seconds;
        }
        w.writeStartElement(QStringLiteral("testsuite"));
        w.writeAttribute(QStringLiteral("name"), s.name);
        w.writeAttribute(QStringLiteral("tests"), QString::number(s.cases.size()));
        w.writeAttribute(QStringLiteral("failures"), QString::number(f));
        w.writeAttribute(QStringLiteral("errors"), QString::number(e));
        // TestCase has no skipped status, so this count is always 0.
        w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("time"), seconds(t));
        // The properties element is written only when there is something to put in it; an empty
        // model or device is left out below, and model always comes before device.
        if (!s.model.isEmpty() || !s.device.isEmpty()) {
            w.writeStartElement(QStringLiteral("properties"));
            for (const auto &[k, v] : {std::pair{QStringLiteral("model"), s.model}, std::pair{QStringLiteral("device"), s.device}}) {
                if (v.isEmpty())
                    continue;
                // writeAttribute attaches to the empty element just opened, so each property gets
                // its own name and value.
                w.writeEmptyElement(QStringLiteral("property"));
                w.writeAttribute(QStringLiteral("name"), k);
                w.writeAttribute(QStringLiteral("value"), xmlSafe(v));
            }
            w.writeEndElement();
        }
        for (const TestCase &c : s.cases) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("name"), xmlSafe(c.name));
            // For program "prog" and suite "COM3" the classname is "prog.COM3", grouping a port's
            // cases under the run.
            w.writeAttribute(QStringLiteral("classname"), program + QLatin1Char('.') + s.name);
            w.writeAttribute(QStringLiteral("time"), seconds(c.seconds));
            if (!c.properties.isEmpty()) {
                w.writeStartElement(QStringLiteral("properties"));
                for (const auto &[k, v] : c.properties) {
                    w.writeEmptyElement(QStringLiteral("property"));
                    w.writeAttribute(QStringLiteral("name"), k);
                    w.writeAttribute(QStringLiteral("value"), xmlSafe(v));
                }
                w.writeEndElement();
            }
            if (c.status != TestCase::Passed) {
                // A Failed case gives "failure" and an Error case gives "error"; the message goes
                // in both the attribute and the text.
                w.writeStartElement(c.status == TestCase::Failed ? QStringLiteral("failure") : QStringLiteral("error"));
                w.writeAttribute(QStringLiteral("message"), xmlSafe(c.message));
                w.writeCharacters(xmlSafe(c.message));
                w.writeEndElement();
            }
            if (!c.output.isEmpty())
                w.writeTextElement(QStringLiteral("system-out"), xmlSafe(c.output.join(QLatin1Char('\n')) + QLatin1Char('\n')));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    // writeEndDocument closes anything still open, so out holds the finished document.
    w.writeEndDocument();
    return out;
}

QJsonObject caseJson(const TestCase &c)
{
    QJsonObject o;
    o[QStringLiteral("name")] = c.name;
    o[QStringLiteral("status")] = statusText(c.status);
    // "message" is left out when empty, while name, status and time are always present.
    if (!c.message.isEmpty())
        o[QStringLiteral("message")] = c.message;
    o[QStringLiteral("time")] = c.seconds;
    if (!c.properties.isEmpty()) {
        QJsonObject props;
        for (const auto &[k, v] : c.properties)
            props[k] = v;
        o[QStringLiteral("properties")] = props;
    }
    if (!c.rows.isEmpty())
        o[QStringLiteral("tags")] = c.rows;
    if (!c.output.isEmpty())
        o[QStringLiteral("output")] = QJsonArray::fromStringList(c.output);
    return o;
}

QByteArray reportJson(const QList<TestSuite> &suites, const QString &program, int exitCode)
{
    QJsonObject root;
    root[QStringLiteral("program")] = program;
    root[QStringLiteral("version")] = plat::versionText();
    // The run's exit code sits at the top; each port carries its own exitCode in its entry.
    root[QStringLiteral("exit")] = exitCode;
    QJsonArray ports;
    for (const TestSuite &s : suites) {
        QJsonObject p;
        p[QStringLiteral("port")] = s.name;
        if (!s.model.isEmpty())
            p[QStringLiteral("model")] = s.model;
        if (!s.device.isEmpty())
            p[QStringLiteral("device")] = s.device;
        p[QStringLiteral("exit")] = s.exitCode;
        p[QStringLiteral("start_ms")] = s.startMs;
        p[QStringLiteral("end_ms")] = s.endMs;
        QJsonArray cases;
        for (const TestCase &c : s.cases)
            cases.append(caseJson(c));
        p[QStringLiteral("cases")] = cases;
        ports.append(p);
    }
    root[QStringLiteral("ports")] = ports;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void writeReport(const QString &fileName, const QList<TestSuite> &suites, const QString &program, int exitCode)
{
    // Only a .json name gives JSON; .xml and any other extension, None included, give JUnit XML.
    const QByteArray data = reportFormat(fileName) == ReportFormat::Json ? reportJson(suites, program, exitCode)
                                                                          : junitXml(suites, program);
    plat::saveWhole(fileName, data);
}

// Compact output carries no line end; RunOutput::write adds it.
QByteArray jsonLine(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace headless
