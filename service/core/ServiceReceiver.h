#pragma once
// The service thread's receive side without the thread: the byte ring and the parser that
// cuts text answers (":" ... ";") and data blocks (">" count words) out of the stream.
#include <cstddef>
#include <cstdint>
#include <memory>

class TServiceReceiver {
public:
    static constexpr int kAnswerBufSize = 1024;
    static constexpr int kDataBufWords = 1000001;
    static constexpr int kRingSize = 400001;

    enum RecMode { Idle = 0, Text = 1, TextDone = 2, Header = 3, Data = 4, DataDone = 5 };
    enum class Result { Empty, AnswerReady, DataReady, BlockRefused, BlockCutOff };
    // A block whose next byte has not come for this long is taken as cut off: at the line
    // rate a byte comes every 0.1 ms, so the board has stopped (a reset, a pulled cable).
    static constexpr int64_t kCutOffMs = 1000;

    TServiceReceiver();
    virtual ~TServiceReceiver();
    TServiceReceiver(const TServiceReceiver &) = delete;
    TServiceReceiver &operator=(const TServiceReceiver &) = delete;

    uint8_t REC_ANSWER_BUF[kAnswerBufSize];
    std::unique_ptr<int16_t[]> REC_DATA_BUF; // kDataBufWords words
    int32_t REC_DATA_COUNT = 0;
    int32_t REC_DATA_LENGHT = 0;
    int32_t WORD_BYTE_NUM = 0;
    int32_t ANSWER_BUF_COUNT = 0;
    int32_t REC_MODE = Idle;

    // Bytes the ring can take without overwriting unread input.
    std::size_t ringFree() const;
    bool ringEmpty() const { return ringWrite_ == ringRead_; }
    // Appends up to ringFree() bytes; returns how many were taken.
    std::size_t ringFill(const uint8_t *bytes, std::size_t n);
    // Runs the byte rules until the ring is empty or a message is complete.
    // BlockRefused: a header announced more words than REC_DATA_BUF holds; refusedWords()
    // tells the count. The parser then skips the announced words, so that none of them is
    // taken for a message, and hunts again after them. Call parse() again after it.
    Result parse();
    uint32_t refusedWords() const { return refused_; }
    // Still skipping the words of a refused block.
    bool discarding() const { return discard_ > 0; }
    // Tells the parser that a read brought `got` bytes at nowMs (a steady clock). A read that
    // brought none while a block still expects bytes that have not come for kCutOffMs drops
    // the partial block, hunts again and returns BlockCutOff. cutWords() of cutTotal() words had
    // come; cutTotal() is -1 when the block stopped inside its count. Skipping a refused block
    // ends the same way, without a word: its refusal was said already.
    Result noteRead(std::size_t got, int64_t nowMs);
    int32_t cutWords() const { return cutDone_; }
    int64_t cutTotal() const { return cutTotal_; }
    // Words stored and announced of the block being received; total 0 when none is.
    struct Progress {
        int32_t done = 0;
        int32_t total = 0;
    };
    Progress blockProgress() const;
    // The window has taken the answer or block.
    void release() { REC_MODE = Idle; }
    // The line was cut (the device vanished): a message or skip in progress is given up.
    void abandon();
    void resetReceiver();

private:
    std::unique_ptr<uint8_t[]> ring_;
    int32_t ringWrite_ = 0;
    int32_t ringRead_ = 0;
    uint32_t header_ = 0;  // count being accumulated, unsigned as on the wire
    uint32_t refused_ = 0;
    uint64_t discard_ = 0; // bytes of a refused block still to skip
    int64_t lastInputMs_ = 0;
    int32_t cutDone_ = 0;
    int64_t cutTotal_ = -1;
};
