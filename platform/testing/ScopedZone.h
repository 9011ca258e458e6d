// Test helper: sets the TZ environment variable for a scope and restores it afterwards. The local time
// conversions read the zone once, so each change goes through tzset().
#pragma once

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

namespace oku::testing {

class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = ::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace oku::testing
