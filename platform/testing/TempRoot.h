// Test helper: a fresh machine root (OKU_ROOT) in a short temporary folder, removed afterwards. The
// user's configuration folder (XDG_CONFIG_HOME, where log-on entries go) is its "config" folder.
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
        const char* config = ::getenv("XDG_CONFIG_HOME");
        hadConfig_ = config != nullptr;
        previousConfig_ = config ? config : "";
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (previous_.empty()) ::unsetenv("OKU_ROOT");
        else ::setenv("OKU_ROOT", previous_.c_str(), 1);
        if (hadConfig_) ::setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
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
    std::string previousConfig_;
    bool hadConfig_ = false;
};

}  // namespace oku::testing
