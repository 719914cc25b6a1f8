#pragma once
// The service tool without a window: veldor --port COMn --send TEXT ... sends numbered,
// checksummed frames as the window's send does, prints "TxD: " and "RxD: " lines and saves the
// first data block. SRV.dat is neither read nor written.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace srv {

struct ServiceRunOptions {
    QString port;          // "COM1"
    QStringList sends;
    QString address = QStringLiteral("01");
    QString saveBlock;     // empty: no block asked for
    int waitMs = 500;
};

void addServiceRunOptions(QCommandLineParser &parser);
bool serviceRunRequested(const QCommandLineParser &parser);
// False with *error for a usage error.
bool readServiceRunOptions(const QCommandLineParser &parser, ServiceRunOptions *out, QString *error);
QString serviceRunExamples();

// 0 when every line had an answer and the block asked for was saved, 1 otherwise, 69 when the
// port cannot be opened.
int runServiceHeadless(const ServiceRunOptions &options);

} // namespace srv
