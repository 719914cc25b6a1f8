/*
 * Turns the raw serial byte stream into messages. ringFill stores bytes in a ring, parse consumes
 * them as a state machine, and noteRead cuts off blocks whose input stalls. Text answers run from
 * ":" to ";" (or to a full buffer) into REC_ANSWER_BUF. Data blocks start with ">", followed by a
 * 4-byte little-endian word count and then 2-byte little-endian words, all stored into
 * REC_DATA_BUF. parse stops while the mode is TextDone or DataDone, so the mode must be moved out
 * of those states before further bytes are parsed.
 */
#include "ServiceReceiver.h"

#include <algorithm>
#include <cstring>

TServiceReceiver::TServiceReceiver()
    : REC_DATA_BUF(new int16_t[kDataBufWords]()), ring_(new uint8_t[kRingSize]())
{
    // The two heap buffers are zeroed by the () after new; the answer array member is zeroed here.
    std::memset(REC_ANSWER_BUF, 0, sizeof REC_ANSWER_BUF);
}

TServiceReceiver::~TServiceReceiver() = default;

void TServiceReceiver::resetReceiver()
{
    ANSWER_BUF_COUNT = 0;
    REC_MODE = Idle;
    // Drops unread ring bytes and any pending discard as well as the message in progress.
    ringWrite_ = ringRead_ = 0;
    lastInputMs_ = 0;
    discard_ = 0;
}

void TServiceReceiver::abandon()
{
    // Finished states are left as they are, so an answer or block that is already complete stays
    // ready to be taken.
    if (REC_MODE == Text || REC_MODE == Header || REC_MODE == Data)
        REC_MODE = Idle;
    WORD_BYTE_NUM = 0;
    discard_ = 0;
}

std::size_t TServiceReceiver::ringFree() const
{
    // One slot always stays empty so that read == write means empty, never full. For example, read
    // 5 and write 3 give used = kRingSize-2 and free = 1.
    const int32_t used = (ringWrite_ - ringRead_ + kRingSize) % kRingSize;
    return static_cast<std::size_t>(kRingSize - 1 - used);
}

std::size_t TServiceReceiver::ringFill(const uint8_t *bytes, std::size_t n)
{
    // Never overwrite unread bytes: the caller reads no more than there is room for,
    // so input waits in the port instead of being lost here.
    n = std::min(n, ringFree());
    for (std::size_t i = 0; i < n; ++i) {
        ring_[ringWrite_] = bytes[i];
        if (++ringWrite_ >= kRingSize)
            ringWrite_ = 0;
    }
    return n;
}

TServiceReceiver::Result TServiceReceiver::parse()
{
    while (ringRead_ != ringWrite_ && REC_MODE != TextDone && REC_MODE != DataDone) {
        const uint8_t b = ring_[ringRead_];
        ring_[ringRead_] = 0;
        if (++ringRead_ >= kRingSize)
            ringRead_ = 0;
        // A refused block's words are skipped here, before any mode logic, so none of their bytes
        // can start a message.
        if (discard_ > 0) {
            --discard_;
            continue;
        }

        if (REC_MODE < Header && b < 0x10)
            REC_MODE = Idle;

        switch (REC_MODE) {
        case Idle:
            if (b == ':') {
                ANSWER_BUF_COUNT = 0;
                REC_ANSWER_BUF[0] = b;
                ANSWER_BUF_COUNT = 1;
                REC_MODE = Text;
            } else if (b == '>') {
                REC_MODE = Header;
                WORD_BYTE_NUM = 0;
                REC_DATA_LENGHT = 0;
                REC_DATA_COUNT = 0;
                header_ = 0;
            }
            break;
        case Text:
            REC_ANSWER_BUF[ANSWER_BUF_COUNT++] = b;
            // A text without ";" ends when the buffer fills and is handed over as is, so a lost
            // ";" cannot run past REC_ANSWER_BUF.
            if (b == ';' || ANSWER_BUF_COUNT >= kAnswerBufSize) {
                REC_MODE = TextDone;
                return Result::AnswerReady;
            }
            break;
        case Header:
            if (WORD_BYTE_NUM < 4) {
                // Little-endian, lowest byte first. For example, the bytes 0x10 0x27 0x00 0x00
                // give a count of 10000 words.
                header_ |= static_cast<uint32_t>(b) << (8 * WORD_BYTE_NUM);
                ++WORD_BYTE_NUM;
                if (WORD_BYTE_NUM == 4) {
                    if (header_ > static_cast<uint32_t>(kDataBufWords)) {
                        // Would run past REC_DATA_BUF: refuse the block and skip its words,
                        // whose ":" and ">" bytes would otherwise read as messages.
                        refused_ = header_;
                        // Twice the count, because words are 2 bytes. The arithmetic is done in 64
                        // bits so a count near 2^32 cannot overflow.
                        discard_ = 2 * static_cast<uint64_t>(header_);
                        REC_MODE = Idle;
                        WORD_BYTE_NUM = 0;
                        return Result::BlockRefused;
                    }
                    REC_DATA_LENGHT = static_cast<int32_t>(header_);
                    if (header_ == 0) {
                        // An empty block ends with its header; the next byte belongs to the
                        // next message and is not eaten as a word that was never sent.
                        REC_MODE = DataDone;
                        return Result::DataReady;
                    }
                }
                break;
            }
            // Reached on the first byte after a nonzero count. It falls through and is stored as
            // the low byte of word 0.
            WORD_BYTE_NUM = 0;
            REC_DATA_COUNT = 0;
            REC_MODE = Data;
            [[fallthrough]];
        case Data:
            if (WORD_BYTE_NUM == 0) {
                REC_DATA_BUF[REC_DATA_COUNT] = static_cast<int16_t>(b);
                WORD_BYTE_NUM = 1;
            } else {
                // The first byte is masked back to 8 bits and the second is placed above it. For
                // example, 0x34 then 0xFF give 0xFF34, which is stored as -204.
                const uint16_t w = static_cast<uint16_t>(static_cast<uint16_t>(REC_DATA_BUF[REC_DATA_COUNT]) & 0xFF) |
                                   static_cast<uint16_t>(b << 8);
                REC_DATA_BUF[REC_DATA_COUNT] = static_cast<int16_t>(w);
                WORD_BYTE_NUM = 0;
                ++REC_DATA_COUNT;
            }
            if (REC_DATA_COUNT >= REC_DATA_LENGHT) {
                REC_MODE = DataDone;
                return Result::DataReady;
            }
            break;
        default:
            break;
        }
    }
    return Result::Empty;
}

TServiceReceiver::Progress TServiceReceiver::blockProgress() const
{
    if (REC_MODE == Data)
        return {REC_DATA_COUNT, REC_DATA_LENGHT};
    // Once the count is known but no word has arrived, progress is 0 of REC_DATA_LENGHT. Before
    // that, no block is shown.
    if (REC_MODE == Header && WORD_BYTE_NUM >= 4)
        return {0, REC_DATA_LENGHT};
    return {};
}

TServiceReceiver::Result TServiceReceiver::noteRead(std::size_t got, int64_t nowMs)
{
    // Any bytes read restart the silence clock, and no cut-off is judged in the same call.
    if (got > 0) {
        lastInputMs_ = nowMs;
        return Result::Empty;
    }
    // Bytes still in the ring are not lost time: the parser has not looked at them yet.
    if (discard_ > 0 && ringEmpty() && nowMs - lastInputMs_ >= kCutOffMs) {
        discard_ = 0;
        return Result::Empty;
    }
    // Only a block being received can be cut off, and only once the ring is empty and kCutOffMs
    // have passed with no input.
    if ((REC_MODE != Header && REC_MODE != Data) || !ringEmpty() || nowMs - lastInputMs_ < kCutOffMs)
        return Result::Empty;
    const bool countKnown = REC_MODE == Data || WORD_BYTE_NUM >= 4;
    cutDone_ = REC_MODE == Data ? REC_DATA_COUNT : 0;
    // -1 marks a block cut off before its 4-byte count was complete; cutDone_ is then 0.
    cutTotal_ = countKnown ? REC_DATA_LENGHT : -1;
    REC_MODE = Idle;
    WORD_BYTE_NUM = 0;
    return Result::BlockCutOff;
}
