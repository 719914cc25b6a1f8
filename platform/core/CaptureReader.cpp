/*
 * Parses a pcapng byte image block by block into a Capture. Section headers set the byte order and
 * clear the interface list, interface descriptions add interfaces with their timestamp resolution,
 * and enhanced packet blocks become packets with microsecond times and the bytes after the RTAC
 * header. Blocks reads 16- and 32-bit fields, swapping them when the current section was written
 * in the other byte order, and readOptions walks the option lists of all three block kinds.
 * Parsing stops at the first fault, recording a message and the offset of the block it is in, and
 * returns everything read before it.
 */
#include "CaptureReader.h"
#include "Pcapng.h"

#include <QFile>

#include <cstring>

namespace plat {

namespace {

// u16 and u32 read unaligned through memcpy with no bounds check; readCapture checks each length
// against the data before reading.
class Blocks {
public:
    explicit Blocks(const QByteArray &d) : d_(d) {}
    uint32_t u32(qsizetype at) const
    {
        uint32_t v;
        std::memcpy(&v, d_.constData() + at, 4);
        return swap_ ? __builtin_bswap32(v) : v;
    }
    uint16_t u16(qsizetype at) const
    {
        uint16_t v;
        std::memcpy(&v, d_.constData() + at, 2);
        return swap_ ? __builtin_bswap16(v) : v;
    }
    // be32 ignores swap_ and always reads big-endian, for the first block's type before any byte
    // order is known.
    static uint32_t be32(const char *p)
    {
        return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8)
            | uint32_t(uint8_t(p[3]));
    }
    bool swap_ = false;
    // d_ is a reference, so a Blocks must not outlive the array it was built on.
    const QByteArray &d_;
};

struct Option {
    uint16_t code;
    QByteArray value;
};

// Options from at up to end; false when one runs past the block.
bool readOptions(const Blocks &b, qsizetype at, qsizetype end, QList<Option> *out)
{
    // Each option is a 2-byte code, a 2-byte length and a value padded to 4 bytes: len 5 gives
    // padded 8, so the next option starts 12 bytes on.
    while (at + 4 <= end) {
        const uint16_t code = b.u16(at), len = b.u16(at + 2);
        // The end-of-options code ends the list even when bytes remain before end.
        if (code == pcapng::kOptEnd)
            return true;
        const qsizetype padded = (len + 3) & ~3;
        if (at + 4 + padded > end)
            return false;
        out->append({code, b.d_.mid(at + 4, len)});
        at += 4 + padded;
    }
    // Without an end-of-options code the options must fill the space exactly; 1 to 3 leftover
    // bytes fail.
    return at == end;
}

} // namespace

Capture readCapture(const QByteArray &data)
{
    Capture c;
    Blocks b(data);
    qsizetype at = 0;
    const qsizetype size = data.size();
    // stop records the message and the offset of the current block, then hands back the capture as
    // far as it got.
    auto stop = [&](const QString &why) {
        c.error = why;
        c.errorOffset = at;
        return c;
    };
    if (size < 12 || Blocks::be32(data.constData()) != pcapng::kShb)
        return stop(QStringLiteral("not a pcapng capture"));
    bool section = false;
    while (at < size) {
        if (size - at < 12) {
            c.cutShort = true;
            return stop(QStringLiteral("the file ends inside a block"));
        }
        uint32_t type;
        // The type is read raw so a section header is recognised before its byte order is known;
        // other types are swapped to the section's order.
        std::memcpy(&type, data.constData() + at, 4);
        if (type == pcapng::kShb) {
            uint32_t magic;
            std::memcpy(&magic, data.constData() + at + 8, 4);
            if (magic == pcapng::kByteOrderMagic)
                b.swap_ = false;
            else if (__builtin_bswap32(magic) == pcapng::kByteOrderMagic)
                b.swap_ = true;
            else
                return stop(QStringLiteral("bad byte-order magic"));
            section = true;
            // A new section starts its own interface numbering, so later packets refer only to
            // interfaces declared in that section.
            c.interfaces.clear();
        } else if (b.swap_) {
            type = __builtin_bswap32(type);
        }
        if (!section)
            return stop(QStringLiteral("not a pcapng capture"));
        const uint32_t len = b.u32(at + 4);
        // A block is at least 12 bytes (type, length, trailing length) and a multiple of 4.
        if (len < 12 || len % 4)
            return stop(QStringLiteral("bad block length %1").arg(len));
        // Comparing with size - at avoids the sum at + len; a block running past the data marks
        // the file as cut short.
        if (len > size - at) {
            c.cutShort = true;
            return stop(QStringLiteral("the file ends inside a block"));
        }
        if (b.u32(at + len - 4) != len)
            return stop(QStringLiteral("block lengths differ"));
        // end is where the trailing length begins, so option parsing never reads into it.
        const qsizetype body = at + 8, end = at + len - 4;
        QList<Option> opts;
        if (type == pcapng::kShb) {
            // The section body holds the byte-order magic, the major and minor version and a
            // 64-bit section length before its options.
            if (end - body < 16)
                return stop(QStringLiteral("section header too short"));
            if (b.u16(body + 4) != 1)
                return stop(QStringLiteral("unsupported pcapng version %1").arg(b.u16(body + 4)));
            if (!readOptions(b, body + 16, end, &opts))
                return stop(QStringLiteral("bad option"));
            for (const Option &o : opts)
                if (o.code == pcapng::kShbUserAppl)
                    c.application = QString::fromUtf8(o.value);
        } else if (type == pcapng::kIdb) {
            if (end - body < 8)
                return stop(QStringLiteral("interface description too short"));
            CaptureInterface i;
            i.linkType = b.u16(body);
            if (!readOptions(b, body + 8, end, &opts))
                return stop(QStringLiteral("bad option"));
            for (const Option &o : opts) {
                if (o.code == pcapng::kIfName)
                    i.name = QString::fromUtf8(o.value);
                else if (o.code == pcapng::kIfDescription)
                    i.description = QString::fromUtf8(o.value);
                else if (o.code == pcapng::kIfTsresol && o.value.size() == 1) {
                    // A set top bit would mean a power-of-two resolution, which is not handled,
                    // and more than 9 decimal digits is refused too.
                    if (uint8_t(o.value[0]) & 0x80 || uint8_t(o.value[0]) > 9)
                        return stop(QStringLiteral("unsupported time resolution"));
                    i.tsresol = uint8_t(o.value[0]);
                }
            }
            c.interfaces.append(i);
        } else if (type == pcapng::kEpb) {
            if (end - body < 20)
                return stop(QStringLiteral("packet block too short"));
            CapturePacket p;
            const uint32_t iface = b.u32(body);
            // A packet whose interface has not been described in this section stops the read.
            if (iface >= uint32_t(c.interfaces.size()))
                return stop(QStringLiteral("packet of unknown interface %1").arg(iface));
            const CaptureInterface &i = c.interfaces.at(iface);
            if (i.linkType != pcapng::kLinkTypeRtacSerial)
                return stop(QStringLiteral("link type %1 is not RTAC serial").arg(i.linkType));
            p.interfaceId = int(iface);
            // The 64-bit timestamp is stored as high then low 32-bit words, each in the section's
            // byte order.
            const uint64_t ts = (uint64_t(b.u32(body + 4)) << 32) | b.u32(body + 8);
            // scale and div bring the resolution to microseconds: tsresol 3 gives scale 1000 and
            // div 1, tsresol 9 gives scale 1 and div 1000, and 6 leaves both at 1.
            int64_t scale = 1;
            for (int k = i.tsresol; k < 6; ++k)
                scale *= 10;
            int64_t div = 1;
            for (int k = 6; k < i.tsresol; ++k)
                div *= 10;
            // Unsigned: a nonsense time wraps instead of overflowing.
            p.timeUs = int64_t(ts / uint64_t(div) * uint64_t(scale));
            const uint32_t caplen = b.u32(body + 12);
            const qsizetype padded = (qsizetype(caplen) + 3) & ~qsizetype(3);
            // Both the raw and padded lengths must fit after the 20-byte fixed part, so the
            // options after the data still start inside the block.
            if (caplen > uint32_t(end - body - 20) || padded > end - body - 20)
                return stop(QStringLiteral("packet longer than its block"));
            if (caplen < uint32_t(pcapng::kRtacHeader))
                return stop(QStringLiteral("packet shorter than its RTAC header"));
            const char *pkt = data.constData() + body + 20;
            p.type = uint8_t(pkt[8]);
            p.bytes = QByteArray(pkt + pcapng::kRtacHeader, qsizetype(caplen) - pcapng::kRtacHeader);
            if (!readOptions(b, body + 20 + padded, end, &opts))
                return stop(QStringLiteral("bad option"));
            for (const Option &o : opts) {
                if (o.code == pcapng::kEpbFlags && o.value.size() == 4) {
                    uint32_t f;
                    std::memcpy(&f, o.value.constData(), 4);
                    // Flags are a 32-bit field, so they follow the section's byte order like any
                    // other.
                    p.flags = b.swap_ ? __builtin_bswap32(f) : f;
                } else if (o.code == pcapng::kOptComment) {
                    p.comment = QString::fromUtf8(o.value);
                }
            }
            c.packets.append(p);
        }
        // Other blocks (statistics, name resolution, ...) are skipped.
        at += len;
    }
    return c;
}

Capture readCaptureFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Capture c;
        c.error = QStringLiteral("%1: %2").arg(path, f.errorString());
        c.errorOffset = 0;
        return c;
    }
    // A file that cannot be opened gives a Capture with the open error at offset 0; otherwise the
    // whole file is read into memory first.
    return readCapture(f.readAll());
}

} // namespace plat
