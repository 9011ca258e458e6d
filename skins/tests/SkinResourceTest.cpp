// The three skins as the programs load them: by name at start, then everything by number.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/testing/TempRoot.h"
#include "skins/MeanColour.h"
#include "skins/Skin.h"
#include "skins/tests/BitmapSizes.h"
#include "skins/tests/ContactSheet.h"
#include "skins/tests/LoadedSkin.h"

using oku::skin::Skin;

namespace {

// Loads the real skin libraries and compares what their numbered lookups return with fixed values,
// with Qt's own PNG reader, or with figures worked out again from the pictures. Each case gets its
// skin through skin(), which forwards to the shared loadedSkin helper, after SetUpTestSuite has
// run once ahead of them. A skin is one object per process, so cases share it together with the
// pictures already decoded. The last case also needs OKU_BUILD_DIR in the environment and writes
// image files below it.
class SkinTest : public ::testing::Test {
protected:
    // Qt's pixmap classes need a QGuiApplication, so it has to exist before the first case asks
    // for an icon.
    static void SetUpTestSuite() { oku::skin::testing::ensureGuiApplication(); }
    static const Skin& skin(const char* name) { return oku::skin::testing::loadedSkin(name); }
};

TEST_F(SkinTest, ProgramsFindTheirSkinsByName) {
    EXPECT_EQ(Skin::libraryFor("OkuClient"), "ClientSkin");
    EXPECT_EQ(Skin::libraryFor("OkuSearch"), "SearchSkin");
    EXPECT_EQ(Skin::libraryFor("OkuBackup"), "BackupSkin");
    EXPECT_EQ(Skin::libraryFor("OkuViewer"), "ViewerSkin");
    // A program without a skin gets an empty name, not some default library.
    EXPECT_EQ(Skin::libraryFor("JournalView"), "");
    for (const char* program : {"OkuClient", "OkuSearch", "OkuBackup"}) {
        // FAIL() returns from the lambda alone, so a report marks the case as failed but the null
        // check after it is what stops the case.
        const Skin* s = oku::skin::loadProgramSkin(program, [](const QString&, const QString&) { FAIL(); });
        ASSERT_NE(s, nullptr) << program;
        EXPECT_EQ(s->name(), Skin::libraryFor(program));
        EXPECT_EQ(Skin::load(s->name()), s) << "loaded once per process";
    }
}

TEST_F(SkinTest, AMissingSkinEndsStartUp) {
    oku::testing::TempRoot root;
    // The only place to search lies under a new temporary root and holds no library. The load has
    // to fail even when an earlier case has already loaded ClientSkin in this process.
    std::vector<std::filesystem::path> nowhere = {root.path() / "lib"};
    std::vector<std::pair<QString, QString>> reports;
    auto report = [&](const QString& title, const QString& text) { reports.push_back({title, text}); };

    EXPECT_EQ(oku::skin::loadProgramSkin("OkuClient", report, nowhere), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "Error");
    // The text is fixed: it names MainSkin.dll although the library asked for is ClientSkin.
    EXPECT_EQ(reports[0].second, "MainSkin.dll Load Failed");

    // The search and backup programs end without a message.
    EXPECT_EQ(oku::skin::loadProgramSkin("OkuSearch", report, nowhere), nullptr);
    EXPECT_EQ(oku::skin::loadProgramSkin("OkuBackup", report, nowhere), nullptr);
    // The vector still holds the one report from OkuClient, so an unchanged count shows that both
    // later calls stayed silent.
    EXPECT_EQ(reports.size(), 1u);

    std::string error;
    EXPECT_EQ(Skin::load("NoSuchSkin", &error), nullptr);
    EXPECT_NE(error.find("libNoSuchSkin.so"), std::string::npos) << error;
    // A name with folders in it gives null, even though it ends in the name of a real skin.
    EXPECT_EQ(Skin::load("../lib/ClientSkin", &error), nullptr);
    // A library that is not a skin.
    EXPECT_EQ(Skin::load("OkuPlatform", &error), nullptr);
    // The wording sets this failure apart from a missing file, whose error names the .so instead.
    EXPECT_NE(error.find("not a skin"), std::string::npos) << error;
}

TEST_F(SkinTest, TextsAreTheProgramsOwnSpellingIncluded) {
    // Layout strings come back as written, with their sums not worked out: 1212 still reads
    // 114-32. Turning them into numbers is left to layoutRect.
    struct Case {
        const char* skin;
        int id;
        const char* text;
    } cases[] = {
        {"ClientSkin", 1, "Id is fail."},
        {"ClientSkin", 14, "Limited Erorr"},
        {"ClientSkin", 139, "Hard Disk is Full ! \n (SM-01-0001)"},
        {"ClientSkin", 140, "Hard Disk is Full ! Do you want to overwrite?\n (SM-01-0002)\n"},
        {"ClientSkin", 142, "Overwirte Unuse!*"},
        {"ClientSkin", 149, "Other Server Record Used."},
        {"ClientSkin", 1108, "Can't execute Client'sound!   First of all, Excute Main'Sound!"},
        {"ClientSkin", 1128, "Sound file not found."},
        {"ClientSkin", 1247, "Registry_Default_Message"},
        {"ClientSkin", 1266, "Select Camera"},
        {"ClientSkin", 1141, "157,30 ,30,19"},
        {"ClientSkin", 1212, "131,114-32,52,24"},
        {"ClientSkin", 209, "0,0,0,0"},
        {"SearchSkin", 1, "Run over 1024X768."},
        {"SearchSkin", 25, "List DataNum is over Max.\n\nUse Time-Select for loading Event-Data over Max!"},
        {"SearchSkin", 36, "Connect reomte search"},
        {"SearchSkin", 98, "Connect first to DVR with ID and Password"},
        {"BackupSkin", 15,
         "A directory with the name you specified already exists.\n Do you want to create directory"},
        {"BackupSkin", 45, "dvr-backup"},
        {"BackupSkin", 50, "Sun"},
        {"BackupSkin", 68, "Backup process is running!"},
        {"BackupSkin", 69, "Backup size of Time-Selection is limited under 4GB"},
    };
    // The comparison is exact, so blanks, line breaks and misspellings all count, and correcting a
    // text in the skin fails here until the table follows.
    for (const auto& c : cases)
        EXPECT_EQ(skin(c.skin).string(c.id), QString::fromUtf8(c.text)) << c.skin << " " << c.id;

    // Numbers without a string read empty.
    for (const char* name : {"ClientSkin", "SearchSkin", "BackupSkin"})
        for (int id : {0, 99999, -1}) EXPECT_TRUE(skin(name).string(id).isEmpty()) << name << " " << id;
    EXPECT_TRUE(skin("ClientSkin").string(6).isEmpty());
    // An empty result cannot tell a missing string from an empty one, so hasString has to confirm
    // that 6 has no entry.
    EXPECT_FALSE(skin("ClientSkin").hasString(6));
    EXPECT_TRUE(skin("SearchSkin").string(101).isEmpty());  // the system-menu item is left out
    // A string added or dropped changes the count and fails here, even when no table names its
    // number.
    EXPECT_EQ(skin("SearchSkin").stringIds().size(), 98u);
    // 71, and 80-83: unreadable frames, a remote run cut off, unfinished leaves.
    EXPECT_EQ(skin("BackupSkin").stringIds().size(), 75u);
}

TEST_F(SkinTest, CombosDialogsMenusVersionsIconsAndSound) {
    const Skin& client = skin("ClientSkin");
    // List entries keep their padding: " PAL", "  1" and " 1" start with blanks, and a trimmed
    // list would fail.
    EXPECT_EQ(client.comboList(3015, 3097), QStringList({"NTSC", " PAL"}));
    EXPECT_EQ(client.comboList(3017, 3129).first(), "  1");
    EXPECT_EQ(client.comboList(3017, 3129).last(), "180");
    QStringList cameras = client.comboList(3017, 3136);
    // Asserted, not just expected, because the lines below index as far as entry 9.
    ASSERT_EQ(cameras.size(), 16);
    EXPECT_EQ(cameras[0], " 1");
    EXPECT_EQ(cameras[9], "10");
    EXPECT_EQ(client.comboList(3019, 3183).size(), 25);
    EXPECT_EQ(client.comboList(3024, 3222).last(), "User(Only Watch)");
    EXPECT_EQ(client.comboList(3468, 3226), QStringList({"N / C", "N / O"}));
    // 3468 is a known first number, as the line above shows; with a second number that has no list
    // the result is empty, not an error.
    EXPECT_TRUE(client.comboList(3468, 1).isEmpty());
    EXPECT_EQ(skin("SearchSkin").comboList(237, 1117).size(), 60);
    EXPECT_EQ(skin("SearchSkin").comboList(241, 1094),
              QStringList({"High Quality", "Medium Quality", "Low Quality"}));
    EXPECT_EQ(skin("BackupSkin").comboList(103, 1047),
              QStringList({"Every 1 hour", "Every 30 minutes", "Every 10 minutes"}));

    EXPECT_EQ(client.dialog(3588).caption, "Pre,Post Frame");
    EXPECT_EQ(client.dialog(2001).controls, 65);
    EXPECT_FALSE(client.hasDialog(9999));
    EXPECT_EQ(skin("SearchSkin").dialog(242).caption, "OkuSearch - Version Info");
    EXPECT_EQ(skin("BackupSkin").dialog(134).caption, "Make OkuBackup");

    oku::skin::Menu tray = skin("BackupSkin").menu(135);
    EXPECT_EQ(tray.popup, "Tray");
    ASSERT_EQ(tray.items.size(), 3u);
    EXPECT_EQ(tray.items[0].text, "Version info(&V)");
    EXPECT_EQ(tray.items[0].command, 32771);
    EXPECT_EQ(tray.items[2].text, "Exit(&X)");
    EXPECT_EQ(tray.items[2].command, 32773);
    EXPECT_TRUE(client.menu(3137).items.empty());

    EXPECT_EQ(client.version(oku::skin::kProductName), "2005.10.12");
    EXPECT_EQ(client.version(oku::skin::kProductVersion), "5.6.3");
    EXPECT_EQ(client.versionLanguage(), 0x0412);

    EXPECT_EQ(client.iconImages(3136).size(), 2u);
    // The order of the images is part of the check: 32 by 32 comes first, 16 by 16 second.
    EXPECT_EQ(client.iconImages(3136)[0].size(), QSize(32, 32));
    EXPECT_EQ(client.iconImages(3136)[1].size(), QSize(16, 16));
    EXPECT_EQ(skin("BackupSkin").iconImages(133).size(), 1u);
    EXPECT_TRUE(skin("SearchSkin").hasIcon(128));
    EXPECT_FALSE(client.icon(3136).isNull());

    // The alarm sound is a whole PCM wave file.
    QByteArray wave = client.sound(3143);
    // A plain PCM header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the
    // head of the data chunk. The reads below use raw offsets up to byte 43, so anything shorter
    // has to stop the case here.
    ASSERT_GT(wave.size(), 44);
    EXPECT_EQ(wave.left(4), "RIFF");
    EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
    // The RIFF size leaves out its own first 8 bytes, and the data size at offset 40 leaves out
    // the whole header. A file of 1044 bytes would hold 1036 here and 1000 there; a cut file or an
    // extra chunk after the samples breaks one of the two.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(wave.constData() + 4), uint32_t(wave.size() - 8));
    EXPECT_EQ(qFromLittleEndian<uint16_t>(wave.constData() + 20), 1);  // PCM
    EXPECT_EQ(qFromLittleEndian<uint32_t>(wave.constData() + 40), uint32_t(wave.size() - 44));
    EXPECT_TRUE(client.sound(3144).isEmpty());
}

// Checks in both directions: each bitmap of the skin must fall under a rule and fit it, then each
// number a rule demands must exist. The fixed count catches bitmaps that come or go inside a range
// that allows gaps.
void checkSizes(const Skin& s, const std::vector<oku::skin::testing::SizeRule>& rules, size_t count) {
    std::vector<int> ids = s.bitmapIds();
    EXPECT_EQ(ids.size(), count) << s.name();
    for (int id : ids) {
        QImage img = s.image(id);
        // Leaves only checkSizes, so the caller still goes on to the next skin.
        ASSERT_FALSE(img.isNull()) << id;
        const oku::skin::testing::SizeRule* rule = nullptr;
        for (const auto& r : rules)
            if (id >= r.first && id <= r.last) {
                // The first rule whose range holds the number decides. Where ranges overlap, the
                // narrower rule has to stand before the wider one.
                rule = &r;
                break;
            }
        // A number outside all rules is reported and passed over, so one run lists all such
        // bitmaps; going on without the continue would use a null rule.
        if (!rule) {
            ADD_FAILURE() << s.name() << " bitmap " << id << " is no window's";
            continue;
        }
        EXPECT_TRUE(rule->fits(img.size())) << s.name() << " bitmap " << id << " (" << rule->what << ") is "
                                            << img.width() << "x" << img.height();
        // Windows bitmaps: no transparency.
        EXPECT_FALSE(img.hasAlphaChannel()) << id;
    }
    // The loop above sees only bitmaps that exist and cannot notice a missing one. Rules without
    // everyNumber may have gaps.
    for (const auto& r : rules) {
        if (!r.everyNumber) continue;
        for (int id = r.first; id <= r.last; ++id)
            EXPECT_TRUE(s.hasBitmap(id)) << s.name() << " lacks bitmap " << id;
    }
}

TEST_F(SkinTest, EveryBitmapHasItsSize) {
    checkSizes(skin("ClientSkin"), oku::skin::testing::clientSizes(), 283);
    checkSizes(skin("SearchSkin"), oku::skin::testing::searchSizes(), 134);
    checkSizes(skin("BackupSkin"), oku::skin::testing::backupSizes(), 38);
    // The loading animation leaves black out: its frames sit on black.
    QImage strip = skin("SearchSkin").image(255);
    EXPECT_EQ(strip.pixelColor(0, 0), QColor(Qt::black));
    // The folder images leave magenta out.
    EXPECT_EQ(skin("BackupSkin").image(149).pixelColor(0, 0), QColor(255, 0, 255));
}

// A worker decodes pictures while the window asks for them: each picture is decoded once, whoever
// asks first, and every caller gets the same pixels, those of the PNG in the skin's resources.
TEST_F(SkinTest, PicturesAreDecodedOnceForEveryThreadThatAsks) {
    const Skin& s = skin("SearchSkin");
    std::vector<int> ids = s.bitmapIds();
    ASSERT_FALSE(ids.empty());
    ids.push_back(9999);  // none: null for every caller
    constexpr int kThreads = 4;
    // Sized before any thread starts, so the outer vector never moves, and each thread writes only
    // to its own inner vector. That is why no lock is needed here.
    std::vector<std::vector<QImage>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts elsewhere in the list, so threads meet on pictures not yet decoded.
            std::vector<QImage>& mine = seen[size_t(t)];
            mine.resize(ids.size());
            for (size_t k = 0; k < ids.size(); ++k) {
                // With the 134 bitmaps and the extra 9999 the list has 135 entries, so the four
                // threads start at 0, 33, 67 and 101 and wrap round, each visiting every entry
                // once. Results are stored under the list index i, not the step k, so that the
                // same place in each thread's vector means the same picture.
                const size_t i = (k + size_t(t) * ids.size() / kThreads) % ids.size();
                mine[i] = s.image(ids[i]);
            }
        });
    // The vectors may be read only after all threads have ended.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < ids.size(); ++i) {
        const QImage& first = seen[0][i];
        if (ids[i] == 9999) {
            for (const auto& mine : seen) EXPECT_TRUE(mine[i].isNull());
            EXPECT_TRUE(s.image(9999).isNull());
            continue;
        }
        // Reads the resource past the skin, as an independent measure of what the pixels should
        // be.
        const QImage direct(QStringLiteral(":/SearchSkin/bitmap/%1.png").arg(ids[i]));
        ASSERT_FALSE(direct.isNull()) << ids[i];
        EXPECT_EQ(first, direct) << "picture " << ids[i];
        // Compares addresses, not pixels: copies of a QImage share their data, so a second
        // decoding would show as another address even with equal pixels. constBits is needed
        // because bits() would detach a shared image and give it a new address.
        for (const auto& mine : seen) EXPECT_EQ(mine[i].constBits(), first.constBits()) << "picture " << ids[i];
        EXPECT_EQ(s.image(ids[i]).constBits(), first.constBits());
    }
}

// Pictures are read by libpng directly when they are plain RGB or RGBA and by Qt's reader otherwise;
// either way the image is the one Qt's reader makes of the file: format, pixels and density.
TEST_F(SkinTest, PicturesReadAsQtsReaderReadsThem) {
    for (const char* name : {"ClientSkin", "SearchSkin", "BackupSkin", "ViewerSkin"}) {
        const Skin& s = skin(name);
        for (int id : s.bitmapIds()) {
            const QString path = QStringLiteral(":/%1/bitmap/%2.png").arg(QLatin1String(name)).arg(id);
            const QImage ours = oku::skin::readPng(path), qt(path);
            ASSERT_FALSE(qt.isNull()) << name << " " << id;
            EXPECT_EQ(ours.format(), qt.format()) << name << " " << id;
            EXPECT_EQ(ours, qt) << name << " " << id;
            // Equality of two QImages does not cover the density, so it is compared separately.
            EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX()) << name << " " << id;
        }
    }
    oku::testing::TempRoot root;
    QImage rgb(37, 5, QImage::Format_RGB32), argb(37, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
            rgb.setPixel(x, y, qRgb(x * 7, y * 50, (x * y) & 0xff));
            // The alpha runs from 0 at the first pixel through many values and wraps past 255: at
            // x 36, y 4 it is 472 & 0xff, which is 216. A reader that dropped alpha or multiplied
            // it into the colours would give other pixels.
            argb.setPixel(x, y, qRgba(x * 7, y * 50, 200, (x * 13 + y) & 0xff));
        }
    // The two densities differ, so a reader that swapped the axes would return 5000 where 2000 is
    // expected.
    rgb.setDotsPerMeterX(5000);
    rgb.setDotsPerMeterY(2000);
    QImage gamma = rgb;
    // This only labels the image and converts no pixels, so the colour space is all that sets this
    // case apart from "rgb". The copy detaches when it is changed, and rgb itself stays without a
    // label.
    gamma.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    // The first two are of the kinds read through libpng directly; palette, grey and 16-bit files
    // are left to Qt's reader, so both ways are tried.
    struct Case {
        const char* name;
        QImage image;
    } cases[] = {
        {"rgb", rgb},
        {"argb", argb},
        {"palette", rgb.convertToFormat(QImage::Format_Indexed8)},
        {"grey", rgb.convertToFormat(QImage::Format_Grayscale8)},
        {"16-bit", argb.convertToFormat(QImage::Format_RGBA64)},
        {"colour space", gamma},
    };
    for (const auto& c : cases) {
        const QString file = QString::fromStdString((root.path() / (std::string(c.name) + ".png")).string());
        ASSERT_TRUE(c.image.save(file, "png")) << c.name;
        const QImage ours = oku::skin::readPng(file), qt(file, "png");
        ASSERT_FALSE(qt.isNull()) << c.name;
        EXPECT_EQ(ours.format(), qt.format()) << c.name;
        EXPECT_EQ(ours, qt) << c.name;
        EXPECT_EQ(ours.colorSpace(), qt.colorSpace()) << c.name;
        EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY()) << c.name;
        // Cut short inside its data: nothing, as from Qt's reader.
        QFile whole(file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        const QString cut = file + QStringLiteral(".cut.png");
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // A PNG ends with an IEND chunk of 12 bytes, and the data chunk before it ends with a 4
        // byte check sum, so taking off 40 bytes also removes 24 bytes of compressed picture.
        out.write(bytes.left(bytes.size() - 40));
        // Writes are buffered, so the file has to be closed before the two readers open it by
        // name.
        out.close();
        // Tests agreement with Qt: both readers give an image or neither does.
        EXPECT_EQ(oku::skin::readPng(cut).isNull(), QImage(cut, "png").isNull()) << c.name;
    }
    // A path that does not exist gives a null image.
    EXPECT_TRUE(oku::skin::readPng(QStringLiteral(":/none/bitmap/1.png")).isNull());
}

// The mean colour each skin records for its pictures is the one sampled from the picture itself.
TEST_F(SkinTest, RecordedMeanColoursAreThoseOfThePictures) {
    for (const char* name : {"ClientSkin", "SearchSkin", "BackupSkin", "ViewerSkin"}) {
        const Skin& s = skin(name);
        for (int id : s.bitmapIds()) {
            const std::optional<QRgb> recorded = s.meanColour(id);
            // Asserted because the next line dereferences the value, which is undefined for an
            // empty optional.
            ASSERT_TRUE(recorded.has_value()) << name << " " << id;
            // The match is exact, with no tolerance, so a picture changed without recording its
            // colour anew fails here.
            EXPECT_EQ(*recorded, *oku::skin::sampledMeanColour(s.image(id))) << name << " " << id;
        }
        EXPECT_FALSE(s.meanColour(9999).has_value()) << name;
    }
}

// Every layout string of ClientSkin parses and lies within the window that owns it.
TEST_F(SkinTest, ClientLayoutLiesWithinItsWindows) {
    const Skin& client = skin("ClientSkin");
    const QSize screen(1024, 768);
    // Ties ranges of string numbers to the size of the window their positions are relative to.
    // Strings 402 to 418, for example, are measured against 192 by 238, not against the screen.
    struct Window {
        int first, last;
        QSize size;
    } windows[] = {
        {201, 224, screen},       {301, 345, screen},       {401, 401, screen},       {402, 418, {192, 238}},
        {501, 501, screen},       {502, 515, {192, 238}},   {1101, 1105, screen},     {1111, 1131, screen},
        {1136, 1156, {265, 400}}, {1157, 1157, screen},     {1158, 1158, {265, 400}}, {1182, 1182, screen},
        {1184, 1184, screen},     {1185, 1190, {197, 150}}, {1191, 1194, {192, 238}}, {1195, 1196, screen},
        {1197, 1242, screen},     {1257, 1257, screen},
    };
    // Read in another sense: corners, colours or points.
    const std::set<int> corners = {208, 223, 1257}, leftRightTopBottom = {213, 214}, colours = {209},
                        points = {215, 217, 218, 219, 220, 221, 222, 224, 337, 1102, 1103, 1104, 1105};
    int checked = 0;
    for (int id : client.stringIds()) {
        QString text = client.string(id);
        // Four fields between three commas, each made of digits, signs and blanks or left empty.
        // "157,30 ,30,19" and "131,114-32,52,24" match; any letter, or a different number of
        // commas, makes the string a message text.
        static const QRegularExpression layout(QStringLiteral("^[-+ 0-9]*(,[-+ 0-9]*){3}$"));
        if (!layout.match(text).hasMatch()) continue;  // a message text
        const Window* w = nullptr;
        // The ranges do not overlap, so at most one matches and the loop needs no break. With an
        // overlap the last one would win.
        for (const auto& win : windows)
            if (id >= win.first && id <= win.last) w = &win;
        // A new layout string outside these ranges ends the case until its window is entered in
        // the table.
        ASSERT_NE(w, nullptr) << "layout string " << id << " belongs to no window";
        ++checked;
        auto v = client.layoutRect(id);
        const int W = w->size.width(), H = w->size.height();
        if (corners.count(id)) {
            // The last two numbers are the right and bottom edges here, so they are compared with
            // the window directly; adding them to the first two, as for a rectangle, would count
            // the offset twice.
            EXPECT_TRUE(v[0] <= v[2] && v[1] <= v[3] && v[0] >= 0 && v[2] <= W && v[3] <= H) << id;
        } else if (leftRightTopBottom.count(id)) {
            EXPECT_TRUE(v[0] <= v[1] && v[2] <= v[3] && v[1] <= W && v[3] <= H) << id;
        } else if (colours.count(id)) {
            // Only the first three numbers are colour parts; the fourth is not checked.
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(v[k] >= 0 && v[k] <= 255) << id;
        } else if (points.count(id)) {
            // Only the first two numbers make the point, and it may lie on the right or bottom
            // edge itself.
            EXPECT_TRUE(v[0] >= 0 && v[1] >= 0 && v[0] <= W && v[1] <= H) << id;
        } else {
            // Two places reach past their window's right edge, which clips them: the speed popup's close
            // button (1190) by 5 pixels and the point-of-sale window (1157) by 1.
            const int overhang = id == 1190 ? 5 : id == 1157 ? 1 : 0;
            // The numbers are left, top, width and height, and sizes of 0 pass. String 1141 gives
            // 157 + 30 = 187 within 265 and 30 + 19 = 49 within 400. For 1190 the limit is 197 + 5
            // = 202.
            EXPECT_TRUE(v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0 && v[0] + v[2] <= W + overhang &&
                        v[1] + v[3] <= H)
                << "layout " << id << " = " << text.toStdString() << " outside " << W << "x" << H;
        }
    }
    // Strings that do not match the pattern are skipped silently, so this count is what notices a
    // layout string that no longer looks like one.
    EXPECT_EQ(checked, 201);
}

TEST_F(SkinTest, WritesContactSheetsForReview) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    // Without the variable the path would come out as /skins at the root of the file system.
    ASSERT_NE(build, nullptr);
    QDir dir(QString::fromLocal8Bit(build) + "/skins");
    // QImage::save creates no folders. mkpath also succeeds when the folder is already there.
    ASSERT_TRUE(dir.mkpath("."));
    // The case demands only that both images exist and can be saved; what they show is left to the
    // person looking. The names are fixed, ClientSkin-contact.png for example, so each run
    // replaces the files of the last.
    for (const char* name : {"ClientSkin", "SearchSkin", "BackupSkin"}) {
        const Skin& s = skin(name);
        QImage sheet = oku::skin::testing::contactSheet(s);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_TRUE(sheet.save(dir.filePath(QStringLiteral("%1-contact.png").arg(name))));
        QImage preview = oku::skin::testing::windowPreview(s);
        ASSERT_FALSE(preview.isNull());
        EXPECT_TRUE(preview.save(dir.filePath(QStringLiteral("%1-window.png").arg(name))));
    }
}

}  // namespace
