// oku-disc image: the image of a folder tree, as the backup program would write it as one session.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "backup/disc/IsoImageFile.h"
#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoSession.h"
#include "tools/oku-disc/Commands.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace oku::tools {
namespace {

struct Counts {
    size_t folders = 0;
    size_t files = 0;
};

// Adds the content of `dir` below `folder`, names in byte order so that the image does not depend on
// the order the file system lists them in.
bool addTree(IsoSession& s, IsoFolderEntry& folder, const fs::path& dir, Counts& counts) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
        std::fprintf(stderr, "oku-disc: %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& entry : entries) {
        const fs::path& p = entry.path();
        auto name = utf8ToUtf16(p.filename().string());
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            IsoFolderEntry* sub = addFolder(s, folder, name);
            if (!sub) {
                std::fprintf(stderr, "oku-disc: %s: cannot be added as a folder\n", p.c_str());
                return false;
            }
            ++counts.folders;
            if (!addTree(s, *sub, p, counts)) return false;
        } else if (entry.is_regular_file(ec)) {
            IsoFileEntry* e = addDiskFile(s, folder, p);
            if (!e) {
                std::fprintf(stderr,
                             "oku-disc: %s: cannot be added (4 GiB or more, gone, or too many files)\n",
                             p.c_str());
                return false;
            }
            if (e->diskPath != p) {
                std::fprintf(stderr, "oku-disc: %s: left out, its name equals %s on the disc\n", p.c_str(),
                             e->diskPath.c_str());
                continue;
            }
            ++counts.files;
        } else {
            std::fprintf(stderr, "oku-disc: %s: left out (not a regular file or folder)\n", p.c_str());
        }
    }
    return true;
}

}  // namespace

int runImage(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    uint32_t start = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--start" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            char* end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || errno != 0 || n > UINT32_MAX || v[0] == '-') {
                std::fprintf(stderr, "oku-disc: bad start sector: %s\n", v.c_str());
                return 2;
            }
            start = static_cast<uint32_t>(n);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: oku-disc image SRC_DIR OUT.iso [--start S]\n");
        return 2;
    }
    fs::path src = positional[0], out = positional[1];
    std::error_code ec;
    if (!fs::is_directory(src, ec)) {
        std::fprintf(stderr, "oku-disc: %s: not a folder\n", src.c_str());
        return 1;
    }

    IsoSession session;
    IsoSetVolumeId(session, u"dvr-backup");
    Counts counts;
    if (!addTree(session, *session.root, src, counts)) return 1;
    if (!IsoBuildImage(session)) {
        std::fprintf(stderr, "oku-disc: the image would pass the last addressable sector\n");
        return 1;
    }
    std::string error;
    if (!writeImageFile(session, start, out, &error)) {
        std::fprintf(stderr, "oku-disc: %s\n", error.c_str());
        return 1;
    }
    const Layout& L = session.layout;
    std::printf("%s: %zu folders, %zu files, %u sectors (%u of metadata) from sector %u\n", out.c_str(),
                counts.folders, counts.files, L.totalSectors, L.metadataSectors, start);
    return 0;
}

}  // namespace oku::tools
