// A port with a broken or foreign device on it: random bytes, control codes and frames cut by
// a control code, every 10 to 50 ms, never an upper-case letter and so never a model word.
#include "Persona.h"

#include <random>

namespace sim {

namespace {

using std::chrono::milliseconds;

class NoisyPort : public Persona {
public:
    explicit NoisyPort(int com) : rng_(static_cast<unsigned>(com) * 7919u + 17u) {}

    Clock::time_point tick(DevicePort &port, Clock::time_point now) override
    {
        if (now < next_ || port.pending() > 0)
            return next_;
        static const char alpha[] = "abcdefghijklmnopqrstuvwxyz0123456789 -=.,:;";
        std::uniform_int_distribution<int> pick(0, 99);
        QByteArray b;
        const int len = 1 + pick(rng_) % 48;
        const int style = pick(rng_);
        if (style < 30) {
            // A frame broken by a control code.
            b += ':';
            for (int i = 0; i < len; ++i)
                b += alpha[pick(rng_) % 36];
            b += static_cast<char>(pick(rng_) % 16);
        } else {
            for (int i = 0; i < len; ++i) {
                const int r = pick(rng_);
                if (r < 15)
                    b += static_cast<char>(pick(rng_) % 16);        // control codes
                else if (r < 25)
                    b += static_cast<char>(0x80 + pick(rng_) % 100); // high bytes
                else
                    b += alpha[pick(rng_) % (sizeof alpha - 1)];
            }
        }
        port.send(b);
        next_ = now + milliseconds(10 + pick(rng_) % 40);
        return next_;
    }

private:
    std::mt19937 rng_;
    Clock::time_point next_{};
};

} // namespace

std::unique_ptr<Persona> makeNoisyPort(int com, const PortOptions &) { return std::make_unique<NoisyPort>(com); }

} // namespace sim
