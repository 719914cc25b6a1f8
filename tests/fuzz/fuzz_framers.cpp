// libFuzzer harness for the two byte-stream framers: any input, cut into reads and released
// at any moment, must stay inside the buffers and hand over only well-formed messages. The
// capture reader (readersim --replay) takes the same input as a file: it stays inside it and
// says where it stopped.
#include "AnswerFraming.h"
#include "CaptureReader.h"
#include "ServiceReceiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

static void consoleFramer(const uint8_t *data, size_t size)
{
    static rx::ByteRing ring(4097); // small, so the full-ring path is exercised too
    static uint8_t buf[rx::kAnswerBufSize];
    int count = 0, mode = rx::Hunting;
    size_t pos = 0;
    while (pos < size) {
        const size_t chunk = 1 + data[pos] % 200;
        const size_t n = chunk < size - pos ? chunk : size - pos;
        ring.push(data + pos, n);
        pos += n;
        while (!ring.empty()) {
            if (rx::frameByte(ring.pop(), buf, count, mode)) {
                if (count < 2 || count > rx::kAnswerBufSize || buf[0] != ':')
                    abort();
                if (buf[count - 1] != ';' && count != rx::kAnswerBufSize)
                    abort();
                mode = rx::Hunting;
            }
        }
    }
    while (!ring.empty())
        ring.pop();
}

static void checkProgress(const TServiceReceiver &rx)
{
    const auto p = rx.blockProgress();
    if (p.done < 0 || p.done > p.total || p.total > TServiceReceiver::kDataBufWords)
        abort();
}

// Each read's first byte also picks the quiet time before it, so blocks stop and resume at
// any point and the cut-off rule is crossed from both sides.
static void serviceParser(const uint8_t *data, size_t size)
{
    static TServiceReceiver rx;
    static const int64_t kGapMs[8] = {0, 0, 1, 5, 200, TServiceReceiver::kCutOffMs - 1, TServiceReceiver::kCutOffMs,
                                      5000};
    rx.resetReceiver();
    int64_t now = 0, lastInput = 0;
    size_t pos = 0;
    while (pos < size) {
        now += kGapMs[data[pos] >> 5];
        const bool waiting = (rx.REC_MODE == TServiceReceiver::Header || rx.REC_MODE == TServiceReceiver::Data)
                             && rx.ringEmpty();
        const bool skipping = rx.discarding() && rx.ringEmpty();
        const int32_t words = rx.REC_DATA_COUNT;
        const auto quiet = rx.noteRead(0, now);
        // The words of a refused block are skipped until the line has been quiet for the
        // cut-off time, not a moment less, and that ends quietly.
        if (skipping && rx.discarding() == (now - lastInput >= TServiceReceiver::kCutOffMs))
            abort();
        if (skipping && quiet != TServiceReceiver::Result::Empty)
            abort();
        if (quiet == TServiceReceiver::Result::BlockCutOff) {
            // Only a block that really waited, reported with what it had, and hunting after.
            if (!waiting || now - lastInput < TServiceReceiver::kCutOffMs || rx.REC_MODE != TServiceReceiver::Idle)
                abort();
            if (rx.cutTotal() >= 0 && (rx.cutWords() >= rx.cutTotal() || rx.cutWords() > words))
                abort();
        } else if (waiting && now - lastInput >= TServiceReceiver::kCutOffMs) {
            abort();
        }
        const size_t n = std::min<size_t>(1 + data[pos] % 300, size - pos);
        const size_t took = rx.ringFill(data + pos, n);
        pos += took;
        rx.noteRead(took, now);
        if (took > 0)
            lastInput = now;
        for (;;) {
            const auto r = rx.parse();
            checkProgress(rx);
            if (r == TServiceReceiver::Result::Empty)
                break;
            // Nothing is taken from among a refused block's words; a refusal starts a skip.
            if (rx.discarding() != (r == TServiceReceiver::Result::BlockRefused))
                abort();
            if (r == TServiceReceiver::Result::AnswerReady) {
                if (rx.ANSWER_BUF_COUNT < 2 || rx.ANSWER_BUF_COUNT > TServiceReceiver::kAnswerBufSize
                    || rx.REC_ANSWER_BUF[0] != ':')
                    abort();
            } else if (r == TServiceReceiver::Result::DataReady) {
                if (rx.REC_DATA_LENGHT < 0 || rx.REC_DATA_LENGHT > TServiceReceiver::kDataBufWords)
                    abort();
            }
            rx.release();
        }
        if (n == 0)
            break;
    }
}

static void captureReader(const uint8_t *data, size_t size)
{
    const plat::Capture c = plat::readCapture(QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                                      static_cast<qsizetype>(size)));
    if (c.error.isEmpty() != (c.errorOffset < 0) || c.errorOffset > static_cast<qint64>(size))
        abort();
    if (c.cutShort && c.error.isEmpty())
        abort();
    for (const plat::CapturePacket &p : c.packets)
        if (p.interfaceId < 0 || p.bytes.size() > static_cast<qsizetype>(size))
            abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    consoleFramer(data, size);
    serviceParser(data, size);
    captureReader(data, size);
    return 0;
}
