#pragma once
// The results of a headless run as machines read them: one test case per step (detect, each
// send and expect, the antenna test with its figures, each script check), one suite per port,
// written as JUnit XML (.xml) or JSON (.json), whole or not at all; and the JSON lines of
// --json. Qt Core only.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace headless {

struct TestCase {
    enum Status { Passed, Failed, Error };
    QString name;             // "detect", "send VERSION", "expect OK", "antenna test 5", a check's name
    Status status = Passed;
    QString message;          // why it failed
    double seconds = 0;
    QList<QPair<QString, QString>> properties; // figures, in order
    QStringList output;       // lines the step printed
    QJsonArray rows;          // structured figures for JSON (the antenna test's tags)
};

struct TestSuite {
    QString name;             // the port, "COM3" (or "detect" for a walk that found nothing)
    QString model;
    QString device;
    int exitCode = 0;
    qint64 startMs = 0, endMs = 0; // since the run began
    QList<TestCase> cases;
};

enum class ReportFormat { None, JUnit, Json };
// By the file's extension: .xml or .json, any case; None for anything else.
ReportFormat reportFormat(const QString &fileName);
// The file name for one port: "{port}" replaced by the port's name.
QString reportFileFor(const QString &pattern, const QString &port);
bool reportNamesPort(const QString &pattern);

QByteArray junitXml(const QList<TestSuite> &suites, const QString &program);
QByteArray reportJson(const QList<TestSuite> &suites, const QString &program, int exitCode);
// Writes the report whole or not at all; raises plat::Error naming the file and cause.
void writeReport(const QString &fileName, const QList<TestSuite> &suites, const QString &program, int exitCode);

// One JSON line: the object compact, without a line end.
QByteArray jsonLine(const QJsonObject &o);
// A test case as the JSON report and the JSON lines show it.
QJsonObject caseJson(const TestCase &c);
QString statusText(TestCase::Status s);

} // namespace headless
