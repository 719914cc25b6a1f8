/*
 * Turns what a program wrote into command lines. feed appends the bytes to a buffer, cuts it at
 * each ";" and hands each piece to parseCommandLine. The unterminated tail is kept for the next
 * call, and the buffer is trimmed if it grows too long. parseCommandLine finds the header, takes
 * the address, number and text from it, then strips a trailing checksum and checks it when the
 * text ends in one.
 */
#include "WireParser.h"

namespace sim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

quint16 serviceChecksum(const QByteArray &numberBlankText)
{
    quint32 sum = 0;
    for (char c : numberBlankText)
        sum += static_cast<unsigned char>(c);
    // Only the low 16 bits of the plain byte sum are kept.
    return static_cast<quint16>(sum & 0xFFFF);
}

bool parseCommandLine(const QByteArray &segment, CommandLine *out)
{
    // The last ":" + 8 digits + blank wins: bytes of a line cut short before it are noise.
    qsizetype at = -1;
    // Starting at size-10 keeps i+9 inside the segment; a segment shorter than 10 bytes skips the
    // loop and yields false.
    for (qsizetype i = segment.size() - 10; i >= 0; --i) {
        if (segment[i] != ':' || segment[i + 9] != ' ')
            continue;
        bool digits = true;
        for (int k = 1; k <= 8 && digits; ++k)
            digits = isDigit(segment[i + k]);
        if (digits) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return false;
    CommandLine c;
    // Any byte before the ":" counts as the address, e.g. a 0x01 byte gives 1.
    c.address = at > 0 ? static_cast<unsigned char>(segment[at - 1]) : -1;
    c.number = segment.mid(at + 1, 8);
    c.text = segment.mid(at + 10);
    // A service frame ends with a blank and the checksum right-aligned in 8 characters.
    const qsizetype n = c.text.size();
    if (n >= 9 && c.text[n - 9] == ' ') {
        const QByteArray field = c.text.right(8);
        const QByteArray trimmed = field.trimmed();
        // The digits must be right-aligned, with blanks only on the left: "     123" passes, "123
        // " does not.
        bool shape = !trimmed.isEmpty() && field.endsWith(trimmed);
        for (char ch : trimmed)
            shape = shape && isDigit(ch);
        if (shape) {
            c.hasChecksum = true;
            const QByteArray body = c.text.left(n - 9);
            // The sum covers the number, one blank and the text without its checksum field, the
            // same span the sender summed.
            c.checksumOk = trimmed.toUInt() == serviceChecksum(c.number + ' ' + body);
            c.text = body;
        }
    }
    if (out)
        *out = c;
    return true;
}

QList<WireLine> WireParser::feed(const QByteArray &bytes)
{
    QList<WireLine> lines;
    buf_.append(bytes);
    qsizetype from = 0;
    qsizetype semi;
    while ((semi = buf_.indexOf(';', from)) >= 0) {
        WireLine l;
        if (parseCommandLine(buf_.mid(from, semi - from), &l.command)) {
            l.bytes = buf_.mid(from, semi + 1 - from);
            lines << l;
        }
        from = semi + 1;
    }
    buf_.remove(0, from);
    // From 4097 pending bytes, the oldest are removed until only the last 2048 remain.
    if (buf_.size() > kMaxPending)
        buf_.remove(0, buf_.size() - kKeep);
    return lines;
}

} // namespace sim
