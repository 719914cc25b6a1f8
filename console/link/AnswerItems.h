#pragma once
// What an answer says: its items, and the model words a reader answers "VERSION" with.
#include <QByteArrayView>
#include <QString>

// Item N (1-based) of an answer ":" ... ";": items are separated by blanks (and the leading
// ":"); "error" when S is not framed so, empty when there is no item N.
QString GetAnswerItem(int N, const QString &S);
// The same on the answer's bytes, without copying; a null view stands for "error".
QByteArrayView GetAnswerItem(int N, QByteArrayView S);

namespace rx {

struct ModelWord {
    const char *word;        // what the reader answers "VERSION" with
    const char *foundPrefix; // the start of the line that says it was found
};

// Probed in this order on every port; the first match wins.
inline constexpr ModelWord kModelWords[] = {
    {"VRX900-15", "VRX900-15 found "},
    {"VRX433-16", "VRX433-1 found "},
    {"VRX433-SAW", "VRX433-SAW found "},
    {"WG", "WG found "},
    {"K4000", "K4000 found "},
};

// The tab page of the commands for a model word.
enum class ReaderPage { P900, P433, WG, K4000 };
ReaderPage pageOfModel(QStringView word);

} // namespace rx
