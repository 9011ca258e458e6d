// The resource check: every string, layout, bitmap, icon and sound number that program code asks
// for, and every one the programs' windows are built from, must be in the program's skin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "skins/Skin.h"
#include "skins/tests/LoadedSkin.h"
#include "skins/tests/ResourceScan.h"

using oku::skin::Skin;
using oku::skin::testing::Lookup;

namespace fs = std::filesystem;

namespace {

// loadedSkin aborts the test program when a skin cannot be loaded, so callers get a valid
// reference and need no check of their own.
const Skin& skin(const std::string& name) {
    return oku::skin::testing::loadedSkin(name);
}

// Decides what counts as present for each kind. A layout number needs more than an existing
// string: the string must contain a comma, which is how a plain message used as a rectangle is
// caught. A sound counts only when its data is not empty.
bool present(const Skin& s, Lookup::Kind kind, int id) {
    switch (kind) {
        case Lookup::String:
            return s.hasString(id);
        case Lookup::Layout:
            return s.hasString(id) && s.string(id).contains(',');
        case Lookup::Bitmap:
            return s.hasBitmap(id);
        case Lookup::Icon:
            return s.hasIcon(id);
        case Lookup::Sound:
            return !s.sound(id).isEmpty();
    }
    // Reached only by a value outside the enumeration; it counts as missing.
    return false;
}

// "file:line: ClientSkin lacks bitmap 9999" for each number the skins lack.
std::vector<std::string> check(const std::string& file, std::string_view text,
                               const std::vector<std::string>& skins) {
    // A number is tested against each skin in the list, so one lookup missing from two skins gives
    // two faults. Faults follow the order of the lookups and, within one lookup, that of the
    // skins.
    std::vector<std::string> faults;
    for (const Lookup& l : oku::skin::testing::scanSource(text))
        for (const std::string& name : skins)
            if (!present(skin(name), l.kind, l.id))
                faults.push_back(file + ":" + std::to_string(l.line) + ": " + name + " lacks " +
                                 oku::skin::testing::kindName(l.kind) + " " + std::to_string(l.id));
    return faults;
}

TEST(ResourceCheck, FindsNumbersTheSkinLacks) {
    const char* code = R"(
        QString a = skin->string(149);
        auto r = skin.layoutRect(301);
        Get_SPosition(1141, out);
        oku::qt::showMessageBox(this, 4242);
        QPixmap p = skin->bitmap(3019), q = skin->image(9999);
        // skin->string(5555) is only talked about here
        player.play(skin->sound(3143)); setWindowIcon(skin->icon(3136));
        Get_SPosition(1, out);
    )";
    auto lookups = oku::skin::testing::scanSource(code);
    // Nine numbers: the line with the bitmap and the line with the sound hold two each, and the
    // commented-out 5555 is not counted. The ASSERT guards the indexing that follows.
    ASSERT_EQ(lookups.size(), 9u);
    EXPECT_EQ(lookups[3].kind, Lookup::String);
    EXPECT_EQ(lookups[3].id, 4242);
    EXPECT_EQ(lookups[3].line, 5);

    auto faults = check("client/Main.cpp", code, {"ClientSkin"});
    // 4242 and 9999 are missing; string 1 is a message, not a layout rectangle.
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0], "client/Main.cpp:5: ClientSkin lacks string 4242");
    EXPECT_EQ(faults[1], "client/Main.cpp:6: ClientSkin lacks bitmap 9999");
    EXPECT_EQ(faults[2], "client/Main.cpp:9: ClientSkin lacks layout string 1");

    // The same code in the backup program lacks nearly everything.
    EXPECT_GT(check("backup/Main.cpp", code, {"BackupSkin"}).size(), 5u);

    using oku::skin::testing::skinsOf;
    // The folder decides when the text names no skins; a "// skins:" comment lets shared code name
    // several. A file with neither belongs to no program and gets an empty list.
    EXPECT_EQ(skinsOf("client/ClientMainDlg.cpp", ""), std::vector<std::string>{"ClientSkin"});
    EXPECT_EQ(skinsOf("backup/disc/Job.cpp", ""), std::vector<std::string>{"BackupSkin"});
    EXPECT_EQ(skinsOf("common/SkinButton.cpp", "// skins: SearchSkin, BackupSkin\n"),
              (std::vector<std::string>{"SearchSkin", "BackupSkin"}));
    EXPECT_TRUE(skinsOf("libs/link/Client.cpp", "").empty());
}

// The program code of the whole tree, tests and the skins themselves left out.
TEST(ResourceCheck, ProgramCodeAsksOnlyForWhatItsSkinHas) {
    // Points at the root of the source tree. Without it the test fails instead of passing with
    // nothing scanned.
    const char* root = std::getenv("OKU_TEST_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::vector<std::string> faults;
    int files = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        // The first part of the relative path, for example "client" for client/Main.cpp.
        const std::string top = rel.begin()->string();
        if (it->is_directory()) {
            // Folders named tests are left out at any depth, while the build, dot and skins
            // folders are recognised by the first path part. Cancelling the pending recursion is
            // what keeps the iterator from entering them; a plain continue would still descend.
            const std::string leaf = it->path().filename().string();
            if (top.starts_with("build") || top.starts_with(".") || top == "skins" || leaf == "tests")
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        auto skins = oku::skin::testing::skinsOf(rel, text.str());
        // Code that belongs to no program has no skin to be checked against and is not counted
        // either.
        if (skins.empty()) continue;
        ++files;
        auto found = check(rel.string(), text.str(), skins);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    // All faults go into a single message, so one run shows the complete list.
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    // Puts the number of files checked into the test report, where a scan that found hardly any
    // files can be noticed.
    RecordProperty("files", files);
}

// Numbers the programs' windows are built from.
struct Required {
    const char* skin;
    Lookup::Kind kind;
    // Both ends are included; a single number has first equal to last.
    int first, last;
};

TEST(ResourceCheck, SkinsHoldWhatTheProgramsWindowsUse) {
    // Gaps between the ranges are deliberate parts of the table: after 3000 to 3045 the next
    // ClientSkin bitmap required is 3050, and nothing is claimed about 3046 to 3049. Joining
    // neighbouring ranges would demand numbers that are not listed.
    const Required required[] = {
        // ClientSkin: backgrounds, panels, titles, buttons, strips, lamps, relays, pan/tilt parts.
        {"ClientSkin", Lookup::Bitmap, 3000, 3045},
        {"ClientSkin", Lookup::Bitmap, 3050, 3050},
        {"ClientSkin", Lookup::Bitmap, 3055, 3057},
        {"ClientSkin", Lookup::Bitmap, 3059, 3059},
        {"ClientSkin", Lookup::Bitmap, 3077, 3077},
        {"ClientSkin", Lookup::Bitmap, 3080, 3098},
        {"ClientSkin", Lookup::Bitmap, 3099, 3121},
        {"ClientSkin", Lookup::Bitmap, 3123, 3129},
        {"ClientSkin", Lookup::Bitmap, 3131, 3135},
        {"ClientSkin", Lookup::Bitmap, 3138, 3138},
        {"ClientSkin", Lookup::Bitmap, 3141, 3142},
        {"ClientSkin", Lookup::Bitmap, 3144, 3145},
        {"ClientSkin", Lookup::Bitmap, 3161, 3168},
        {"ClientSkin", Lookup::Bitmap, 3170, 3177},
        {"ClientSkin", Lookup::Bitmap, 3183, 3183},
        {"ClientSkin", Lookup::Bitmap, 3198, 3199},
        {"ClientSkin", Lookup::Bitmap, 3201, 3202},
        {"ClientSkin", Lookup::Bitmap, 3204, 3255},
        {"ClientSkin", Lookup::Bitmap, 3408, 3410},
        {"ClientSkin", Lookup::Bitmap, 3415, 3421},
        {"ClientSkin", Lookup::Bitmap, 3426, 3439},
        {"ClientSkin", Lookup::Bitmap, 3478, 3529},
        {"ClientSkin", Lookup::Bitmap, 1294, 1296},
        {"ClientSkin", Lookup::Bitmap, 1620, 1621},
        {"ClientSkin", Lookup::Bitmap, 3804, 3804},
        {"ClientSkin", Lookup::Bitmap, 3814, 3815},
        {"ClientSkin", Lookup::Bitmap, 3897, 3899},
        {"ClientSkin", Lookup::Icon, 3136, 3136},
        {"ClientSkin", Lookup::Sound, 3143, 3143},
        {"ClientSkin", Lookup::String, 1, 5},
        {"ClientSkin", Lookup::String, 75, 151},
        {"ClientSkin", Lookup::String, 1159, 1181},
        {"ClientSkin", Lookup::String, 1243, 1256},
        {"ClientSkin", Lookup::String, 1258, 1266},
        {"ClientSkin", Lookup::Layout, 201, 224},
        {"ClientSkin", Lookup::Layout, 301, 345},
        {"ClientSkin", Lookup::Layout, 401, 418},
        {"ClientSkin", Lookup::Layout, 501, 515},
        {"ClientSkin", Lookup::Layout, 1101, 1105},
        {"ClientSkin", Lookup::Layout, 1111, 1126},
        {"ClientSkin", Lookup::Layout, 1129, 1131},
        {"ClientSkin", Lookup::Layout, 1136, 1158},
        {"ClientSkin", Lookup::Layout, 1184, 1191},
        {"ClientSkin", Lookup::Layout, 1194, 1196},
        {"ClientSkin", Lookup::Layout, 1212, 1212},
        {"ClientSkin", Lookup::Layout, 1257, 1257},
        // SearchSkin.
        {"SearchSkin", Lookup::String, 1, 3},
        {"SearchSkin", Lookup::String, 6, 62},
        {"SearchSkin", Lookup::String, 64, 98},
        {"SearchSkin", Lookup::Bitmap, 102, 105},
        {"SearchSkin", Lookup::Bitmap, 107, 171},
        {"SearchSkin", Lookup::Bitmap, 179, 182},
        {"SearchSkin", Lookup::Bitmap, 194, 201},
        {"SearchSkin", Lookup::Bitmap, 206, 240},
        {"SearchSkin", Lookup::Bitmap, 243, 253},
        {"SearchSkin", Lookup::Bitmap, 255, 255},
        {"SearchSkin", Lookup::Icon, 128, 128},
        // BackupSkin.
        {"BackupSkin", Lookup::String, 1, 71},
        {"BackupSkin", Lookup::Bitmap, 104, 123},
        {"BackupSkin", Lookup::Bitmap, 132, 132},
        {"BackupSkin", Lookup::Bitmap, 136, 139},
        {"BackupSkin", Lookup::Bitmap, 143, 146},
        {"BackupSkin", Lookup::Bitmap, 149, 149},
        {"BackupSkin", Lookup::Icon, 133, 133},
        // ViewerSkin: the playback and KEY buttons, the icon, the numbered messages.
        {"ViewerSkin", Lookup::Bitmap, 500, 519},
        {"ViewerSkin", Lookup::Bitmap, 201, 202},
        {"ViewerSkin", Lookup::Icon, 128, 128},
        {"ViewerSkin", Lookup::String, 3500, 3513},
        {"ViewerSkin", Lookup::String, 3516, 3522},
        {"ViewerSkin", Lookup::String, 4069, 4070},
    };
    // EXPECT instead of ASSERT lets the loop go on, so each missing number is reported with its
    // skin and kind.
    for (const auto& r : required)
        for (int id = r.first; id <= r.last; ++id)
            EXPECT_TRUE(present(skin(r.skin), r.kind, id))
                << r.skin << " lacks " << oku::skin::testing::kindName(r.kind) << " " << id;

    // Dialogs have a table of their own because they are not among the lookup kinds that present()
    // handles; hasDialog is asked directly.
    const std::pair<const char*, std::vector<int>> dialogs[] = {
        {"ClientSkin",
         {1623, 1625, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 3012, 3015, 3017, 3019, 3020,
          3021, 3024, 3030, 3031, 3122, 3147, 3148, 3156, 3259, 3467, 3468, 3477, 3588, 3591}},
        {"SearchSkin", {101, 172, 173, 174, 178, 183, 184, 185, 187, 205, 237, 241, 242}},
        {"BackupSkin", {102, 103, 134, 140, 141, 142, 147, 148}},
        {"ViewerSkin", {101, 150, 151}},
    };
    for (const auto& [name, ids] : dialogs)
        for (int id : ids) EXPECT_TRUE(skin(name).hasDialog(id)) << name << " dialog " << id;
    // The menu must have exactly three items; an extra one fails as well as a missing one.
    EXPECT_EQ(skin("BackupSkin").menu(135).items.size(), 3u);
}

}  // namespace
