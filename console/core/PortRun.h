#pragma once
// One port's steps in a run without a window, on its own core and link: the sends with their
// answers, the expect, the antenna test, the script; each step a test case of the port's suite.
// Ports run side by side on one event loop, each driving its core's pump as the window does.
#include "HeadlessOptions.h"
#include "Report.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class ConsoleCore;
class QTimer;

namespace headless {

class CoreSession;
class LuaHost;
class RunOutput;

class PortRun : public QObject {
    Q_OBJECT
public:
    // core: linked to the port already; the run takes it over.
    PortRun(const HeadlessOptions &options, ConsoleCore *core, RunOutput &out, const QElapsedTimer &runClock,
            QObject *parent = nullptr);
    ~PortRun() override;

    void start();
    bool done() const { return done_; }
    // The port's test cases, exit code, start and end.
    TestSuite suite;

signals:
    void finished();

private:
    void next();
    void sendStep(int i);
    void expectStep();
    void antennaStep();
    void scriptStep();
    void end(int exitCode);
    // A case: printed on failure, added to the suite; a failure sets exit code 1.
    void addCase(TestCase c, qint64 startMs);
    TestCase antennaCase(const AntennaFigures &f, int cycles, const Thresholds &t);
    void guarded(const QString &step, qint64 startMs, const std::function<void()> &f);

    const HeadlessOptions &o_;
    ConsoleCore *core_;
    RunOutput &out_;
    const QElapsedTimer &runClock_;
    CoreSession *session_;
    LuaHost *script_ = nullptr;
    QTimer *pump_;
    QList<std::function<void()>> steps_;
    int exitCode_ = 0;
    bool done_ = false;
    bool printAnswers_ = false;
    qint64 stepStart_ = 0;
};

} // namespace headless
