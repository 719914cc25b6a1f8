/*
 * Plays the DSP board's side of each command line. A frame without a valid checksum gets
 * "ERR_CRC". Otherwise the answer is picked by the command's first word and framed with the
 * command's number, followed by any data block the command calls for and then by any blocks that
 * sendBlock held. The number of the last command heard is kept, so that sendAnswer can frame text
 * it is given as an answer to that command.
 */
#include "DspBoard.h"

#include "Frames.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// GET_DATA never builds a block longer than this, however many words it is asked for.
constexpr qint32 kMaxBlockWords = 1000001;
const char *const kUid = "E00442B305010000";

} // namespace

QList<quint16> dspWave(int words, int phase)
{
    QList<quint16> out;
    out.reserve(std::max(words, 0));
    for (int i = 0; i < words; ++i) {
        const int k = i + phase;
        // The value stays between -14000 and 13960, so it fits a qint16; k = 0 gives -2000, which
        // the casts store as 63536, its two's-complement bit pattern.
        const double v = 12000.0 * std::sin(2.0 * M_PI * k / 250.0) + 40.0 * (k % 100) - 2000.0;
        out << static_cast<quint16>(static_cast<qint16>(std::lround(v)));
    }
    return out;
}

QByteArray dspBlockBytes(const QList<quint16> &w)
{
    QByteArray b;
    // For 300 words the count goes out as 2C 01 00 00, and the whole block is 5 + 600 bytes.
    const auto n = static_cast<quint32>(w.size());
    b.reserve(5 + 2 * w.size());
    b.append('>');
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    for (quint16 v : w) {
        b.append(static_cast<char>(v & 0xFF));
        b.append(static_cast<char>(v >> 8));
    }
    return b;
}

void DspBoard::line(DevicePort &port, const WireLine &l, Clock::time_point)
{
    const CommandLine &c = l.command;
    // This is kept even for a frame with a bad checksum, so sendAnswer uses the number of whatever
    // frame came last.
    lastNumber_ = c.number;
    if (!c.hasChecksum || !c.checksumOk) {
        port.send(frame(c.number, "ERR_CRC"));
        return;
    }
    const QList<QByteArray> w = words(c.text);
    const QByteArray cmd = w.isEmpty() ? QByteArray() : w.first();
    const QByteArray arg1 = w.size() > 1 ? w[1] : QByteArray();
    QByteArray block;
    QByteArray answer;
    // This is tested on the whole text before any command name, so GET_SNGL_UID, for one, gets a
    // REC_ID answer instead of the generic OK.
    if (c.text.contains("UID") || c.text.contains("REC_ID")) {
        QByteArray uid = kUid;
        if (cmd.endsWith("CURRENT_UID")) {
            // The tag addressed by the UID pairs at the end of the command.
            QByteArray hex;
            for (const QByteArray &x : w.mid(1))
                if (x.size() == 2)
                    hex += x;
            // Only the last 16 hex characters count: pairs 01 to 08 give 0102030405060708, and
            // fewer than eight pairs keep the fixed UID.
            if (hex.size() >= 16)
                uid = hex.right(16).toUpper();
        }
        if (cmd.startsWith("RD_")) {
            answer = "REC_ID " + uid + " RD " + (arg1.isEmpty() ? QByteArray("0") : arg1) + " 55";
            // The tag memory read from that address, as a data block.
            block = dspBlockBytes(dspWave(32, arg1.toInt()));
        } else if (cmd.startsWith("WR")) {
            answer = "REC_ID " + uid + " WR OK";
        } else {
            answer = "REC_ID " + uid;
        }
    } else if (cmd == "VERSION") {
        answer = "VERSION DSP-BF533 OK";
    } else if (cmd == "DATE") {
        answer = "DATE 14.03.2011 OK";
    } else if (cmd == "GET_DATA") {
        bool ok = false;
        int n = arg1.toInt(&ok);
        // A missing, non-numeric or negative count falls back to 1000 words.
        if (!ok || n < 0)
            n = 1000;
        n = std::min(n, kMaxBlockWords);
        answer = "GET_DATA " + QByteArray::number(n) + " OK";
        block = dspBlockBytes(dspWave(n));
    } else if (cmd == "TEST_1") {
        answer = "TEST_1 " + (arg1.isEmpty() ? QByteArray("866") : arg1) + " OK";
        block = dspBlockBytes(dspWave(1000, 17));
    } else if (cmd == "COLLISION_ARBITRATION") {
        answer = "COLLISION_ARBITRATION FOUND 1 OK";
    } else if (cmd == "SET_RF_MHZ") {
        answer = "SET_RF_MHZ " + arg1 + " OK";
    } else if (cmd.isEmpty()) {
        answer = "ERROR";
    } else {
        answer = cmd + " OK";
    }
    port.send(frame(c.number, answer));
    port.send(block);
    // Held blocks leave after this answer and its own block, in the order sendBlock held them.
    while (!heldBlocks_.empty()) {
        port.send(std::move(heldBlocks_.front()));
        heldBlocks_.pop_front();
    }
}

void DspBoard::sendBlock(DevicePort &port, QByteArray block, bool now)
{
    if (now)
        port.send(std::move(block));
    else
        heldBlocks_.push_back(std::move(block));
}

void DspBoard::sendAnswer(DevicePort &port, const QByteArray &text, bool recId)
{
    port.send(text.startsWith(':') ? text : frame(lastNumber_, (recId ? "REC_ID " : "") + text));
}

std::unique_ptr<Persona> makeDspBoard(int, const PortOptions &) { return std::make_unique<DspBoard>(); }

} // namespace sim
