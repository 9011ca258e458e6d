/*
 * Decides whether a message of a given level and module tag is wanted, formats it, and hands it to
 * a replaceable sink or to standard error. Threads share one State, whose mutex guards the rules,
 * the fallback level and the sink. The levels come from the environment the first time a level is
 * tested, unless configure has set them before. write tests no level itself, so callers ask
 * enabled first, as the logging macros do.
 */
#include "platform/Log.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace oku::log {
namespace {

struct Rule {
    std::string tag;  // "*" for every module
    Level level;
};

struct State {
    std::mutex m;
    std::vector<Rule> rules;
    Level fallback = Level::Warning;
    Sink sink;
    bool configured = false;
};

State& state() {
    static State* s = new State;  // never destroyed: threads may log during exit
    return *s;
}

bool parseLevel(std::string_view t, Level& out) {
    static const struct {
        const char* name;
        Level level;
    } names[] = {{"debug", Level::Debug},  {"info", Level::Info},   {"warning", Level::Warning},
                 {"warn", Level::Warning}, {"error", Level::Error}, {"off", Level::Off}};
    for (const auto& n : names)
        if (t == n.name) {
            out = n.level;
            return true;
        }
    return false;
}

// The caller holds s.m. Earlier rules are dropped, not merged. An item without a colon counts as
// "*", so "link:debug,info" gives link Debug and other modules Info; an item with an empty tag or
// an unknown level is skipped.
void configureLocked(State& s, std::string_view levels) {
    s.rules.clear();
    s.fallback = Level::Warning;
    while (!levels.empty()) {
        size_t comma = levels.find(',');
        std::string_view item = levels.substr(0, comma);
        levels = comma == std::string_view::npos ? std::string_view() : levels.substr(comma + 1);
        size_t colon = item.find(':');
        std::string_view tag = colon == std::string_view::npos ? "*" : item.substr(0, colon);
        std::string_view lv = colon == std::string_view::npos ? item : item.substr(colon + 1);
        Level level;
        if (tag.empty() || !parseLevel(lv, level)) continue;
        if (tag == "*")
            s.fallback = level;
        else
            s.rules.push_back({std::string(tag), level});
    }
    s.configured = true;
}

void ensureConfigured(State& s) {
    if (s.configured) return;
    const char* env = std::getenv("OKU_LOG");
    configureLocked(s, env ? env : "");
}

}  // namespace

const char* levelName(Level level) {
    switch (level) {
        case Level::Debug:
            return "debug";
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
        case Level::Off:
            return "off";
    }
    return "?";
}

bool enabled(Level level, std::string_view tag) {
    if (level == Level::Off) return false;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    ensureConfigured(s);
    // The last rule for a tag wins. A threshold of Off (4) lies above Error (3), so it lets
    // nothing through.
    Level threshold = s.fallback;
    for (const auto& r : s.rules)
        if (r.tag == tag) threshold = r.level;
    return level >= threshold;
}

void write(Level level, std::string_view tag, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would need: for 2000 characters the buffer holds
    // 1023 and the message is cut there.
    std::string_view message(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));

    State& s = state();
    // The sink is copied under the lock and called after its release, so a sink may itself log or
    // call setSink without deadlock.
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(s.m);
        sink = s.sink;
    }
    if (sink) {
        sink(level, tag, message);
        return;
    }
    char thread[16] = "?";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    std::fprintf(stderr, "oku %s [%.*s] (%s): %.*s\n", levelName(level), static_cast<int>(tag.size()),
                 tag.data(), thread, static_cast<int>(message.size()), message.data());
}

// After the swap the parameter holds the previous sink, which is what goes back to the caller.
Sink setSink(Sink sink) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    std::swap(s.sink, sink);
    return sink;
}

void configure(std::string_view levels) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    configureLocked(s, levels);
}

}  // namespace oku::log
