#pragma once
// What every device's answers are made of.
#include <QByteArray>
#include <QList>

namespace sim {

// An answer frame: ":" + the command's number + " " + body + ";".
QByteArray frame(const QByteArray &number, const QByteArray &body);
// The words of a command text, each made safe to echo in an answer: printable, no ";",
// at most 64 bytes.
QList<QByteArray> words(const QByteArray &text);

} // namespace sim
