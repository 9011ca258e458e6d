// Test helper: a fresh machine root (OKU_ROOT) in a short temporary folder, removed afterwards.
// Benchmarks pass a base on a real disk (/var/tmp) instead of /tmp.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace oku::testing {

class TempRoot {
public:
    explicit TempRoot(const std::filesystem::path& base = "/tmp") {
        std::string tmpl = (base / "oku.XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
        previous_ = ::getenv("OKU_ROOT") ? ::getenv("OKU_ROOT") : "";
        ::setenv("OKU_ROOT", path_.c_str(), 1);
    }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (previous_.empty()) ::unsetenv("OKU_ROOT");
        else ::setenv("OKU_ROOT", previous_.c_str(), 1);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Makes drive `letter` exist as a folder under the root and returns it.
    std::filesystem::path makeDrive(char letter) const {
        auto d = path_ / "drives" / std::string(1, letter);
        std::filesystem::create_directories(d);
        return d;
    }

private:
    std::filesystem::path path_;
    std::string previous_;
};

}  // namespace oku::testing
