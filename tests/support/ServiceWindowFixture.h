#pragma once
// A simulated DSP board and the service window whose "SRV.dat" names its port.
#include <ReaderSim.h>
#include <SERV.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Writes "SRV.dat" naming port into dir.
inline void writeChoice(const QTemporaryDir &dir, const QByteArray &port)
{
    QFile f(dir.filePath("SRV.dat"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(port + "\r\n");
}

// Members go in reverse: the window (and its thread) before the folder and the board.
struct BoardAndWindow {
    sim::Simulator sim;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;

    // A board on COMn, the tools pointed at the simulator, the window made and its port open
    // within 5 s; false when any step fails.
    bool start(int n)
    {
        if (!sim.addPort(n, sim::Kind::Dsp))
            return false;
        qputenv("COMPORT_DIR", sim.dir().toLocal8Bit());
        writeChoice(dir, "COM" + QByteArray::number(n));
        form = std::make_unique<TForm1>(nullptr, nullptr, dir.path());
        return QTest::qWaitFor([this] { return form->COMServiceThread->portOpen(); }, 5000);
    }
};
