// The backup window's tables and state without its widgets.
#include <gtest/gtest.h>

#include "backup/core/BackupWindowModel.h"
#include "backup/core/FolderBackup.h"

using namespace oku::backup;

namespace {

TEST(BackupWindowModel, StatusAndPromptTexts) {
    // Codes 1 to 10 have a text; -1 and 11 lie just outside and give 0, which means no string. The
    // ids are no fixed offset from the codes (3 gives 34, but 4 gives 29), so a table is needed.
    const std::pair<int, int> statuses[] = {{1, 32}, {2, 33}, {3, 34}, {4, 29},  {5, 35}, {6, 36},
                                            {7, 37}, {8, 58}, {9, 66}, {10, 67}, {-1, 0}, {11, 0}};
    for (auto [code, id] : statuses) EXPECT_EQ(BackupWindowModel::StatusStringId(code), id) << code;
    // Prompts follow the same rule: 1 to 4 have a text, and the neighbours 0 and 5 give 0.
    const std::pair<int, int> prompts[] = {{0, 0}, {1, 59}, {2, 61}, {3, 20}, {4, 62}, {5, 0}};
    for (auto [code, id] : prompts) EXPECT_EQ(BackupWindowModel::PromptStringId(code), id) << code;
    EXPECT_EQ(BackupWindowModel::FirstLine("Drive is in use."), "Drive is in use.");
    EXPECT_EQ(BackupWindowModel::FirstLine("Insufficient space!\nPlease replace."), "Insufficient space!");
}

TEST(BackupWindowModel, ControllingWindowFromTheCommandLine) {
    // Leading blanks are skipped and the digits are read up to the first other character, so " 0
    // 1" is 0 and not 1. A number above 4,294,967,295 gives 0 instead of being wrapped or cut to a
    // wrong handle.
    const std::pair<const char*, uint32_t> cases[] = {{"12345", 12345}, {"  77abc", 77}, {" 0 1", 0},
                                                      {"", 0},          {"x12", 0},      {"99999999999", 0}};
    for (auto [line, handle] : cases)
        EXPECT_EQ(BackupWindowModel::ParseControllerHandle(line), handle) << line;
}

// The tree's estimate is set aside when the mode changes and comes back on return, so the tree
// need not be measured again.
TEST(BackupWindowModel, ModeSwitchKeepsTheTreeEstimate) {
    BackupWindowModel m;
    m.SetEstimate(5'000'000);
    EXPECT_FALSE(m.SwitchMode(SelectionMode::kTree));  // the current mode: nothing changes
    EXPECT_EQ(m.Estimate(), 5'000'000u);
    EXPECT_TRUE(m.SwitchMode(SelectionMode::kTime));
    // Time mode starts at 0, so the tree's size is never taken for the size of a range.
    EXPECT_EQ(m.Estimate(), 0u);
    m.SetEstimate(123);  // a time range's size
    EXPECT_TRUE(m.SwitchMode(SelectionMode::kTree));
    // The 123 set in time mode has not overwritten the tree's 5,000,000.
    EXPECT_EQ(m.Estimate(), 5'000'000u);
    // One MB is 1,048,576 bytes here: 5,000,000 / 1,048,576 = 4.768, rounded to two places.
    EXPECT_EQ(BackupWindowModel::SizeText(5'000'000), "4.77");
    EXPECT_EQ(BackupWindowModel::SizeText(0), "0.00");
}

TEST(BackupWindowModel, ControlsFollowModeAndActivity) {
    BackupWindowModel m;
    // The states are a snapshot and have to be fetched again after each change of mode or
    // activity.
    auto s = m.ControlStates();
    EXPECT_TRUE(s[IDC_SELECT_TREE]);
    EXPECT_FALSE(s[IDC_START_DAY]);
    EXPECT_FALSE(s[IDC_RANGE_SIZE]);
    EXPECT_TRUE(s[IDC_BACKUP]);
    EXPECT_FALSE(s[IDC_STOP]);

    m.SwitchMode(SelectionMode::kTime);
    s = m.ControlStates();
    EXPECT_FALSE(s[IDC_SELECT_TREE]);
    for (int id :
         {IDC_START_DAY, IDC_START_TIME, IDC_END_DAY, IDC_END_TIME, IDC_CAMERA_COMBO, IDC_RANGE_SIZE})
        EXPECT_TRUE(s[id]) << id;

    // While an estimate runs the selection stays usable; the commands wait for it.
    m.SetActivity(BackupWindowModel::Activity::kEstimating);
    s = m.ControlStates();
    EXPECT_TRUE(s[IDC_CAMERA_COMBO]);
    EXPECT_FALSE(s[IDC_RANGE_SIZE]);
    EXPECT_FALSE(s[IDC_BACKUP]);
    EXPECT_TRUE(s[IDC_STOP]);

    // While a backup runs only Stop.
    m.SetActivity(BackupWindowModel::Activity::kRunning);
    // This goes through the complete set of states, so a control added later has to be off during
    // a backup as well.
    for (auto [id, on] : m.ControlStates()) EXPECT_EQ(on, id == IDC_STOP) << id;
}

TEST(BackupWindowModel, EndOfARunAndProgress) {
    EXPECT_EQ(BackupWindowModel::OnFinished(BACKUP_COMPLETED).stringId, 38);
    EXPECT_TRUE(BackupWindowModel::OnFinished(BACKUP_COMPLETED).fullBar);
    EXPECT_EQ(BackupWindowModel::OnFinished(BACKUP_STOPPED).stringId, 39);
    EXPECT_EQ(BackupWindowModel::OnFinished(BACKUP_FILE_ERROR).stringId, 40);
    // Lack of space is shown in a box of its own, so there is no status string beside it.
    EXPECT_TRUE(BackupWindowModel::OnFinished(BACKUP_NO_SPACE).spaceBox);
    EXPECT_EQ(BackupWindowModel::OnFinished(BACKUP_NO_SPACE).stringId, 0);
    EXPECT_EQ(BackupWindowModel::OnFinished(BACKUP_NO_FRAME).stringId, 19);

    EXPECT_EQ(ProgressPercent(50, 0), 0);  // no estimate: nothing divides by it
    EXPECT_EQ(ProgressPercent(50, 200), 25);
    // 300 of 200 would be 150 percent; an estimate that was too low must not push the bar past its
    // end.
    EXPECT_EQ(ProgressPercent(300, 200), 100);
    // The third field is the day of the week, so 17 is the day of the month. The 33 seconds are
    // left out.
    EXPECT_EQ(ProgressText({2024, 5, 0, 17, 9, 4, 33, 0}), "2024-05-17 09 : 04");
    // The counts are sectors of 2,048 bytes, 512 to the MB: 1,024 give 2.00 and 335,872 give
    // 656.00.
    EXPECT_EQ(BackupWindowModel::DiscProgressText("CD/DVD writing...", 1024, 335872),
              "CD/DVD writing... 2.00/656.00 MB");
    EXPECT_EQ(BackupWindowModel::DiscProgressPercent(0, 0), 0);
}

TEST(BackupWindowModel, ScheduleEngineErrors) {
    EXPECT_EQ(BackupWindowModel::OnError(3).status, kStatusFileError);
    EXPECT_TRUE(BackupWindowModel::OnError(3).fileError);
    // Errors 4 and 7 use strings 36 and 67, the ones that status codes 6 and 10 have in the table
    // above.
    EXPECT_EQ(BackupWindowModel::OnError(4).stringId, 36);
    EXPECT_EQ(BackupWindowModel::OnError(5).status, kStatusMakeFile);
    EXPECT_EQ(BackupWindowModel::OnError(5).stringId, 0);
    EXPECT_EQ(BackupWindowModel::OnError(7).stringId, 67);
    // Error 30 only beeps and leaves the status at 0.
    EXPECT_TRUE(BackupWindowModel::OnError(30).beep);
    EXPECT_EQ(BackupWindowModel::OnError(30).status, 0);
    EXPECT_EQ(BackupWindowModel::OnError(8).stringId, 0);
    // The suffix begins with two line breaks, so FirstLine cuts it off again. Seconds are dropped:
    // 23:59:59 is shown as 23:59.
    EXPECT_EQ(BackupWindowModel::RangeSuffix({2024, 5, 0, 17, 9, 4, 0, 0}, {2024, 5, 0, 18, 23, 59, 59, 0}),
              "\n\n(2024-05-17 09:04 ~ 2024-05-18 23:59)");
}

}  // namespace
