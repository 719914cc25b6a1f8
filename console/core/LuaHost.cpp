/*
 * Runs a Lua script as a coroutine co_ inside its own state L_, with the console functions
 * registered as globals. start builds the state and queues the first resume. Each function that
 * waits gives CoreSession a callback and yields, and the callback pushes results and calls resume.
 * resume decides from the reason for the yield whether to finish, to queue another resume after a
 * used-up time slice, or to wait. close increments run_, and every queued call or callback
 * compares it so that one belonging to an ended script does nothing.
 */
#include "LuaHost.h"

#include "ConsoleCore.h"
#include "CoreSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <lua.hpp>

#include <algorithm>
#include <climits>

namespace headless {

namespace {

// Reads the host pointer that start writes into the main state's extra space. Lua 5.4 copies the
// extra space into each new thread, so the coroutine reads the same pointer.
LuaHost *hostOf(lua_State *L) { return *static_cast<LuaHost **>(lua_getextraspace(L)); }

// Script strings are decoded as UTF-8, with the length passed explicitly so that embedded zero
// bytes are kept. luaL_checklstring raises a Lua error when the argument is neither a string nor a
// number.
QString qstr(lua_State *L, int idx)
{
    size_t n = 0;
    const char *s = luaL_checklstring(L, idx, &n);
    return QString::fromUtf8(s, static_cast<qsizetype>(n));
}

// A command text as bytes, one character per byte, as the console sends it.
QString qlatin(lua_State *L, int idx)
{
    size_t n = 0;
    const char *s = luaL_checklstring(L, idx, &n);
    // Latin-1 maps each byte 0–255 to one character, so arbitrary command bytes pass through
    // unchanged.
    return QString::fromLatin1(s, static_cast<qsizetype>(n));
}

// The string is pushed with an explicit length, so zero bytes in an answer reach the script
// intact.
void pushBytes(lua_State *L, const QByteArray &b) { lua_pushlstring(L, b.constData(), static_cast<size_t>(b.size())); }

QElapsedTimer &clock()
{
    // One timer is shared by all hosts and started on first use. Only differences between its
    // readings are used, measured from each slice start.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

// Each setField overload sets field k on the table just below the pushed value, which must be on
// top of the stack.
void setField(lua_State *L, const char *k, lua_Integer v)
{
    lua_pushinteger(L, v);
    lua_setfield(L, -2, k);
}

void setField(lua_State *L, const char *k, double v)
{
    lua_pushnumber(L, v);
    lua_setfield(L, -2, k);
}

void setField(lua_State *L, const char *k, const QString &v)
{
    pushBytes(L, v.toUtf8());
    lua_setfield(L, -2, k);
}

} // namespace

// The functions a script calls; each finds its host in the state's extra space. Errors are
// raised with luaL_error outside any try block (the library unwinds with C++ exceptions).
struct LuaApi {
    static int send(lua_State *L)
    {
        LuaHost *h = hostOf(L);
        const QString text = qlatin(L, 1);
        // By default the address the core's own lines go to: the address box in the window.
        const QString address = lua_isnoneornil(L, 2) ? h->session_->core()->Address
                                                      : QString::fromUtf8(luaL_tolstring(L, 2, nullptr));
        // luaL_tolstring converts any value, so a number 1 becomes "1". An exception from the
        // session becomes the Lua error "send: message", which a script can catch with pcall.
        QString error;
        try {
            h->session_->send(text, address);
        } catch (const std::exception &e) {
            error = QString::fromStdString(e.what());
        }
        if (!error.isEmpty())
            return luaL_error(L, "send: %s", error.toUtf8().constData());
        return 0;
    }

    static int expect(lua_State *L)
    {
        LuaHost *h = hostOf(L);
        const QString pattern = qstr(L, 1);
        // The timeout is in milliseconds and defaults to the settings. It is clamped to 0..INT_MAX
        // before narrowing, so expect(p, -5) passes 0.
        const lua_Integer timeout = luaL_optinteger(L, 2, h->settings_.expectTimeoutMs);
        const QRegularExpression re(pattern);
        // An invalid pattern is raised as a script error naming the pattern, before anything
        // waits.
        if (!re.isValid())
            return luaL_error(L, "expect: %s in '%s'", re.errorString().toUtf8().constData(), pattern.toUtf8().constData());
        h->session_->expect(re, static_cast<int>(std::clamp<lua_Integer>(timeout, 0, INT_MAX)),
                            [h, ok = h->current()](bool matched, const QByteArray &answer, const QStringList &captures) {
                                // ok() is false once the host is deleted or the script has ended
                                // or restarted since expect was called. In that case the answer is
                                // dropped.
                                if (!ok())
                                    return;
                                lua_State *co = h->co_;
                                // A timeout makes expect return nil, which a script can test with
                                // if.
                                if (!matched) {
                                    lua_pushnil(co);
                                    h->resume(1);
                                    return;
                                }
                                // On a match the script receives the whole answer and then each
                                // capture, all as byte strings. Two captures give three results,
                                // hence resume(3).
                                pushBytes(co, answer);
                                for (const QString &c : captures)
                                    pushBytes(co, c.toLatin1());
                                h->resume(1 + static_cast<int>(captures.size()));
                            });
        // The coroutine suspends here. The values the callback pushes later become expect's
        // results.
        return lua_yield(L, 0);
    }

    static int sleep(lua_State *L)
    {
        LuaHost *h = hostOf(L);
        const lua_Integer ms = luaL_checkinteger(L, 1);
        // The wait is clamped like expect's timeout, and the script resumes with no results.
        h->session_->sleep(static_cast<int>(std::clamp<lua_Integer>(ms, 0, INT_MAX)), [h, ok = h->current()] {
            if (ok())
                h->resume(0);
        });
        return lua_yield(L, 0);
    }

    static int print(lua_State *L)
    {
        const int n = lua_gettop(L);
        QByteArray line;
        // Arguments are joined with tabs. Each one is converted by luaL_tolstring, which honours
        // __tostring, and popped again so the stack does not grow. The line goes to the printed
        // signal, not to stdout.
        for (int i = 1; i <= n; ++i) {
            size_t len = 0;
            const char *s = luaL_tolstring(L, i, &len);
            if (i > 1)
                line += '\t';
            line.append(s, static_cast<qsizetype>(len));
            lua_pop(L, 1);
        }
        emit hostOf(L)->printed(QString::fromUtf8(line));
        return 0;
    }

    static int check(lua_State *L)
    {
        LuaHost *h = hostOf(L);
        const QString name = qstr(L, 1);
        luaL_checkany(L, 2);
        // Lua truthiness applies: only nil and false fail, while 0 and the empty string pass.
        const bool ok = lua_toboolean(L, 2);
        QString detail;
        if (!lua_isnoneornil(L, 3))
            detail = QString::fromUtf8(luaL_tolstring(L, 3, nullptr));
        // One failed check is enough to make a script that runs to its end finish with 1 instead
        // of 0.
        if (!ok)
            h->checksFailed_ = true;
        emit h->checked(name, ok, detail);
        // The verdict is returned so a script can write "if not check(...)".
        lua_pushboolean(L, ok);
        return 1;
    }

    static int inventory(lua_State *L)
    {
        LuaHost *h = hostOf(L);
        const lua_Integer cycles = luaL_checkinteger(L, 1);
        // cycles must lie in 1..INT_MAX before it is narrowed to int.
        if (cycles < 1 || cycles > INT_MAX)
            return luaL_error(L, "inventory: cycles from 1, not %d", static_cast<int>(cycles));
        // The command is read again at each call. Without a provider, the fixed line is used.
        const QString command = h->settings_.inventoryCommand ? h->settings_.inventoryCommand()
                                                              : QStringLiteral("QELM_EPC_INVENTORY_TIME 20 5 15");
        QString error;
        try {
            h->session_->antennaTest(static_cast<int>(cycles), command, h->settings_.inventoryTimeoutMs,
                                     [h, ok = h->current(), n = static_cast<int>(cycles)](const AntennaFigures &f) {
                                         if (!ok())
                                             return;
                                         emit h->inventoried(f, n);
                                         pushFigures(h->co_, f);
                                         h->resume(2);
                                     });
        } catch (const std::exception &e) {
            error = QString::fromStdString(e.what());
        }
        if (!error.isEmpty())
            return luaL_error(L, "inventory: %s", error.toUtf8().constData());
        return lua_yield(L, 0);
    }

    // A table per tag in the order of first read, and the test's figures.
    static void pushFigures(lua_State *L, const AntennaFigures &f)
    {
        // Builds the tag list as an array from index 1, in the order f.tags holds the tags. min,
        // avg and max are present only with hasSignal, so a script sees nil otherwise. failure is
        // present only when set. Both tables stay on the stack, tags below figures, to match
        // resume(2).
        lua_createtable(L, static_cast<int>(f.tags.size()), 0);
        int i = 0;
        for (const TagFigures &t : f.tags) {
            lua_createtable(L, 0, 7);
            pushBytes(L, t.tag.toLatin1());
            lua_setfield(L, -2, "tag");
            setField(L, "reads", static_cast<lua_Integer>(t.reads));
            if (t.hasSignal) {
                setField(L, "min", t.minSignal);
                setField(L, "avg", t.avgSignal);
                setField(L, "max", t.maxSignal);
            }
            setField(L, "first_ms", static_cast<lua_Integer>(t.firstMs));
            setField(L, "last_ms", static_cast<lua_Integer>(t.lastMs));
            lua_rawseti(L, -2, ++i);
        }
        lua_createtable(L, 0, 8);
        setField(L, "cycles", static_cast<lua_Integer>(f.cycles));
        setField(L, "answers", static_cast<lua_Integer>(f.answers));
        setField(L, "tags", static_cast<lua_Integer>(f.tags.size()));
        setField(L, "t80_ms", static_cast<lua_Integer>(f.t80Ms));
        setField(L, "t90_ms", static_cast<lua_Integer>(f.t90Ms));
        setField(L, "t100_ms", static_cast<lua_Integer>(f.t100Ms));
        setField(L, "time_ms", static_cast<lua_Integer>(f.durationMs));
        if (!f.failure.isEmpty())
            setField(L, "failure", f.failure);
    }

    static int exit(lua_State *L)
    {
        LuaHost *h = hostOf(L);
        lua_Integer code = 0;
        // A boolean maps to success: exit(true) gives 0 and exit(false) gives 1. Otherwise the
        // integer defaults to 0 and is clamped to 0..255, so exit(300) gives 255 and exit(-1)
        // gives 0.
        if (lua_isboolean(L, 1))
            code = lua_toboolean(L, 1) ? 0 : 1;
        else
            code = luaL_optinteger(L, 1, 0);
        h->exitCode_ = static_cast<int>(std::clamp<lua_Integer>(code, 0, 255));
        // exit does not unwind the script. It sets a flag and yields, and resume then cancels any
        // wait on the session and finishes with the stored code.
        h->exiting_ = true;
        return lua_yield(L, 0);
    }

    // Every few thousand instructions: lets the event loop run once the slice is used up.
    static void hook(lua_State *L, lua_Debug *)
    {
        LuaHost *h = hostOf(L);
        // The hook fires every 1000 instructions but yields only in the script's coroutine, only
        // where yielding is allowed, and only after kSliceMs since the last resume. Example: a
        // loop resumed at 100 ms on the clock keeps running until the hook reads 120 ms or more.
        if (L != h->co_ || !lua_isyieldable(L) || clock().elapsed() - h->sliceStart_ < LuaHost::kSliceMs)
            return;
        // sliced_ tells resume that no waiting call is pending, so resume must queue the next
        // resume itself.
        h->sliced_ = true;
        lua_yield(L, 0);
    }
};

LuaHost::LuaHost(CoreSession *session, Settings settings, QObject *parent)
    : QObject(parent), session_(session), settings_(std::move(settings))
{
    setObjectName(QStringLiteral("LuaHost"));
}

LuaHost::~LuaHost()
{
    // A running script's pending wait is cancelled on the session before the state is closed.
    if (running())
        session_->cancel();
    close();
}

std::function<bool()> LuaHost::current()
{
    // Captures run_ as it is now, and QPointer turns null if the host is deleted. Example: a
    // callback made at run_ 3 returns false once close has raised run_ to 4.
    return [p = QPointer<LuaHost>(this), run = run_] { return p && p->run_ == run; };
}

void LuaHost::close()
{
    // lua_close frees the coroutine along with the state. co_ is cleared so a late resume returns
    // at once, and ++run_ invalidates every callback from current() and every queued resume.
    if (L_)
        lua_close(L_);
    L_ = nullptr;
    co_ = nullptr;
    ++run_;
}

void LuaHost::start(const QString &file)
{
    // Any earlier script is ended first, which emits finished(1, "stopped"), before the state is
    // reset.
    stop();
    file_ = file;
    checksFailed_ = false;
    exiting_ = false;
    exitCode_ = 0;
    L_ = luaL_newstate();
    *static_cast<LuaHost **>(lua_getextraspace(L_)) = this;
    luaL_openlibs(L_);
    const luaL_Reg api[] = {{"send", LuaApi::send},   {"expect", LuaApi::expect},       {"sleep", LuaApi::sleep},
                            {"print", LuaApi::print}, {"check", LuaApi::check},         {"inventory", LuaApi::inventory},
                            {"exit", LuaApi::exit},   {nullptr, nullptr}};
    // The API functions become globals and replace the standard library's print.
    lua_pushglobaltable(L_);
    luaL_setfuncs(L_, api, 0);
    lua_pop(L_, 1);
    // os.exit would end the whole program (and the window with it).
    lua_getglobal(L_, "os");
    lua_pushcfunction(L_, LuaApi::exit);
    lua_setfield(L_, -2, "exit");
    lua_pop(L_, 1);
    // port is always set as a string. model is nil when empty.
    pushBytes(L_, settings_.port.toUtf8());
    lua_setglobal(L_, "port");
    if (settings_.model.isEmpty())
        lua_pushnil(L_);
    else
        pushBytes(L_, settings_.model.toUtf8());
    lua_setglobal(L_, "model");

    // lua_newthread leaves the thread on L_'s stack. Storing it in the registry keeps a Lua
    // reference, so the collector cannot free it while C holds only the pointer. lua_setfield also
    // pops it.
    co_ = lua_newthread(L_);
    lua_setfield(L_, LUA_REGISTRYINDEX, "qelm18.script");
    // The count hook goes only on the coroutine, where the script runs.
    lua_sethook(co_, LuaApi::hook, LUA_MASKCOUNT, 1000);
    const int run = run_;
    const QByteArray path = QFile::encodeName(file);
    // loadfile compiles the script onto co_'s stack, and the first resume(0) runs that chunk. A
    // load failure is reported through a queued call just like a start, so finished always arrives
    // from the event loop after start has returned, and only if no newer run has begun by then.
    if (luaL_loadfile(co_, path.constData()) != LUA_OK) {
        const QString error = QString::fromUtf8(lua_tostring(co_, -1));
        QMetaObject::invokeMethod(this, [this, run, error] {
            if (run == run_)
                finish(kScriptErrorExit, error);
        }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(this, [this, run] {
        if (run == run_)
            resume(0);
    }, Qt::QueuedConnection);
}

void LuaHost::resume(int nargs)
{
    if (!co_)
        return;
    sliced_ = false;
    sliceStart_ = clock().elapsed();
    int nres = 0;
    // Runs the coroutine until it yields, returns or raises. nres tells how many values the yield
    // passed out.
    const int status = lua_resume(co_, L_, nargs, &nres);
    if (status == LUA_YIELD) {
        // Values passed out by a yield are discarded. Results reach the script only through the
        // callbacks' pushes.
        lua_pop(co_, nres);
        if (exiting_) {
            session_->cancel();
            finish(exitCode_, {});
        } else if (sliced_) {
            const int run = run_;
            QMetaObject::invokeMethod(this, [this, run] {
                if (run == run_)
                    resume(0);
            }, Qt::QueuedConnection);
        }
        // Otherwise a waiting call resumes it when its answer, time or figures come.
        return;
    }
    if (status == LUA_OK) {
        // A script that returns normally ends with 0, or with 1 if any check failed.
        finish(checksFailed_ ? 1 : 0, {});
        return;
    }
    // Any other status is an error. A string message is kept; for any other error object its type
    // is named. Pending waits are cancelled and the code is kScriptErrorExit.
    QString error = lua_type(co_, -1) == LUA_TSTRING ? QString::fromUtf8(lua_tostring(co_, -1))
                                                      : QStringLiteral("error object is a %1").arg(QString::fromLatin1(luaL_typename(co_, -1)));
    session_->cancel();
    finish(kScriptErrorExit, error);
}

void LuaHost::finish(int exitCode, const QString &error)
{
    // The state is closed before emitting, so slots of finished already see running() as false and
    // may call start again.
    close();
    emit finished(exitCode, error);
}

void LuaHost::stop()
{
    // Stopping an idle host does nothing. A running one reports exit 1 with the error "stopped",
    // which PortRun records as a script error.
    if (!running())
        return;
    session_->cancel();
    close();
    emit finished(1, QStringLiteral("stopped"));
}

} // namespace headless
