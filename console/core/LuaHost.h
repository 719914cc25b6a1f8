#pragma once
// Lua 5.4 scripts on a console core, as serial tools run them: send, expect, sleep, print,
// check, inventory, port, model, exit. The script runs as a coroutine on the thread's event
// loop: a call that waits (expect, sleep, inventory) yields and is resumed when its answer,
// time or figures come, and a long computation yields every few milliseconds, so a window
// stays responsive and "Stop script" always works. An error ends the script with its file
// and line; it never ends the program.
#include "AntennaFigures.h"

#include <QObject>
#include <QString>

#include <functional>

struct lua_State;

namespace headless {

class CoreSession;

class LuaHost : public QObject {
    Q_OBJECT
public:
    // Exit status of a script that failed to load or raised an error (sysexits EX_DATAERR).
    static constexpr int kScriptErrorExit = 65;
    // Longest stretch a script computes before the event loop gets its turn.
    static constexpr int kSliceMs = 20;

    struct Settings {
        QString port;                 // the global `port`
        QString model;                // the global `model` (nil when empty)
        int expectTimeoutMs = 10000;  // expect()'s default time-out
        int inventoryTimeoutMs = 60000;
        // The line that starts an inventory for inventory().
        std::function<QString()> inventoryCommand;
    };

    LuaHost(CoreSession *session, Settings settings, QObject *parent = nullptr);
    ~LuaHost() override;

    // Loads file and starts it from the event loop; finished() tells how it ended.
    void start(const QString &file);
    // Ends a running script where it stands (an antenna test it runs is stopped).
    void stop();
    bool running() const { return L_ != nullptr; }
    QString file() const { return file_; }

signals:
    void printed(const QString &text);
    void checked(const QString &name, bool ok, const QString &detail);
    void inventoried(const AntennaFigures &figures, int cycles);
    // exitCode: exit()'s, else 0 when every check held and 1 when one failed, or
    // kScriptErrorExit with error "file:line: message".
    void finished(int exitCode, const QString &error);

private:
    friend struct LuaApi;
    void resume(int nargs);
    void finish(int exitCode, const QString &error);
    void close();
    // True, when called later, while this host is there and runs the same script.
    std::function<bool()> current();

    CoreSession *session_;
    Settings settings_;
    QString file_;
    lua_State *L_ = nullptr;
    lua_State *co_ = nullptr;
    int run_ = 0;
    bool checksFailed_ = false;
    bool exiting_ = false;
    int exitCode_ = 0;
    bool sliced_ = false;   // the last yield came from the time-slice hook
    qint64 sliceStart_ = 0;
};

} // namespace headless
