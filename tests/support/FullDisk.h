#pragma once
// A folder on a file system that runs full: a 64 KB tmpfs where this process may mount one
// (as root), otherwise a limit on the size of any file this process writes (writes past it
// fail with EFBIG, SIGXFSZ ignored). Either way a write really fails part-way.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

class FullDisk {
public:
    static constexpr qint64 kBytes = 64 * 1024;

    FullDisk()
        : mounted_(::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=64k") == 0)
    {
    }
    ~FullDisk()
    {
        release();
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isTmpfs() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }
    // Every file in the folder (hidden ones too, where temporary files hide), the filler aside.
    QStringList files() const
    {
        QStringList l = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        l.removeAll(QStringLiteral(".filler"));
        return l;
    }
    // From now on no file grows past kBytes (the tmpfs is that small anyway).
    void limitFiles() { limit(kBytes, false); }
    // From now on nothing more can be written at all. A full tmpfs still takes a few bytes of
    // a new small file, so the size limit holds here too.
    void fill()
    {
        if (mounted_) {
            QFile f(filePath(QStringLiteral(".filler")));
            if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                const QByteArray block(512, 'f');
                while (f.write(block) == block.size()) {
                }
                while (f.write("f", 1) == 1) {
                }
            }
        }
        limit(0, true);
    }
    // Room again.
    void release()
    {
        QFile::remove(filePath(QStringLiteral(".filler")));
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &old_);
            ::signal(SIGXFSZ, oldSignal_);
            limited_ = false;
        }
    }

private:
    void limit(qint64 bytes, bool evenOnTmpfs)
    {
        if (mounted_ && !evenOnTmpfs)
            return;
        if (!limited_) {
            ::getrlimit(RLIMIT_FSIZE, &old_);
            oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
            limited_ = true;
        }
        rlimit r = old_;
        r.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &r);
    }

    QTemporaryDir dir_;
    bool mounted_;
    bool limited_ = false;
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};
