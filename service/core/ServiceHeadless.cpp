/*
 * Runs the service tool from the command line. The options are declared and checked here.
 * runServiceHeadless then opens the port and builds a ServiceCore on a thread given that port. For
 * each --send text it sends a frame and polls PumpStep until the board has been silent for the
 * wait. Answers go to stdout as "RxD: " lines, while notices and failures go to stderr. The exit
 * status says whether every frame was answered and whether the block asked for was saved.
 */
#include "ServiceHeadless.h"
#include "BlockExport.h"

#include "CommandLine.h"
#include "Errors.h"
#include "FileSave.h"
#include "PortMap.h"
#include "PortReport.h"
#include "ServiceCore.h"
#include "ServiceFrames.h"
#include "thrd1.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstdio>

namespace srv {

namespace {

// Each line is flushed at once, so a reader of the pipe sees answers as they arrive and stdout and
// stderr lines interleave in the order written.
void line(std::FILE *f, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}

void error(const QString &text) { line(stderr, "veldor: " + text.toLocal8Bit()); }

// This loop looks at the core itself (no event loop here): a pause while nothing came.
constexpr int kIdleMs = 2;

} // namespace

void addServiceRunOptions(QCommandLineParser &parser)
{
    // Every option takes a value. serviceRunRequested lists the same five names, so an option
    // added here must be added there too.
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Run without a window on COMn (SRV.dat is neither read nor written)."),
         QStringLiteral("COMn")},
        {QStringLiteral("send"), QStringLiteral("With --port: send TEXT as a numbered, checksummed frame and print the "
                                                "answers as \"RxD: \" lines. Repeatable, in order."),
         QStringLiteral("TEXT")},
        {QStringLiteral("address"), QStringLiteral("Address of the frames, as in the address box (default 01)."),
         QStringLiteral("A")},
        {QStringLiteral("save-block"), QStringLiteral("Save the first data block that arrives as FILE, in the format of its "
                                                      "extension (.csv, .npy, .wav; else the \"DATA FROM BLACKFIN MEMORY\" text)."),
         QStringLiteral("FILE")},
        {QStringLiteral("wait"), QStringLiteral("After each --send, wait until the board was silent for MS "
                                                "milliseconds (default 500)."),
         QStringLiteral("MS")},
    });
}

bool serviceRunRequested(const QCommandLineParser &p)
{
    // Any one of the options selects the windowless run, even without --port, so
    // readServiceRunOptions can report the missing --port as a usage error.
    for (const char *o : {"port", "send", "address", "save-block", "wait"})
        if (p.isSet(QString::fromLatin1(o)))
            return true;
    return false;
}

bool readServiceRunOptions(const QCommandLineParser &p, ServiceRunOptions *o, QString *err)
{
    auto fail = [err](const QString &e) {
        *err = e;
        return false;
    };
    // Matched on the upper-cased text, with one to three digits and no leading zero. "com12"
    // passes and becomes "COM12", while "COM0" and "COM1000" fail.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"), QRegularExpression::CaseInsensitiveOption);
    if (!p.isSet(QStringLiteral("port")))
        return fail(QStringLiteral("--send, --address, --save-block and --wait go with --port COMn"));
    o->port = p.value(QStringLiteral("port")).toUpper();
    if (!com.match(o->port).hasMatch())
        return fail(QStringLiteral("--port takes a name COM1, COM2, ...: '%1'").arg(p.value(QStringLiteral("port"))));
    o->sends = p.values(QStringLiteral("send"));
    if (o->sends.isEmpty())
        return fail(QStringLiteral("--port needs at least one --send TEXT"));
    if (p.isSet(QStringLiteral("address")))
        o->address = p.value(QStringLiteral("address"));
    o->saveBlock = p.value(QStringLiteral("save-block"));
    if (p.isSet(QStringLiteral("wait"))) {
        int ms = 0;
        // Zero is accepted. With 0, the poll loop after each send runs only while a block is in
        // progress.
        if (!plat::tryStrToInt(p.value(QStringLiteral("wait")), &ms) || ms < 0)
            return fail(QStringLiteral("--wait needs milliseconds: '%1'").arg(p.value(QStringLiteral("wait"))));
        o->waitMs = ms;
    }
    // Checked here as well as in SendServiceCommand, so an overlong text is a usage error before
    // the port is opened rather than an exception in the middle of the run.
    for (const QString &t : o->sends)
        if (CommandBytes(t).size() > kMaxCommandText)
            return fail(QStringLiteral("--send: a command text of at most %1 characters").arg(kMaxCommandText));
    return true;
}

QString serviceRunExamples()
{
    return QStringLiteral("\nRuns without a window (no display needed):\n"
                          "  veldor --port COM1 --send VERSION\n"
                          "  veldor --port COM1 --address 02 --send \"GET_DATA 5000\" --save-block block.txt --wait 2000\n"
                          "Exit status: 0 what was asked arrived, 1 it did not, 2 usage, 69 a port that cannot be opened\n"
                          "(or no display for the window).");
}

int runServiceHeadless(const ServiceRunOptions &o)
{
    QString why;
    std::unique_ptr<plat::SerialPort> port = OpenServicePort(o.port, &why);
    if (!port) {
        QString text = o.port + QStringLiteral(": cannot open: ") + why;
        // Used only to enrich the message: when portFacts reports a denied group,
        // plat::groupHint's text for it is added on a second line.
        const plat::PortFacts f = plat::portFacts({o.port, plat::resolvePort(o.port), {}});
        if (!f.deniedGroup.isEmpty())
            text += QLatin1Char('\n') + plat::groupHint(f.deniedGroup);
        error(text);
        // kUnavailableExit is the 69 named in the usage text.
        return plat::kUnavailableExit;
    }
    // The core the window shows, on a thread given its port. Its Start() would read (and
    // repair) SRV.dat, which this run leaves alone: the thread is started here.
    ServiceCore core(new TMyCOMServiceThread(port.get(), o.port));
    core.thread()->start();
    // An address text other than "00".."05" becomes 0, not the default "01".
    const uint8_t address = AddressByteFromText(o.address);
    bool allAnswered = true;
    bool saved = false;
    QElapsedTimer quiet;
    for (const QString &text : o.sends) {
        const QString sent = core.SendServiceCommand(text, address, true, false);
        // Here anything but a "TxD: " line means the thread's queue refused the frame. It counts
        // as unanswered and no wait is spent on it.
        if (!sent.startsWith(QLatin1String("TxD: "))) {
            error(sent);
            allAnswered = false;
            continue;
        }
        line(stdout, sent.toLatin1());
        bool answered = false;
        quiet.start();
        // Until the board was quiet for the wait, a block in progress included.
        while (quiet.elapsed() < o.waitMs || core.thread()->BlockProgress().total > 0) {
            const ServiceCore::Pump p = core.PumpStep();
            for (const QString &l : p.sendLines)
                error(l);
            for (const QString &l : p.recLines) {
                if (l.startsWith(QLatin1String("RxD: "))) {
                    line(stdout, l.toLatin1());
                    answered = true;
                } else {
                    error(l);
                }
            }
            // Any received line or block restarts the silence timer, so the wait counts from the
            // board's last output, not from the send. For example, with 500 ms and answers at 100
            // and 400 ms, the loop ends near 900 ms.
            if (!p.recLines.isEmpty() || p.newBlock)
                quiet.start();
            // Only the first block is saved; later blocks still restart the timer. After a failed
            // save, saved stays false, so the next block gets another try.
            if (p.newBlock && !o.saveBlock.isEmpty() && !saved) {
                try {
                    // The format by the name's extension, as "Save as…" in the window.
                    srv::saveBlockAs(o.saveBlock, core.lastBlock(), {});
                    saved = true;
                    line(stdout, QStringLiteral("block of %1 words saved as %2").arg(core.lastBlock().size()).arg(o.saveBlock).toLocal8Bit());
                } catch (const std::exception &e) {
                    error(QString::fromStdString(e.what()));
                }
            }
            // Sleeps only after an empty step, so a burst of input is drained without pauses.
            if (p.recLines.isEmpty() && !p.newBlock)
                QThread::msleep(kIdleMs);
        }
        if (!answered) {
            // mid(5) drops the "TxD: " prefix and leaves the frame itself.
            error(QStringLiteral("no answer to ") + sent.mid(5));
            allAnswered = false;
        }
    }
    // core is declared after port, so core is destroyed first and the thread never outlives the
    // port it was given.
    core.Stop();
    if (!o.saveBlock.isEmpty() && !saved)
        error(QStringLiteral("no data block arrived"));
    // A block counts only when asked for. All answered with no --save-block gives 0; all answered
    // but a requested block missing gives 1.
    return allAnswered && (o.saveBlock.isEmpty() || saved) ? 0 : 1;
}

} // namespace srv
