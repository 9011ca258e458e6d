/*
 * Finds and checks the folders a program works in, and translates between drive letters, Windows
 * paths and native paths. The environment decides the root; checkedDir creates or refuses it on
 * each call, and the other folders and the volume table build on it, so most calls here can throw
 * FolderError. A VolumeTable is an in-memory copy of the volumes file: load fills it, set changes
 * it, and only save writes it back. nativePath maps a letter through such a table without touching
 * the spelling, and findExisting then matches the result to real names whatever their case.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Log.h"
#include "platform/Win32Types.h"

namespace oku {
namespace {

// Creates the missing folders of `p` with `mode`; folders that exist keep their mode and owner.
fs::path ensureDir(const fs::path& p, unsigned mode) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    fs::path built;
    // Walks from the top down, trying mkdir on each prefix. For one that exists mkdir fails and
    // chmod is skipped, which is what leaves its mode alone. Failures are not reported here;
    // checkedDir notices them with its second lstat.
    for (const auto& part : p) {
        built /= part;
        if (::mkdir(built.c_str(), mode) == 0)
            ::chmod(built.c_str(), mode);  // exact mode, whatever the umask
    }
    return p;
}

[[noreturn]] void refuse(std::string message) {
    OKU_LOG_ERROR("platform", "%s", message.c_str());
    throw FolderError(message);
}

// The folder `p` made if missing (mode 0700, its missing parents too) and checked: a real folder of
// this user that others cannot write to, or (`privateOnly`) that group and others cannot use at all.
fs::path checkedDir(const fs::path& p, const char* what, bool privateOnly) {
    // lstat, not stat: stat would follow a symbolic link and the link test below could never
    // succeed.
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT) refuse(std::string(what) + " " + p.string() + ": " + std::strerror(errno));
        ensureDir(p, 0700);
        // Besides catching a failed creation, this fills `st` for the new folder, so it passes
        // through the same checks as an existing one.
        if (::lstat(p.c_str(), &st) != 0)
            refuse(std::string(what) + " " + p.string() + " cannot be created: " + std::strerror(errno));
    }
    const std::string name = std::string(what) + " " + p.string();
    if (S_ISLNK(st.st_mode)) refuse(name + " is a symbolic link, not a folder; refusing to use it");
    if (!S_ISDIR(st.st_mode)) refuse(name + " is not a folder; refusing to use it");
    const uid_t me = ::geteuid();
    if (st.st_uid != me)
        refuse(name + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user (uid " +
               std::to_string(me) + "); refusing to use it");
    // Mode 0755 passes as the machine root (0755 & 022 is 0) but not as a private folder (0755 &
    // 077 is 055); 0775 fails both, as the group may write.
    const unsigned mode = st.st_mode & 07777;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    if (privateOnly && (mode & 077))
        refuse(name + " is open to other users (mode " + octal + "); refusing to use it (chmod 700 it)");
    if (mode & 022)
        refuse(name + " can be written by other users (mode " + octal +
               "); refusing to use it (chmod go-w it)");
    return p;
}

// 0 to 25 for a letter of either case ('d' gives 3), -1 for anything else; callers must test for
// -1 before indexing entries_.
int letterIndex(char letter) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// A file that cannot be opened reads as empty text.
std::string readSmallFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Type of the block device under `dir` from /sys: removable flag, or an sr device for optical drives.
uint32_t detectType(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return DRIVE_NO_ROOT_DIR;
    std::string base =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::error_code ec;
    fs::path dev = fs::canonical(base, ec);
    // Filesystems without a block device, such as network or in-memory ones, have no entry in /sys
    // and count as fixed.
    if (ec) return DRIVE_FIXED;
    if (dev.filename().string().rfind("sr", 0) == 0) return DRIVE_CDROM;
    // A partition's own folder has no "removable" file; its disk's folder does. For sda1 the walk
    // therefore goes up one level and reads the flag of sda.
    for (fs::path d = dev; !d.empty() && d != d.root_path(); d = d.parent_path()) {
        if (fs::exists(d / "removable")) {
            return readSmallFile(d / "removable").rfind('1', 0) == 0 ? DRIVE_REMOVABLE : DRIVE_FIXED;
        }
    }
    return DRIVE_FIXED;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

fs::path root() {
    // The path is worked out once per setting of the variables it depends on (tests switch roots
    // between cases); the folder is checked on every call.
    static std::mutex m;
    static std::string cachedKey;
    static fs::path cached;
    const char* r = std::getenv("OKU_ROOT");
    const char* x = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The '\0' separators keep different settings apart: without them "a" and "b" would give the
    // same key as "ab" and "". An empty variable counts as unset below.
    std::string key = std::string(r ? r : "") + '\0' + (x ? x : "") + '\0' + (home ? home : "");
    fs::path p;
    {
        std::lock_guard<std::mutex> lock(m);
        if (cached.empty() || key != cachedKey) {
            if (r && *r)
                cached = fs::path(r);
            else if (x && *x)
                cached = fs::path(x) / "oku";
            else if (home && *home)
                cached = fs::path(home) / ".local/share/oku";
            else
                refuse("no place for the machine root: HOME is not set (set HOME or OKU_ROOT)");
            // Stored only once a path was found: when refuse throws, the old key stays and the
            // next call tries again.
            cachedKey = key;
        }
        p = cached;
    }
    // Works on the copy `p`, so the file system is not touched while the mutex is held.
    return checkedDir(p, "machine root", false);
}

fs::path runtimeDir() {
    // Tests give each run its own root; a shared runtime folder would let them see each other.
    if (const char* r = std::getenv("OKU_ROOT"); r && *r)
        return checkedDir(root() / "run", "runtime folder", true);
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return checkedDir(fs::path(x) / "oku", "runtime folder", true);
    return checkedDir(root() / "run", "runtime folder", true);
}

std::optional<std::string> machineFolderProblem() {
    // Both calls are made for their checks, and create the folders if missing. The first failure
    // ends the test, so one problem is reported at a time.
    try {
        root();
        runtimeDir();
    } catch (const FolderError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

fs::path systemDir() {
    return ensureDir(root() / "system", 0755);
}

fs::path tempDir() {
    return ensureDir(root() / "tmp", 0700);
}

fs::path installDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// A missing file gives an empty table, in which letters fall back to their default folders. Lines
// split at the first '=', so a directory name may contain more of them; a repeated key takes its
// last value.
VolumeTable VolumeTable::load() {
    VolumeTable t;
    std::ifstream in(root() / "volumes");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        int idx = letterIndex(key[0]);
        if (idx < 0) continue;
        if (key.size() == 1)
            t.entries_[idx].dir = value;
        else if (equalsIgnoringCase(key.substr(1), ".type"))
            t.entries_[idx].type = value;
        else if (equalsIgnoringCase(key.substr(1), ".medium"))
            t.entries_[idx].medium = value;
    }
    return t;
}

// Empty only when `letter` is not a letter. The default folder needs root(), so this can throw
// even though it looks nothing up on disk.
fs::path VolumeTable::mappedPath(char letter) const {
    int idx = letterIndex(letter);
    if (idx < 0) return {};
    if (!entries_[idx].dir.empty()) return entries_[idx].dir;
    return root() / "drives" / std::string(1, static_cast<char>('A' + idx));
}

std::optional<fs::path> VolumeTable::drivePath(char letter) const {
    fs::path p = mappedPath(letter);
    std::error_code ec;
    if (p.empty() || !fs::is_directory(p, ec)) return std::nullopt;
    return p;
}

std::vector<char> VolumeTable::letters() const {
    std::vector<char> out;
    for (int i = 0; i < 26; ++i)
        if (drivePath(static_cast<char>('A' + i))) out.push_back(static_cast<char>('A' + i));
    return out;
}

std::optional<char> VolumeTable::letterOf(const fs::path& p) const {
    std::error_code ec;
    // Both sides are made canonical so that links and ".." cannot hide a match; the weak form also
    // accepts a `p` whose last parts do not exist yet.
    fs::path target = fs::weakly_canonical(p, ec);
    std::optional<char> best;
    size_t bestLen = 0;
    for (char c : letters()) {
        fs::path d = fs::weakly_canonical(*drivePath(c), ec);
        std::string ds = d.string(), ts = target.string();
        // The character after the prefix must be a separator, or /mnt/disk1 would claim
        // /mnt/disk10/a. With drives at /mnt and /mnt/disk1 the longer one wins; at equal length
        // the earlier letter stays.
        if (ts.compare(0, ds.size(), ds) == 0 && (ts.size() == ds.size() || ts[ds.size()] == '/') &&
            ds.size() > bestLen) {
            best = c;
            bestLen = ds.size();
        }
    }
    return best;
}

uint32_t VolumeTable::driveType(char letter) const {
    int idx = letterIndex(letter);
    auto p = drivePath(letter);
    // A missing directory outranks a type given in the table. An empty or unknown type falls
    // through to detection.
    if (idx < 0 || !p) return DRIVE_NO_ROOT_DIR;
    const std::string& t = entries_[idx].type;
    if (equalsIgnoringCase(t, "removable")) return DRIVE_REMOVABLE;
    if (equalsIgnoringCase(t, "fixed")) return DRIVE_FIXED;
    if (equalsIgnoringCase(t, "cdrom")) return DRIVE_CDROM;
    if (equalsIgnoringCase(t, "remote")) return DRIVE_REMOTE;
    return detectType(*p);
}

std::string VolumeTable::simulatedMedium(char letter) const {
    int idx = letterIndex(letter);
    // The medium counts only when the table itself says cdrom; a drive merely detected as optical
    // gives empty text.
    if (idx < 0 || !equalsIgnoringCase(entries_[idx].type, "cdrom")) return {};
    return entries_[idx].medium;
}

void VolumeTable::set(char letter, const fs::path& dir) {
    int idx = letterIndex(letter);
    if (idx >= 0) entries_[idx].dir = dir.string();
}

// The text is built from the entries alone, so comment lines of the old file are not carried over,
// and letters using their default folder get no line.
bool VolumeTable::save() const {
    std::string text;
    for (int i = 0; i < 26; ++i) {
        char c = static_cast<char>('A' + i);
        if (!entries_[i].dir.empty()) text += std::string(1, c) + "=" + entries_[i].dir + "\n";
        if (!entries_[i].type.empty()) text += std::string(1, c) + ".type=" + entries_[i].type + "\n";
        if (!entries_[i].medium.empty()) text += std::string(1, c) + ".medium=" + entries_[i].medium + "\n";
    }
    return writeFileAtomic(root() / "volumes", {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::optional<SpaceInfo> spaceOf(const fs::path& p) {
    struct statvfs sv {};
    if (::statvfs(p.c_str(), &sv) != 0) return std::nullopt;
    SpaceInfo s;
    // Widened before multiplying so that large disks do not overflow. Block counts are in units of
    // f_frsize, and f_bavail leaves out blocks reserved for the superuser.
    s.total = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
    s.free = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    return s;
}

fs::path nativePath(std::string_view w, const VolumeTable& volumes) {
    fs::path base;
    if (w.size() >= 2 && w[1] == ':' && letterIndex(w[0]) >= 0) {
        base = volumes.mappedPath(w[0]);
        w.remove_prefix(2);
    }
    std::string rest;
    rest.reserve(w.size());
    for (char c : w) rest.push_back(c == '\\' ? '/' : c);
    // Without a drive letter a leading separator stays, so "\a\b" becomes "/a/b".
    if (base.empty()) return fs::path(rest);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    // Leading separators had to go first, because joining an absolute path would discard `base`.
    // With D on /mnt/disk1, "D:\a\b" gives /mnt/disk1/a/b and "D:" the folder itself.
    return rest.empty() ? base : base / rest;
}

// Reads the volumes file on each call; for many paths, load one table and pass it to the other
// overload.
fs::path nativePath(std::string_view w) {
    return nativePath(w, VolumeTable::load());
}

std::optional<fs::path> findExisting(const fs::path& p) {
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    // `cur` is the place to search and `built` the result: for a relative path they differ by the
    // leading ".", which the caller should not see.
    fs::path cur = p.has_root_path() ? p.root_path() : fs::path(".");
    fs::path built = p.has_root_path() ? p.root_path() : fs::path();
    for (const auto& part : p.relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        fs::path exact = cur / part;
        if (name == ".." || fs::exists(exact, ec)) {
            cur = exact;
            built /= part;
            continue;
        }
        bool found = false;
        // A folder that cannot be listed ends the loop like one without a match. Among several
        // names differing only in case, the first one listed is taken, and the search never goes
        // back to try another.
        for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
            std::string cand = it->path().filename().string();
            if (equalsIgnoringCase(cand, name)) {
                cur /= cand;
                built /= cand;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return built;
}

// When any part is missing, `p` comes back whole, without the matches found for its leading
// folders.
fs::path resolveExisting(const fs::path& p) {
    auto f = findExisting(p);
    return f ? *f : p;
}

}  // namespace oku
