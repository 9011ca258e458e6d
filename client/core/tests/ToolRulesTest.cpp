// The pan/tilt panel, colour dialog and advanced dialog rules and their requests, and the
// configuration file, without windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "client/core/ColorAdjust.h"
#include "client/core/ConfigFile.h"
#include "client/core/PtzPanelModel.h"
#include "client/core/TransferSetupModel.h"
#include "platform/File.h"
#include "platform/testing/Fifo.h"
#include "platform/testing/TempRoot.h"

using namespace oku::client;
using Bytes = std::vector<uint8_t>;

namespace {

// Collects what a PtzPanelModel sends. The sender captures this object's address, so the log must
// outlive the panel and stay where it is; the tests declare it before the panel for that reason.
struct SentLog {
    std::vector<Bytes> sent;
    PtzPanelModel::Sender sender() {
        return [this](Bytes b) { sent.push_back(std::move(b)); };
    }
    // (kind, function) of each request, checking the fixed head.
    std::vector<std::pair<int, uint32_t>> functions(uint8_t camera) const {
        // Byte 4 holds the kind, byte 7 the camera and bytes 8 to 11 the function with its low
        // byte first, so 38, 0, 0, 0 reads as 38. The top byte is widened to unsigned before its
        // shift by 24, which would otherwise reach the sign bit of an int when the function is
        // kPtzNoMotion.
        std::vector<std::pair<int, uint32_t>> out;
        for (const auto& m : sent) {
            EXPECT_EQ(m.size(), 12u);
            EXPECT_EQ(m[7], camera);
            out.push_back({m[4], uint32_t(m[8] | m[9] << 8 | m[10] << 16 | uint32_t(m[11]) << 24)});
        }
        return out;
    }
};

// Gives each byte of sections 1 to 4 a value from its position and its tag: byte 10 of section 3
// is 10 * 7 + 3 = 73. The values repeat only after 256 bytes, so a section copied a few bytes off
// or taken from another tag fails the comparisons.
oku::RecorderConfig Patterned() {
    oku::RecorderConfig c;
    for (int tag = 1; tag <= 4; ++tag) {
        auto s = c.section(tag);
        for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 7 + tag);
    }
    // The passwords go in after the fill, because the user records lie in section 4 and the
    // pattern would overwrite them.
    for (int u = 0; u < int(oku::kUserCount); ++u)
        c.user(u).setText(oku::user_record::kPassword, oku::user_record::kPasswordSize,
                          "pw" + std::to_string(u));
    return c;
}

}  // namespace

TEST(ToolRequests, GoldenBytes) {
    // The first four bytes count what follows them, low byte first: 12 bytes in all give 8. The
    // function fills the last four bytes in the same order.
    EXPECT_EQ(PtzFunctionRequest(2, 5, 38), (Bytes{8, 0, 0, 0, 2, 190, 0, 5, 38, 0, 0, 0}));
    EXPECT_EQ(PtzFunctionRequest(1, 15, kPtzNoMotion),
              (Bytes{8, 0, 0, 0, 1, 190, 0, 15, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ConfigDefaultRequest(), (Bytes{4, 0, 0, 0, 1, 210, 0, 2}));

    oku::RecorderConfig c = Patterned();
    const Bytes colour = ColorAdjustRequest(3, oku::ConstRecordRef(c.camera(3).bytes()));
    // 8 bytes of head and the 152 bytes of the colour block make 160; the length field leaves out
    // its own four bytes and says 156.
    ASSERT_EQ(colour.size(), 160u);
    EXPECT_EQ(Bytes(colour.begin(), colour.begin() + 8), (Bytes{156, 0, 0, 0, 1, 150, 0, 3}));
    auto block = c.camera(3).field(306, 152);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), colour.begin() + 8));

    const Bytes restore = ConfigRestoreRequest(c);
    // The head takes 8 bytes, the four sections 2685 + 23488 + 8480 + 22400 = 57053, and a
    // two-byte tag before each section 8 more. The length field is 57069 - 4 = 57065, or 0xDEE9,
    // sent as E9 DE.
    ASSERT_EQ(restore.size(), 57069u);
    EXPECT_EQ(Bytes(restore.begin(), restore.begin() + 10), (Bytes{0xE9, 0xDE, 0, 0, 1, 210, 0, 1, 1, 0}));
    // Each position is the previous one plus two tag bytes and the previous section: 8 + 2 + 2685
    // = 2695, then 2695 + 2 + 23488 = 26185.
    const struct {
        int tag;
        size_t at;
    } tags[] = {{1, 8}, {2, 2695}, {3, 26185}, {4, 34667}};
    for (auto t : tags) {
        EXPECT_EQ(restore[t.at], t.tag);
        EXPECT_EQ(restore[t.at + 1], 0);
        auto s = c.section(t.tag);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), restore.begin() + long(t.at + 2))) << t.tag;
    }
}

TEST(PtzPanel, HoldButtonsSendStartThenStop) {
    SentLog log;
    PtzPanelModel panel(log.sender());
    oku::RecorderConfig c;
    c.camera(4).setU8(ptz_byte::kInUse, 1);
    panel.SetCamera(4, c.camera(4));
    for (int id : {kPtzUp, kPtzZoomIn, kPtzFocusOut, kPtzPower}) {
        panel.Hold(id, true);
        panel.Hold(id, false);
    }
    // A release sends the press's function plus 30, as in 0 and 30 for up or 8 and 38 for zoom in.
    // The power button has no such pair and sends kPtzNoMotion both times. Eight entries for four
    // buttons also show that SetCamera sent nothing here.
    EXPECT_EQ(log.functions(4),
              (std::vector<std::pair<int, uint32_t>>{
                  {2, 0}, {2, 30}, {2, 8}, {2, 38}, {2, 11}, {2, 41}, {2, kPtzNoMotion}, {2, kPtzNoMotion}}));
}

TEST(PtzPanel, ButtonsByProtocol) {
    // The protocol number in the camera's record decides which buttons work. A row names only the
    // buttons it checks, so a button missing from both lists is left open, not expected in either
    // state.
    const struct {
        uint8_t protocol;
        std::vector<int> disabled;
        std::vector<int> enabled;
    } rows[] = {
        {0, {kPtzPreset, kPtzSpeed}, {kPtzUp, kPtzLeftUp, kPtzAuto, kPtzScan, kPtzAux, kPtzFocusIn}},
        {7,
         {kPtzLeftUp, kPtzRightUp, kPtzLeftDown, kPtzRightDown, kPtzAuto, kPtzPreset},
         {kPtzSpeed, kPtzScan}},
        {11, {kPtzLeftUp, kPtzAuto}, {kPtzSpeed, kPtzUp}},
        {19, {kPtzFocusIn, kPtzFocusOut}, {kPtzSpeed, kPtzZoomIn}},
        {20, {kPtzAux}, {kPtzSpeed}},
        {21, {kPtzScan, kPtzPreset, kPtzSpeed}, {kPtzAux, kPtzAuto}},
    };
    for (const auto& r : rows) {
        SentLog log;
        PtzPanelModel panel(log.sender());
        oku::RecorderConfig c;
        c.camera(0).setU8(ptz_byte::kInUse, 1);
        c.camera(0).setU8(ptz_byte::kProtocol, r.protocol);
        panel.SetCamera(0, c.camera(0));
        for (int id : r.disabled) EXPECT_FALSE(panel.Enabled(id)) << int(r.protocol) << " " << id;
        for (int id : r.enabled) EXPECT_TRUE(panel.Enabled(id)) << int(r.protocol) << " " << id;
        // With no mode marked as running in the record, choosing a camera only sets the button
        // states and must not move the head.
        EXPECT_TRUE(log.sent.empty());
    }
}

TEST(PtzPanel, ModesExcludeEachOtherAndResumeOnOpen) {
    SentLog log;
    PtzPanelModel panel(log.sender());
    oku::RecorderConfig c;
    // This is a view into the configuration, not a copy: what the panel writes through it is read
    // back from the same record below.
    auto cam = c.camera(2);
    cam.setU8(ptz_byte::kInUse, 1);
    // Auto and Scan both set: Auto resumes, Scan ends off; Aux resumes.
    cam.setU8(ptz_byte::kAutoRunning, 1);
    cam.setU8(ptz_byte::kScanRunning, 1);
    cam.setU8(ptz_byte::kAuxRunning, 1);
    panel.SetCamera(2, cam);
    // 13 resumes Auto and 14 resumes Aux. Nothing goes out for Scan, whose flag is cleared in the
    // record instead, so the stored state agrees with what runs.
    EXPECT_EQ(log.functions(2), (std::vector<std::pair<int, uint32_t>>{{1, 13}, {1, 14}}));
    EXPECT_EQ(cam.u8(ptz_byte::kAutoRunning), 1);
    EXPECT_EQ(cam.u8(ptz_byte::kScanRunning), 0);
    EXPECT_FALSE(panel.Enabled(kPtzUp));  // directions wait while Auto runs
    // Emptied so that the next list holds only what the presses send, without the two resume
    // requests.
    log.sent.clear();
    panel.PressMode(kPtzScan, cam);  // refused while Auto runs
    panel.PressMode(kPtzAuto, cam);
    panel.PressMode(kPtzScan, cam);
    panel.PressMode(kPtzAuto, cam);  // refused while Scan runs
    panel.PressMode(kPtzAux, cam);
    // Five presses give three requests: 16 switches Auto off, 15 switches Scan on and 17 switches
    // Aux off. Aux takes no part in the exclusion, so it can be pressed while Scan runs.
    EXPECT_EQ(log.functions(2), (std::vector<std::pair<int, uint32_t>>{{1, 16}, {1, 15}, {1, 17}}));
    // Scan runs: directions and Auto wait, Scan can be switched off.
    EXPECT_FALSE(panel.Enabled(kPtzUp));
    EXPECT_FALSE(panel.Enabled(kPtzAuto));
    EXPECT_TRUE(panel.Enabled(kPtzScan));

    // No head: nothing.
    log.sent.clear();
    cam.setU8(ptz_byte::kInUse, 0);
    panel.PressMode(kPtzScan, cam);
    EXPECT_TRUE(log.sent.empty());
}

TEST(PtzPanel, SpeedGoesOutOnceWhenMoved) {
    SentLog log;
    PtzPanelModel panel(log.sender());
    oku::RecorderConfig c;
    auto cam = c.camera(1);
    cam.setU8(ptz_byte::kInUse, 1);
    cam.setU8(ptz_byte::kSpeed, 2);
    panel.SetCamera(1, cam);
    // Closing the speed control without having moved it sends nothing, even though the record
    // holds a speed of 2.
    panel.SpeedClosed(oku::ConstRecordRef(cam.bytes()));
    EXPECT_TRUE(log.sent.empty());
    // The move itself is only remembered; the first close after it sends the request and uses up
    // the pending change, so the second close is silent.
    panel.SpeedMoved(cam, 4);
    panel.SpeedClosed(oku::ConstRecordRef(cam.bytes()));
    panel.SpeedClosed(oku::ConstRecordRef(cam.bytes()));
    EXPECT_EQ(log.functions(1), (std::vector<std::pair<int, uint32_t>>{{1, 23}}));
}

TEST(ColorAdjust, RangesAndDefaultsByModel) {
    // The rows run through model families with both picture standards. Sharpness has three
    // outcomes: enabled, disabled, or no value at all, which the comparison keeps apart from
    // disabled. The last row uses model 0 to pin the ranges of a number outside the listed
    // families.
    const struct {
        uint32_t model;
        bool pal;
        std::array<int, 5> min, max;
        std::optional<bool> sharp;
        bool hue;
    } rows[] = {
        {0x10000000, false, {-128, 0, 0, -128, 0}, {127, 255, 255, 127, 255}, true, true},
        {0x10001100, true, {0, 0, 0, 0, 0}, {253, 243, 255, 255, 255}, std::nullopt, true},
        {0x10000900, false, {0, 1, 0, 1, 0}, {255, 100, 255, 100, 255}, false, true},
        {0x30000000, false, {128, 0, 0, -128, 0}, {350, 255, 255, 127, 255}, false, true},
        {0x30000200, true, {0, 0, 0, 1, 0}, {255, 255, 255, 255, 255}, false, false},
        {0x50006100, true, {0, 0, 0, 0, 0}, {243, 243, 255, 255, 255}, false, true},
        {0x60000400, false, {1, 1, 0, 1, 1}, {100, 100, 255, 100, 100}, false, true},
        {0, false, {-128, 0, 0, 0, 0}, {127, 255, 255, 255, 255}, false, true},
    };
    for (const auto& r : rows) {
        const ColourRanges got = ColourRangesFor(r.model, r.pal);
        EXPECT_EQ(got.min, r.min) << std::hex << r.model;
        EXPECT_EQ(got.max, r.max) << std::hex << r.model;
        EXPECT_EQ(got.sharpnessEnabled, r.sharp) << std::hex << r.model;
        EXPECT_EQ(got.hueEnabled, r.hue) << std::hex << r.model;
    }

    oku::RecorderConfig c = Patterned();
    // A full copy taken before any defaults are applied, so that the checks can also prove which
    // bytes did not change.
    const oku::RecorderConfig before = c;
    ASSERT_TRUE(ApplyColourDefaults(0x30000000, c.camera(0)));
    // The stored value is signed: a default below zero must come back as -26 and not as a large
    // positive number.
    EXPECT_EQ(ColourValueOf(oku::ConstRecordRef(c.camera(0).bytes()), kBrightness), -26);
    EXPECT_EQ(ColourValueOf(oku::ConstRecordRef(c.camera(0).bytes()), kSaturation), 105);
    // Sharpness and the sixth value stay.
    EXPECT_EQ(c.camera(0).u32(314), before.camera(0).u32(314));
    EXPECT_EQ(c.camera(0).u32(322), before.camera(0).u32(322));
    // An unknown model is refused. It is tried on camera 1 so that the comparison on the next
    // line, which starts at that camera's record, also proves that the refusal wrote nothing.
    EXPECT_FALSE(ApplyColourDefaults(0x12345678, c.camera(1)));
    // A camera record is 1468 bytes, so this covers cameras 1 to 15 and shows that the defaults
    // for camera 0 stayed inside its own record.
    EXPECT_TRUE(std::equal(c.cameras.begin() + 1468, c.cameras.end(), before.cameras.begin() + 1468));
}

TEST(ConfigFileTest, LayoutRoundTripAndRefusals) {
    oku::RecorderConfig c = Patterned();
    c.user(0).setText(oku::user_record::kPassword, oku::user_record::kPasswordSize, "secret");
    const Bytes file = EncodeConfigFile(c);
    // The file has no head or tags: it is the 57053 bytes of the four sections with ten zero bytes
    // between neighbours, 57053 + 3 * 10 = 57083.
    ASSERT_EQ(file.size(), 57083u);
    // Each offset is the end of the previous section plus the gap: 2685 + 10 = 2695, then 2695 +
    // 23488 + 10 = 26193.
    const size_t offsets[] = {0, 2695, 26193, 34683};
    for (int tag = 1; tag <= 4; ++tag) EXPECT_EQ(CnpSectionOffset(tag), offsets[tag - 1]);
    for (size_t gap : {2685u, 26183u, 34673u})
        EXPECT_TRUE(std::all_of(file.begin() + long(gap), file.begin() + long(gap + 10),
                                [](uint8_t b) { return !b; }));
    EXPECT_TRUE(std::equal(c.system.begin(), c.system.end(), file.begin()));
    EXPECT_TRUE(std::equal(c.cameras.begin(), c.cameras.end(), file.begin() + 2695));
    EXPECT_TRUE(std::equal(c.sensors.begin(), c.sensors.end(), file.begin() + 26193));
    EXPECT_TRUE(std::equal(c.users.begin(), c.users.end(), file.begin() + 34683));
    oku::RecorderConfig back;
    ASSERT_EQ(DecodeConfigFile(file, back), CnpError::None);
    EXPECT_EQ(back, c);

    // This differs from the encoded file in user 0's password, "pw0" against "secret", so a
    // decoder that stored the users before refusing would be caught by the last comparison.
    oku::RecorderConfig untouched = Patterned();
    const oku::RecorderConfig keep = untouched;
    Bytes gap = file;
    // The second gap covers bytes 26183 to 26192. One nonzero byte inside it is enough to refuse a
    // file of the right size.
    gap[26183 + 4] = 1;
    EXPECT_EQ(DecodeConfigFile(gap, untouched), CnpError::GapNotZero);
    EXPECT_EQ(DecodeConfigFile(std::span(file).first(57082), untouched), CnpError::WrongSize);
    Bytes longer = file;
    longer.push_back(0);
    EXPECT_EQ(DecodeConfigFile(longer, untouched), CnpError::WrongSize);
    EXPECT_EQ(untouched, keep);
}

TEST(ConfigFileTest, SavedFileIsPrivateAndReadsBack) {
    oku::testing::TempRoot root;
    const std::string path = (root.path() / "config.cnp").string();
    const oku::RecorderConfig c = Patterned();
    ASSERT_TRUE(SaveConfigFile(path, c));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file carries the user passwords, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 57083);
    oku::RecorderConfig back;
    EXPECT_EQ(LoadConfigFile(path, back), CnpError::None);
    EXPECT_EQ(back, c);
    bool unreadable = false;
    // A missing file gives the same error as one of the wrong length; the optional flag is what
    // tells the caller that it could not be read.
    EXPECT_EQ(LoadConfigFile(path + ".none", back, &unreadable), CnpError::WrongSize);
    EXPECT_TRUE(unreadable);
    // A FIFO chosen as the file is refused as unreadable at once.
    const std::string fifo = path + ".fifo.cnp";
    ASSERT_TRUE(oku::testing::makeFifo(fifo));
    // Reset because the missing file above left it true, which would let the FIFO check pass
    // without the load setting it.
    unreadable = false;
    CnpError error = CnpError::None;
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the caller. The load therefore runs under a check that it returns promptly.
    EXPECT_TRUE(
        oku::testing::returnsPromptly(fifo, [&] { error = LoadConfigFile(fifo, back, &unreadable); }));
    EXPECT_NE(error, CnpError::None);
    EXPECT_TRUE(unreadable);
}

TEST(ConfigFileTest, TargetPathTakesTheRealSuffix) {
    // A .cnp suffix in either case is kept and any other suffix is replaced. Only a dot in the
    // last path component counts, so "/a/b.d/config" has no suffix and gives an empty path, and
    // "acnp" is a different suffix although it ends in the same letters.
    const struct {
        const char* chosen;
        const char* target;
    } rows[] = {{"/a/config.cnp", "/a/config.cnp"},
                {"/a/config.CNP", "/a/config.CNP"},
                {"/a/config.txt", "/a/config.cnp"},
                {"/a/b.d/config.txt", "/a/b.d/config.cnp"},
                {"/a/xcnp", ""},
                {"/a/b.d/config", ""},
                {"/a/config.acnp", "/a/config.cnp"}};
    for (auto r : rows) EXPECT_EQ(CnpTargetPath(r.chosen), r.target) << r.chosen;
}

TEST(AdvancedDialog, StoresChangesAndBuildsTheRequest) {
    oku::RecorderConfig c;
    AdvancedSettings s = AdvancedSettingsOf(c);
    // Storing the settings just read must report no change, or closing the dialog untouched would
    // look like an edit.
    EXPECT_FALSE(StoreAdvancedSettings(s, c).any);
    s.reboot = 1;
    AdvancedChange change = StoreAdvancedSettings(s, c);
    EXPECT_TRUE(change.any && !change.compressionChanged);
    const Bytes m = AdvancedChangeRequest(c, true);
    // 7 bytes of head, a two-byte tag and section 1 with 2685 bytes, then tag 5 with seven
    // one-byte flags: 7 + 2 + 2685 + 2 + 7 = 2703. The length field is 2699, or 0x0A8B.
    ASSERT_EQ(m.size(), 2703u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 9), (Bytes{0x8B, 0x0A, 0, 0, 1, 170, 0, 1, 0}));
    EXPECT_EQ(Bytes(m.end() - 9, m.end()), (Bytes{5, 0, 1, 0, 0, 0, 0, 0, 1}));
    s.reboot = 0;
    s.compression = 1;
    change = StoreAdvancedSettings(s, c);
    // Compression is reported apart from the general change flag, which the reboot edit above set
    // alone.
    EXPECT_TRUE(change.compressionChanged);
    EXPECT_EQ(c.system[1], 1);

    // The optional controls depend on the model alone: one family has TV output without the comb
    // filter, another the reverse.
    EXPECT_TRUE(AdvancedControlsFor(0x60000400).tvOut);
    EXPECT_FALSE(AdvancedControlsFor(0x60000400).combFilter);
    EXPECT_TRUE(AdvancedControlsFor(0x10000000).combFilter);
    EXPECT_FALSE(AdvancedControlsFor(0x10000000).tvOut);
    EXPECT_FALSE(AdvancedControlsFor(0x50009480).combFilter);
}

TEST(TransferSetup, TextsByModelAndStandard) {
    oku::RecorderConfig c;
    c.camera(0).setU8(TransferSetupModel::kResolution, 1);
    c.camera(1).setU8(TransferSetupModel::kResolution, 9);  // from a recorder: outside every table
    // The radio texts and the list text are checked separately because they can disagree. Standard
    // 2 leaves the radios blank while the list still shows 704x480, and for 0x10001200 the stored
    // value 1 reads 704x576, which is the third radio.
    const struct {
        uint32_t model;
        uint8_t standard;
        bool three;
        std::array<std::string, 3> radios;
        std::string camera0;
    } rows[] = {
        {0x10000000, 0, false, {"352 x 240", "704 x 480", ""}, "704x480"},
        {0x10000000, 1, false, {"352 x 288", "704 x 576", ""}, "704x576"},
        {0x10000000, 2, false, {"", "", ""}, "704x480"},
        {0x10001200, 1, false, {"352 x 288", "704 x 288", "704 x 576"}, "704x576"},
        {0x40000000, 5, true, {"360 x 288", "720 x 288", "720 x 576"}, "720x240"},
        {0x40000000, 1, true, {"360 x 288", "720 x 288", "720 x 576"}, "720x288"},
        {0x50006200, 1, true, {"320 x 240", "640 x 240", "640 x 480"}, "640x240"},
        {0x30000100, 1, false, {"352 x 282", "704 x 564", ""}, "704x564"},
        {0x12345678, 0, false, {"", "", ""}, "704x480"},
    };
    for (const auto& r : rows) {
        TransferSetupModel m(r.model, r.standard, c);
        EXPECT_EQ(m.ThreeSizes(), r.three) << std::hex << r.model;
        EXPECT_EQ(m.ResolutionTexts(), r.radios) << std::hex << r.model << " " << int(r.standard);
        EXPECT_EQ(m.ListResolution(0), r.camera0) << std::hex << r.model << " " << int(r.standard);
        // A stored value outside the table gives an empty text instead of an index past its end.
        EXPECT_EQ(m.ListResolution(1), "");
    }
}

TEST(TransferSetup, EditsCopyAndCommit) {
    oku::RecorderConfig slot;
    for (int cam = 0; cam < 16; ++cam) slot.camera(cam).setU8(TransferSetupModel::kInUse, cam != 5);
    {
        TransferSetupModel m(0x10000000, 0, slot);
        m.Choose(5);  // not in use
        EXPECT_EQ(m.Chosen(), -1);
        m.Choose(2);
        m.SetQuality(3);
        m.SetResolution(2);  // two sizes only
        EXPECT_EQ(m.Resolution(2), 0);
        // Switching this on copies the chosen camera's values to all 16, including camera 5, which
        // is not in use; from then on each edit goes to all of them.
        m.SetSameSetting(true);
        for (int cam = 0; cam < 16; ++cam) EXPECT_EQ(m.Quality(cam), 3) << cam;
        m.SetResolution(1);
        for (int cam = 0; cam < 16; ++cam) EXPECT_EQ(m.Resolution(cam), 1) << cam;

        // The commit goes into a configuration that changed after the model took its copy. It must
        // write only the fields this dialog edits, so byte 200 of camera 7 keeps its 42.
        oku::RecorderConfig target = slot;
        target.camera(7).setU8(200, 42);  // came in while the dialog was open
        const auto request = m.Commit(target);
        ASSERT_TRUE(request);
        // The same form as the advanced request but with section 2: 7 + 2 + 23488 + 2 + 7 = 23506.
        // Here the second of the seven flags is set.
        ASSERT_EQ(request->size(), 23506u);
        EXPECT_EQ(Bytes(request->begin(), request->begin() + 9), (Bytes{0xCE, 0x5B, 0, 0, 1, 170, 0, 2, 0}));
        EXPECT_EQ(Bytes(request->end() - 9, request->end()), (Bytes{5, 0, 0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(target.camera(9).u8(TransferSetupModel::kQuality), 3);
        EXPECT_EQ(target.camera(0).u8(TransferSetupModel::kSameSetting), 1);
        EXPECT_EQ(target.camera(7).u8(200), 42);
    }
    {
        // The 0x30000100 family shares one resolution; choosing the same values back sends nothing.
        TransferSetupModel m(0x30000100, 0, slot);
        m.Choose(0);
        m.SetResolution(1);
        for (int cam = 0; cam < 16; ++cam) EXPECT_EQ(m.Resolution(cam), 1) << cam;
        // Back to the value the slot started with. The first block edited its own copy and
        // committed into another target, so the slot still holds resolution 0.
        m.SetResolution(0);
        oku::RecorderConfig target = slot;
        // Commit compares values, not whether edits took place, so there is no request and the
        // target stays as it was.
        EXPECT_FALSE(m.Commit(target));
        EXPECT_EQ(target, slot);
    }
}
