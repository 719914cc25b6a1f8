#pragma once
// Runs the built qelm18 (QELM18_BIN) as a process with no display of any kind, as a station
// or a script would: no DISPLAY, no Wayland, no QT_QPA_PLATFORM, no COMPORT_DIR.
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace headless_test {

struct Run {
    int code = -1;
    QByteArray out, err;
    QString outText() const { return QString::fromLocal8Bit(out); }
    QString errText() const { return QString::fromLocal8Bit(err); }
    // The JSON lines of --json.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }
    QList<QJsonObject> events(const QString &type) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject &e : events())
            if (e.value(QStringLiteral("event")).toString() == type)
                list << e;
        return list;
    }
};

// Runs the program named by the environment variable binVar (QELM18_BIN, VELDOR_BIN).
inline Run runProgram(const char *binVar, const QStringList &args, const QString &workDir = {}, int timeoutMs = 120000)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "COMPORT_DIR"})
        e.remove(QString::fromLatin1(v));
    p.setProcessEnvironment(e);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(qEnvironmentVariable(binVar), args);
    Run r;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        r.err = p.readAllStandardError();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline Run runQelm18(const QStringList &args, const QString &workDir = {})
{
    return runProgram("QELM18_BIN", args, workDir);
}

} // namespace headless_test
