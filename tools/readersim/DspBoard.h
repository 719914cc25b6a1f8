#pragma once
// The DSP board of the service tool. Alone on its link, it answers every address byte;
// it takes checksummed frames only ("ERR_CRC" otherwise) and answers text, "REC_ID"
// answers for tag commands, and data blocks after GET_DATA, TEST_1 and tag memory reads.
#include "Persona.h"

#include <QList>

#include <deque>

namespace sim {

// The 16-bit words of the board's data blocks: a sine with a slow ramp, signed.
QList<quint16> dspWave(int words, int phase = 0);
// A data block on the wire: ">" + 4-byte little-endian count + the words, low byte first.
QByteArray dspBlockBytes(const QList<quint16> &words);

class DspBoard : public Persona {
public:
    void line(DevicePort &port, const WireLine &l, Clock::time_point now) override;

    // A block at once, or held until after the next answer.
    void sendBlock(DevicePort &port, QByteArray block, bool now);
    // text starting with ":" goes out exactly as given; other text is framed as
    // ":" + the number of the last command received + " " + ("REC_ID " when recId) + text + ";".
    void sendAnswer(DevicePort &port, const QByteArray &text, bool recId);

private:
    QByteArray lastNumber_ = "00000000";
    std::deque<QByteArray> heldBlocks_;
};

std::unique_ptr<Persona> makeDspBoard(int com, const PortOptions &opt);

} // namespace sim
