// The version dialog's reader (translation choice by language) and texts, and the point-of-sale
// window's channel choice.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>

#include "client/core/PosChannels.h"
#include "client/core/VersionInfoReader.h"
#include "common/core/RecorderConfigLayout.h"

using namespace oku::client;

namespace {

// Stands in for a module's version resource with plain tables that a test fills. An unset fixed
// block or an unknown path comes back as no value, which the reader must turn into zeros or empty
// text.
class FakeModule : public VersionResource {
public:
    std::vector<uint32_t> table;
    std::map<std::string, std::string> texts;
    std::optional<std::array<uint8_t, 52>> fixed;
    std::optional<std::array<uint8_t, 52>> FixedInfo() const override { return fixed; }
    std::vector<uint32_t> Translations() const override { return table; }
    std::optional<std::string> Query(std::string_view path) const override {
        auto it = texts.find(std::string(path));
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace

TEST(VersionInfoReaderTest, TheTranslationIsChosenByLanguageThenPrimaryLanguage) {
    // The low half of a table entry is the language and the high half the code page, while the
    // path names the language first: 0x04E40409 becomes 040904E4.
    const struct {
        std::vector<uint32_t> table;
        uint16_t user;
        const char* prefix;
    } cases[] = {
        {{0x04E40409}, 0x0412, "\\StringFileInfo\\040904E4\\"},              // English by its low byte
        {{0x04E40409, 0x03B50412}, 0x0412, "\\StringFileInfo\\041203B5\\"},  // the user's own first
        {{0x04E40409, 0x04B00809}, 0x0809, "\\StringFileInfo\\080904B0\\"},  // exact before primary
        {{0x04E40409, 0x04B00407}, 0x0809, "\\StringFileInfo\\040904E4\\"},  // primary language 09
        {{0x04B00407, 0x04B00000}, 0x0412, "\\StringFileInfo\\000004B0\\"},  // language neutral
        {{0x04B00407, 0x04B0040C}, 0x0412, "\\StringFileInfo\\040704B0\\"},  // else the first
    };
    for (const auto& c : cases) {
        FakeModule m;
        m.table = c.table;
        // The texts exist only under the expected prefix, so choosing any other translation would
        // leave them empty and fail the row.
        m.texts[std::string(c.prefix) + "ProductVersion"] = "5.6.3";
        m.texts[std::string(c.prefix) + "ProductName"] = "2005.10.12";
        CVersionInfoReader r;
        ASSERT_TRUE(r.Read(m, c.user)) << c.prefix;
        EXPECT_EQ(r.GetProductVersion(), "5.6.3") << c.prefix;
        EXPECT_EQ(r.GetProductName(), "2005.10.12") << c.prefix;
        EXPECT_EQ(r.Text(CVersionInfoReader::kCompanyName), "") << c.prefix;  // missing: empty
    }
}

TEST(VersionInfoReaderTest, AModuleWithoutTranslationsLeavesEverythingEmpty) {
    FakeModule m;
    // The text is there but the translation table is empty, so the reader has no path to ask for
    // and must fail instead of guessing one.
    m.texts["\\StringFileInfo\\041203B5\\ProductVersion"] = "1";
    CVersionInfoReader r;
    FakeModule full;
    full.table = {0x03B50412};
    full.texts = m.texts;
    full.fixed = std::array<uint8_t, 52>{0xBD, 0x04, 0xEF, 0xFE};
    // A successful read comes first so that the reader holds values which the failing read has to
    // clear.
    ASSERT_TRUE(r.Read(full, 0x0412));
    EXPECT_EQ(r.GetProductVersion(), "1");
    EXPECT_EQ(r.FixedInfo()[0], 0xBD);
    EXPECT_FALSE(r.Read(m, 0x0412));  // a second read starts from nothing
    EXPECT_EQ(r.GetProductVersion(), "");
    EXPECT_EQ(r.FixedInfo()[0], 0);
}

TEST(VersionTexts, SystemAndAddressHaveTheirForms) {
    EXPECT_FALSE(SystemVersionText().empty());
    // The address differs between machines, so only its form is checked: inet_pton returns 1 just
    // for a valid dotted IPv4 address.
    in_addr ip{};
    EXPECT_EQ(::inet_pton(AF_INET, MachineAddressText().c_str(), &ip), 1);
}

TEST(PosChannelsTest, OnlyCamerasWithTheirInputOnAreOfferedAndOneIsChosen) {
    namespace cam = oku::camera_record;
    oku::RecorderConfig config;
    PosChannels pos;
    // An empty configuration offers no camera, and -1 stands for none chosen.
    pos.Init(config);
    EXPECT_EQ(pos.Chosen(), -1);
    for (int n = 0; n < kCameras; ++n) EXPECT_FALSE(pos.Offered(n));

    auto set = [&](int n, uint8_t inUse, uint8_t posUse) {
        config.camera(n).setU8(cam::kInUse, inUse);
        config.camera(n).setU8(cam::kPosUse, posUse);
    };
    set(1, 0, 1);  // not in use
    set(3, 1, 2);  // input not "on"
    set(5, 1, 1);
    set(9, 1, 1);
    // A second Init rebuilds the offer from the changed configuration and chooses the lowest
    // offered camera, 5 rather than 9.
    pos.Init(config);
    for (int n = 0; n < kCameras; ++n) EXPECT_EQ(pos.Offered(n), n == 5 || n == 9) << n;
    EXPECT_EQ(pos.Chosen(), 5);

    // The steps share one object, so each starts from the choice before it. Clicking the chosen
    // camera again clears the choice; a camera that is not offered, or a number outside 0 to 15,
    // leaves it alone.
    const struct { int click, chosen; } steps[] = {{9, 9}, {9, -1}, {5, 5}, {3, 5}, {-1, 5}, {16, 5}};
    for (const auto& s : steps) {
        pos.Click(s.click);
        EXPECT_EQ(pos.Chosen(), s.chosen) << s.click;
    }
    EXPECT_EQ(PosViewerArguments(), std::vector<std::string>{"0"});
}
