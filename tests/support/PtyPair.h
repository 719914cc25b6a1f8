#pragma once
// A pseudo-terminal pair for tests of the serial port itself: the program side is opened
// through plat::SerialPort by its path; the test plays the device on the master side.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>


// A pty pair: the program side is opened through plat::SerialPort by its path.
struct Pty {
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    int master = -1;
    QString slavePath;
    Pty()
    {
        int slave = -1;
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            slavePath = QString::fromLocal8Bit(name);
            // Keep the slave side open here too so the master never sees a hang-up.
            keepSlave = slave;
        }
    }
    ~Pty()
    {
        ::close(master);
        ::close(keepSlave);
    }
    void send(const QByteArray &b) const { QCOMPARE_GE(::write(master, b.constData(), b.size()), 0); }
    QByteArray receive(int ms) const
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        char buf[256];
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        while (t.elapsed() < ms) {
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0)
                out.append(buf, r);
            else
                QThread::msleep(5);
        }
        return out;
    }
    int keepSlave = -1;
};
