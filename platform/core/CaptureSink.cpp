/*
 * Keeps the program-wide sink in an atomic shared pointer, readable from port threads while
 * another thread replaces it.
 */
#include "CaptureSink.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<std::shared_ptr<CaptureSink>> g_sink;
}

std::shared_ptr<CaptureSink> captureSink() { return g_sink.load(std::memory_order_acquire); }

void setCaptureSink(std::shared_ptr<CaptureSink> sink) { g_sink.store(std::move(sink), std::memory_order_release); }

} // namespace plat
