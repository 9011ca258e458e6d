/*
 * Turns command-line arguments into a folder backup run, and prints the leaves of an existing
 * backup tree as text. BackupCommand picks the path: Backup builds a BackupRequest, maps the root
 * to a drive, loads the store into a CSearch and hands both to FolderBackup, while DumpBackupTree
 * finds the leaf folders and prints them through DumpLeaf. Arguments are checked before the store
 * is touched; a bad one ends with 2, a failure of the work itself with 1. Call IsBackupCommand
 * first, because BackupCommand reads argv[1] without testing argc.
 */
#include "tools/oku-store/BackupCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "backup/core/FolderBackup.h"
#include "libs/backuptree/LeafReader.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "tools/oku-store/StoreRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace oku::storetool {

int Usage() {
    std::fprintf(
        stderr,
        "usage: oku-store make ROOT --sets N [--folder OkuDat|OkuBackup] [--sparse]\n"
        "       oku-store fill ROOT --start \"YYYY-MM-DD HH:MM:SS\" --seconds S --cameras C --fps F\n"
        "                 [--codec mjpeg|wavelet|mpeg4] [--sound] [--pad BYTES] [--no-close]\n"
        "                 [--reasons R1,R2,...] [--moving-block CAMERA]\n"
        "                 [--folder OkuDat|OkuBackup]\n"
        "       oku-store check ROOT [--folder OkuDat|OkuBackup]\n"
        "       oku-store dump ROOT [--folder OkuDat|OkuBackup]\n"
        "       oku-store backup ROOT DEST --day YYYY-MM-DD [--cameras LIST] [--folder OkuDat|OkuBackup]\n"
        "       oku-store backup ROOT DEST --from \"YYYY-MM-DD HH:MM\" --to \"YYYY-MM-DD HH:MM\"\n"
        "                 [--cameras LIST] [--folder OkuDat|OkuBackup]\n"
        "       oku-store backup-dump DEST\n");
    return 2;
}

namespace {

// "1,2,16": cameras 1-16.
bool ParseCameras(const std::string& text, uint8_t (&cameras)[kBackupCameras]) {
    std::fill(std::begin(cameras), std::end(cameras), 0);
    size_t at = 0;
    bool any = false;
    // The test is <= so that the empty part after a last comma is seen: "1," has size 2, the
    // second round starts at 2 and finds an empty part, and the list is refused. An empty text is
    // refused the same way.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        char* end = nullptr;
        const long n = std::strtol(part.c_str(), &end, 10);
        // *end is nonzero when something follows the digits, so "3x" does not pass as 3.
        if (part.empty() || *end || n < 1 || n > kBackupCameras) return false;
        cameras[n - 1] = 1;
        any = true;
        at = comma + 1;
    }
    return any;
}

// "YYYY-MM-DD HH:MM" (seconds, when given, are not used).
bool ParseMinute(std::string text, SYSTEMTIME& t) {
    // "2024-05-01 10:05" has one colon and becomes "2024-05-01 10:05:00" before it is parsed.
    if (std::count(text.begin(), text.end(), ':') == 1) text += ":00";
    // A date alone has 10 characters and is a form parseDateTime is also given for --day, so the
    // length test is what makes the time of day compulsory here.
    return text.size() > 10 && oku::parseDateTime(text, t);
}

// Prints file errors and takes every suffixed folder.
class ToolOwner : public BackupRunOwner {
public:
    void OnBackupFileError(const std::string& text) override {
        std::fprintf(stderr, "oku-store: %s\n", text.c_str());
    }
    bool ConfirmSuffixedFolder(const fs::path& leaf) override {
        std::printf("folder exists, writing %s\n", leaf.c_str());
        return true;
    }
    void OnFramesUnread(uint64_t count) override {
        std::fprintf(stderr, "oku-store: %llu frames could not be read from the store\n",
                     static_cast<unsigned long long>(count));
    }
};

// A code without a case of its own reads as "failed".
const char* ResultText(int result) {
    switch (result) {
        case BACKUP_COMPLETED:
            return "completed";
        case BACKUP_STOPPED:
            return "stopped";
        case BACKUP_FILE_ERROR:
            return "file error";
        case BACKUP_NO_SPACE:
            return "not enough space on the disk";
        case BACKUP_FRAMES_UNREAD:
            return "incomplete: frames could not be read";
        default:
            return "failed";
    }
}

int Backup(int argc, char** argv) {
    if (argc < 4) return Usage();
    const fs::path root = argv[2], dest = argv[3];
    std::map<std::string, std::string> options;
    // Options follow the two paths as name and value pairs, hence the step of 2. The name is
    // tested before its value, and a repeated option keeps the value given last.
    for (int i = 4; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key != "--day" && key != "--from" && key != "--to" && key != "--cameras" && key != "--folder") {
            std::fprintf(stderr, "oku-store: unknown option %s\n", key.c_str());
            return Usage();
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "oku-store: %s needs a value\n", key.c_str());
            return 2;
        }
        options[key] = argv[i + 1];
    }
    const std::string folder = options.count("--folder") ? options["--folder"] : "OkuDat";
    if (folder != "OkuDat" && folder != "OkuBackup") {
        std::fprintf(stderr, "oku-store: --folder must be OkuDat or OkuBackup\n");
        return 2;
    }
    BackupRequest request;
    request.target = dest;
    request.storeFolder = folder;
    request.trailer = MakeTrailerTemplate("", "", "");
    uint8_t cameras[kBackupCameras];
    // All cameras are selected unless --cameras is given; ParseCameras then clears the flags
    // before it sets its own.
    std::fill(std::begin(cameras), std::end(cameras), 1);
    if (options.count("--cameras") && !ParseCameras(options["--cameras"], cameras)) {
        std::fprintf(stderr, "oku-store: --cameras must list camera numbers 1 to 16\n");
        return 2;
    }
    const bool day = options.count("--day") != 0, range = options.count("--from") || options.count("--to");
    // Exactly one kind of selection is needed. The two flags are equal when both kinds are given
    // and when neither is.
    if (day == range) return Usage();
    if (day) {
        DaySelection d;
        // The length of 10 keeps out a time of day written after the date.
        if (options["--day"].size() != 10 || !oku::parseDateTime(options["--day"], d.day)) {
            std::fprintf(stderr, "oku-store: --day must be YYYY-MM-DD\n");
            return 2;
        }
        d.map.SelectAll(cameras);
        request.days.push_back(d);
    } else {
        // When only one of the two options was given, operator[] supplies an empty string for the
        // other, and ParseMinute refuses it.
        if (!ParseMinute(options["--from"], request.start) || !ParseMinute(options["--to"], request.end)) {
            std::fprintf(stderr, "oku-store: --from and --to must be \"YYYY-MM-DD HH:MM\"\n");
            return 2;
        }
        // The end is moved to the last second of its minute. The same minute for --from and --to,
        // say 10:00, therefore selects 10:00:00 to 10:00:59 and passes the order test below.
        request.start.wSecond = 0;
        request.end.wSecond = 59;
        if (oku::compareTime(request.end, request.start) < 0) {
            std::fprintf(stderr, "oku-store: the range ends before it starts\n");
            return 2;
        }
        request.mode = SelectionMode::kTime;
        std::copy(std::begin(cameras), std::end(cameras), request.cameras);
    }

    std::string error;
    // DriveForRoot creates a missing root and may change the volume table of this process. It
    // therefore comes after the argument checks, and before the reader, which needs the drive
    // index.
    auto drive = DriveForRoot(root, error);
    if (!drive) {
        std::fprintf(stderr, "oku-store: %s\n", error.c_str());
        return 1;
    }
    CSearch reader;
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, folder.c_str(),
                       *drive, 0, 0);
    if (reader.LoadOkuInformation() != SEARCH_OK) {
        char text[256] = {};
        int cause = 0;
        reader.GetLastError(text, &cause);
        std::fprintf(stderr, "oku-store: no store in %s %s\n", (root / folder).c_str(), text);
        return 1;
    }
    // Declared before the backup that is given its address, so it is destroyed after it.
    ToolOwner owner;
    FolderBackup backup(reader, &owner);
    backup.SetRequest(std::move(request));
    const int result = backup.RunBackup();
    std::printf("backup %s: %llu frames, %llu bytes\n", ResultText(result),
                static_cast<unsigned long long>(backup.FramesWritten()),
                static_cast<unsigned long long>(backup.BytesDone()));
    // A stopped run, or one with unread frames, also exits with 1, although its counts are
    // printed.
    return result == BACKUP_COMPLETED ? 0 : 1;
}

// Trailer text is held as CP949 in fixed-size fields; the dump writes it as UTF-8.
std::string Text(const char* field, size_t size) {
    return oku::cp949ToUtf8(oku::fieldText(field, size));
}

std::string When(int year, int month, int day, int hour, int minute, int second) {
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return s;
}

// The default also covers kOk, which DumpLeaf deals with before it calls this.
const char* Refusal(LeafOpen r) {
    switch (r) {
        case LeafOpen::kNoIndex:
            return "no index file";
        case LeafOpen::kIndexUnreadable:
            return "index unreadable";
        case LeafOpen::kIndexLength:
            return "index length not a multiple of 24";
        case LeafOpen::kIndexRecord:
            return "no valid first record";
        case LeafOpen::kDataUnreadable:
            return "data file unreadable";
        default:
            return "ok";
    }
}

// A refused open or an unreadable index record makes the result false. A missing trailer or minute
// index is only noted in the text.
bool DumpLeaf(const fs::path& tree, const fs::path& leaf, std::ostream& out) {
    out << "leaf " << fs::relative(leaf, tree).generic_string() << "\n";
    LeafReader r;
    const LeafOpen opened = r.Open(leaf);
    if (opened != LeafOpen::kOk) {
        out << "  refused: " << Refusal(opened) << "\n";
        return false;
    }
    // The result is tested before use, so that "none" for a missing minute index stays distinct
    // from 0 records.
    auto minutes = r.ReadMinutes();
    out << "  frames " << r.FrameCount() << " data " << r.DataSize() << " minutes "
        << (minutes ? std::to_string(minutes->size()) : std::string("none")) << "\n";
    const LeafTrailer& t = r.Trailer();
    if (t.present) {
        const SYSTEMTIME w = t.fields.written;  // a copy: the field is unaligned
        out << "  trailer version " << t.version << " camera " << int(t.fields.camera) + 1 << " title \""
            << Text(t.fields.title, sizeof t.fields.title) << "\" written "
            << When(w.wYear, w.wMonth, w.wDay, w.wHour, w.wMinute, w.wSecond) << " recorder \""
            << Text(t.fields.recorderName, sizeof t.fields.recorderName) << "\" organisation \""
            << Text(t.fields.organisation, sizeof t.fields.organisation) << "\" owner \""
            << Text(t.fields.owner, sizeof t.fields.owner) << "\"\n";
    } else {
        out << "  no trailer\n";
    }
    bool ok = true;
    for (uint32_t n = 0; n < r.FrameCount(); ++n) {
        BackupIndexRecord rec{};
        if (!r.ReadRecord(n, rec)) {
            out << "  frame " << n << " unreadable\n";
            ok = false;
            // The first unreadable record ends the frame list, but the minute records are still
            // printed.
            break;
        }
        // The camera is the low byte of the field, counted from 0 and printed from 1: a stored 2
        // shows as camera 3.
        out << "  frame " << n << " " << When(rec.year, rec.month, rec.day, rec.hour, rec.minute, rec.second)
            << " camera " << (rec.camera & 0xFF) + 1 << " offset " << rec.offset << " length " << rec.length
            << "\n";
    }
    if (minutes) {
        for (const MinuteIndexRecord& m : *minutes)
            out << "  minute " << When(m.year, m.month, m.day, m.hour, m.minute, m.second) << " frame "
                << m.frameIndex << "\n";
    }
    return ok;
}

}  // namespace

bool IsBackupCommand(int argc, char** argv) {
    return argc >= 2 && (std::strcmp(argv[1], "backup") == 0 || std::strcmp(argv[1], "backup-dump") == 0);
}

int BackupCommand(int argc, char** argv) {
    if (std::strcmp(argv[1], "backup") == 0) return Backup(argc, argv);
    if (argc != 3) return Usage();
    return DumpBackupTree(argv[2], std::cout) ? 0 : 1;
}

bool DumpBackupTree(const fs::path& tree, std::ostream& out) {
    std::error_code ec;
    if (!fs::is_directory(tree, ec)) {
        out << "no folder " << tree.string() << "\n";
        return false;
    }
    std::vector<fs::path> leaves;
    // The walk begins with the entries inside the tree, so an index file lying directly in the top
    // folder does not make that folder a leaf.
    for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && LeafReader::FindIndexFile(it->path())) leaves.push_back(it->path());
    // Directory iteration has no fixed order; sorting keeps the output of two runs comparable.
    std::sort(leaves.begin(), leaves.end());
    bool ok = true;
    // &= runs DumpLeaf for every leaf, where a short-circuit && could skip the leaves after a
    // failed one. A tree without leaves prints nothing and gives true.
    for (const fs::path& leaf : leaves) ok &= DumpLeaf(tree, leaf, out);
    return ok;
}

}  // namespace oku::storetool
