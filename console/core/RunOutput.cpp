/*
 * Each method builds one line and passes it to write, which adds the line end and flushes at once.
 * Text mode puts "port: " in front only when several ports were named; JSON mode adds a "port" key
 * instead, whenever the port is non-empty. error always writes to the error stream and, in JSON
 * mode, may also put an event on standard output.
 */
#include "RunOutput.h"

#include "Report.h"

namespace headless {

RunOutput::RunOutput(const QString &program, bool json, bool namePorts, std::FILE *out, std::FILE *err)
    : program_(program), json_(json), namePorts_(namePorts), out_(out), err_(err)
{
}

void RunOutput::write(std::FILE *f, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), f);
    std::fputc('\n', f);
    // The flush after each line sends it at once, even when standard output is a pipe.
    std::fflush(f);
}

QByteArray RunOutput::prefix(const QString &port) const
{
    // For "COM3" the prefix is "COM3: "; nothing is added for the run's own lines or when
    // namePorts_ is false.
    return namePorts_ && !port.isEmpty() ? port.toLocal8Bit() + ": " : QByteArray();
}

void RunOutput::emitLine(const QString &port, const QString &text, QJsonObject event)
{
    if (!json_) {
        write(out_, prefix(port) + text.toLocal8Bit());
        return;
    }
    // event is taken by value, so adding the port leaves the caller's object untouched.
    if (!port.isEmpty())
        event[QStringLiteral("port")] = port;
    write(out_, jsonLine(event));
}

void RunOutput::answer(const QString &port, const QByteArray &bytes, qint64 ms)
{
    if (!json_) {
        write(out_, prefix(port) + bytes);
        return;
    }
    QJsonObject e{{QStringLiteral("event"), QStringLiteral("answer")},
                  {QStringLiteral("ms"), ms},
                  {QStringLiteral("text"), QString::fromLatin1(bytes)}};
    if (!port.isEmpty())
        e[QStringLiteral("port")] = port;
    write(out_, jsonLine(e));
}

void RunOutput::error(const QString &port, const QString &text, bool event)
{
    // For port "COM3" and text "timeout" this prints "<program>: COM3: timeout"; the run's own
    // errors have no port part.
    write(err_, program_.toLocal8Bit() + ": " + (port.isEmpty() ? QByteArray() : port.toLocal8Bit() + ": ")
                    + text.toLocal8Bit());
    if (json_ && event) {
        QJsonObject e{{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("message"), text}};
        if (!port.isEmpty())
            e[QStringLiteral("port")] = port;
        write(out_, jsonLine(e));
    }
}

} // namespace headless
