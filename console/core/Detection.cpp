// The walk of COM1..COM20 for a reader, as the "COM" button does it.
#include "ConsoleCore.h"
#include "Tmy_COM.h"
#include "UnitCOM_A.h"

#include <QTimer>

#include <cerrno>

namespace {

const QString kDefinitionSuffix = QStringLiteral(": baud=115200 parity=N data=8 stop=2");

} // namespace

void ConsoleCore::PrepareDetect()
{
    // The link held now would otherwise keep its port busy and be skipped; the port object
    // stays, so the numbering goes on.
    pumpAwake_ = false;
    if (my_COM_A) {
        my_COM_A->ReleaseLink();
        inventoryRunning_ = false;
    }
    TimerSTOP->stop();
    if (!my_COM_A) {
        my_COM_A = new Tmy_COM;
        my_COM_A->Echo = [this](const QString &sendLine, const QString &terminalLine) {
            post(UTIL_SEND, sendLine);
            post(TERMINAL, terminalLine);
        };
    }
}

DetectResult ConsoleCore::WalkPorts()
{
    QList<DetectResult> found;
    walk(false, found);
    return found.value(0);
}

QList<DetectResult> ConsoleCore::WalkAllPorts()
{
    QList<DetectResult> found;
    walk(true, found);
    return found;
}

void ConsoleCore::walk(bool all, QList<DetectResult> &found)
{
    try {
        bool deniedShown = false;
        for (int n = 1; n <= 20; ++n) {
            my_COM_A->CommPort = QStringLiteral("COM%1").arg(n);
            my_COM_A->CommPortStr = my_COM_A->CommPort + kDefinitionSuffix;
            post(UTIL_SEND, QStringLiteral("Port ") + my_COM_A->CommPort + QStringLiteral(" check.."));
            for (const rx::ModelWord &m : rx::kModelWords) {
                const QString word = QString::fromLatin1(m.word);
                if (!my_COM_A->check_port(my_COM_A->CommPort, 1, kDefinitionSuffix, QStringLiteral("VERSION"), word)) {
                    // A port that opens but cannot be used is said once and left; so is, once a
                    // run, a port the user may not open, which otherwise looks like no reader.
                    if (!my_COM_A->SkipReason.isEmpty()) {
                        post(TERMINAL, QStringLiteral("!! ") + my_COM_A->CommPort + QStringLiteral(" skipped: ")
                                           + my_COM_A->SkipReason);
                        break;
                    }
                    if (my_COM_A->ProbeErrno == EACCES || my_COM_A->ProbeErrno == EPERM) {
                        if (!deniedShown)
                            post(TERMINAL,
                                 QStringLiteral("!! ") + my_COM_A->CommPort + QStringLiteral(": ") + my_COM_A->ProbeError
                                     + QStringLiteral("; to use serial ports, add your user to the \"dialout\" group "
                                                      "(sudo usermod -aG dialout $USER) and log in again"));
                        deniedShown = true;
                        break;
                    }
                    continue;
                }
                DetectResult r;
                r.found = true;
                r.port = my_COM_A->CommPort;
                r.model = word;
                r.definition = my_COM_A->CommPortStr;
                r.foundLine = QString::fromLatin1(m.foundPrefix) + my_COM_A->CommPortStr;
                r.page = rx::pageOfModel(word);
                found.append(r);
                if (!all)
                    return;
                // Free again for whoever opens it next.
                my_COM_A->ReleaseLink();
                break;
            }
        }
    } catch (...) {
        DetectResult r;
        r.error = std::current_exception();
        found.clear();
        found.append(r);
    }
}

void ConsoleCore::Attach(const DetectResult &r)
{
    // An error ends the walk where it happened, as it would have ended the button's handler.
    if (r.error)
        std::rethrow_exception(r.error);
    if (!r.found) {
        CloseLink();
        Model.clear();
        UTIL_SEND->clear();
        UTIL_REC->clear();
        UTIL_SEND->appendLine(QStringLiteral("correct devices not found "));
        SAW2011_Info->clear();
        SAW2011_Info->appendLine(QStringLiteral("VRX433-SAW not found "));
        return;
    }
    UTIL_SEND->clear();
    UTIL_REC->clear();
    UTIL_REC->appendLine(r.foundLine);
    if (r.page == rx::ReaderPage::P900)
        ANT_TEST_info->appendLine(r.foundLine);
    startReceiving();
    Model = r.model;
    if (r.model == QLatin1String("VRX433-SAW")) {
        SAW2011_Info->clear();
        SAW2011_Info->appendLine(r.foundLine);
    }
}

void ConsoleCore::startReceiving()
{
    my_COM_A->COM = new TCOM_A(my_COM_A->hPORT, my_COM_A->CommPort, QThread::NormalPriority);
    connect(my_COM_A->COM, &TCOM_A::wakePump, this, &ConsoleCore::onWakePump, Qt::QueuedConnection);
}

DetectResult ConsoleCore::Open(const QString &port)
{
    PrepareDetect();
    Model.clear();
    my_COM_A->CommPort = port;
    my_COM_A->CommPortStr = port + kDefinitionSuffix;
    DetectResult r;
    r.port = port;
    r.definition = my_COM_A->CommPortStr;
    try {
        r.found = my_COM_A->OpenPort(port, kDefinitionSuffix);
    } catch (...) {
        r.error = std::current_exception();
    }
    if (!r.found) {
        r.openError = my_COM_A->SkipReason.isEmpty() ? my_COM_A->ProbeError : my_COM_A->SkipReason;
        r.openErrno = my_COM_A->ProbeErrno;
        CloseLink();
        if (r.error)
            std::rethrow_exception(r.error);
        return r;
    }
    startReceiving();
    return r;
}

DetectResult ConsoleCore::Detect()
{
    PrepareDetect();
    const DetectResult r = WalkPorts();
    Attach(r);
    return r;
}
