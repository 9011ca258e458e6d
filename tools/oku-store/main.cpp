// oku-store: makes, fills and dumps recording stores for tests and inspection.
//   oku-store make ROOT --sets N [--folder OkuDat|OkuBackup] [--sparse]
//   oku-store fill ROOT --start "YYYY-MM-DD HH:MM:SS" --seconds S --cameras C --fps F
//                       [--codec mjpeg|wavelet|mpeg4] [--sound] [--pad BYTES] [--no-close] [--folder ...]
//                       [--reasons R1,R2,...] [--moving-block CAMERA]
//   --reasons gives the frames of the fill's n-th clock minute the recording reason R(n mod count) (1-127,
//   decimal or 0x hex); --moving-block draws that camera as a block stepping right each minute.
//   oku-store check ROOT [--folder ...]
//   oku-store dump ROOT [--folder ...]
// fill reports each set it writes into ("set D:00001 from frame 120") as it goes; --no-close ends it
// as a crashed recorder would, leaving the set it wrote last unclosed.
// ROOT stands for a drive root: a drive of the volume table whose folder it is, or else a free drive
// letter pointed at it for this run only.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/CheckFile.h"
#include "libs/store/MakeFile.h"
#include "libs/store/Save.h"
#include "libs/store/StorePaths.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "tools/oku-store/BackupCommands.h"
#include "tools/oku-store/StoreDump.h"
#include "tools/oku-store/StoreRoot.h"
#include "tools/oku-store/SyntheticFrames.h"

namespace fs = std::filesystem;
using namespace oku::storetool;

namespace {

// The command line taken apart. An option that takes no value is stored as "1", so has() is the
// test for those. get() gives the fallback for an option that is absent; without a fallback that
// is empty text, which Number refuses.
struct Args {
    std::string command;
    fs::path root;
    std::map<std::string, std::string> options;
    bool has(const std::string& k) const { return options.count(k) != 0; }
    std::string get(const std::string& k, const std::string& fallback = "") const {
        auto it = options.find(k);
        return it == options.end() ? fallback : it->second;
    }
};

// argv[1] is the command and argv[2] the root; from argv[3] on, only the options in `known` pass.
// The command is not looked at here, so `dump ROOT --sets 3` parses and the option simply goes
// unread. The argument after an option that takes a value is used as it stands, even when it
// starts with dashes. An option given twice keeps the later value.
bool ParseArgs(int argc, char** argv, Args& a) {
    if (argc < 3) return false;
    a.command = argv[1];
    a.root = argv[2];
    const std::map<std::string, bool> known = {
        {"--sets", true},        {"--folder", true},  {"--sparse", false},   {"--start", true},
        {"--seconds", true},     {"--cameras", true}, {"--fps", true},       {"--codec", true},
        {"--sound", false},      {"--pad", true},     {"--no-close", false}, {"--reasons", true},
        {"--moving-block", true}};
    for (int i = 3; i < argc; ++i) {
        auto it = known.find(argv[i]);
        if (it == known.end()) {
            std::fprintf(stderr, "oku-store: unknown option %s\n", argv[i]);
            return false;
        }
        if (it->second && i + 1 >= argc) {
            std::fprintf(stderr, "oku-store: %s needs a value\n", argv[i]);
            return false;
        }
        std::string value = it->second ? argv[i + 1] : "1";
        a.options[argv[i]] = value;
        // Steps over the value, which the next round would otherwise look up as an option and
        // refuse.
        if (it->second) ++i;
    }
    return true;
}

// A missing option reads as empty text and fails like a malformed one, so calling this also makes
// the option required. strtol stops at the first character it can't use: "12x" leaves `end` at the
// x and is refused. Since v then lies between two ints, the cast at the end loses nothing.
std::optional<int> Number(const Args& a, const std::string& key, int low, int high) {
    std::string text = a.get(key);
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high) {
        std::fprintf(stderr, "oku-store: %s must be a number from %d to %d\n", key.c_str(), low, high);
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// Returns 2 for a refused argument and 1 when the make itself fails. MakeAndWait gets the count by
// address, and the number printed is the one it leaves there. The maker's messages go to stderr
// through the callback, which is how its reason for refusing reaches the user.
int Make(const Args& a, int drive, const std::string& folder) {
    auto sets = Number(a, "--sets", 1, oku::store::kMaxSets - 1);
    if (!sets) return 2;
    CMakeFile mk;
    mk.SetBaseInfo({}, folder.c_str(), drive);
    mk.SetMessageBox([](const char* text) { std::fprintf(stderr, "oku-store: %s\n", text); });
    mk.SetSparse(a.has("--sparse"));
    uint16_t count = static_cast<uint16_t>(*sets), first = 0;
    if (mk.MakeAndWait(&count, &first, 1) != 1) return 1;
    std::printf("made %u sets in %s\n", count, (a.root / folder).c_str());
    return 0;
}

// "4,2,0x30": recording reasons of 1 to 127.
bool ParseReasons(const std::string& text, std::vector<uint8_t>& reasons) {
    reasons.clear();
    size_t at = 0;
    // Runs while `at` equals the size too, so the piece behind a trailing comma is still looked
    // at: "4," yields "4", then `at` is 2 and the empty item is refused. An empty text is refused
    // the same way in the first round. After the last item `comma` is the size, so `at` passes it
    // and the loop ends.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        // Base 0 lets the prefix choose the base, so "0x30" is 48. For an empty item `end` stays
        // null, but v is then -1 and the condition below is settled before *end is read.
        const long v = item.empty() ? -1 : std::strtol(item.c_str(), &end, 0);
        if (v < 1 || v > 127 || !end || *end) return false;
        reasons.push_back(static_cast<uint8_t>(v));
        at = comma + 1;
    }
    return !reasons.empty() && reasons.size() <= 1440;
}

// The arguments are checked and the encoder is made before the writer starts, so a refused command
// stores no frame. Then each frame is encoded, gets its side blocks, is stored and reported, and
// is followed by its sound block where one is due. Once the writer runs, the error paths in the
// loop call Save_STP before they return 1.
int Fill(const Args& a, int drive, const std::string& folder) {
    FillPlan plan;
    if (!oku::parseDateTime(a.get("--start"), plan.start)) {
        std::fprintf(stderr, "oku-store: --start must be \"YYYY-MM-DD HH:MM:SS\"\n");
        return 2;
    }
    auto seconds = Number(a, "--seconds", 1, 86400 * 31);
    auto cameras = Number(a, "--cameras", 1, oku::store::kCameras);
    auto fps = Number(a, "--fps", 1, 30);
    // Tested only after all three calls, so that one run names each bad number.
    if (!seconds || !cameras || !fps) return 2;
    plan.seconds = *seconds;
    plan.cameras = *cameras;
    plan.fps = *fps;
    plan.sound = a.has("--sound");
    Codec codec;
    if (!ParseCodec(a.get("--codec", "mjpeg"), codec)) {
        std::fprintf(stderr, "oku-store: --codec must be mjpeg, wavelet or mpeg4\n");
        return 2;
    }
    int pad = 0;
    if (a.has("--pad")) {
        auto bytes = Number(a, "--pad", 0, kMaxPad);
        if (!bytes) return 2;
        pad = *bytes;
    }
    // With a single reason the modulo further down picks index 0 for each minute, so a fill
    // without --reasons needs no case of its own.
    std::vector<uint8_t> reasons{kFrameFlags};
    if (a.has("--reasons") && !ParseReasons(a.get("--reasons"), reasons)) {
        std::fprintf(stderr, "oku-store: --reasons must be a list of 1 to 127 (decimal or 0x hex)\n");
        return 2;
    }
    int moving = -1;
    if (a.has("--moving-block")) {
        auto camera = Number(a, "--moving-block", 0, oku::store::kCameras - 1);
        if (!camera) return 2;
        moving = *camera;
    }
    std::string error;
    auto encoder = MakeEncoder(codec, error, pad, moving);
    if (!encoder) {
        std::fprintf(stderr, "oku-store: %s\n", error.c_str());
        return 2;
    }

    CSave save;
    // Without --sound the writer is given 99 as its sound camera, which lies outside the camera
    // numbers 0 to C-1 of the frames.
    save.SetBaseInfo({}, folder.c_str(), 1, plan.sound ? kSoundCamera : 99, drive, {});
    int r = save.Save_RUN();
    if (r != SAVE_DONE) {
        std::fprintf(stderr, "oku-store: the writer did not start (%d, file error %d)\n", r,
                     save.GetFileError());
        return 1;
    }
    // Each set the writer moves into is reported at once: every frame before it lies in closed sets.
    uint8_t setDrive = 0;
    uint16_t setFile = 0;
    uint32_t last = 0;
    bool reported = false;
    // Prints a line only when the drive or file number differs from the last one printed;
    // `reported` lets the first call through even if the writer starts at drive 0, file 0. In the
    // loop it runs after the store call, so n is the first frame in the new set. The flush hands
    // the line on at once when stdout is a file or pipe.
    auto report = [&](int64_t n) {
        uint8_t d = 0;
        uint16_t f = 0;
        save.GetCurImageInfo(d, f, last);
        if (reported && d == setDrive && f == setFile) return;
        reported = true;
        setDrive = d;
        setFile = f;
        std::printf("set %c:%05u from frame %lld\n", oku::store::DriveLetter(d), f,
                    static_cast<long long>(n));
        std::fflush(stdout);
    };
    report(0);
    int64_t stored = 0, bytes = 0, sounds = 0;
    std::vector<uint8_t> payload;
    uint8_t side1[kSideBlockSize], side2[kSideBlockSize], sound[kSoundBlockSize];
    FrameSequence frames(plan);
    for (int64_t n = 0; n < plan.frames(); ++n) {
        const PlannedFrame f = frames.At(n);
        // Must be called for each frame in order and for no frame twice: the stream codecs build
        // on the camera's earlier pictures. `payload` is one buffer reused throughout the loop.
        if (!encoder->Encode(f.camera, f.time, payload)) {
            std::fprintf(stderr, "oku-store: encoding frame %lld failed\n", static_cast<long long>(n));
            save.Save_STP();
            return 1;
        }
        SideBlocks(f.camera, f.time, side1, side2);
        tagFrameInfo info{};
        info.time = f.time;
        info.nCamera = static_cast<uint8_t>(f.camera);
        // The reason changes with the clock's minute.
        const int64_t second = n / (int64_t(plan.cameras) * plan.fps) + plan.start.wSecond;
        // Adding the start's seconds makes the change fall on the clock's minute, not 60 seconds
        // into the fill. With a start at 10:00:50, 2 cameras, 5 fps and reasons "4,2", frame 99 is
        // at 99 / 10 + 50 = 59, minute 0, reason 4; frame 100 is at 60, minute 1, reason 2.
        info.nFlags = reasons[static_cast<size_t>(second / 60 % static_cast<int64_t>(reasons.size()))];
        info.nLength = static_cast<int32_t>(payload.size());
        r = save.SaveCurImage(&info, side1, side2, payload.data(), 4);
        if (r != SAVE_DONE) {
            std::fprintf(stderr, "oku-store: frame %lld not stored (%d, file error %d)\n",
                         static_cast<long long>(n), r, save.GetFileError());
            save.Save_STP();
            return 1;
        }
        report(n);
        ++stored;
        bytes += static_cast<int64_t>(payload.size());
        // The sound goes in before the next frame is stored, because its place is directly behind
        // the payload of frame n.
        if (SoundAfter(plan, n)) {
            SoundBlock(f.camera, f.time, sound);
            if ((r = save.SaveCurSound(sound, static_cast<uint8_t>(f.camera))) != SAVE_DONE) {
                std::fprintf(stderr, "oku-store: sound after frame %lld not stored (%d)\n",
                             static_cast<long long>(n), r);
                save.Save_STP();
                return 1;
            }
            ++sounds;
        }
    }
    // _Exit runs no destructors and no exit handlers, so nothing gets the chance to close the set
    // through `save`. It need not flush stdout either, hence the flush by hand before it.
    if (a.has("--no-close")) {
        std::printf("stored %lld frames (%lld payload bytes) and %lld sound blocks, set left open\n",
                    static_cast<long long>(stored), static_cast<long long>(bytes),
                    static_cast<long long>(sounds));
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (save.Save_STP() != SAVE_DONE) {
        std::fprintf(stderr, "oku-store: closing the store failed (file error %d)\n", save.GetFileError());
        return 1;
    }
    std::printf("stored %lld frames (%lld payload bytes) and %lld sound blocks\n",
                static_cast<long long>(stored), static_cast<long long>(bytes),
                static_cast<long long>(sounds));
    return 0;
}

// The callback holds references to the mutex, the condition variable and the flag. They are
// declared before `check`, so they are destroyed after it and outlive its use of the callback.
int Check(int drive, const std::string& folder) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    CCheckFile check;
    check.SetBaseInfo(
        [&](uint32_t msg, int64_t, int64_t) {
            if (msg != WM_CHECKFILE_END) return;
            std::lock_guard<std::mutex> hold(lock);
            done = true;
            ended.notify_all();
        },
        folder.c_str(), drive);
    check.Start();
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waiting on `done` covers an end message that arrives before this line is reached, as
        // well as spurious wakeups. The end message only says that the check is over; IsCompleted
        // below tells whether it got through.
        ended.wait(hold, [&] { return done; });
    }
    check.Stop();
    if (!check.IsCompleted()) {
        std::fprintf(stderr, "oku-store: the check stopped at a set it could not open, read or write\n");
        return 1;
    }
    std::printf("check completed\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before ParseArgs, which would refuse the DEST of `backup ROOT DEST` as an unknown
    // option.
    if (IsBackupCommand(argc, argv)) return BackupCommand(argc, argv);  // backup, backup-dump
    Args a;
    if (!ParseArgs(argc, argv, a)) return Usage();
    std::string folder = a.get("--folder", "OkuDat");
    // Only these two names pass, so the option can't name some other path below or outside the
    // root.
    if (folder != "OkuDat" && folder != "OkuBackup") {
        std::fprintf(stderr, "oku-store: --folder must be OkuDat or OkuBackup\n");
        return 2;
    }
    // Reads the folder directly and leaves before DriveForRoot, so a dump takes no drive letter.
    if (a.command == "dump") {
        fs::path dir = oku::resolveExisting(a.root / folder);
        return DumpStore(dir, std::cout) ? 0 : 1;
    }
    // An unknown command is turned away here, before a drive is looked for; below, whatever is
    // neither check nor make must therefore be fill.
    if (a.command != "make" && a.command != "fill" && a.command != "check") return Usage();
    if (a.command == "check" && !oku::findExisting(a.root / folder / "Oku.inx")) {
        std::fprintf(stderr, "oku-store: no store in %s\n", (a.root / folder).c_str());
        return 1;
    }
    std::string error;
    auto drive = DriveForRoot(a.root, error);
    if (!drive) {
        std::fprintf(stderr, "oku-store: %s\n", error.c_str());
        return 1;
    }
    if (a.command == "check") return Check(*drive, folder);
    return a.command == "make" ? Make(a, *drive, folder) : Fill(a, *drive, folder);
}
