// The remote session against the test recorder (oku-recsim) serving a store with MJPEG, wavelet and
// MPEG-4 cameras: the log-in, the day list and maps, sizes, whole-day backups checked frame by frame
// against the store, delayed acknowledgements and fragmented responses, stopping and lost links,
// keep-alive and the silence timer, remote control of the recorder's backup, the folder chooser and
// the schedule settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include "backup/core/RemoteBackupSession.h"
#include "backup/core/RemoteFolderModel.h"
#include "backup/core/tests/BackupTestUtil.h"
#include "backup/core/tests/RemoteDayStore.h"
#include "platform/testing/WaitFor.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace oku::backup;
using oku::recsim::testing::RecsimProcess;
using oku::testing::waitFor;
using remotetest::At;

namespace {

namespace fs = std::filesystem;

// What the session reported, kept for the test's thread.
class Events : public RemoteBackupEvents {
public:
    void OnRemoteDrop(int result) override {
        Add([&] { remoteDrops.push_back(result); });
    }
    void OnRecorderInfo(const RecorderInfo& i) override {
        Add([&] { info = i; });
    }
    void OnDayList(const std::vector<uint32_t>& d, bool awaited) override {
        // Each list replaces the one before, but only a list the session was waiting for adds to
        // dayLists, so a test can wait for the answer to its own request.
        Add([&] {
            days = d;
            dayLists += awaited ? 1 : 0;
        });
    }
    void OnDayMap(const SYSTEMTIME& day, const std::vector<uint8_t>& map) override {
        // Day and map change under one lock, so a reader never sees the map of one day beside the
        // date of another.
        Add([&] {
            mapDay = day;
            reasonMap = map;
        });
    }
    void OnSelectionSize(uint64_t bytes) override {
        Add([&] { sizes.push_back(bytes); });
    }
    void OnBackupProgress(const BackupProgress& p) override {
        Add([&] { progress.push_back(p); });
    }
    void OnBackupFileError(const std::string& text) override {
        Add([&] { fileErrors.push_back(text); });
    }
    void OnBackupFinished(const RemoteRunSummary& s) override {
        Add([&] { finished.push_back(s); });
    }
    void OnStatus(uint32_t s) override {
        Add([&] { statuses.push_back(s); });
    }
    void OnPrompt(uint32_t p) override {
        Add([&] { prompts.push_back(p); });
    }
    void OnDrives(const RemoteDrives& d) override {
        Add([&] { drives.push_back(d); });
    }
    void OnFolders(const RemoteFolders& f) override {
        Add([&] { folders.push_back(f); });
    }
    void OnSchedule(const ScheduleSettings& s) override {
        Add([&] { schedules.push_back(s); });
    }
    void OnFileCount(uint32_t n) override {
        Add([&] { fileCounts.push_back(n); });
    }
    // Counts the question and reads the test's setting in one locked step, then answers on the
    // calling thread before it returns.
    void ConfirmOverwrite(std::function<void(bool)> answer) override {
        bool yes = false;
        Add([&] {
            ++overwriteAsked;
            yes = allowOverwrite;
        });
        // Called with the lock released: the mutex is not recursive, so an answer that led to
        // another event on this thread would otherwise block in Add.
        answer(yes);
    }
    void OnLinkDropped(const LinkDrop& d) override {
        Add([&] { drops.push_back(d); });
    }

    // Returns a copy made under the lock, so the test can go through it while events still arrive.
    // Calling it inside a Wait predicate would lock the same mutex twice; predicates read the
    // members directly.
    template <class T>
    T Get(T Events::*member) {
        std::lock_guard<std::mutex> g(lock);
        return this->*member;
    }
    // Each try of the predicate runs under the lock, which is free again between tries so that
    // events can come in. The result is false when the time runs out first.
    template <class F>
    bool Wait(F pred, int ms = 60000) {
        return waitFor(
            [&] {
                std::lock_guard<std::mutex> g(lock);
                return pred();
            },
            ms);
    }

    // Guards every field below, allowOverwrite included, which the test writes and the callbacks
    // read.
    std::mutex lock;
    std::vector<int> remoteDrops;
    RecorderInfo info;
    std::vector<uint32_t> days;
    // Counts awaited day lists only: 1 after the log-in, 2 after one Update.
    int dayLists = 0;
    SYSTEMTIME mapDay{};
    // Empty until a first map comes, which is what the tests wait for; a second map would need
    // another sign, since the first one stays here.
    std::vector<uint8_t> reasonMap;
    std::vector<uint64_t> sizes;
    std::vector<BackupProgress> progress;
    std::vector<std::string> fileErrors;
    std::vector<RemoteRunSummary> finished;
    std::vector<uint32_t> statuses, prompts;
    std::vector<RemoteDrives> drives;
    std::vector<RemoteFolders> folders;
    std::vector<ScheduleSettings> schedules;
    std::vector<uint32_t> fileCounts;
    int overwriteAsked = 0;
    // Overwriting is refused unless a test changes this.
    bool allowOverwrite = false;
    std::vector<LinkDrop> drops;

private:
    // The one way the callbacks store what they got: the given function runs with the lock held,
    // so it must not call Get, Wait or another callback.
    template <class F>
    void Add(F f) {
        std::lock_guard<std::mutex> g(lock);
        f();
    }
};

// Gives each test a recorded store, a recorder process and one session. The store is ready after
// SetUp; the test then calls StartSim, sets any special behaviour with Command, and calls Connect.
class RemoteSessionTest : public ::testing::Test {
protected:
    // The recorder is not started here, because some tests must first add drives or files for it
    // to find.
    void SetUp() override {
        remotetest::RecordRecorderStore(root, rec);
        session = std::make_unique<RemoteBackupSession>(events);
    }
    // The session goes first, while the recorder still runs, so that it ends by its own closing
    // and not by a lost link. It also must not outlive the events it reports to.
    void TearDown() override {
        session.reset();
        sim.Stop();
    }
    // Extra arguments go after the fixed ones. A failed ASSERT leaves only this function, not the
    // test that called it.
    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--cameras", "1",       "--fps",
                                         "1",         "--store", (root.path() / "drives/C").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_TRUE(sim.Start(args, &error)) << error;
    }
    // Returns once the log-in's day list is in, so tests can read the days at once. The count must
    // be exactly 1, which allows one successful Connect per test; refused log-ins before it do no
    // harm.
    void Connect(uint8_t kind = kSessionRemoteBackup) {
        ASSERT_TRUE(session->ConnectTcp("127.0.0.1", sim.Port(), "admin", "admin", kind));
        ASSERT_TRUE(events.Wait([&] { return events.dayLists == 1; }));
    }
    // Reports a failure with the command and its error, and also returns it, so that a caller can
    // stop the test with ASSERT_TRUE.
    bool Command(const std::string& line) {
        std::string error;
        const bool ok = sim.Command(line, nullptr, &error);
        EXPECT_TRUE(ok) << line << ": " << error;
        return ok;
    }
    // Asks for January 5 as a whole: the slot map stays empty and the wholeDays entry at the same
    // index as the day is 1. Tests change the result to get other selections.
    RemoteRun WholeDay() {
        RemoteRun run;
        run.request.target = target;
        run.request.trailer = MakeTrailerTemplate("", "Org", "Owner");
        run.request.days.push_back(DaySelection{At(5, 0, 0), {}});
        run.wholeDays = {1};
        return run;
    }
    RemoteRunSummary RunToEnd(const RemoteRun& run) {
        // Finished runs pile up in the list, so the number before the start tells this run's end
        // from earlier ones: with 1 there already, the wait is for 2.
        const size_t before = events.Get(&Events::finished).size();
        EXPECT_TRUE(session->StartBackup(run));
        EXPECT_TRUE(events.Wait([&] { return events.finished.size() > before; }, 240000));
        const auto f = events.Get(&Events::finished);
        // If the run never finished, an empty summary is returned, not the last one of an earlier
        // run, and back() is not called on an empty list.
        return f.size() > before ? f.back() : RemoteRunSummary{};
    }
    // The pointers lead into rec, which must stay unchanged while they are used.
    std::vector<const storetest::Shot*> DayShots(int day) const { return remotetest::DayShots(rec, day); }
    void ExpectDayBackedUp() { remotetest::ExpectDayBackedUp(rec, target, 5); }

    // Declared before target, whose initializer calls root.path(); members are set up in the order
    // they are declared.
    oku::testing::TempRoot root;
    storetest::Recording rec;
    RecsimProcess sim;
    // Declared before session, so it is destroyed after it and the session's callbacks have a
    // valid object to the end.
    Events events;
    std::unique_ptr<RemoteBackupSession> session;
    // Only a path at this point; the remote control test relies on nothing creating it.
    fs::path target = root.path() / "target";
};

}  // namespace

TEST_F(RemoteSessionTest, ADayFromTheRecorderHoldsEveryFrameOnceByteForByte) {
    StartSim();
    Connect();
    EXPECT_EQ(session->Mode(), kModeRemoteBackup);
    EXPECT_EQ(events.Get(&Events::info).status, 1u);
    const auto days = events.Get(&Events::days);
    // The list holds packed days, so the dates are packed the same way before they are looked up.
    for (int d : {4, 5, 6})
        EXPECT_NE(std::find(days.begin(), days.end(), PackDay(At(d, 0, 0))), days.end()) << d;

    // The day's minute map, and the size of the day checked without its children loaded.
    ASSERT_TRUE(session->ExpandDay(At(5, 0, 0)));
    ASSERT_TRUE(events.Wait([&] { return !events.reasonMap.empty(); }));
    const auto map = events.Get(&Events::reasonMap);
    ASSERT_EQ(map.size(), kReasonMapBytes);
    // The map has 1440 minutes for each camera in turn: camera index 2 at 10:04 is 2 * 1440 + 604
    // = 3484. Only the first three cameras have recordings, and minute 605, which is 10:05, is
    // empty for them too.
    for (int c = 0; c < 16; ++c)
        for (int m : {0, 11, 600, 604, 605})
            EXPECT_EQ(map[static_cast<size_t>(c * 1440 + m)] != 0, c < 3 && m != 605) << c << " " << m;
    CheckContext check;
    check.level = 1;
    check.time = At(5, 0, 0);
    ASSERT_TRUE(session->CheckChanged(check, DaySelectionMap{}));
    ASSERT_TRUE(events.Wait([&] { return events.sizes.size() == 1; }));
    uint64_t dayBytes = 0;
    // A frame counts as its payload plus 56 bytes, so 1000 bytes of payload add 1056. The size the
    // recorder gives and the run's bytesDone must both match this sum.
    for (const auto* s : DayShots(5)) dayBytes += s->payload.size() + 56;
    EXPECT_EQ(events.Get(&Events::sizes)[0], dayBytes);

    const auto summary = RunToEnd(WholeDay());
    EXPECT_EQ(summary.result, BACKUP_COMPLETED);
    EXPECT_EQ(summary.framesCounted, DayShots(5).size());
    EXPECT_EQ(summary.bytesDone, dayBytes);
    EXPECT_TRUE(events.Get(&Events::fileErrors).empty());
    ExpectDayBackedUp();
}

TEST_F(RemoteSessionTest, WithEveryAcknowledgementDelayedAndResponsesInFragmentsTheRunCompletes) {
    // Used for the command and again for the shortest time allowed: 1000 frames written at 3 ms
    // each must take more than 3 s.
    constexpr int kAckDelayMs = 3;
    StartSim();
    // Both settings are made before Connect, so they are in force from the log-in on.
    ASSERT_TRUE(Command("backup ack-delay " + std::to_string(kAckDelayMs)));
    ASSERT_TRUE(Command("backup fragments 4 700"));  // frames in two or more pieces
    Connect();
    const auto summary = RunToEnd(WholeDay());
    EXPECT_EQ(summary.result, BACKUP_COMPLETED);
    EXPECT_EQ(summary.framesCounted, DayShots(5).size());
    EXPECT_GT(summary.bytesPerSecond, 0);
    // At least one delay per frame.
    EXPECT_GT(summary.seconds, kAckDelayMs / 1000.0 * static_cast<double>(summary.framesWritten));
    std::printf(
        "remote backup with %d ms per acknowledgement: %llu frames, %llu bytes in %.2f s, %.1f KB/s\n",
        kAckDelayMs, static_cast<unsigned long long>(summary.framesWritten),
        static_cast<unsigned long long>(summary.bytesDone), summary.seconds, summary.bytesPerSecond / 1024);
    // Puts the speed into the test report as a property; it has no limit to meet beyond being
    // above zero.
    RecordProperty("bytes_per_second", std::to_string(static_cast<long long>(summary.bytesPerSecond)));
    ExpectDayBackedUp();
}

TEST_F(RemoteSessionTest, ASlotSelectionAndItsSizeComeFromTheMap) {
    StartSim();
    Connect();
    DaySelectionMap map;
    // The indexes are camera, hour and five-minute slot, all from zero, so camera index 1 is the
    // folder "Cam 2".
    map.at[1][10][0] = 1;  // camera 2, 10:00-10:04
    CheckContext check;
    check.level = 4;
    check.time = At(5, 10, 0);
    check.camera = 1;
    ASSERT_TRUE(session->CheckChanged(check, map));
    ASSERT_TRUE(events.Wait([&] { return events.sizes.size() == 1; }));
    // The expected size is worked out from the store: minute / 5 is 0 for minutes 0 to 4, while
    // 10:05 gives 1 and is left out.
    uint64_t bytes = 0;
    size_t frames = 0;
    for (const auto* s : DayShots(5))
        if (s->camera == 1 && s->time.wHour == 10 && s->time.wMinute / 5 == 0) {
            bytes += s->payload.size() + 56;
            ++frames;
        }
    EXPECT_EQ(events.Get(&Events::sizes)[0], bytes);
    RemoteRun run = WholeDay();
    run.request.days[0].map = map;
    // With the whole-day mark off, the map decides what is copied.
    run.wholeDays = {0};
    const auto summary = RunToEnd(run);
    EXPECT_EQ(summary.result, BACKUP_COMPLETED);
    // Without this, a store with nothing in the slot would let the count below pass as 0 equal to
    // 0.
    ASSERT_GT(frames, 0u);
    EXPECT_EQ(summary.framesCounted, frames);
    // One leaf, led in by the wavelet chain from the day's last key frame before it.
    const auto leaves = backuptest::Leaves(target);
    ASSERT_EQ(leaves.size(), 1u);
    // Hours and minutes in folder names are padded with a space to two places, hence " 0-
    // 4Minute".
    EXPECT_EQ(leaves.begin()->first, "2003-01-05/Cam 2/10Hour/ 0- 4Minute");
    const auto leaf = backuptest::ReadLeaf(leaves.begin()->second);
    // The lead-in frames are in the leaf but not in framesCounted, so the leaf holds more than the
    // slot's own frames.
    EXPECT_GT(leaf.frames.size(), frames);
    EXPECT_EQ(leaf.frames[0].payload[3], 0xA0);
}

TEST_F(RemoteSessionTest, ATimeRangeGoesIntoOneLeafACameraNamedAfterItsStart) {
    StartSim();
    Connect();
    RemoteRun run;
    run.request.target = target;
    // In this mode the start, end and camera marks make the selection; the list of days stays
    // empty.
    run.request.mode = SelectionMode::kTime;
    run.request.start = At(5, 0, 3);
    // The end is 00:06:59, so all of minute 6 belongs to the range.
    run.request.end = At(5, 0, 6, 59);
    run.request.cameras[1] = run.request.cameras[2] = 1;
    // A reference to the array keeps its length of 16 in the type, and the size request and the
    // run share the same marks.
    const uint8_t(&cameras)[16] = run.request.cameras;
    ASSERT_TRUE(session->RequestRangeSize(run.request.start, run.request.end, cameras));
    ASSERT_TRUE(events.Wait([&] { return events.sizes.size() == 1; }));
    uint64_t bytes = 0;
    std::map<int, std::vector<const storetest::Shot*>> want;
    for (const auto* s : DayShots(5))
        if ((s->camera == 1 || s->camera == 2) && s->time.wHour == 0 && s->time.wMinute >= 3 &&
            s->time.wMinute <= 6) {
            bytes += s->payload.size() + 56;
            want[s->camera].push_back(s);
        }
    EXPECT_EQ(events.Get(&Events::sizes)[0], bytes);
    run.request.estimate = bytes;
    const auto summary = RunToEnd(run);
    EXPECT_EQ(summary.result, BACKUP_COMPLETED);
    EXPECT_EQ(summary.bytesDone, bytes);
    const auto leaves = backuptest::Leaves(target);
    // One leaf for each camera, although minutes 3 to 6 cross the five-minute border at 5 that
    // would split a slot selection.
    ASSERT_EQ(leaves.size(), 2u);
    for (int c : {1, 2}) {
        const auto leaf = backuptest::ReadLeaf(
            leaves.at("2003-01-05/Cam " + std::to_string(c + 1) + "/ 0Hour/From  3Minute"));
        // The lead-in first, uncounted; then the range's frames.
        ASSERT_FALSE(leaf.minutes.empty());
        // The first minute entry points at the first frame of the range, so it is also the number
        // of lead-in frames: with 4, frames 0 to 3 lead in and frame 4 is compared with
        // want[c][0].
        const uint32_t first = leaf.minutes[0].frameIndex;
        ASSERT_EQ(leaf.frames.size() - first, want[c].size());
        for (size_t n = 0; n < want[c].size(); ++n)
            backuptest::ExpectFrame(leaf.frames[first + n], *want[c][n]);
        // Lead-in frames must come from before the range, which starts at minute 3.
        for (uint32_t n = 0; n < first; ++n) EXPECT_LT(+leaf.frames[n].record.minute, 3);
    }
}

TEST_F(RemoteSessionTest, LogInRefusalsGiveTheirTexts) {
    StartSim();
    EXPECT_FALSE(session->ConnectTcp("127.0.0.1", sim.Port(), "admin", "wrong", kSessionRemoteBackup));
    EXPECT_EQ(session->LoginResult(), 2);
    // The log-in result and the text's number are different scales: result 2 gives text 1.
    EXPECT_EQ(RemoteBackupSession::LoginErrorStringId(session->LoginResult()), 1);  // "Access denied."
    ASSERT_TRUE(Command("backup refuse 3"));
    EXPECT_FALSE(session->ConnectTcp("127.0.0.1", sim.Port(), "admin", "admin", kSessionRemoteBackup));
    EXPECT_EQ(RemoteBackupSession::LoginErrorStringId(session->LoginResult()), 2);  // "Server is busy."
    EXPECT_EQ(session->Mode(), kModeLocal);
    // The password never reaches the log.
    for (const auto& line : sim.Log()) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    // The same session logs in after two refusals, so a refusal must leave it fit for another try.
    ASSERT_TRUE(Command("backup refuse off"));
    Connect();
}

TEST_F(RemoteSessionTest, KeepAlivesAreAnsweredAndTheFourthSilentTickDropsTheLink) {
    StartSim();
    ASSERT_TRUE(Command("backup keepalive 100"));
    Connect();
    EXPECT_TRUE(sim.WaitForLog("rx 21 2048"));
    // With keep-alives off and the recorder silent, nothing arrives to set the count back between
    // the ticks.
    ASSERT_TRUE(Command("backup keepalive off"));
    ASSERT_TRUE(Command("silent on"));
    // The test calls the ticks itself, so no real timer has to run out.
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(session->SilenceTick());
    // A response in between starts the count again.
    ASSERT_TRUE(Command("silent off"));
    // Update asks for the day list again; its arrival is the response that sets the count to 0.
    ASSERT_TRUE(session->Update());
    ASSERT_TRUE(events.Wait([&] { return events.dayLists == 2; }));
    EXPECT_EQ(session->SilentTicks(), 0);
    ASSERT_TRUE(Command("silent on"));
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(session->SilenceTick());
    EXPECT_TRUE(session->SilenceTick());
    ASSERT_TRUE(events.Wait([&] { return !events.drops.empty(); }));
    EXPECT_TRUE(events.Get(&Events::drops)[0].wasRemote);
    EXPECT_EQ(session->Mode(), kModeLocal);
    // Without a link the count is -1, and a further tick neither counts nor reports a second drop.
    EXPECT_EQ(session->SilentTicks(), -1);
    EXPECT_FALSE(session->SilenceTick());
}

TEST_F(RemoteSessionTest, StopAndALostLinkEndARunWithItsLeavesReadable) {
    StartSim();
    // The slow acknowledgements keep the run going long enough for the stop to land in the middle
    // of it.
    ASSERT_TRUE(Command("backup ack-delay 30"));
    Connect();
    ASSERT_TRUE(session->StartBackup(WholeDay()));
    ASSERT_TRUE(events.Wait([&] { return events.progress.size() >= 3; }));
    ASSERT_TRUE(session->StopBackup());
    ASSERT_TRUE(events.Wait([&] { return events.finished.size() == 1; }));
    EXPECT_EQ(events.Get(&Events::finished)[0].result, BACKUP_STOPPED);
    // A stopped run must still close its leaves: each one on disk has its trailer.
    for (const auto& [rel, folder] : backuptest::Leaves(target))
        EXPECT_TRUE(backuptest::ReadLeaf(folder).trailer.present) << rel;

    // Again, and this time the recorder drops the data connection.
    fs::remove_all(target);
    // Progress from the first run is still in the list, so the second run is under way only when
    // three more reports are there.
    const size_t seen = events.Get(&Events::progress).size();
    ASSERT_TRUE(session->StartBackup(WholeDay()));
    ASSERT_TRUE(events.Wait([&] { return events.progress.size() >= seen + 3; }));
    ASSERT_TRUE(Command("close 20"));
    // Both the end of the run and the drop are awaited, since the test does not rely on which
    // comes first.
    ASSERT_TRUE(events.Wait([&] { return events.finished.size() == 2 && !events.drops.empty(); }));
    // A lost link ends the run with the same result as a stop by the operator.
    EXPECT_EQ(events.Get(&Events::finished)[1].result, BACKUP_STOPPED);
    EXPECT_EQ(session->Mode(), kModeLocal);
    const auto leaves = backuptest::Leaves(target);
    EXPECT_FALSE(leaves.empty());
    for (const auto& [rel, folder] : leaves) EXPECT_TRUE(backuptest::ReadLeaf(folder).trailer.present) << rel;
}

TEST_F(RemoteSessionTest, RemoteControlRunsTheRecordersOwnBackup) {
    // The drive is made before the recorder starts and stands for D: in the target path below.
    const fs::path d = root.makeDrive('D');
    StartSim();
    Connect(kSessionRemoteControl);
    EXPECT_EQ(session->Mode(), kModeRemoteControl);
    RemoteRun run = WholeDay();
    // This path is on the recorder's drives; the local target is still set in the request, which
    // lets the test show that it is not used.
    run.recorderTarget = "D:\\backup\\";
    const auto summary = RunToEnd(run);
    EXPECT_EQ(summary.result, BACKUP_COMPLETED);
    EXPECT_FALSE(events.Get(&Events::progress).empty());
    EXPECT_TRUE(sim.WaitForLog("backup target D:\\backup\\"));
    // The recorder wrote the tree on its own drive; nothing came here.
    const auto written = backuptest::Leaves(d / "backup");
    EXPECT_FALSE(written.empty());
    EXPECT_FALSE(fs::exists(target));

    ASSERT_TRUE(Command("backup no-space on"));
    // The same session and request run again, and the lack of space comes back as the run's
    // result, with the link still up.
    EXPECT_EQ(RunToEnd(run).result, BACKUP_NO_SPACE);
    ASSERT_TRUE(Command("backup status 3"));
    ASSERT_TRUE(Command("backup prompt 2"));
    ASSERT_TRUE(events.Wait([&] { return !events.statuses.empty() && !events.prompts.empty(); }));
    EXPECT_EQ(events.Get(&Events::statuses)[0], 3u);
    EXPECT_EQ(events.Get(&Events::prompts)[0], 2u);
    // 2045 ends the link.
    ASSERT_TRUE(Command("backup close"));
    ASSERT_TRUE(events.Wait([&] { return !events.drops.empty(); }));
}

TEST_F(RemoteSessionTest, TheChooserListsTheRecordersDrivesAndFolders) {
    const fs::path d = root.makeDrive('D');
    fs::create_directories(d / "Backup" / "2003");
    fs::create_directories(d / "archive");
    StartSim();
    Connect(kSessionRemoteControl);
    RemoteFolderModel model;
    ASSERT_TRUE(session->RequestDrives());
    ASSERT_TRUE(events.Wait([&] { return !events.drives.empty(); }));
    model.FillDrives(events.Get(&Events::drives)[0]);
    std::vector<std::string> roots;
    for (int r : model.Roots()) roots.push_back(model.At(r).text);
    EXPECT_EQ(roots, (std::vector<std::string>{"C:", "D:"}));

    const int drive = model.Roots()[1];
    // Gives the path to ask the recorder for, or nothing if no request is needed, so it is checked
    // before use.
    const auto path = model.Expanding(drive, true);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "D:\\");
    ASSERT_TRUE(session->ExpandFolder(*path));
    ASSERT_TRUE(events.Wait([&] { return events.folders.size() == 1; }));
    // The answer is matched to the item that was expanded, and that item's index is returned.
    EXPECT_EQ(model.FillFolders(events.Get(&Events::folders)[0]), drive);
    const auto children = model.Children(drive);
    ASSERT_EQ(children.size(), 2u);
    // The order ignores case: by plain character codes "Backup" would come before "archive".
    EXPECT_EQ(model.At(children[0]).text, "archive");
    EXPECT_EQ(model.Path(children[1]), "D:\\Backup\\");
    // A folder without folders: its placeholder goes, nothing comes.
    ASSERT_TRUE(session->ExpandFolder(*model.Expanding(children[0], true)));
    ASSERT_TRUE(events.Wait([&] { return events.folders.size() == 2; }));
    model.FillFolders(events.Get(&Events::folders)[1]);
    EXPECT_TRUE(model.At(children[0]).children.empty());
    // Paths that leave a drive are not listed.
    ASSERT_TRUE(session->ExpandFolder("D:\\..\\..\\"));
    // A refused path is answered too, with a status other than 0, so the wait ends.
    ASSERT_TRUE(events.Wait([&] { return events.folders.size() == 3; }));
    EXPECT_NE(events.Get(&Events::folders)[2].status, 0);
}

TEST_F(RemoteSessionTest, OverwriteGoesToTheRecorderOnlyWhenTheOperatorSaysSo) {
    const fs::path d = root.makeDrive('D');
    fs::create_directories(d / "OkuBackup");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // recorder starts.
    std::ofstream(d / "OkuBackup" / "oku.inx") << "x";
    StartSim();
    Connect(kSessionRemoteControl);
    ASSERT_TRUE(session->RequestFileCount(3));
    ASSERT_TRUE(events.Wait([&] { return !events.fileCounts.empty(); }));
    EXPECT_EQ(events.Get(&Events::fileCounts)[0], 1u);
    ASSERT_TRUE(session->RequestSchedule());
    ASSERT_TRUE(events.Wait([&] { return !events.schedules.empty(); }));
    // The recorder's own record is changed and sent back, so the bytes the test does not touch
    // keep their values.
    auto record = events.Get(&Events::schedules)[0].record;
    EXPECT_EQ(oku::bytes::loadLe16(record.data()), 512);
    record[kScheduleUseAt] = 1;
    record[kScheduleOverwriteAt] = 1;
    // A refusal by the operator is not a failure: the call returns true and sends nothing. The
    // question is asked before it returns, so the count can be checked without waiting.
    ASSERT_TRUE(session->SendSchedule(record));
    EXPECT_EQ(events.Get(&Events::overwriteAsked), 1);
    {
        // The block ends the lock before SendSchedule, whose question takes the same mutex and
        // would otherwise never get it.
        std::lock_guard<std::mutex> g(events.lock);
        events.allowOverwrite = true;
    }
    ASSERT_TRUE(session->SendSchedule(record));
    EXPECT_EQ(events.Get(&Events::overwriteAsked), 2);
    ASSERT_TRUE(sim.WaitForLog("backup schedule use=1 overwrite=1"));
    EXPECT_EQ(sim.LogLines("backup schedule").size(), 1u);  // the refused one never went
    // Without overwrite nothing is asked.
    record[kScheduleOverwriteAt] = 0;
    ASSERT_TRUE(session->SendSchedule(record));
    EXPECT_TRUE(sim.WaitForLog("backup schedule use=1 overwrite=0"));
    // Still 2: the record without overwrite went out with no question.
    EXPECT_EQ(events.Get(&Events::overwriteAsked), 2);
}
