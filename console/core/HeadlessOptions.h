#pragma once
// The console's options for runs without a person (--detect, --send, --antenna-test,
// --script, reports), read from the command line before any window or application object.
#include "AntennaFigures.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace headless {

struct HeadlessOptions {
    bool detect = false;
    bool all = false;
    QStringList ports;    // "COM3", as given
    QString address = QStringLiteral("01");
    QStringList sends;
    int waitMs = 500;
    QString expect;       // empty: none
    double timeoutS = 0;  // 0: the step's default
    int antennaCycles = 0; // 0: no antenna test
    QString inventory = QStringLiteral("20 5 15");
    Thresholds thresholds;
    QString report;       // empty: none
    bool json = false;
    QString script;

    static constexpr int kSendTimeoutS = 10;
    static constexpr int kAntennaTimeoutS = 60;
    int sendTimeoutMs() const { return timeoutS > 0 ? int(timeoutS * 1000) : kSendTimeoutS * 1000; }
    int antennaTimeoutMs() const { return timeoutS > 0 ? int(timeoutS * 1000) : kAntennaTimeoutS * 1000; }
    // The line that starts the inventory: "QELM_EPC_INVENTORY_TIME 20 5 15".
    QString inventoryCommand() const { return QStringLiteral("QELM_EPC_INVENTORY_TIME ") + inventory; }
};

// Adds the options to parser (with their help texts).
void addHeadlessOptions(QCommandLineParser &parser);
// True when the command line asks for a run without a window.
bool headlessRequested(const QCommandLineParser &parser);
// Reads and checks them; false with *error set for a usage error.
bool readHeadlessOptions(const QCommandLineParser &parser, HeadlessOptions *out, QString *error);
// The examples that close --help.
QString headlessExamples();

} // namespace headless
