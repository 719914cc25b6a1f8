#pragma once
// How far a data block has come, as the status line says it.
#include <QString>

namespace srv {

// The board's line: 115200 baud 8N2 is 10 472 bytes a second, a block word is 2 bytes.
constexpr int kLineBytesPerSecond = 10472;
// "Data block: K of N words, P %, S s left" for a block being received; empty when total is 0.
QString BlockProgressText(qint64 done, qint64 total);

} // namespace srv
