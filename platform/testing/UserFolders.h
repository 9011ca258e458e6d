// Test helper: the user's picture and video folders as the desktop names them (user-dirs.dirs under
// XDG_CONFIG_HOME), made under `base`; the previous XDG_CONFIG_HOME returns afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace oku::testing {

struct UserFolders {
    std::filesystem::path config, pictures, videos;

    explicit UserFolders(const std::filesystem::path& base)
        : config(base / "config"), pictures(base / "Pictures"), videos(base / "Videos") {
        for (const auto& d : {config, pictures, videos}) std::filesystem::create_directories(d);
        std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n"
                                                 << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
        previous_ = ::getenv("XDG_CONFIG_HOME") ? ::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    ~UserFolders() {
        if (previous_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

private:
    std::string previous_;
};

}  // namespace oku::testing
