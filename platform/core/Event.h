#pragma once
// Manual- or auto-reset event with a millisecond wait; the name is a label only,
// events never cross process boundaries.
#include <QString>
#include <condition_variable>
#include <mutex>

namespace plat {

class Event {
public:
    Event(bool manualReset, bool initialState, QString name = {});
    void set();
    void reset();
    // True when signalled within ms milliseconds; an auto-reset event is consumed.
    bool wait(int ms);
    bool isSet() const;
    QString name() const { return name_; }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool state_;
    QString name_;
};

// Makes a thread's end visible to race checkers, which cannot see inside QThread::wait():
// the body holds scope() to its last act, and the joining thread calls joined() after wait().
class ExitMark {
public:
    struct Scope {
        ExitMark &mark;
        ~Scope()
        {
            std::lock_guard<std::mutex> lk(mark.m_);
            mark.done_ = true;
        }
    };
    Scope scope() { return Scope{*this}; }
    void joined()
    {
        std::lock_guard<std::mutex> lk(m_);
        (void)done_;
    }

private:
    std::mutex m_;
    bool done_ = false;
};

} // namespace plat
