// oku-disc image: the image of a folder tree, as the backup program would write it as one session.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "backup/disc/IsoImageFile.h"
#include "backup/disc/IsoLayout.h"
#include "tools/oku-disc/Commands.h"
#include "tools/oku-disc/FolderTree.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace oku::tools {

// Arguments are checked first (status 2), then the tree, the layout and the written file in turn
// (status 1), each step stopping the command before the next.
int runImage(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    uint32_t start = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--start" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            char* end = nullptr;
            // strtoull sets errno on overflow but never clears it, so an older error would
            // otherwise refuse a good number.
            errno = 0;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value, hence the look at the first
            // character. The end pointer refuses "12x", and the upper bound keeps the cast below
            // from dropping bits.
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

    IsoImage image;
    IsoSetVolumeId(image, u"dvr-backup");
    TreeCounts counts;
    // The tree must be complete before buildImage lays it out. The reason has already been printed
    // when this fails.
    if (!addFolderTree(image, *image.root, src, counts)) return 1;
    if (!buildImage(image)) {
        std::fprintf(stderr, "oku-disc: the image would pass the last addressable sector\n");
        return 1;
    }
    std::string error;
    // The start sector goes only to the writer; buildImage lays the image out without it.
    if (!writeImageFile(image, start, out, &error)) {
        std::fprintf(stderr, "oku-disc: %s\n", error.c_str());
        return 1;
    }
    const Layout& L = image.layout;
    std::printf("%s: %zu folders, %zu files, %u sectors (%u of metadata) from sector %u\n", out.c_str(),
                counts.folders, counts.files, L.totalSectors, L.metadataSectors, start);
    // The image is written by now, so status 3 still means a usable output file.
    return leftOutStatus(counts);
}

}  // namespace oku::tools
