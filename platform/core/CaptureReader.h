#pragma once
// Reads back a pcapng capture of RTAC serial packets (what CaptureWriter writes, and what
// Wireshark saves of it). Never trusts the file: lengths are checked before every read.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace plat {

struct CaptureInterface {
    QString name;        // if_name: the COM name
    QString description; // if_description: the device
    uint16_t linkType = 0;
    int tsresol = 6;     // decimal digits after the second
};

struct CapturePacket {
    int interfaceId = 0;
    int64_t timeUs = 0;
    uint8_t type = 0;    // RTAC event type: 0 status, 1 written, 2 read
    uint32_t flags = 0;  // epb_flags (direction: 1 inbound, 2 outbound)
    QByteArray bytes;    // after the RTAC header
    QString comment;
};

struct Capture {
    QString application;
    QList<CaptureInterface> interfaces;
    QList<CapturePacket> packets;
    // Why reading stopped before the end, and where; empty when the whole file was read.
    QString error;
    qint64 errorOffset = -1;
    // The file ends inside its last block (a program killed mid-write): what came before is good.
    bool cutShort = false;
};

Capture readCapture(const QByteArray &data);
Capture readCaptureFile(const QString &path);

} // namespace plat
