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
    DetectResult r;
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
                r.found = true;
                r.port = my_COM_A->CommPort;
                r.model = word;
                r.definition = my_COM_A->CommPortStr;
                r.foundLine = QString::fromLatin1(m.foundPrefix) + my_COM_A->CommPortStr;
                r.page = rx::pageOfModel(word);
                return r;
            }
        }
    } catch (...) {
        r = {};
        r.error = std::current_exception();
    }
    return r;
}

void ConsoleCore::Attach(const DetectResult &r)
{
    // An error ends the walk where it happened, as it would have ended the button's handler.
    if (r.error)
        std::rethrow_exception(r.error);
    if (!r.found) {
        CloseLink();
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
    my_COM_A->COM = new TCOM_A(my_COM_A->hPORT, my_COM_A->CommPort, QThread::NormalPriority);
    connect(my_COM_A->COM, &TCOM_A::wakePump, this, &ConsoleCore::onWakePump, Qt::QueuedConnection);
    if (r.model == QLatin1String("VRX433-SAW")) {
        SAW2011_Info->clear();
        SAW2011_Info->appendLine(r.foundLine);
    }
}

DetectResult ConsoleCore::Detect()
{
    PrepareDetect();
    const DetectResult r = WalkPorts();
    Attach(r);
    return r;
}
