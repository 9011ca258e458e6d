#include <gtest/gtest.h>

#include "backup/disc/IsoNames.h"
#include "platform/Cp949.h"

using namespace oku::disc;

namespace {

std::string cp949(const char* utf8) {
    return oku::utf8ToCp949(utf8);
}

TEST(IsoNames, FileNamesInBothSchemes) {
    struct Case {
        const char* longName;
        const char* shortName;
        const char* joliet;
        std::string iso;
    };
    const Case cases[] = {
        {"BackUpFile.idx", "", "BackUpFile.idx;1", "BACKUPFILE.I;1"},
        {"BackUpFile.sav", "BACKUPFI.LE", "BackUpFile.sav;1", "BACKUPFI.LE;1"},
        {"Minute.inx", "", "Minute.inx;1", "MINUTE.INX;1"},
        {"README", "", "README.;1", "README.;1"},
        {"LongerThanTwelve", "", "LongerThanTwelve.;1", "LONGERTHANTW.;1"},
        {"already.txt;1", "", "already.txt;1", "ALREADY.TXT;1"},
        {"OkuViewer.exe", "", "OkuViewer.exe;1", "OKUVIEWER.EX;1"},
        // Korean: the code page form, cut on a character boundary at 12 bytes; the second byte of a
        // pair is never upper-cased.
        {"카메라기록영상.dat", "", "카메라기록영상.dat;1", cp949("카메라기록영") + ".;1"},
        {"걁a.txt", "", "걁a.txt;1",
         "\x81\x69"
         "A.TXT;1"},
        // Characters the code page cannot carry: the replacement name, never an empty one.
        {"😀 smile.txt", "", "😀 smile.txt;1", "________.___;1"},
        {"Ωmega", "", "Ωmega.;1", cp949("Ω") + "MEGA.;1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longName);
        auto longName = utf8ToUtf16(c.longName);
        EXPECT_EQ(utf16ToUtf8(fileJolietName(longName)), c.joliet);
        EXPECT_EQ(fileIsoName(utf8ToUtf16(c.shortName), longName), c.iso);
        EXPECT_LE(fileIsoName(utf8ToUtf16(c.shortName), longName).size(), 15u);
    }
}

TEST(IsoNames, FolderNames) {
    EXPECT_EQ(folderIsoName(u"2024-05-01"), "2024-05-01");
    EXPECT_EQ(folderIsoName(u"Cam 1"), "CAM 1");
    EXPECT_EQ(folderIsoName(u" 5- 9Minute"), " 5- 9MINUTE");
    EXPECT_EQ(folderIsoName(u"From 30Minute"), "FROM 30MINUT");
    EXPECT_EQ(folderIsoName(utf8ToUtf16("카메라")), cp949("카메라"));
    // Only the first 12 characters count: a character the code page lacks after them does no harm.
    EXPECT_EQ(folderIsoName(utf8ToUtf16("abcdefghijkl😀")), "ABCDEFGHIJKL");
    EXPECT_EQ(folderIsoName(utf8ToUtf16("Ordner 😀")), "________.___");
    EXPECT_EQ(folderJolietName(u"Viewer"), u"Viewer");
}

TEST(IsoNames, NumberedNamesAndVersionNumbers) {
    struct Case {
        std::string iso;
        unsigned n;
        bool file;
        std::string numbered;
    };
    const Case cases[] = {
        {"LONGNAME_FIL.;1", 1, true, "LONGNAME_FI1.;1"},
        {"________.___;1", 2, true, "_______2.___;1"},
        {"BACKUPFI.LE;1", 1, true, "BACKUPFI1.LE;1"},  // room up to 12 bytes
        {"BACKUPFILE.4;1", 12, true, "BACKUPFI12.4;1"},
        {"A.B;1", 3, true, "A3.B;1"},
        {"LONGFOLDERNA", 1, false, "LONGFOLDERN1"},
        {"2024-05.01", 1, false, "2024-05.011"},  // a folder has no extension
        // A code page 949 pair is cut whole.
        {cp949("카메라기록영") + ".;1", 1, true, cp949("카메라기록") + "1.;1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberedIsoName(c.iso, c.n, c.file), c.numbered) << c.iso;
        EXPECT_NE(isoNameKey(c.numbered), isoNameKey(c.iso)) << c.iso;
    }
    EXPECT_EQ(isoNameKey("README.;1"), "README");
    EXPECT_EQ(isoNameKey("README"), "README");
    EXPECT_EQ(isoNameKey("A.TXT;1"), "A.TXT");

    // Only a final ";" with digits is a version number.
    const std::pair<std::u16string, std::u16string> versions[] = {
        {u"rec;1.idx;1", u"rec;1.idx"},
        {u"notes;draft.txt;1", u"notes;draft.txt"},
        {u"a.txt;12", u"a.txt"},
        {u"a.txt", u"a.txt"},
        {u"dir;x", u"dir;x"},
        {u"end;", u"end;"},
        {u"2024", u"2024"},
        {u";1", u""},
    };
    for (auto& [name, bare] : versions) EXPECT_EQ(withoutVersionNumber(name), bare) << utf16ToUtf8(name);
}

TEST(IsoNames, LongJolietNamesAreCutOnCharacterBoundaries) {
    // A file keeps its extension and its ";1".
    std::u16string stem(80, u'a');
    auto j = fileJolietName(stem + u".idx");
    EXPECT_EQ(j.size(), kJolietNameLimit);
    EXPECT_EQ(j, std::u16string(58, u'a') + u".idx;1");
    EXPECT_EQ(fileJolietName(stem), std::u16string(61, u'a') + u".;1");
    // A cut name read back from the disc (without ";1") gives the same name again.
    EXPECT_EQ(fileJolietName(withoutVersion(j)), j);

    // A surrogate pair at the cut is dropped whole.
    std::u16string pairs;
    for (int i = 0; i < 40; ++i) pairs += u"\U0001F600";
    auto folder = folderJolietName(pairs);
    EXPECT_EQ(folder.size(), 64u);
    EXPECT_EQ(utf16ToUtf8(folder), utf16ToUtf8(pairs.substr(0, 64)));
    auto odd = folderJolietName(u"x" + pairs);
    EXPECT_EQ(odd.size(), 63u);
    EXPECT_FALSE(odd.back() >= 0xD800 && odd.back() <= 0xDBFF);
    auto file = fileJolietName(pairs);
    EXPECT_EQ(file, pairs.substr(0, 60) + u".;1");
}

TEST(IsoNames, Utf8RoundTripAndMalformedInput) {
    const char* texts[] = {"plain", "카메라 1", "Ωmega", "😀 x", ""};
    for (const char* t : texts) EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(t)), t);
    // A stray byte, an overlong form and an encoded surrogate each become U+FFFD; nothing is dropped.
    EXPECT_EQ(utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80").front(), u'\uFFFD');
    EXPECT_EQ(utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");
}

TEST(IsoNames, CaseFolding) {
    EXPECT_EQ(foldCase(u"BackUpFile.idx;1"), foldCase(u"BACKUPFILE.IDX;1"));
    EXPECT_EQ(foldCase(u"\u00e9t\u00e9"), u"\u00c9T\u00c9");
    EXPECT_EQ(foldCase(u"\u0430\u0431\u0432"), u"\u0410\u0411\u0412");
    EXPECT_EQ(foldChar(u'\u0101'), u'\u0100');
    EXPECT_EQ(foldChar(u'\u013a'), u'\u0139');
    EXPECT_EQ(foldChar(u'\u00ff'), u'\u0178');
    EXPECT_EQ(foldChar(u'\uff41'), u'\uff21');
    EXPECT_EQ(foldChar(u'\uac00'), u'\uac00');
}

}  // namespace
