// Diagnostics for failures that callers only see as a result code. Quiet by default: warnings and
// errors go to standard error; OKU_LOG="link:debug,store:info" (or "*:debug") turns modules up, and
// "off" silences them. A program or test may replace the sink. Never pass passwords or recorder
// configuration bytes here.
#pragma once

#include <functional>
#include <string_view>

namespace oku::log {

enum class Level { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

using Sink = std::function<void(Level, std::string_view tag, std::string_view message)>;

// True when a message of this level and module would be written.
bool enabled(Level level, std::string_view tag);
// printf-style message; the thread's name and the module tag go in front of it.
void write(Level level, std::string_view tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Replaces the sink (an empty one restores standard error); returns the previous one.
Sink setSink(Sink sink);
// Re-reads the levels from a text of the OKU_LOG form (for tests and tools).
void configure(std::string_view levels);

const char* levelName(Level level);

}  // namespace oku::log

#define OKU_LOG_AT(level, tag, ...)                                                      \
    do {                                                                                 \
        if (::oku::log::enabled(level, tag)) ::oku::log::write(level, tag, __VA_ARGS__); \
    } while (0)
#define OKU_LOG_DEBUG(tag, ...) OKU_LOG_AT(::oku::log::Level::Debug, tag, __VA_ARGS__)
#define OKU_LOG_INFO(tag, ...) OKU_LOG_AT(::oku::log::Level::Info, tag, __VA_ARGS__)
#define OKU_LOG_WARN(tag, ...) OKU_LOG_AT(::oku::log::Level::Warning, tag, __VA_ARGS__)
#define OKU_LOG_ERROR(tag, ...) OKU_LOG_AT(::oku::log::Level::Error, tag, __VA_ARGS__)
