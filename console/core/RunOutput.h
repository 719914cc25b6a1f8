#pragma once
// What a run without a window prints: text lines (with the port's name in front when several
// ports run) or JSON lines (--json) on standard output, errors on standard error. Each line
// goes out whole and at once, so a station reading the pipe sees it as it happens.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>

namespace headless {

class RunOutput {
public:
    RunOutput(const QString &program, bool json, bool namePorts, std::FILE *out = stdout, std::FILE *err = stderr);

    bool json() const { return json_; }
    // A text line (text mode) or the event (JSON mode), for port (empty: the run's own).
    void emitLine(const QString &port, const QString &text, QJsonObject event);
    // A reader's answer: its bytes as received.
    void answer(const QString &port, const QByteArray &bytes, qint64 ms);
    // "program: [port: ]text" on standard error; in JSON mode also an "error" event unless
    // the caller prints its own.
    void error(const QString &port, const QString &text, bool event = true);

private:
    void write(std::FILE *f, const QByteArray &line);
    QByteArray prefix(const QString &port) const;

    QString program_;
    bool json_;
    bool namePorts_;
    std::FILE *out_;
    std::FILE *err_;
};

} // namespace headless
