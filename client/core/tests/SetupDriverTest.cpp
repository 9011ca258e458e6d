// The set-up sheet's recorder side: what a changed page writes back and sends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/core/SetupDriver.h"

using namespace oku::client::setup;
using oku::RecorderConfig;

namespace {

// The pattern wraps at 256 (byte 40 of system holds 280 - 256 = 24), so a write at a wrong offset
// is likely to show as a difference. The text and the port are set last because the loop would
// otherwise overwrite them.
std::unique_ptr<RecorderConfig> Sample() {
    auto c = std::make_unique<RecorderConfig>();
    for (size_t i = 0; i < c->system.size(); ++i) c->system[i] = uint8_t(i * 7);
    for (size_t i = 0; i < c->cameras.size(); ++i) c->cameras[i] = uint8_t(i * 3);
    c->systemConfig().setText(oku::dvr_system::kSiteLocation, 16, "Lobby");
    c->systemConfig().setU16(oku::dvr_system::kServerPort, 5823);
    return c;
}

TEST(SetupDriver, OnlyTheChangedFieldIsWrittenBackAndSent) {
    auto slot = Sample();
    DvrSystemPageCore page;
    page.CopyIn(*slot);
    EXPECT_FALSE(page.Modified());
    RecorderPage* pages[] = {&page};
    EXPECT_FALSE(WriteBackPages(pages, *slot).Any());  // nothing changed: nothing to send

    FormValues v = page.Load();
    EXPECT_EQ(v[kIdcSiteLocation].text, "Lobby");
    EXPECT_EQ(v[kIdcServerPort].text, "5823");
    v[kIdcSiteLocation].text = "Gate";
    // A refusal converts to true, so false means the values were taken. They go into the page's
    // own copy; the slot stays as it was until WriteBackPages.
    ASSERT_FALSE(page.Store(v));
    EXPECT_TRUE(page.Modified());

    // A refresh from the recorder while the sheet was open: kept wherever the page did not edit.
    slot->system[2000] = 0xEE;
    // Taken after the refresh byte and before the write-back, so the differences below come from
    // WriteBackPages alone. The page copied in the pattern's 0xB0 at byte 2000 (14000 mod 256), so
    // writing its whole block back would lose the 0xEE.
    const auto before = std::make_unique<RecorderConfig>(*slot);
    const ConfigWriteBack w = WriteBackPages(pages, *slot);
    EXPECT_EQ(w.sections, oku::kSendSystem);
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{1, 0, 0, 0, 0, 0, 0}));
    std::vector<size_t> differ;
    for (size_t i = 0; i < slot->system.size(); ++i)
        if (slot->system[i] != before->system[i]) differ.push_back(i);
    // Byte 8 goes from 'y' to the NUL that ends the shorter text.
    EXPECT_EQ(differ, (std::vector<size_t>{4, 5, 6, 7, 8}));  // "Lobby" -> "Gate": bytes 4-8
    EXPECT_EQ(slot->cameras, before->cameras);
    EXPECT_EQ(slot->system[2000], 0xEE);

    const auto request = oku::BuildConfigChangeRequest(*slot, w.sections, w.flags);
    EXPECT_EQ(request.size(), 2703u);  // section 1 alone
}

TEST(SetupDriver, RecorderPortIsRefusedOutsideItsRange) {
    auto slot = Sample();
    DvrSystemPageCore page;
    page.CopyIn(*slot);
    for (const char* text : {"", "abc", "999", "10000", "6000x"}) {
        // Only the port's control is given, so the refusal can concern nothing else. 999 and 10000
        // try the two ends of the range, 6000x a number with something after it.
        FormValues v{{kIdcServerPort, {0, text}}};
        FormRefusal r = page.Store(v);
        EXPECT_EQ(r.stringId, 7) << text;
    }
    EXPECT_FALSE(page.Modified());
}

TEST(SetupDriver, SensorPagesFollowTheModel) {
    EXPECT_FALSE(SensorPagesShown(0x20000000));
    EXPECT_FALSE(SensorPagesShown(0x20000100));
    EXPECT_TRUE(SensorPagesShown(0x10000000));
}

}  // namespace
