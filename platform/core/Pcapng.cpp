/*
 * Builds pcapng blocks as byte arrays: a section header, an interface description, and enhanced
 * packet blocks. Each packet's data begins with a header holding the time, a type byte, a
 * control-lines byte and two footer bytes. open() starts each block with its type and a
 * placeholder length. close() fills in that length and repeats it at the block's end.
 */
#include "Pcapng.h"

#include <cstring>

namespace plat::pcapng {

namespace {

// Blocks are written in the host's byte order (the section's magic tells readers which).
void put32(QByteArray &b, uint32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); }
void put16(QByteArray &b, uint16_t v) { b.append(reinterpret_cast<const char *>(&v), 2); }
void putBE32(QByteArray &b, uint32_t v)
{
    // The packet's own time header is big-endian, unlike the block fields around it.
    const char c[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    b.append(c, 4);
}
void pad4(QByteArray &b)
{
    // Option values and packet data are padded with zeros to a 4-byte boundary.
    while (b.size() % 4)
        b.append('\0');
}
void option(QByteArray &b, uint16_t code, const QByteArray &value)
{
    put16(b, code);
    put16(b, static_cast<uint16_t>(value.size()));
    b.append(value);
    pad4(b);
}
// Opens a block at out's end; close() writes both lengths.
qsizetype open(QByteArray &out, uint32_t type)
{
    const qsizetype at = out.size();
    put32(out, type);
    put32(out, 0);
    return at;
}
void close(QByteArray &out, qsizetype at)
{
    // Counts the trailing length written next. A block of type and length only is 8 bytes, so its
    // length is 12.
    const uint32_t len = static_cast<uint32_t>(out.size() - at + 4);
    std::memcpy(out.data() + at + 4, &len, 4);
    put32(out, len);
}

} // namespace

QByteArray sectionHeader(const QString &application)
{
    QByteArray b;
    const qsizetype at = open(b, kShb);
    put32(b, kByteOrderMagic);
    // Format version 1.0.
    put16(b, 1);
    put16(b, 0);
    put32(b, 0xFFFFFFFFu); // section length unknown
    put32(b, 0xFFFFFFFFu);
    option(b, kShbUserAppl, application.toUtf8());
    put32(b, kOptEnd);
    close(b, at);
    return b;
}

QByteArray interfaceDescription(const QString &name, const QString &description)
{
    QByteArray b;
    const qsizetype at = open(b, kIdb);
    put16(b, kLinkTypeRtacSerial);
    put16(b, 0);
    put32(b, 0); // no snap length
    option(b, kIfName, name.toUtf8());
    option(b, kIfDescription, description.toUtf8());
    // Resolution 6 means timestamps in microseconds, as timeUs is given.
    option(b, kIfTsresol, QByteArray(1, char(6)));
    put32(b, kOptEnd);
    close(b, at);
    return b;
}

void appendEnhancedPacket(QByteArray &out, uint32_t interfaceId, int64_t timeUs, uint8_t type, const uint8_t *bytes,
                          std::size_t n, const QString &comment)
{
    const qsizetype at = open(out, kEpb);
    const uint64_t t = static_cast<uint64_t>(timeUs);
    put32(out, interfaceId);
    // The 64-bit timestamp is written high half first.
    put32(out, static_cast<uint32_t>(t >> 32));
    put32(out, static_cast<uint32_t>(t));
    // Stored as both the captured and the original length: nothing is cut off.
    const uint32_t len = static_cast<uint32_t>(kRtacHeader + n);
    put32(out, len);
    put32(out, len);
    // The header inside the data holds seconds and microseconds.
    putBE32(out, static_cast<uint32_t>(t / 1000000));
    putBE32(out, static_cast<uint32_t>(t % 1000000));
    out.append(char(type));
    out.append('\0');     // control lines
    out.append(2, '\0');  // footer
    if (n)
        out.append(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(n));
    pad4(out);
    // Type 1 is flagged outbound and type 2 inbound. Other types get no direction flag.
    if (type == 1 || type == 2) {
        QByteArray flags;
        put32(flags, type == 1 ? kFlagOutbound : kFlagInbound);
        option(out, kEpbFlags, flags);
    }
    if (!comment.isEmpty())
        option(out, kOptComment, comment.toUtf8());
    // The end-of-options marker is written only when some option was written.
    if (type == 1 || type == 2 || !comment.isEmpty())
        put32(out, kOptEnd);
    close(out, at);
}

QByteArray enhancedPacket(uint32_t interfaceId, int64_t timeUs, uint8_t type, const uint8_t *bytes, std::size_t n,
                          const QString &comment)
{
    QByteArray b;
    appendEnhancedPacket(b, interfaceId, timeUs, type, bytes, n, comment);
    return b;
}

} // namespace plat::pcapng
