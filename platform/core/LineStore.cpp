/*
 * Lines are appended through appendRaw2 into the newest chunk. A chunk keeps its bytes back to
 * back, plus one entry per line packing its end offset and kind, and one time per line. Each time
 * a new chunk starts, spillOverBudget writes the oldest resident chunks to the temporary file in
 * the same layout (data, ends, times) and frees their memory. Reads find the chunk by binary
 * search on firstLine. view then serves the chunk from memory, or from a four-slot cache filled
 * with pread. Each chunk's firstChar supports converting between character offsets and lines.
 * findLines matches runs of bytes directly, or decoded lines one at a time. An optional
 * open-addressing table of hashes backs containsText.
 */
#include "LineStore.h"
#include "LineMatcher.h"

#include "TimeMargin.h"

#include <QDir>
#include <QFile>
#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

// An end offset uses the low 30 bits, so it must stay below 2^30. The kind uses the top two bits.
constexpr quint32 kEndMask = 0x3FFFFFFFu;
constexpr int kKindShift = 30;

quint32 hashOf(QByteArrayView bytes, LineStore::Kind kind)
{
    // The kind seeds the hash, so equal bytes of different kinds usually hash apart. The low bit
    // is forced to 1, so a hash is never 0.
    return static_cast<quint32>(qHash(bytes, static_cast<size_t>(kind) * 0x9E3779B9u)) | 1u;
}

bool preadAll(int fd, char *p, qsizetype n, qint64 off)
{
    // Retries after EINTR and continues after short reads. An error, or reaching the end of the
    // file (0), fails.
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, static_cast<size_t>(n), off);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= r;
        off += r;
    }
    return true;
}

bool pwriteAll(int fd, const char *p, qsizetype n, qint64 off)
{
    // Same loop as preadAll, but for writes.
    while (n > 0) {
        const ssize_t r = ::pwrite(fd, p, static_cast<size_t>(n), off);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= r;
        off += r;
    }
    return true;
}

} // namespace

LineStore::LineStore() : LineStore(Options{}) {}

LineStore::LineStore(const Options &o) : opt_(o)
{
    opt_.chunkBytes = std::max<qsizetype>(opt_.chunkBytes, 64);
}

LineStore::~LineStore()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LineStore::openFile()
{
    // Uses the configured directory, or else the system temp path, encoded for the file system.
    const QByteArray dir = QFile::encodeName(opt_.tempDir.isEmpty() ? QDir::tempPath() : opt_.tempDir);
#ifdef O_TMPFILE
    // A file without a name: nothing is ever left behind, not even after a crash.
    fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    // This is the fallback when O_TMPFILE is missing or fails. The file is unlinked at once, so it
    // lives only as long as the descriptor.
    if (fd_ < 0) {
        QByteArray name = dir + "/lines-XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(name.constData());
    }
    return fd_ >= 0;
}

void LineStore::encode(QStringView text, QByteArray &out, Kind &kind)
{
    kind = Latin1;
    for (QChar c : text) {
        // One character above 0xFF makes the whole line UTF-8. Otherwise each character takes one
        // byte. Example: "é" stays one Latin-1 byte, while "€" turns the line into UTF-8.
        if (c.unicode() > 0xFF) {
            kind = Utf8;
            out = text.toUtf8();
            return;
        }
    }
    out.resize(text.size());
    char *p = out.data();
    for (QChar c : text)
        *p++ = static_cast<char>(c.unicode());
}

QString LineStore::decode(const char *p, qsizetype n, Kind kind)
{
    switch (kind) {
    case Latin1:
        return QString::fromLatin1(p, n);
    case Utf8:
        return QString::fromUtf8(p, n);
    case Hex: {
        QByteArray hex;
        appendHexText(p, n, hex);
        return QString::fromLatin1(hex);
    }
    }
    // A kind value outside the three gives an empty text.
    return {};
}

qint64 LineStore::charsOf(const char *p, qsizetype n, Kind kind)
{
    switch (kind) {
    case Latin1:
        return n;
    case Utf8:
        // Counts UTF-16 units of the decoded text, as QString::size does. This matches the count
        // appendText records for UTF-8 lines.
        return QString::fromUtf8(p, n).size();
    case Hex: {
        if (n < 1)
            return 0;
        // The prefix length comes from the first byte, clamped to the bytes present. Each data
        // byte then shows as three characters. Example: [2]"ab"[01 FF] has n = 5 and gives 2 + 2 ×
        // 3 = 8 characters, "ab 01 FF".
        const qsizetype pre = std::min<qsizetype>(static_cast<unsigned char>(p[0]), n - 1);
        return pre + (n - 1 - pre) * 3;
    }
    }
    return 0;
}

void LineStore::appendText(QStringView text, qint64 timeUs)
{
    QByteArray b;
    Kind k;
    encode(text, b, k);
    // For Latin-1 the byte count is the character count. For UTF-8, text.size() gives the same
    // count charsOf computes.
    appendRaw(b, k, k == Latin1 ? b.size() : text.size(), timeUs);
}

void LineStore::appendHex(QByteArrayView prefix, QByteArrayView data, qint64 timeUs)
{
    // A prefix's length must fit in one byte, so anything past 255 bytes is dropped.
    const qsizetype pre = std::min<qsizetype>(prefix.size(), 255);
    char head[256];
    head[0] = static_cast<char>(pre);
    std::memcpy(head + 1, prefix.data(), static_cast<size_t>(pre));
    // The character count is the prefix plus three per data byte, the same rule charsOf and
    // appendHexText use.
    appendRaw2(QByteArrayView(head, pre + 1), data, Hex, pre + data.size() * 3, timeUs);
}

void LineStore::appendRaw(QByteArrayView bytes, Kind kind, qint64 chars, qint64 timeUs)
{
    appendRaw2({}, bytes, kind, chars, timeUs);
}

void LineStore::appendRaw2(QByteArrayView head, QByteArrayView bytes, Kind kind, qint64 chars, qint64 timeUs)
{
    if (timeUs == kNow)
        timeUs = nowUs();
    const qsizetype n = head.size() + bytes.size();
    // A new chunk starts when there is none, or when the current data plus the overhead of all its
    // lines (this one included) plus n would pass chunkBytes. Example: 50000 data bytes and 1000
    // lines give 50000 + 12 × 1001 + 4000 = 66012, which is over 65536.
    if (chunks_.empty()
        || qint64(chunks_.back().dataBytes) + kLineOverhead * (qint64(chunks_.back().lines) + 1) + n
               > opt_.chunkBytes) {
        // A line longer than a chunk gets a chunk of its own.
        Chunk c;
        c.firstLine = count_;
        c.firstChar = totalChars_;
        c.data.reserve(std::max<qsizetype>(opt_.chunkBytes, n));
        chunks_.push_back(std::move(c));
        // Spilling runs only when a chunk starts. The chunk just filled can go, because only the
        // new empty chunk is always kept.
        spillOverBudget();
    }
    Chunk &c = chunks_.back();
    c.data.append(head.data(), head.size());
    c.data.append(bytes.data(), bytes.size());
    // Counts the same amount that spill later subtracts for these lines.
    resident_ += n + kLineOverhead;
    c.dataBytes = static_cast<quint32>(c.data.size());
    c.ends.push_back((c.dataBytes & kEndMask) | (static_cast<quint32>(kind) << kKindShift));
    c.times.push_back(timeUs);
    ++c.lines;
    ++count_;
    totalChars_ += chars;
    if (distinct_)
        indexInsert(hashOf(QByteArrayView(c.data).last(n), kind), count_ - 1);
}

void LineStore::clear()
{
    chunks_.clear();
    chunks_.shrink_to_fit();
    count_ = totalChars_ = 0;
    resident_ = 0;
    firstResident_ = 0;
    // Resets the cache slots so no cached chunk index matches a chunk of the new list.
    for (Cached &c : cache_)
        c = Cached{};
    // fileEnd_ is reset only when truncation succeeds. Otherwise later spills are written after
    // the old contents.
    if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0)
        fileEnd_ = 0;
    if (distinct_) {
        // The table restarts at 64 slots; indexInsert's mask needs a power-of-two size.
        slots_.assign(64, 0);
        indexed_ = 0;
    }
}

bool LineStore::spill(Chunk &c)
{
    if (fd_ < 0 && !openFile())
        return false;
    // Block layout: data, then 4 bytes per end, then 8 bytes per time, in memory byte order. view
    // reads the block back at the same offsets.
    QByteArray block = c.data;
    block.append(reinterpret_cast<const char *>(c.ends.data()), static_cast<qsizetype>(c.ends.size() * 4));
    block.append(reinterpret_cast<const char *>(c.times.data()), static_cast<qsizetype>(c.times.size() * 8));
    // If the write fails, the chunk stays resident and unchanged.
    if (!pwriteAll(fd_, block.constData(), block.size(), fileEnd_))
        return false;
    c.fileOffset = fileEnd_;
    fileEnd_ += block.size();
    // Subtracts exactly what appendRaw2 added for this chunk's lines.
    resident_ -= c.dataBytes + kLineOverhead * static_cast<qint64>(c.lines);
    // Assigning fresh empty containers frees their memory.
    c.data = QByteArray();
    c.ends = std::vector<quint32>();
    c.times = std::vector<qint64>();
    c.resident = false;
    return true;
}

void LineStore::spillOverBudget()
{
    // The newest chunk (being filled) always stays; older ones go oldest first.
    while (resident_ > opt_.memoryBudget && firstResident_ + 1 < static_cast<qsizetype>(chunks_.size())) {
        // A file that cannot be written keeps the lines in memory: none is lost.
        if (!spill(chunks_[firstResident_]))
            return;
        ++firstResident_;
    }
}

int LineStore::spilledChunks() const
{
    return static_cast<int>(std::count_if(chunks_.begin(), chunks_.end(), [](const Chunk &c) { return !c.resident; }));
}

qsizetype LineStore::chunkOf(qint64 line) const
{
    // Finds the last chunk whose firstLine is at or below line. A chunk gets its first line as
    // soon as it is created, so no chunk is empty.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), line,
                               [](qint64 l, const Chunk &c) { return l < c.firstLine; });
    return (it - chunks_.begin()) - 1;
}

LineStore::View LineStore::view(qsizetype ci) const
{
    const Chunk &c = chunks_[ci];
    // Resident chunks are read in place.
    if (c.resident)
        return {&c.data, &c.ends, &c.times};
    for (const Cached &k : cache_)
        if (k.chunk == ci)
            return {&k.data, &k.ends, &k.times};
    // The four slots are refilled round-robin. A returned view stays valid until later calls load
    // other chunks into its slot.
    Cached &k = cache_[cacheNext_++ % std::size(cache_)];
    k.chunk = ci;
    k.data.resize(c.dataBytes);
    k.ends.resize(c.lines);
    k.times.resize(c.lines);
    // These offsets mirror the block layout that spill writes.
    const qint64 endsAt = c.fileOffset + c.dataBytes;
    const qint64 timesAt = endsAt + static_cast<qint64>(c.lines) * 4;
    if (!preadAll(fd_, k.data.data(), c.dataBytes, c.fileOffset)
        || !preadAll(fd_, reinterpret_cast<char *>(k.ends.data()), static_cast<qsizetype>(c.lines) * 4, endsAt)
        || !preadAll(fd_, reinterpret_cast<char *>(k.times.data()), static_cast<qsizetype>(c.lines) * 8, timesAt)) {
        // Unreadable: shown as empty lines rather than as garbage.
        k.data.fill('\0');
        std::fill(k.ends.begin(), k.ends.end(), 0u);
        std::fill(k.times.begin(), k.times.end(), 0);
    }
    return {&k.data, &k.ends, &k.times};
}

QByteArray LineStore::bytes(qint64 i, Kind *kind) const
{
    const qsizetype ci = chunkOf(i);
    const View v = view(ci);
    const qsizetype j = static_cast<qsizetype>(i - chunks_[ci].firstLine);
    const quint32 e = (*v.ends)[j];
    // A line begins where the previous line ends, and the first line begins at 0.
    const quint32 b = j ? ((*v.ends)[j - 1] & kEndMask) : 0;
    if (kind)
        *kind = static_cast<Kind>(e >> kKindShift);
    return v.data->mid(b, (e & kEndMask) - b);
}

qint64 LineStore::timeUs(qint64 i) const
{
    const qsizetype ci = chunkOf(i);
    return (*view(ci).times)[static_cast<size_t>(i - chunks_[ci].firstLine)];
}

bool LineStore::hexData(qint64 i, QByteArray *data) const
{
    Kind k;
    const QByteArray b = bytes(i, &k);
    if (k != Hex)
        return false;
    // Uses the same prefix clamp as charsOf. The data is whatever follows the prefix.
    const qsizetype pre = b.isEmpty() ? 0 : std::min<qsizetype>(static_cast<unsigned char>(b[0]), b.size() - 1);
    if (data)
        *data = b.mid(1 + pre);
    return true;
}

QString LineStore::text(qint64 i) const
{
    Kind k;
    const QByteArray b = bytes(i, &k);
    return decode(b.constData(), b.size(), k);
}

void LineStore::appendFileBytes(qint64 i, QByteArray &out) const
{
    Kind k;
    const QByteArray b = bytes(i, &k);
    if (k == Latin1) {
        out.append(b);
        return;
    }
    if (k == Hex) {
        appendHexText(b.constData(), b.size(), out);
        return;
    }
    // A UTF-8 line is decoded and then written the way appendFileText writes it.
    appendFileText(decode(b.constData(), b.size(), k), out);
}

void LineStore::appendFileText(QStringView text, QByteArray &out)
{
    for (QChar c : text) {
        // A character below 256 becomes one byte, which is its Latin-1 value. Any other QChar is
        // converted to UTF-8 on its own.
        if (c.unicode() < 256)
            out.append(static_cast<char>(c.unicode()));
        else
            out.append(QStringView(&c, 1).toUtf8());
    }
}

qint64 LineStore::charOffset(qint64 i) const
{
    // Any line at or past the end maps to the total character count.
    if (i >= count_)
        return totalChars_;
    const qsizetype ci = chunkOf(i);
    const Chunk &c = chunks_[ci];
    const View v = view(ci);
    qint64 chars = c.firstChar;
    quint32 b = 0;
    // Adds up the characters of the lines before i in its chunk, starting from the chunk's
    // firstChar. The cost grows with i's position in the chunk.
    for (qint64 j = 0; j < i - c.firstLine; ++j) {
        const quint32 e = (*v.ends)[j];
        chars += charsOf(v.data->constData() + b, (e & kEndMask) - b, static_cast<Kind>(e >> kKindShift));
        b = e & kEndMask;
    }
    return chars;
}

qint64 LineStore::lineAtChar(qint64 ch) const
{
    // An offset past the end, or an empty store, gives count().
    if (ch >= totalChars_ || chunks_.empty())
        return count_;
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), ch,
                               [](qint64 x, const Chunk &c) { return x < c.firstChar; });
    qsizetype ci = (it - chunks_.begin()) - 1;
    // Chunks that begin with empty lines share their first character offset: take the first.
    while (ci > 0 && chunks_[ci].firstChar == ch && chunks_[ci - 1].firstChar == ch)
        --ci;
    const Chunk &c = chunks_[ci];
    const View v = view(ci);
    qint64 chars = c.firstChar;
    quint32 b = 0;
    for (quint32 j = 0; j < c.lines; ++j) {
        const quint32 e = (*v.ends)[j];
        chars += charsOf(v.data->constData() + b, (e & kEndMask) - b, static_cast<Kind>(e >> kKindShift));
        b = e & kEndMask;
        if (ch < chars)
            return c.firstLine + j;
    }
    return c.firstLine + c.lines; // the next chunk's first line
}

void LineStore::appendHexText(const char *p, qsizetype n, QByteArray &out)
{
    // The hex digits are uppercase.
    static const char digits[] = "0123456789ABCDEF";
    if (n < 1)
        return;
    const qsizetype pre = std::min<qsizetype>(static_cast<unsigned char>(p[0]), n - 1);
    const qsizetype at = out.size();
    // Grows out by the exact shown length: the prefix plus three per data byte.
    out.resize(at + pre + (n - 1 - pre) * 3);
    char *o = out.data() + at;
    std::memcpy(o, p + 1, static_cast<size_t>(pre));
    o += pre;
    for (qsizetype i = 1 + pre; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        *o++ = ' ';
        *o++ = digits[b >> 4];
        *o++ = digits[b & 0x0F];
    }
}

namespace {

// The lines of one run, their 8-bit shown text back to back in bytes with its end offsets:
// one search over the whole run, each hit mapped to its line; a hit that runs past its line's
// end is dropped, and the search goes on from the next line.
void searchRun(const LineMatcher &m, const char *bytes, const std::vector<quint32> &ends, qint64 firstLine,
               std::vector<qint64> &hits)
{
    // The run's ends are relative to the start of the run, so the last end is its byte length.
    const quint32 total = ends.back();
    // prepare folds case when case does not matter. Its result stays valid until the next prepare
    // call.
    const char *p = m.prepare(bytes, total);
    const auto len = static_cast<quint32>(m.byteLength());
    size_t j = 0;
    for (quint32 pos = 0; pos < total;) {
        const qsizetype at = m.findPrepared(p + pos, total - pos);
        if (at < 0)
            break;
        const quint32 hit = pos + static_cast<quint32>(at);
        // Skips the lines that end at or before the hit, including empty lines ending exactly
        // there. This lands on the line holding the hit.
        while (ends[j] <= hit) // empty lines end where the next begins
            ++j;
        // The match must end within its line. Example: lines "abc" and "def" (ends 3 and 6) with
        // "cde" found at 2: 2 + 3 = 5 is past 3, so the match is dropped.
        if (hit + len <= ends[j])
            hits.push_back(firstLine + static_cast<qint64>(j));
        // Goes on from the next line's start. Any later match starting in the same line would end
        // even further past it, so no hit is lost, and each line is reported at most once.
        pos = ends[j++];
    }
}

} // namespace

qint64 LineStore::findLines(const LineMatcher &m, qint64 from, qint64 to, std::vector<qint64> &hits,
                            qint64 maxBytes) const
{
    from = std::max<qint64>(from, 0);
    to = std::min(to, count_);
    // An inactive matcher or an empty range reports everything up to to as done, so the caller
    // does not loop.
    if (!m.isActive() || from >= to)
        return std::max(from, to);
    QByteArray hex;
    std::vector<quint32> runEnds;
    QString text;
    qint64 looked = 0;
    for (qsizetype ci = chunkOf(from); from < to; ++ci) {
        const Chunk &c = chunks_[ci];
        const View v = view(ci);
        const char *d = v.data->constData();
        const quint32 *ends = v.ends->data();
        auto begin = [&](qint64 j) { return j ? ends[j - 1] & kEndMask : 0u; };
        auto end = [&](qint64 j) { return ends[j] & kEndMask; };
        auto kind = [&](qint64 j) { return static_cast<Kind>(ends[j] >> kKindShift); };
        // The local end of the lines to scan in this chunk, capped by to.
        const qint64 last = std::min<qint64>(c.lines, to - c.firstLine);
        for (qint64 j = from - c.firstLine; j < last;) {
            const Kind kj = kind(j);
            // Latin-1 and hex lines are searched as bytes when the matcher allows it. UTF-8 lines,
            // and every line under a regex or a non-byte query, are decoded.
            if (m.searchesBytes() && kj != Utf8) {
                // A run of Latin-1 lines is searched where it lies; hex lines written out.
                qint64 k = j + 1;
                // A run is the next lines of the same kind within this chunk, up to last.
                while (k < last && kind(k) == kj)
                    ++k;
                runEnds.clear();
                hex.clear();
                for (qint64 i = j; i < k; ++i) {
                    if (kj == Hex)
                        appendHexText(d + begin(i), end(i) - begin(i), hex);
                    // Latin-1 ends are offsets from the run's first byte in the chunk. Hex ends
                    // are positions in the written-out hex buffer.
                    runEnds.push_back(kj == Hex ? static_cast<quint32>(hex.size()) : end(i) - begin(j));
                }
                searchRun(m, kj == Hex ? hex.constData() : d + begin(j), runEnds, c.firstLine + j, hits);
                j = k;
                continue;
            }
            // The decoded line gets middle dots for its control characters, so it is matched as
            // the list shows it.
            text = decode(d + begin(j), end(j) - begin(j), kj);
            LineMatcher::toShown(text);
            if (m.matches(text))
                hits.push_back(c.firstLine + j);
            ++j;
        }
        // Counts the whole chunk even when the scan started inside it. The limit is checked only
        // after a chunk, so each call finishes at least one chunk.
        looked += c.dataBytes;
        from = c.firstLine + last;
        if (looked >= maxBytes)
            break;
    }
    return from;
}

void LineStore::setDistinctIndex(bool on)
{
    distinct_ = on;
    // Switching the index on rebuilds it from every line. Lines that live in the file are read
    // back through view.
    slots_.clear();
    indexed_ = 0;
    if (!on)
        return;
    slots_.assign(64, 0);
    for (qint64 i = 0; i < count_; ++i) {
        Kind k;
        const QByteArray b = bytes(i, &k);
        indexInsert(hashOf(b, k), i);
    }
}

void LineStore::indexInsert(quint32 hash, qint64 line)
{
    auto place = [](std::vector<quint64> &t, quint64 v) {
        const size_t mask = t.size() - 1;
        // Linear probing starts at the hash (the top 32 bits) under the mask. The size is always a
        // power of two, starting at 64 and doubling.
        for (size_t s = static_cast<size_t>(v >> 32) & mask;; s = (s + 1) & mask) {
            if (t[s] == 0) {
                t[s] = v;
                return;
            }
        }
    };
    // The table doubles before it would pass half full, so probes always reach an empty slot.
    // Example: 64 slots with 32 entries grow to 128 on the next insert.
    if (static_cast<size_t>(indexed_ + 1) * 2 > slots_.size()) {
        // The hashes are in the table: growing it reads nothing back from the store.
        std::vector<quint64> old(slots_.size() * 2, 0);
        old.swap(slots_);
        for (quint64 v : old)
            if (v)
                place(slots_, v);
    }
    place(slots_, (static_cast<quint64>(hash) << 32) | static_cast<quint64>(line + 1));
    ++indexed_;
}

bool LineStore::containsText(QStringView text) const
{
    QByteArray b;
    Kind k;
    encode(text, b, k);
    // Without the index, every line is compared, which may read spilled chunks back from the file.
    if (!distinct_) {
        for (qint64 i = 0; i < count_; ++i) {
            Kind ki;
            if (bytes(i, &ki) == b && ki == k)
                return true;
        }
        return false;
    }
    const quint32 h = hashOf(b, k);
    const size_t mask = slots_.size() - 1;
    // Probes from the hash's slot until an empty slot, which ends the chain of candidates.
    for (size_t s = h & mask; slots_[s] != 0; s = (s + 1) & mask) {
        if (static_cast<quint32>(slots_[s] >> 32) != h)
            continue;
        Kind ki;
        // Same hash: the stored bytes decide.
        if (bytes(static_cast<qint64>(slots_[s] & 0xFFFFFFFFu) - 1, &ki) == b && ki == k)
            return true;
    }
    return false;
}

} // namespace plat
