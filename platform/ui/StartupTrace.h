#pragma once
// How long a tool takes to show its window, for the start-up benchmark (bench/startup.sh).
// Silent unless the named environment variable is set.
class QWidget;

namespace plat {

// With the environment variable envName set, writes one line to stderr once window's first
// frame is painted and handed to the display:
//   "<envName>: first frame <realtime ns> <ms since main()>"
// mainStartNs is the CLOCK_REALTIME of the start of main() (startupClockNs() there).
void traceFirstFrame(QWidget *window, const char *envName, long long mainStartNs);
// CLOCK_REALTIME in nanoseconds: comparable with `date +%s%N` in the benchmark's script.
long long startupClockNs();

} // namespace plat
