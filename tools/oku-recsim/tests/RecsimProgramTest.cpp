// The oku-recsim program: what it leaves on the machine for the other programs (its recordings, its
// site-table row) and how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/core/SiteTable.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/store/Search.h"
#include "platform/Cp949.h"
#include "platform/KeyStore.h"
#include "platform/LocalTime.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using oku::recsim::testing::RecsimProcess;

TEST(RecsimProgram, RecordsItsCamerasIntoItsStoreForTheSearchProgram) {
    oku::testing::TempRoot root;
    const auto drive = root.makeDrive('D');
    // Taken before the program starts, so it is the lower bound for the time of the newest frame,
    // checked after the stop.
    const std::time_t started = std::time(nullptr);
    RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({"--cameras", "2", "--store", drive.string()}, &error)) << error;
    // Its new store is read beside the running writer: the first frames show within seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool readable = false;
    // Each turn makes a new CSearch, so the store's information is loaded afresh while the writer
    // adds to it. A failed load or an empty frame only means another try after 20 ms; the test
    // fails when 20 seconds pass without a readable frame.
    while (!readable && std::chrono::steady_clock::now() < deadline) {
        CSearch beside;
        beside.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE, nullptr, "OkuDat", 'D' - 'A', 0, 0);
        SYSTEMTIME from = oku::toSystemTime(started - 60), to = oku::toSystemTime(std::time(nullptr) + 60);
        tagFrameInfo info{};
        CFrameData frame;
        // The order matters: a frame is looked for only once the store's information has loaded.
        readable = beside.LoadOkuInformation() == SEARCH_OK &&
                   beside.FindFrameData(&from, &to, &info, &frame) == 1 && frame.GetDataLength() > 0;
        if (!readable) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(readable);
    // The second reading is of a finished store, so the writer must be gone by here. Zero also
    // shows that SIGTERM was enough, since Stop gives -1 after a kill.
    ASSERT_EQ(sim.Stop(), 0);

    CSearch search;
    search.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE, nullptr, "OkuDat", 'D' - 'A', 0, 0);
    SYSTEMTIME last{};
    ASSERT_EQ(search.LoadOkuInformation(&last), SEARCH_OK);
    const std::time_t newest = oku::fromSystemTime(last);
    // Two seconds of slack on both sides allow for times cut to whole seconds: with a start at
    // 1000, a newest frame at 998 still passes.
    EXPECT_GE(newest, started - 2);
    EXPECT_LE(newest, std::time(nullptr) + 2);

    SYSTEMTIME from = oku::toSystemTime(started - 60), to = oku::toSystemTime(std::time(nullptr) + 60);
    tagFrameInfo info{};
    CFrameData frame;
    ASSERT_EQ(search.FindFrameData(&from, &to, &info, &frame), 1);
    // Cameras count from 0, so with two of them a frame can only belong to 0 or 1.
    EXPECT_LT(info.nCamera, 2);
    // The recorded picture is the live one: an MJPEG frame that decodes.
    MJPEG_DecoderInit();
    // Three bytes for each pixel, 352 * 240 * 3 = 253440, at the picture size the program uses
    // when no --size is given.
    std::vector<uint8_t> image(352 * 240 * 3);
    EXPECT_EQ(MJPEG_Decoder(frame.GetDataBuff(), frame.GetDataLength(), image.data(),
                            static_cast<uint32_t>(image.size()), 352, 240, 0, 1),
              1);
    MJPEG_DecoderDestroy();
}

TEST(RecsimProgram, PublishesItsSiteRowForTheConnectDialog) {
    oku::testing::TempRoot root;
    // A site the operator keeps in row 0 stays; the recorder's row is the next free one, and a
    // restarted recorder rewrites its own row.
    {
        // Only row 0 gets a type and a name; the other rows stay zeroed, and the recorder is
        // expected to take row 1.
        oku::SiteListBlock block{};
        block.rows[0].type = oku::kSiteLan;
        oku::copyToField(block.rows[0].name, sizeof block.rows[0].name, "office");
        ASSERT_TRUE(oku::KeyStore::machine().writeBlock(oku::kRegistrySections[oku::kSectionNetworkList].key,
                                                        &block, sizeof block));
    }
    // The second run starts with the first run's row still in the table. Finding the recorder in
    // row 1 again, with row 2 free, shows that it reuses its row instead of adding another.
    for (int run = 0; run < 2; ++run) {
        RecsimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.Start({"--site", "oku-recsim"}, &error)) << error;
        EXPECT_EQ(sim.Output().front(), "control on " + std::to_string(sim.ControlPort()));
        oku::SiteTable table;
        table.load(oku::KeyStore::machine());
        EXPECT_EQ(oku::fieldText(table.row(0)->name, sizeof table.row(0)->name), "office");
        const oku::SiteRecord& row = *table.row(1);
        EXPECT_EQ(row.type, oku::kSiteLan);
        EXPECT_EQ(oku::fieldText(row.name, sizeof row.name), "oku-recsim");
        EXPECT_EQ(oku::fieldText(row.address, sizeof row.address), "127.0.0.1");
        // Start asks for port 0, so the system picks the port and the second run may get a
        // different one; a row left over from the first run would then fail here.
        EXPECT_EQ(row.port, sim.Port());
        EXPECT_EQ(table.row(2)->type, oku::kSiteFree);
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST(RecsimProgram, AnswersControlCommandsAndRefusesWhatItDoesNotKnow) {
    oku::testing::TempRoot root;
    RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({}, &error)) << error;
    std::vector<std::string> reply;
    ASSERT_TRUE(sim.Command("help", &reply));
    EXPECT_GT(reply.size(), 10u);
    struct Case {
        const char* line;
        const char* says;
    };
    // 16 and 28 are the first numbers past their ranges. "alarm 1" and "call 1" fail for another
    // reason: the program was started without arguments, so it has no alarm target and no modem
    // side.
    const Case bad[] = {{"fly", "unknown command"},       {"alarm 16", "alarm CAMERA(0-15)"},
                        {"alarm 1", "no alarm target"},   {"call 1", "no modem side"},
                        {"close 28", "close TYPE(0-27)"}, {"pieces 0", "pieces BYTES|off"}};
    for (const Case& c : bad) {
        // False alone could also mean that the control port did not answer, so the text of the
        // error is checked as well.
        EXPECT_FALSE(sim.Command(c.line, nullptr, &error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << ": " << error;
    }
    EXPECT_EQ(sim.Stop(), 0);
}
