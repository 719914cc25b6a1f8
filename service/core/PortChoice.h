#pragma once
// The port choice file "SRV.dat".
#include <QString>

// Reads line 1 of "SRV.dat" in folder (the working folder when empty) and returns it when it
// is "COM1".."COM10"; otherwise rewrites the file to "COM1" and returns "COM1".
// *fileOk (when given) is false when the file could be neither read nor rewritten:
// the caller then goes on with "COM1" in memory.
QString ReadPortChoice(const QString &folder = {}, bool *fileOk = nullptr);
// Replaces "SRV.dat" in folder by one line holding text, whole or not at all. False on
// failure, with the cause in *why when given.
bool WritePortChoice(const QString &text, const QString &folder = {}, QString *why = nullptr);
