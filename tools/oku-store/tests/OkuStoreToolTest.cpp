/*
 * Runs the built oku-store as a child process on temporary roots and compares what it leaves on
 * disk with what the frame functions and a fresh encoder give again in this process. The small
 * store of 40 frames is made by one helper and described a second time as a FillPlan, and the two
 * must agree. Stored frames are found through their index entries, whose offsets lead to side
 * blocks, payload and sound in the data file. Expected payloads are encoded in entry order from
 * the first frame on, since the stream codecs depend on it. Further tests cover padding, in this
 * process alone, and refused commands.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/codec/KorvoCodec.h"
#include "libs/store/FrameData.h"
#include "libs/store/StoreRecords.h"
#include "outside/KvMpeg4/KvMpeg4.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-store/SyntheticFrames.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the tool
// runs in the test's own environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace oku::storetool;

namespace {

// `status` stays -1 when the tool could not be started or was ended by a signal, which no expected
// exit status matches.
struct Result {
    int status = -1;
    std::string out, err;
};

// A file that can't be opened gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the tool with its output in files of the test root.
Result Tool(const oku::testing::TempRoot& root, std::vector<std::string> args) {
    // The tool lies in the build's bin folder, beside this test's own folder.
    const char* build = std::getenv("OKU_BUILD_DIR");
    fs::path exe = (build ? fs::path(build) : oku::installDir().parent_path()) / "bin" / "oku-store";
    // The program's name goes in before the pointers are taken below, because an insertion may
    // move the strings. `args` is the function's own copy and outlives the spawn, so the pointers
    // stay valid.
    args.insert(args.begin(), exe.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Files take any amount of output while the test does nothing but wait, where a pipe could
    // fill up and block the tool. They are truncated at each run, so runs on one root must follow
    // one another; the texts are copied into the Result before the next.
    fs::path out = root.path() / "tool.out", err = root.path() / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Result r;
    // posix_spawn returns the error number itself, 0 for success. The wait comes before the files
    // are read, so they hold the tool's whole output.
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// All or nothing: if the file is missing or ends before `size` bytes are read, the result is
// empty, not a shorter piece. Callers can thus test the size alone.
std::vector<uint8_t> Bytes(const fs::path& p, int64_t offset, size_t size) {
    std::vector<uint8_t> b(size);
    std::ifstream in(p, std::ios::binary);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(size));
    if (!in) b.clear();
    return b;
}

// Reads a plain struct straight from its bytes in the file, so T must be trivially copyable and
// laid out as on disk. If the bytes aren't there, the record comes back zeroed.
template <class T>
T Record(const fs::path& p, int64_t offset) {
    T v{};
    auto b = Bytes(p, offset, sizeof v);
    if (b.size() == sizeof v) std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// 4 seconds * 2 cameras * 5 fps make 40 frames, and one sound block a second makes 4. Plan() holds
// the same values for recomputing, so a change here needs one there.
const std::vector<std::string> kFill = {
    "--start", "2003-01-05 10:00:00", "--seconds", "4", "--cameras", "2", "--fps", "5", "--sound"};

// Uses EXPECT because an ASSERT returns without a value and so compiles only in functions
// returning void.
FillPlan Plan() {
    FillPlan plan;
    EXPECT_TRUE(oku::parseDateTime("2003-01-05 10:00:00", plan.start));
    plan.seconds = 4;
    plan.cameras = 2;
    plan.fps = 5;
    plan.sound = true;
    return plan;
}

// An ASSERT that fails in here leaves only this helper; the calling test records the failure and
// goes on.
void MakeAndFill(const oku::testing::TempRoot& root, const fs::path& disk) {
    Result r = Tool(root, {"make", disk.string(), "--sets", "3", "--sparse"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fill = {"fill", disk.string()};
    fill.insert(fill.end(), kFill.begin(), kFill.end());
    r = Tool(root, fill);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stored 40 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("and 4 sound blocks"), std::string::npos) << r.out;
}

TEST(OkuStoreTool, MakeFillAndDumpASmallStore) {
    oku::testing::TempRoot root;
    fs::path disk = root.path() / "disk1";
    MakeAndFill(root, disk);
    fs::path dir = disk / "OkuDat";
    struct stat st {};
    ASSERT_EQ(::stat((dir / "00002.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x4000000);
    // st_blocks counts units of 512 bytes. Set 00002 is the last of three and gets no frame, so
    // less than 1 MiB of its 64 MiB may be in use.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);  // sparse

    Result r = Tool(root, {"dump", disk.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& d = r.out;
    // The free counts follow from the layout. An empty index has (2097152 - 128) / 32 = 65532 free
    // entries, and 40 frames leave 65492. An empty data file has 67108864 - 128 = 67108736 free
    // bytes. The time 100003 is the fourth and last second of the fill.
    for (const char* line : {"drive full=0 overwrite=0 sets=3 oldest=0 current=0 date=20030105 time=100003\n",
                             "ring 0 1 2\n", "set pos=0 file=00000\n",
                             "  idx magic=IDXB version=4 size=2097152 free=65492 sound=1 count=40 last=39\n",
                             "  minute 0 01-05 10:00 cam=0 flags=0x81 entry=0\n",
                             "  minute 1 01-05 10:00 cam=1 flags=0x01 entry=1\n", "set pos=2 file=00002\n",
                             "  idx magic=IDXB version=4 size=2097152 free=65532 sound=0 count=0 last=-1\n",
                             "  dat magic=IMGB version=4 size=67108864 free=67108736\n"}) {
        EXPECT_NE(d.find(line), std::string::npos) << line << "\n" << d.substr(0, 2000);
    }
    // Entry 0, which has sound, does not show its planned values: the plan has milliseconds 0 and
    // flags 0x01, the dump .005 and 0x81. Entry 2 does: with 2 cameras it is slot 1, so 1 * 1000 /
    // 5 = 200 ms.
    EXPECT_NE(d.find("  entry 0 2003-01-05 10:00:00.005 cam=0 flags=0x81 sound=1 key=0 len="),
              std::string::npos);
    EXPECT_NE(d.find("  entry 2 2003-01-05 10:00:00.200 cam=0 flags=0x01 sound=0 key=0 len="),
              std::string::npos);
    // 39 = 3 seconds * 10 + slot 4 * 2 + camera 1, hence 10:00:03 and 4 * 1000 / 5 = 800 ms.
    EXPECT_NE(d.find("  entry 39 2003-01-05 10:00:03.800 cam=1"), std::string::npos);
    EXPECT_EQ(d.find("  entry 40 "), std::string::npos);

    // Every frame can be recomputed from the fill parameters and its entry index.
    FillPlan plan = Plan();
    std::string error;
    auto encoder = MakeEncoder(Codec::kMjpeg, error);
    ASSERT_TRUE(encoder) << error;
    tjhandle dec = tjInitDecompress();
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        // The entries follow a 128-byte header, 32 bytes each, so entry 39 starts at 1376.
        auto e = Record<tagFrameInfo>(dir / "00000.idx", 128 + 32 * i);
        PlannedFrame f = FrameAt(plan, i);
        std::vector<uint8_t> payload;
        ASSERT_TRUE(encoder->Encode(f.camera, f.time, payload));
        EXPECT_EQ(e.nCamera, f.camera);
        EXPECT_EQ(e.nLength, static_cast<int32_t>(payload.size()));
        // A data record is two side blocks of 16 bytes and then the payload; nLength counts the
        // payload only. The size must be asserted before the memcmp calls, because a short read
        // leaves `record` empty.
        auto record = Bytes(dir / "00000.dat", e.nOffset, 32 + payload.size());
        ASSERT_EQ(record.size(), 32 + payload.size());
        uint8_t side1[16], side2[16];
        SideBlocks(f.camera, f.time, side1, side2);
        EXPECT_EQ(std::memcmp(record.data(), side1, 16), 0);
        EXPECT_EQ(std::memcmp(record.data() + 16, side2, 16), 0);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), record.begin() + 32));
        if (SoundAfter(plan, i)) {
            uint8_t block[1625];
            SoundBlock(f.camera, f.time, block);
            // The sound block lies directly behind the payload and is not part of nLength, so it
            // is found from the frame's own offset and length.
            EXPECT_EQ(Bytes(dir / "00000.dat", e.nOffset + 32 + e.nLength, 1625),
                      std::vector<uint8_t>(block, block + 1625));
        }
        // A real JPEG of the picture size behind its BITMAPINFOHEADER.
        auto bih = Record<BITMAPINFOHEADER>(dir / "00000.dat", e.nOffset + 32);
        EXPECT_EQ(bih.biSize, 40u);
        EXPECT_EQ(bih.biCompression, MAKEFOURCC('M', 'J', 'P', 'G'));
        EXPECT_EQ(bih.biSizeImage + 40, static_cast<uint32_t>(e.nLength));
        int w = 0, h = 0, sub = 0, space = 0;
        // The JPEG starts at 72: 32 bytes of side blocks and 40 of BITMAPINFOHEADER. biSizeImage
        // counts the JPEG alone, which is why 40 is added when it is compared with nLength.
        ASSERT_EQ(tjDecompressHeader3(dec, record.data() + 72, bih.biSizeImage, &w, &h, &sub, &space), 0);
        EXPECT_EQ(w, kPictureWidth);
        EXPECT_EQ(h, kPictureHeight);
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        EXPECT_EQ(tjDecompress2(dec, record.data() + 72, bih.biSizeImage, rgb.data(), w, 0, h, TJPF_RGB, 0),
                  0);
    }
    tjDestroy(dec);
}

TEST(OkuStoreTool, FillIsDeterministic) {
    oku::testing::TempRoot root;
    MakeAndFill(root, root.path() / "a");
    MakeAndFill(root, root.path() / "b");
    // The file information sits at offset 56 of the index header. Its newest entry gives the end
    // of the used data: the last frame is camera 1's and has no sound behind it, so offset + 32 +
    // length reaches the end.
    auto info = Record<tagFileInfo>(root.path() / "a" / "OkuDat" / "00000.idx", 56);
    ASSERT_EQ(info.nCount, 40);
    size_t used = static_cast<size_t>(info.newest.nOffset + 32 + info.newest.nLength);
    for (const char* name : {"00000.idx", "00000.dat", "info.inx", "info2.inx", "oku.inx"}) {
        // Only "00000.dat" has a 'd' at position 6; it is compared up to the end of its used data.
        // For the index 4096 bytes are enough, as 128 + 40 * 32 = 1408. A file shorter than 4096
        // makes Bytes return nothing and is read whole below.
        auto a = Bytes(root.path() / "a" / "OkuDat" / name, 0, name[6] == 'd' ? used : 4096);
        auto b = Bytes(root.path() / "b" / "OkuDat" / name, 0, name[6] == 'd' ? used : 4096);
        if (a.empty()) a = oku::readWholeFile(root.path() / "a" / "OkuDat" / name).value();
        if (b.empty()) b = oku::readWholeFile(root.path() / "b" / "OkuDat" / name).value();
        EXPECT_EQ(a, b) << name;
    }
}

// Mean absolute difference between a decoded top-down BGR picture and the one the fill drew.
double PictureError(const std::vector<uint8_t>& bgr, int camera, const SYSTEMTIME& time) {
    // `bgr` must have the default picture size, as it is indexed by the drawn picture's length.
    // Index i + 2 - c turns the channel order round: for red, c = 0, it reads byte 2 of the BGR
    // pixel. The sum is divided by the number of channel bytes, so the result is in brightness
    // steps of 0 to 255.
    auto rgb = DrawPicture(camera, time, kPictureWidth, kPictureHeight);
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(bgr[i + 2 - c]) - int(rgb[i + c]));
    return sum / static_cast<double>(rgb.size());
}

// Wavelet and MPEG-4 fills: each camera's stream starts with a key frame and has one every
// kKeyInterval frames, entries point at their camera's key frame, the payloads are what a fresh encoder
// makes again, and they decode through the codec libraries to the drawn pictures.
TEST(OkuStoreTool, FillsStreamCodecs) {
    struct Case {
        const char* name;
        Codec codec;
        int type;
    };
    for (const Case& c :
         {Case{"wavelet", Codec::kWavelet, CODEC_WAVELET}, Case{"mpeg4", Codec::kMpeg4, CODEC_MPEG4}}) {
        SCOPED_TRACE(c.name);
        oku::testing::TempRoot root;
        fs::path disk = root.path() / "disk";
        ASSERT_EQ(Tool(root, {"make", disk.string(), "--sets", "2", "--sparse"}).status, 0);
        // 8 seconds at 5 fps are 40 frames a camera, more than kKeyInterval, so each stream gets a
        // second key frame. The 4 seconds of the small store would stop at 20 and leave that
        // untested.
        Result r = Tool(root, {"fill", disk.string(), "--start", "2003-01-05 10:00:00", "--seconds", "8",
                               "--cameras", "2", "--fps", "5", "--codec", c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("stored 80 frames"), std::string::npos) << r.out;

        FillPlan plan;
        ASSERT_TRUE(oku::parseDateTime("2003-01-05 10:00:00", plan.start));
        plan.seconds = 8;
        plan.cameras = 2;
        plan.fps = 5;
        std::string error;
        auto encoder = MakeEncoder(c.codec, error);
        ASSERT_TRUE(encoder) << error;
        const fs::path dir = disk / "OkuDat";
        ASSERT_TRUE(WAVELET_DecoderInit());
        // Each camera has a decoder channel of its own, because its delta frames build on that
        // camera's earlier pictures while the entries alternate between the cameras.
        for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(KvMP4_Decoder_Init(ch, KVMP4_FORMAT_BGR24), 1);
        std::vector<uint8_t> bgr(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
        int lastKey[2] = {-1, -1};
        for (int i = 0; i < 80; ++i) {
            SCOPED_TRACE(i);
            PlannedFrame f = FrameAt(plan, i);
            auto e = Record<tagFrameInfo>(dir / "00000.idx", 128 + 32 * i);
            std::vector<uint8_t> expected;
            ASSERT_TRUE(encoder->Encode(f.camera, f.time, expected));
            ASSERT_EQ(e.nLength, static_cast<int32_t>(expected.size()));
            auto payload = Bytes(dir / "00000.dat", e.nOffset + 32, expected.size());
            ASSERT_EQ(payload, expected);
            const uint32_t len = static_cast<uint32_t>(payload.size());
            EXPECT_EQ(PayloadCodecType(payload.data(), len), c.type);
            EXPECT_EQ(PayloadCodecMethod(payload.data(), len), 1);
            // Dividing by the camera count gives the frame's number within its camera: entries 0
            // and 1 are both number 0, entries 60 and 61 both number 30, and these four are the
            // key frames.
            const bool key = (i / plan.cameras) % kKeyInterval == 0;
            EXPECT_EQ(PayloadIsKeyFrame(payload.data(), len), key ? 1 : 0);
            // Updated before the comparison, since a key frame's entry points at itself. Entry 59
            // still points at 1, entry 62 already at 60.
            if (key) lastKey[f.camera] = i;
            EXPECT_EQ(e.nKeyEntry, lastKey[f.camera]);

            // Cleared so that a decoder that reports success but writes nothing leaves black, not
            // the previous picture, which could pass the error limit.
            std::fill(bgr.begin(), bgr.end(), 0);
            if (c.codec == Codec::kWavelet) {
                ASSERT_EQ(
                    WAVELET_Decoder(reinterpret_cast<const char*>(payload.data()), len,
                                    reinterpret_cast<char*>(bgr.data()), static_cast<uint32_t>(bgr.size()),
                                    kPictureWidth, kPictureHeight, f.camera, 0, 1, 0),
                    1);
            } else {
                int w = 0, h = 0;
                ASSERT_EQ(KvMP4_Decoder_Decode(f.camera, payload.data(), len, bgr.data(),
                                               static_cast<uint32_t>(bgr.size()), &w, &h, nullptr, nullptr, 0,
                                               KVMP4_FORMAT_BGR24),
                          1);
                EXPECT_EQ(w, kPictureWidth);
                EXPECT_EQ(h, kPictureHeight);
            }
            // Both codecs are lossy, so the pictures are compared by mean error and not byte for
            // byte.
            EXPECT_LT(PictureError(bgr, f.camera, f.time), 4.0);
        }
        for (int ch = 0; ch < 2; ++ch) KvMP4_Decoder_Close(ch);
        WAVELET_DecoderDestroy();
    }
}

// Padding (comment segments after the application segments, counted in biSizeImage) leaves an MJPEG
// frame a JPEG of the same picture.
TEST(OkuStoreTool, PaddedFramesDecodeToTheSamePicture) {
    std::string error;
    auto plain = MakeEncoder(Codec::kMjpeg, error);
    auto padded = MakeEncoder(Codec::kMjpeg, error, 200000);
    ASSERT_TRUE(plain && padded) << error;
    SYSTEMTIME t{};
    ASSERT_TRUE(oku::parseDateTime("2003-01-05 10:00:07", t));
    t.wMilliseconds = 400;
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(plain->Encode(3, t, a));
    ASSERT_TRUE(padded->Encode(3, t, b));
    // A JPEG comment segment takes at least 4 bytes, 2 of marker and 2 of length, so a remainder
    // of up to 3 bytes can't be filled and the payload may fall that much short of the padding
    // asked for.
    EXPECT_GE(b.size(), a.size() + 200000 - 3);
    EXPECT_LE(b.size(), a.size() + 200000);
    BITMAPINFOHEADER bih{};
    std::memcpy(&bih, b.data(), sizeof bih);
    EXPECT_EQ(bih.biSizeImage + 40, b.size());
    EXPECT_EQ(bih.biCompression, MAKEFOURCC('M', 'J', 'P', 'G'));
    tjhandle dec = tjInitDecompress();
    std::vector<uint8_t> pa(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3), pb(pa.size());
    // The pairs hold pointers, so the decoded pixels land in `pa` and `pb` themselves.
    for (auto [payload, pixels] : {std::pair{&a, &pa}, std::pair{&b, &pb}}) {
        EXPECT_EQ(tjDecompress2(dec, payload->data() + 40, payload->size() - 40, pixels->data(),
                                kPictureWidth, 0, kPictureHeight, TJPF_RGB, 0),
                  0)
            << tjGetErrorStr2(dec);
    }
    tjDestroy(dec);
    // Exact equality is right here although JPEG is lossy: comment segments leave the coded
    // picture data as it is, so both decodes start from the same data.
    EXPECT_EQ(pa, pb);
    EXPECT_FALSE(MakeEncoder(Codec::kWavelet, error, 1000));
}

TEST(OkuStoreTool, RefusesWhatItCannotDo) {
    oku::testing::TempRoot root;
    fs::path disk = root.path() / "disk";
    // The store is made first because main finds a drive for the root before Make and Fill check
    // their own options. The root has then worked once, and the refusals below come from the
    // arguments.
    ASSERT_EQ(Tool(root, {"make", disk.string(), "--sets", "1", "--sparse"}).status, 0);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"fill", disk.string(), "--start", "2003-01-05 10:00:00", "--seconds", "1", "--cameras", "1",
          "--fps", "1", "--codec", "h264"},
         2,
         "--codec must be mjpeg, wavelet or mpeg4"},
        {{"fill", disk.string(), "--start", "2003-13-05 10:00:00", "--seconds", "1", "--cameras", "1",
          "--fps", "1"},
         2,
         "--start must be"},
        {{"fill", disk.string(), "--start", "2003-01-05 10:00:00", "--seconds", "1", "--cameras", "17",
          "--fps", "1"},
         2,
         "--cameras must be a number from 1 to 16"},
        {{"make", disk.string()}, 2, "--sets must be"},
        {{"make", disk.string(), "--sets", "1", "--folder", "../x"}, 2, "--folder must be"},
        {{"dump", disk.string(), "--bogus"}, 2, "unknown option --bogus"},
        {{"dump", (root.path() / "nothing").string()}, 1, ""},
        {{"check", (root.path() / "nothing").string()}, 1, "no store in"},
        {{"fill", disk.string(), "--start", "2003-01-05 10:00:00", "--seconds", "1", "--cameras", "1",
          "--fps", "1", "--codec", "wavelet", "--pad", "1000"},
         2,
         "padding is for mjpeg frames"},
    };
    for (const auto& c : cases) {
        Result r = Tool(root, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Without a command, or with one it does not know, every command is listed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"bogus", disk.string()}, {"backup"}, {"backup-dump"}}) {
        // These take different ways to the same list: no argument fails the count in ParseArgs,
        // "bogus" parses and fails at the check of the command, and the two backup commands are
        // turned away by their own argument handling.
        Result r = Tool(root, args);
        EXPECT_EQ(r.status, 2);
        for (const char* command :
             {"make ROOT", "fill ROOT", "check ROOT", "dump ROOT", "backup ROOT DEST", "backup-dump DEST"})
            EXPECT_NE(r.err.find(std::string("oku-store ") + command), std::string::npos) << r.err;
    }
    // A store holding recordings is not made anew.
    ASSERT_EQ(Tool(root, {"fill", disk.string(), "--start", "2003-01-05 10:00:00", "--seconds", "1",
                          "--cameras", "1", "--fps", "1"})
                  .status,
              0);
    // The arguments are valid, so the status is 1 for failed work, not 2. The text comes from the
    // maker itself, passed to stderr by the message callback that Make sets.
    Result r = Tool(root, {"make", disk.string(), "--sets", "2", "--sparse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Store has recordings!"), std::string::npos) << r.err;
}

}  // namespace
