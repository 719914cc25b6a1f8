#pragma once
// A list of lines that only grows until cleared, in bounded memory: lines are kept as 8-bit
// text in chunks, each with the time it arrived, and chunks beyond a memory budget move to a
// temporary file that has no name on disk (gone with the process, however it ends).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <vector>

namespace plat {

class LineMatcher;

class LineStore {
public:
    // How a line's stored bytes become its text.
    enum Kind : quint8 {
        Latin1 = 0, // one character per byte, as the device's answers and the programs' lines
        Utf8 = 1,   // a line holding characters beyond Latin-1 (typed text)
        Hex = 2,    // [n][n prefix bytes][data]: shown as the prefix and " XX" per data byte
    };

    struct Options {
        qsizetype chunkBytes = 64 * 1024;
        qsizetype memoryBudget = 1024 * 1024; // chunk bytes kept in memory besides a small read cache
        QString tempDir;                      // empty: QDir::tempPath()
    };

    // A line's time: microseconds since the epoch; kNow stamps it with the clock at append.
    static constexpr qint64 kNow = std::numeric_limits<qint64>::min();
    // Bytes a line takes in a chunk besides its own: its end offset and its time.
    static constexpr int kLineOverhead = 4 + 8;

    LineStore();
    explicit LineStore(const Options &o);
    ~LineStore();
    LineStore(const LineStore &) = delete;
    LineStore &operator=(const LineStore &) = delete;

    qint64 count() const { return count_; }
    // Characters of all lines' texts together (no separators).
    qint64 totalChars() const { return totalChars_; }

    void appendText(QStringView text, qint64 timeUs = kNow);
    void appendLatin1(QByteArrayView bytes, qint64 timeUs = kNow) { appendRaw(bytes, Latin1, bytes.size(), timeUs); }
    void appendHex(QByteArrayView prefix, QByteArrayView data, qint64 timeUs = kNow);
    void clear();

    // A line's text; its stored bytes and kind. i in [0, count()).
    QString text(qint64 i) const;
    QByteArray bytes(qint64 i, Kind *kind = nullptr) const;
    // When line i arrived (microseconds since the epoch).
    qint64 timeUs(qint64 i) const;
    // The data bytes of a Hex line (without its prefix); false for other lines.
    bool hexData(qint64 i, QByteArray *data) const;
    // The line's text as 8-bit bytes for a file: characters below 256 as one byte each,
    // others as UTF-8. Appended to out.
    void appendFileBytes(qint64 i, QByteArray &out) const;
    // Text as 8-bit file bytes, as above.
    static void appendFileText(QStringView text, QByteArray &out);
    // Character offset of line i's first character in the joined texts (no separators).
    qint64 charOffset(qint64 i) const;
    // The line holding character offset c (separators not counted); count() when past the end.
    qint64 lineAtChar(qint64 c) const;

    // The lines in [from, to) whose shown text matches m, appended to hits in order. Stops
    // after the chunk with which the bytes looked at reach maxBytes: returns the line to go on
    // from (to when done). Plain text is searched a run of lines at a time: Latin-1 lines in
    // the chunk's bytes, hex lines written out as 8-bit text; a match never spans two lines.
    qint64 findLines(const LineMatcher &m, qint64 from, qint64 to, std::vector<qint64> &hits,
                     qint64 maxBytes = std::numeric_limits<qint64>::max()) const;

    // Distinct lines: when on, containsText() looks the text up through a hash index into
    // the store (hash and line number per line, no second copy of the text).
    void setDistinctIndex(bool on);
    bool containsText(QStringView text) const;

    // For tests and benchmarks.
    qint64 residentBytes() const { return resident_; }
    qint64 fileBytes() const { return fileEnd_; }
    int spilledChunks() const;
    int chunkCount() const { return static_cast<int>(chunks_.size()); }
    bool fileOpen() const { return fd_ >= 0; }

private:
    struct Chunk {
        qint64 firstLine = 0;
        qint64 firstChar = 0;
        qint64 fileOffset = -1; // where its bytes are when not resident
        quint32 lines = 0;
        quint32 dataBytes = 0;
        bool resident = true;
        QByteArray data;                 // line bytes back to back, when resident
        std::vector<quint32> ends;       // per line: end offset (low 30 bits), kind (top 2 bits)
        std::vector<qint64> times;       // per line: when it arrived
    };
    struct Cached {
        qsizetype chunk = -1;
        QByteArray data;
        std::vector<quint32> ends;
        std::vector<qint64> times;
    };
    struct View {
        const QByteArray *data;
        const std::vector<quint32> *ends;
        const std::vector<qint64> *times;
    };

    void appendRaw(QByteArrayView bytes, Kind kind, qint64 chars, qint64 timeUs);
    void appendRaw2(QByteArrayView head, QByteArrayView bytes, Kind kind, qint64 chars, qint64 timeUs);
    qsizetype chunkOf(qint64 line) const;
    View view(qsizetype c) const;
    void spillOverBudget();
    bool spill(Chunk &c);
    bool openFile();
    static QString decode(const char *p, qsizetype n, Kind kind);
    static void appendHexText(const char *p, qsizetype n, QByteArray &out);
    static qint64 charsOf(const char *p, qsizetype n, Kind kind);
    static void encode(QStringView text, QByteArray &out, Kind &kind);
    void indexInsert(quint32 hash, qint64 line);

    Options opt_;
    std::vector<Chunk> chunks_;
    qint64 count_ = 0;
    qint64 totalChars_ = 0;
    qint64 resident_ = 0;
    qsizetype firstResident_ = 0; // chunks before it are all in the file
    int fd_ = -1;
    qint64 fileEnd_ = 0;
    mutable Cached cache_[4];
    mutable unsigned cacheNext_ = 0;
    bool distinct_ = false;
    std::vector<quint64> slots_; // (hash << 32) | (line + 1); 0 is empty
    qint64 indexed_ = 0; // entries in slots_
};

} // namespace plat
