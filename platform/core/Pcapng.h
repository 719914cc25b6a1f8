#pragma once
// pcapng blocks as the capture writer lays them out and the reader takes them apart. Written by
// hand: libpcap writes only classic pcap, which has no per-packet comments, interface names or
// several link types in one file.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace plat::pcapng {

constexpr uint32_t kShb = 0x0A0D0D0A;
constexpr uint32_t kIdb = 0x00000001;
constexpr uint32_t kEpb = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kLinkTypeRtacSerial = 250;

constexpr uint16_t kOptEnd = 0;
constexpr uint16_t kOptComment = 1;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;
constexpr uint16_t kIfTsresol = 9;
constexpr uint16_t kEpbFlags = 2;
constexpr uint32_t kFlagInbound = 1;
constexpr uint32_t kFlagOutbound = 2;

// RTAC serial header before each packet's bytes: seconds, microseconds (both big-endian),
// event type, control lines, footer.
constexpr int kRtacHeader = 12;

QByteArray sectionHeader(const QString &application);
QByteArray interfaceDescription(const QString &name, const QString &description);
// type is the RTAC event type: 0 status (comment says what), 1 written, 2 read.
QByteArray enhancedPacket(uint32_t interfaceId, int64_t timeUs, uint8_t type, const uint8_t *bytes, std::size_t n,
                          const QString &comment);
// The same, appended to out (no temporary block).
void appendEnhancedPacket(QByteArray &out, uint32_t interfaceId, int64_t timeUs, uint8_t type, const uint8_t *bytes,
                          std::size_t n, const QString &comment);

} // namespace plat::pcapng
