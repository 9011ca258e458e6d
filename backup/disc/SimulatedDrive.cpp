/*
 * Plays an MMC recorder in software: sectors go into a medium file at their LBA times 2048, while
 * tracks, sessions and capacity live in a text file beside it. load reads or creates the pair;
 * execute then logs the command and either answers with a planned failure or passes it to run,
 * which picks the handler by opcode. Handlers work on medium_ and save it when a track is opened
 * or closed or the cache is flushed. One mutex guards this state, and the methods named Locked,
 * like the handlers, expect it held. open must come before execute.
 */
#include "backup/disc/SimulatedDrive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/Bytes.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace oku::disc {

using oku::bytes::loadBe16;
using oku::bytes::loadBe32;
using oku::bytes::storeBe16;
using oku::bytes::storeBe32;

namespace {

constexpr uint32_t kSector = 2048;
constexpr const char* kStateMagic = "oku simulated medium 1";
constexpr size_t kMaxTracks = 9999;
// Lead-out, lead-in and pre-gap between sessions, in sectors: the first session's and the later ones'
// on CD; a border on DVD.
constexpr uint32_t kCdFirstGap = 11400;
constexpr uint32_t kCdLaterGap = 6900;
constexpr uint32_t kDvdGap = 2048;
constexpr uint32_t kSessionAlign = 32;

// Sense keys and codes the drive answers with.
constexpr uint8_t kNotReady = 0x02, kMediumError = 0x03, kIllegalRequest = 0x05, kUnitAttention = 0x06;

// An address as the reply wants it: LBA, or M:S:F counted from 150 sectors before LBA 0.
void putAddress(uint8_t* p, uint32_t lba, bool msf) {
    if (!msf) {
        storeBe32(p, lba);
        return;
    }
    // LBA 0 becomes 00:02:00 and LBA 359846 becomes 79:59:71, with 75 frames to the second.
    uint32_t a = lba + 150;
    p[0] = 0;
    // A DVD address outgrows the minutes byte, so it stops at 255: LBA 2298496 would be minute
    // 510.
    p[1] = static_cast<uint8_t>(std::min<uint32_t>(a / (60 * 75), 255));
    p[2] = static_cast<uint8_t>(a / 75 % 60);
    p[3] = static_cast<uint8_t>(a % 75);
}

uint32_t roundUp(uint64_t v, uint32_t to) {
    // The sum is made in 64 bits, so that a value near the 32-bit limit is capped instead of
    // wrapping; 12400 rounded to 32 gives 12416.
    return static_cast<uint32_t>(std::min<uint64_t>((v + to - 1) / to * to, UINT32_MAX));
}

// Copies a built reply into the caller's buffer, as much as both allow.
void give(const std::vector<uint8_t>& reply, uint32_t allocation, uint8_t* data, uint32_t length) {
    // A short allocation is no error: the caller gets the first bytes, whose length field still
    // tells the full size, and can ask again with more room.
    size_t n = std::min<size_t>({reply.size(), allocation, length});
    if (data && n) std::memcpy(data, reply.data(), n);
}

}  // namespace

// What a handler decided, before it becomes a SCSI outcome: execute turns a failed one into a
// check condition with this key, code and qualifier.
struct SimulatedDrive::Reply {
    bool good = true;
    uint8_t key = 0, code = 0, qualifier = 0;

    static Reply ok() { return {}; }
    static Reply fail(uint8_t key, uint8_t code, uint8_t qualifier = 0) {
        return {false, key, code, qualifier};
    }
};

// Both spellings of DVD+R are accepted; simProfileName gives back only the first, and the four
// names it gives parse here again.
std::optional<SimProfile> simProfileByName(std::string_view name) {
    if (name == "cdr") return SimProfile::CdR;
    if (name == "cdrw") return SimProfile::CdRw;
    if (name == "dvdr") return SimProfile::DvdR;
    if (name == "dvdplusr" || name == "dvd+r") return SimProfile::DvdPlusR;
    return std::nullopt;
}

const char* simProfileName(SimProfile p) {
    switch (p) {
        case SimProfile::CdR:
            return "cdr";
        case SimProfile::CdRw:
            return "cdrw";
        case SimProfile::DvdR:
            return "dvdr";
        case SimProfile::DvdPlusR:
            return "dvdplusr";
    }
    return "?";
}

uint32_t simCapacity(SimProfile p) {
    switch (p) {
        case SimProfile::CdR:
        case SimProfile::CdRw:
            return 359846;  // 80 minutes
        case SimProfile::DvdR:
            return 2298496;
        case SimProfile::DvdPlusR:
            return 2295104;
    }
    return 0;
}

namespace {

fs::path statePath(const fs::path& file) {
    fs::path p = file;
    p += ".state";
    return p;
}

// Fills m while it reads, so after false m may hold half a medium and has to be dropped. A line is
// a key and its numbers; an unknown key or a number out of range fails the whole text, and a blank
// line is passed over. The order of tracks and sessions is checked at the end, once all lines are
// in.
bool parseState(const std::string& text, SimMedium& m, std::string* why) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kStateMagic) {
        *why = "not a simulated medium's state";
        return false;
    }
    bool haveProfile = false, haveCapacity = false;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string key;
        if (!(f >> key)) continue;
        unsigned long long a = 0, b = 0, c = 0, d = 0, e = 0;
        if (key == "profile" && (f >> a)) {
            auto p = static_cast<SimProfile>(a);
            // simCapacity answers 0 for a value it does not know, which serves here as the test
            // whether the profile exists.
            if (a > 0xFFFF || !simCapacity(p)) return *why = "unknown profile", false;
            m.profile = p;
            haveProfile = true;
        } else if (key == "capacity" && (f >> a) && a > 0 && a <= UINT32_MAX) {
            m.capacity = static_cast<uint32_t>(a);
            haveCapacity = true;
        } else if (key == "sessions" && (f >> a) && a <= 0xFFFF) {
            m.closedSessions = static_cast<uint16_t>(a);
        } else if (key == "closed" && (f >> a) && a <= 1) {
            m.discClosed = a == 1;
        } else if (key == "track" && (f >> a >> b >> c >> d >> e) && a <= UINT32_MAX && b <= UINT32_MAX &&
                   c <= UINT32_MAX && d >= 1 && d <= 0xFFFF && e <= 1) {
            if (m.tracks.size() >= kMaxTracks) return *why = "too many tracks", false;
            m.tracks.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                                static_cast<uint16_t>(d), e == 1});
        } else {
            return *why = "bad line: " + line, false;
        }
    }
    if (!haveProfile || !haveCapacity) return *why = "profile or capacity missing", false;
    // The tracks follow each other inside the medium, sessions in order and none left out (the first
    // track in session 1), only the last one open.
    uint64_t end = 0;
    uint16_t session = 1;
    for (size_t i = 0; i < m.tracks.size(); ++i) {
        const SimTrack& t = m.tracks[i];
        // A track takes up its reservation even when less is written: start 0, reserved 1000 and
        // written 200 ends at 1000.
        uint64_t tEnd = uint64_t{t.start} + std::max(t.written, t.reserved);
        // A session number may repeat or go up by one: after session 1 comes 1 or 2, not 3. An
        // open track must be the last and lie in the session after the closed ones, since
        // openTrack and nextStart look at the last track only.
        if (t.start < end || tEnd > m.capacity || (t.reserved && t.written > t.reserved) ||
            t.session < session || t.session > session + (i == 0 ? 0 : 1) ||
            t.session > m.closedSessions + 1 || (!t.closed && i + 1 != m.tracks.size()) ||
            (!t.closed && t.session <= m.closedSessions))
            return *why = "inconsistent tracks", false;
        end = tEnd;
        session = t.session;
    }
    // Two closed sessions with tracks in session 1 only are refused, as readToc looks for a track
    // of the last closed session and relies on finding one.
    if (m.closedSessions > (m.tracks.empty() ? 0 : m.tracks.back().session))
        return *why = "inconsistent sessions", false;
    return true;
}

}  // namespace

SimulatedDrive::SimulatedDrive(fs::path file, oku::File medium)
    : file_(std::move(file)), mediumFile_(std::move(medium)) {}

SimulatedDrive::~SimulatedDrive() {
    oku::MutexLock lock(m_);
    saveLocked(nullptr);
}

// Opens the medium kept in the file or starts a blank one. An existing file must have a state that
// parses and, when a profile is given, match it, so an unrelated file is refused rather than
// written over. A new medium takes the profile asked for, CD-R by default, and its state is saved
// before the drive is handed out.
std::shared_ptr<SimulatedDrive> SimulatedDrive::load(const fs::path& file, std::optional<SimProfile> profile,
                                                     std::string* error) {
    auto fail = [&](std::string text) -> std::shared_ptr<SimulatedDrive> {
        if (error) *error = file.string() + ": " + text;
        return nullptr;
    };
    std::error_code ec;
    bool exists = fs::exists(file, ec);
    SimMedium m;
    std::string stateText;
    if (exists) {
        auto text = oku::readWholeFile(statePath(file), 1 << 20);
        if (!text)
            return fail("exists but is no simulated medium (no " + statePath(file).filename().string() + ")");
        stateText.assign(text->begin(), text->end());
        std::string why;
        if (!parseState(stateText, m, &why)) return fail(why);
        if (profile && *profile != m.profile)
            return fail(std::string("holds a ") + simProfileName(m.profile) + " medium");
    } else {
        m.profile = profile.value_or(SimProfile::CdR);
        m.capacity = simCapacity(m.profile);
    }
    oku::File medium = oku::File::openOrCreate(file, 0644);
    if (!medium) return fail(std::strerror(errno));
    std::shared_ptr<SimulatedDrive> drive(new SimulatedDrive(file, std::move(medium)));
    // Declared after the drive, so on a failed save the lock is released before the drive is
    // destroyed; the destructor takes the same mutex.
    oku::MutexLock lock(drive->m_);
    std::string saveError;
    if (exists) {
        drive->adoptLocked(std::move(m), std::move(stateText));
    } else {
        drive->medium_ = std::move(m);
        // Without a state file the next load would refuse the medium file just created.
        if (!drive->saveLocked(&saveError)) return fail(saveError);
    }
    return drive;
}

// A medium read from its state: an open track was being written when the state was saved, and what a
// write put into the medium file since then is on the medium, as on a real disc whose writer stopped.
void SimulatedDrive::adoptLocked(SimMedium m, std::string fileText) {
    if (!m.tracks.empty() && !m.tracks.back().closed) {
        SimTrack& t = m.tracks.back();
        const int64_t bytes = mediumFile_.size();
        const uint64_t end = bytes > 0 ? uint64_t(bytes) / kSector : 0;
        const uint64_t limit = t.reserved ? uint64_t{t.start} + t.reserved : m.capacity;
        // Sectors lie in the file at their LBA, so its end tells how far the last track got: start
        // 1024, saved with 0 written, and a file of 1124 sectors give 100. The count can only grow
        // here, and it stops at the reservation or the capacity.
        if (end > uint64_t{t.start} + t.written)
            t.written = static_cast<uint32_t>(std::min(end, limit) - t.start);
    }
    medium_ = std::move(m);
    // Written again only once it changes: what the file holds, with the written part taken from the
    // medium file, is no change.
    saved_ = stateLocked();
    // The text as read, which may differ from saved_ after the correction above; reloadLocked
    // compares the file with this one.
    seen_ = std::move(fileText);
}

// Takes up a state that another program wrote. A file that cannot be read or does not parse leaves
// the present medium in place, and text equal to seen_ holds nothing new.
void SimulatedDrive::reloadLocked() {
    auto text = oku::readWholeFile(statePath(file_), 1 << 20);
    if (!text) return;
    std::string state(text->begin(), text->end());
    if (state == seen_) return;
    SimMedium m;
    std::string why;
    if (parseState(state, m, &why)) adoptLocked(std::move(m), std::move(state));
}

std::shared_ptr<SimulatedDrive> SimulatedDrive::fromDriveName(std::string_view name, std::string* error) {
    constexpr std::string_view kPrefix = "fake:";
    if (name.substr(0, kPrefix.size()) != kPrefix) {
        if (error) *error = "not a simulated drive: " + std::string(name);
        return nullptr;
    }
    return fromMedium(name.substr(kPrefix.size()), {}, error);
}

// Splits the file from the kind and loads the medium. disc.img:cdrw asks for a CD-RW in disc.img;
// disc.img alone takes the kind it already has or, when new, CD-R. A relative path is placed under
// base when base is given.
std::shared_ptr<SimulatedDrive> SimulatedDrive::fromMedium(std::string_view medium, const fs::path& base,
                                                           std::string* error) {
    std::string_view rest = medium;
    std::optional<SimProfile> profile;
    // What follows the last colon names the medium, so a kind not known is refused, not taken as
    // part of the file name.
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        std::string_view kind = rest.substr(colon + 1);
        if (!(profile = simProfileByName(kind))) {
            if (error) *error = "unknown medium kind \"" + std::string(kind) + "\" (cdr, cdrw, dvdr, dvd+r)";
            return nullptr;
        }
        rest = rest.substr(0, colon);
    }
    if (rest.empty()) {
        if (error) *error = "no medium file in " + std::string(medium);
        return nullptr;
    }
    fs::path file(std::string{rest});
    if (file.is_relative() && !base.empty()) file = base / file;
    return load(file, profile, error);
}

// Writes the lines parseState reads, the numbers of a track in the order start, reserved, written,
// session, closed. Both have to change together. saveLocked also compares this text to find out
// whether anything changed.
std::string SimulatedDrive::stateLocked() const {
    std::ostringstream out;
    out << kStateMagic << "\nprofile " << static_cast<unsigned>(medium_.profile) << "\ncapacity "
        << medium_.capacity << "\nsessions " << medium_.closedSessions << "\nclosed "
        << (medium_.discClosed ? 1 : 0) << "\n";
    for (const SimTrack& t : medium_.tracks)
        out << "track " << t.start << " " << t.reserved << " " << t.written << " " << t.session << " "
            << (t.closed ? 1 : 0) << "\n";
    return out.str();
}

bool SimulatedDrive::saveLocked(std::string* error) const {
    std::string text = stateLocked();
    // An unchanged medium is not written again, so callers can save without knowing whether they
    // changed it.
    if (text == saved_) return true;
    if (oku::writeFileAtomic(statePath(file_),
                             {reinterpret_cast<const uint8_t*>(text.data()), text.size()})) {
        // The file now holds this text and it came from here, so the next open does not reload it.
        // After a failure both stay as they were, and the next save tries again.
        saved_ = seen_ = std::move(text);
        return true;
    }
    if (error) *error = statePath(file_).string() + ": cannot be written";
    return false;
}

// Admits one exclusive user: while it has the drive, another open fails with EBUSY. Opening over a
// shared open is allowed, and the newer mode replaces the older.
bool SimulatedDrive::open(bool exclusive, int* error) {
    oku::MutexLock lock(m_);
    if (open_ && exclusive_) {
        if (error) *error = EBUSY;
        return false;
    }
    // Another program may have written the medium since (a medium changed in the tray).
    if (!open_) reloadLocked();
    open_ = true;
    exclusive_ = exclusive;
    ++opens_;
    if (exclusive) ++exclusiveOpens_;
    return true;
}

void SimulatedDrive::close() {
    oku::MutexLock lock(m_);
    // Saves the sectors counted since the last save; write10 itself saves only when it starts a
    // track.
    if (open_) saveLocked(nullptr);
    open_ = false;
    exclusive_ = false;
}

bool SimulatedDrive::isOpen() const {
    oku::MutexLock lock(m_);
    return open_;
}

std::string SimulatedDrive::name() const {
    return "fake:" + file_.string();
}

// The given number of commands matching the opcode answer not ready; a negative opcode matches any
// command. Others run as usual and do not use up the count.
void SimulatedDrive::failNotReady(int times, int opcode) {
    oku::MutexLock lock(m_);
    notReady_ = times;
    notReadyOpcode_ = opcode;
}
void SimulatedDrive::failUnitAttentionOnce() {
    oku::MutexLock lock(m_);
    unitAttention_ = true;
}
void SimulatedDrive::failMediumErrorAt(uint32_t lba) {
    oku::MutexLock lock(m_);
    mediumError_ = lba;
}
void SimulatedDrive::setWriteDelay(std::chrono::milliseconds delay) {
    oku::MutexLock lock(m_);
    writeDelay_ = delay;
}
void SimulatedDrive::setBusyAfterImmediate(int commands) {
    oku::MutexLock lock(m_);
    busyAfterImmediate_ = commands;
}
void SimulatedDrive::setBlockDescriptor(bool on) {
    oku::MutexLock lock(m_);
    blockDescriptor_ = on;
}
void SimulatedDrive::setWritePageLength(uint8_t length) {
    oku::MutexLock lock(m_);
    // The floor keeps the page long enough for the bytes that modeSense and modeSelect index, up
    // to byte 11.
    pageLength_ = std::max<uint8_t>(length, 14);
}

// Ends the disc directly, without a command. An open track is closed first and then its session
// counts as closed, so the saved state still passes parseState. From then on writes and
// reservations are refused.
void SimulatedDrive::closeDisc() {
    oku::MutexLock lock(m_);
    closeOpenTrack();
    if (!medium_.tracks.empty() && medium_.tracks.back().session > medium_.closedSessions)
        medium_.closedSessions = medium_.tracks.back().session;
    medium_.discClosed = true;
    saveLocked(nullptr);
}

SimMedium SimulatedDrive::medium() const {
    oku::MutexLock lock(m_);
    return medium_;
}
std::vector<std::vector<uint8_t>> SimulatedDrive::commands() const {
    oku::MutexLock lock(m_);
    return log_;
}
void SimulatedDrive::clearCommands() {
    oku::MutexLock lock(m_);
    log_.clear();
}
int SimulatedDrive::opens() const {
    oku::MutexLock lock(m_);
    return opens_;
}
int SimulatedDrive::exclusiveOpens() const {
    oku::MutexLock lock(m_);
    return exclusiveOpens_;
}
uint8_t SimulatedDrive::writeType() const {
    oku::MutexLock lock(m_);
    return writeType_;
}
uint8_t SimulatedDrive::multiSession() const {
    oku::MutexLock lock(m_);
    return multiSession_;
}

bool SimulatedDrive::isCd() const {
    return medium_.profile == SimProfile::CdR || medium_.profile == SimProfile::CdRw;
}

// The pointer leads into the tracks vector, so adding or removing a track can make it invalid;
// write10 fetches it anew after its push_back.
SimTrack* SimulatedDrive::openTrack() {
    if (medium_.tracks.empty() || medium_.tracks.back().closed) return nullptr;
    return &medium_.tracks.back();
}

// Where the invisible track starts: after the last track, and after the lead-out and lead-in of a
// closed session.
uint32_t SimulatedDrive::nextStart() const {
    if (medium_.tracks.empty()) return 0;
    const SimTrack& last = medium_.tracks.back();
    uint64_t end = uint64_t{last.start} + std::max(last.written, last.reserved);
    // A closed session adds a gap before the next track. On a CD whose first session ends at 1000,
    // 1000 + 11400 = 12400 is rounded to 12416; after a later session 6900 is added instead. With
    // the session still open the next track would start at 1024.
    if (last.session <= medium_.closedSessions) {
        end += isCd() ? (medium_.closedSessions == 1 ? kCdFirstGap : kCdLaterGap) : kDvdGap;
    }
    // Capacity is the upper bound, so a full medium answers its own capacity as the start and
    // callers can subtract without going below zero.
    return std::min(roundUp(end, kSessionAlign), medium_.capacity);
}

bool SimulatedDrive::isRecorded(uint32_t lba, uint32_t count) const {
    uint64_t at = lba, end = uint64_t{lba} + count;
    // Walks from track to track, as a read may run from one into the next when they touch. A gap
    // or an unwritten reservation ends it with false. The track found ends beyond the current
    // address, so each turn moves on, and a count of 0 is true at once.
    while (at < end) {
        auto it = std::find_if(medium_.tracks.begin(), medium_.tracks.end(), [&](const SimTrack& t) {
            return at >= t.start && at < uint64_t{t.start} + t.written;
        });
        if (it == medium_.tracks.end()) return false;
        at = uint64_t{it->start} + it->written;
    }
    return true;
}

void SimulatedDrive::closeOpenTrack() {
    if (SimTrack* t = openTrack()) {
        t->closed = true;
        // A track opened but left empty leaves no trace, so its start is free again; a reserved
        // one keeps its space even if unwritten.
        if (t->written == 0 && !t->reserved) medium_.tracks.pop_back();
    }
}

void SimulatedDrive::closeSessionLocked() {
    closeOpenTrack();
    if (medium_.tracks.empty()) return;
    medium_.closedSessions = medium_.tracks.back().session;
    // DVD+R sessions close without closing the disc; CD and DVD-R follow the multi-session field.
    if (medium_.profile != SimProfile::DvdPlusR && multiSession_ != 3) medium_.discClosed = true;
}

// Answers one command; the time-out is ignored. A drive that is not open gives EBADF, undelivered,
// while a command the drive refuses is delivered with a check condition. Planned unit attention,
// busy and not-ready answers come before the command is run, in that order, and a call uses up at
// most one of them.
ScsiOutcome SimulatedDrive::execute(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction,
                                    uint8_t* data, uint32_t length, uint32_t) {
    oku::MutexLock lock(m_);
    ScsiOutcome out;
    if (!open_ || !cdb || cdbLength == 0) {
        out.error = EBADF;
        return out;
    }
    // Logged before the planned failures are looked at, so commands() shows repeated tries too.
    log_.emplace_back(cdb, cdb + cdbLength);
    out.delivered = true;
    Reply r;
    if (unitAttention_) {
        unitAttention_ = false;
        r = Reply::fail(kUnitAttention, 0x28);
    } else if (busy_ > 0) {
        --busy_;
        r = Reply::fail(kNotReady, 0x04, 0x08);  // long write in progress
    } else if (notReady_ > 0 && (notReadyOpcode_ < 0 || notReadyOpcode_ == cdb[0])) {
        --notReady_;
        r = Reply::fail(kNotReady, 0x04, 0x01);  // becoming ready
    } else {
        // Sleeps with the mutex released, so that other threads can ask for the medium or the log
        // while a slow write lasts.
        if (cdb[0] == 0x2A && writeDelay_.count() > 0) {
            auto delay = writeDelay_;
            lock.unlock();
            std::this_thread::sleep_for(delay);
            lock.lock();
        }
        r = run(cdb, cdbLength, direction, data, length);
    }
    if (!r.good) {
        out.status = kScsiCheckCondition;
        makeSense(out.sense, r.key, r.code, r.qualifier);
        // The 8 header bytes plus the additional length of 10 that makeSense sets.
        out.senseLength = 18;
    }
    return out;
}

SimulatedDrive::Reply SimulatedDrive::run(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction,
                                          uint8_t* data, uint32_t length) {
    static const uint8_t kLengths[8] = {6, 10, 10, 0, 16, 12, 0, 0};  // by the opcode's group
    // The group is the top three bits: 0x2A >> 5 is 1, so that command needs 10 bytes. This check
    // comes first because the handlers index the command block without asking its length again.
    // Groups with 0 have no command here and end at the default.
    if (cdbLength < kLengths[cdb[0] >> 5]) return Reply::fail(kIllegalRequest, 0x24);
    // The direction must match; a byte count other than 0 must also fit in the buffer, which is
    // what lets modeSelect read its parameter list.
    auto needs = [&](ScsiDirection want, uint32_t bytes) {
        return direction == want && (bytes == 0 || (data && length >= bytes));
    };
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
        case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        case 0xBB:  // SET CD SPEED
            return Reply::ok();
        case 0x1B:  // START STOP UNIT
            return Reply::ok();
        case 0x12:
            return needs(ScsiDirection::In, 0) ? inquiry(data, length, cdb)
                                               : Reply::fail(kIllegalRequest, 0x24);
        case 0x23: {  // READ FORMAT CAPACITIES
            if (!needs(ScsiDirection::In, 0)) return Reply::fail(kIllegalRequest, 0x24);
            std::vector<uint8_t> reply(12, 0);
            reply[3] = 8;
            uint32_t start = openTrack() ? openTrack()->start : nextStart();
            storeBe32(reply.data() + 4, medium_.discClosed ? 0 : medium_.capacity - start);
            reply[8] = 2;
            reply[10] = kSector >> 8;
            give(reply, loadBe16(cdb + 7), data, length);
            return Reply::ok();
        }
        case 0x28:
            return read10(cdb, data, length);
        case 0x2A:
            return direction == ScsiDirection::Out ? write10(cdb, data, length)
                                                   : Reply::fail(kIllegalRequest, 0x24);
        case 0x35:
            return syncCache(cdb);
        case 0x43:
            return needs(ScsiDirection::In, 0) ? readToc(cdb, data, length)
                                               : Reply::fail(kIllegalRequest, 0x24);
        case 0x46:
            return needs(ScsiDirection::In, 0) ? getConfiguration(cdb, data, length)
                                               : Reply::fail(kIllegalRequest, 0x24);
        case 0x51:
            return needs(ScsiDirection::In, 0) ? readDiscInfo(cdb, data, length)
                                               : Reply::fail(kIllegalRequest, 0x24);
        case 0x52:
            return needs(ScsiDirection::In, 0) ? readTrackInfo(cdb, data, length)
                                               : Reply::fail(kIllegalRequest, 0x24);
        case 0x53:
            return reserveTrack(cdb);
        case 0x55:
            return needs(ScsiDirection::Out, loadBe16(cdb + 7)) ? modeSelect(cdb, data, loadBe16(cdb + 7))
                                                                : Reply::fail(kIllegalRequest, 0x24);
        case 0x5A:
            return needs(ScsiDirection::In, 0) ? modeSense(cdb, data, length)
                                               : Reply::fail(kIllegalRequest, 0x24);
        case 0x5B:
            return closeTrackSession(cdb);
        case 0x5C: {  // READ BUFFER CAPACITY
            if (!needs(ScsiDirection::In, 0)) return Reply::fail(kIllegalRequest, 0x24);
            std::vector<uint8_t> reply(12, 0);
            storeBe16(reply.data(), 10);
            // Total and free space are equal: written data goes straight to the medium file, so
            // nothing waits in a buffer.
            storeBe32(reply.data() + 4, 4 << 20);
            storeBe32(reply.data() + 8, 4 << 20);
            give(reply, loadBe16(cdb + 7), data, length);
            return Reply::ok();
        }
        case 0xB6:  // SET STREAMING
            return needs(ScsiDirection::Out, loadBe16(cdb + 9)) ? Reply::ok()
                                                                : Reply::fail(kIllegalRequest, 0x24);
        case 0xBF:  // SEND DVD STRUCTURE
            if (isCd())
                return Reply::fail(kIllegalRequest, 0x30, 0x05);  // cannot write medium, incompatible format
            return needs(ScsiDirection::Out, loadBe16(cdb + 8)) ? Reply::ok()
                                                                : Reply::fail(kIllegalRequest, 0x24);
        default:
            return Reply::fail(kIllegalRequest, 0x20);  // invalid command operation code
    }
}

SimulatedDrive::Reply SimulatedDrive::inquiry(uint8_t* data, uint32_t length, const uint8_t* cdb) {
    std::vector<uint8_t> reply(96, 0);
    reply[0] = 0x05;  // CD/DVD device
    reply[1] = 0x80;  // removable
    reply[2] = 0x05;
    reply[3] = 0x32;
    // Counts the bytes after this one, 96 - 5. The text below fills bytes 8 to 35, so an
    // allocation of 36 gets all of it.
    reply[4] = 91;
    std::memcpy(reply.data() + 8, "OKU     SIMULATED MMC   1.00", 28);
    give(reply, cdb[4], data, length);
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::readToc(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    bool msf = (cdb[1] & 0x02) != 0;
    uint8_t format = cdb[2] & 0x0F;
    uint16_t allocation = loadBe16(cdb + 7);
    std::vector<uint8_t> reply(4, 0);
    // The ATIP answer serves a blank disc as well, so it comes before the test for complete
    // sessions.
    if (format == 4) {  // ATIP
        if (!isCd()) return Reply::fail(kIllegalRequest, 0x24);
        reply.resize(28, 0);
        storeBe16(reply.data(), 26);
        reply[4] = 0x50;
        reply[6] = static_cast<uint8_t>(0x80 | (medium_.profile == SimProfile::CdRw ? 0x40 : 0));
        reply[8] = 97;  // lead-in start 97:26:66
        reply[9] = 26;
        reply[10] = 66;
        reply[12] = 79;  // last possible lead-out 79:59:74
        reply[13] = 59;
        reply[14] = 74;
        give(reply, allocation, data, length);
        return Reply::ok();
    }
    // Tracks of complete sessions only.
    size_t complete = 0;
    while (complete < medium_.tracks.size() && medium_.tracks[complete].session <= medium_.closedSessions)
        ++complete;
    // Without a closed session there is no table of contents, even if an open session holds
    // tracks.
    if (complete == 0) return Reply::fail(kIllegalRequest, 0x24);
    if (format == 1) {
        uint16_t last = medium_.closedSessions;
        size_t first = 0;
        while (medium_.tracks[first].session != last) ++first;
        reply.resize(12, 0);
        storeBe16(reply.data(), 10);
        reply[2] = 1;
        reply[3] = static_cast<uint8_t>(last);
        reply[5] = 0x14;
        reply[6] = static_cast<uint8_t>(first + 1);
        putAddress(reply.data() + 8, medium_.tracks[first].start, msf);
    } else if (format == 0) {
        // A start number of 0 means track 1, and 0xAA asks for the lead-out alone, which is why it
        // escapes the limit below.
        size_t from = cdb[6] == 0 ? 1 : cdb[6];
        if (from > complete && cdb[6] != 0xAA) return Reply::fail(kIllegalRequest, 0x24);
        reply[2] = 1;
        reply[3] = static_cast<uint8_t>(std::min<size_t>(complete, 99));
        auto descriptor = [&](uint8_t number, uint32_t lba) {
            uint8_t d[8] = {0, 0x14, number, 0, 0, 0, 0, 0};
            putAddress(d + 4, lba, msf);
            reply.insert(reply.end(), d, d + 8);
        };
        for (size_t i = from; i <= complete && cdb[6] != 0xAA; ++i)
            descriptor(static_cast<uint8_t>(i), medium_.tracks[i - 1].start);
        const SimTrack& last = medium_.tracks[complete - 1];
        descriptor(0xAA, last.start + std::max(last.written, last.reserved));
        // The length leaves out its own two bytes: one track and the lead-out make 4 + 2 * 8 = 20
        // bytes, stored as 18.
        storeBe16(reply.data(), static_cast<uint16_t>(reply.size() - 2));
    } else {
        return Reply::fail(kIllegalRequest, 0x24);
    }
    give(reply, allocation, data, length);
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::getConfiguration(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    std::vector<uint8_t> reply(8, 0);
    storeBe16(reply.data() + 6, static_cast<uint16_t>(medium_.profile));
    // The header alone tells the current profile; the profile list follows only when the caller
    // starts at feature 0.
    if (loadBe16(cdb + 2) == 0) {
        static const uint16_t kProfiles[] = {0x1B, 0x11, 0x10, 0x0A, 0x09, 0x08};
        uint8_t head[4] = {0, 0, 0x03, static_cast<uint8_t>(4 * std::size(kProfiles))};
        reply.insert(reply.end(), head, head + 4);
        for (uint16_t p : kProfiles) {
            uint8_t d[4] = {static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                            static_cast<uint8_t>(p == static_cast<uint16_t>(medium_.profile) ? 1 : 0), 0};
            reply.insert(reply.end(), d, d + 4);
        }
    }
    // This length leaves out its own four bytes: 8 + 4 + 6 * 4 = 36 is stored as 32, a bare header
    // as 4.
    storeBe32(reply.data(), static_cast<uint32_t>(reply.size() - 4));
    give(reply, loadBe16(cdb + 7), data, length);
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::readDiscInfo(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    const auto& tracks = medium_.tracks;
    std::vector<uint8_t> reply(34, 0);
    storeBe16(reply.data(), 32);
    bool openSession = !tracks.empty() && tracks.back().session > medium_.closedSessions;
    // Blank is 0, appendable 1 and complete 2. The state of the last session goes two bits higher,
    // so a closed CD-R gives 3 << 2 | 2 = 0x0E, and one with an open session 1 << 2 | 1 = 0x05.
    uint8_t status = medium_.discClosed ? 2 : tracks.empty() ? 0 : 1;
    uint8_t lastState = medium_.discClosed ? 3 : openSession ? 1 : 0;
    reply[2] =
        static_cast<uint8_t>((medium_.profile == SimProfile::CdRw ? 0x10 : 0) | (lastState << 2) | status);
    reply[3] = 1;
    // A disc still open counts the session to come: after one closed session with one track, the
    // session count, the last track and the first track of the last session are all 2, the numbers
    // of the invisible track and its session.
    uint32_t sessions = medium_.closedSessions + (medium_.discClosed ? 0 : 1);
    size_t lastTrack = tracks.size() + (medium_.discClosed || openTrack() ? 0 : 1);
    size_t firstInLast = lastTrack;
    uint16_t lastSession =
        medium_.discClosed ? medium_.closedSessions : static_cast<uint16_t>(medium_.closedSessions + 1);
    for (size_t i = tracks.size(); i > 0 && tracks[i - 1].session == lastSession; --i) firstInLast = i;
    reply[4] = static_cast<uint8_t>(sessions);
    reply[5] = static_cast<uint8_t>(firstInLast);
    reply[6] = static_cast<uint8_t>(lastTrack);
    reply[7] = 0x20;  // unrestricted use
    reply[9] = static_cast<uint8_t>(sessions >> 8);
    reply[10] = static_cast<uint8_t>(firstInLast >> 8);
    reply[11] = static_cast<uint8_t>(lastTrack >> 8);
    if (!medium_.discClosed) {
        putAddress(reply.data() + 16, nextStart(), true);
        putAddress(reply.data() + 20, medium_.capacity, true);
    } else {
        // No further session can follow, so both addresses are set to all ones.
        std::memset(reply.data() + 16, 0xFF, 8);
    }
    give(reply, loadBe16(cdb + 7), data, length);
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::readTrackInfo(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    if ((cdb[1] & 0x03) != 1) return Reply::fail(kIllegalRequest, 0x24);
    uint32_t number = loadBe32(cdb + 2);
    const auto& tracks = medium_.tracks;
    std::vector<uint8_t> reply(48, 0);
    storeBe16(reply.data(), 46);
    uint32_t invisible = static_cast<uint32_t>(tracks.size() + 1);
    // 0xFF asks for the track a writer would go on with: the open one, or else the invisible track
    // after the last.
    if (number == 0xFF) number = openTrack() ? static_cast<uint32_t>(tracks.size()) : invisible;
    uint32_t start, size, free, nwa, recorded;
    uint16_t session;
    bool blank = false, nwaValid = false;
    if (number >= 1 && number <= tracks.size()) {
        const SimTrack& t = tracks[number - 1];
        start = t.start;
        session = t.session;
        recorded = t.written;
        if (t.closed) {
            size = std::max(t.written, t.reserved);
            free = 0;
            nwa = 0;
        } else {
            // Start 0, reserved 1000 and written 200 give size 1000, free 800 and next writable
            // address 200. Without a reservation the track may run to the end of the medium.
            uint32_t limit = t.reserved ? t.start + t.reserved : medium_.capacity;
            size = limit - t.start;
            free = limit - (t.start + t.written);
            nwa = t.start + t.written;
            nwaValid = free > 0;
        }
    } else if (number == invisible && !medium_.discClosed) {
        start = nextStart();
        session = static_cast<uint16_t>(medium_.closedSessions + 1);
        size = free = medium_.capacity - start;
        nwa = start;
        recorded = 0;
        blank = true;
        nwaValid = free > 0;
    } else {
        return Reply::fail(kIllegalRequest, 0x24);
    }
    reply[2] = static_cast<uint8_t>(number);
    reply[3] = static_cast<uint8_t>(session);
    reply[5] = 0x04;  // data track, recorded uninterrupted
    reply[6] = static_cast<uint8_t>((blank ? 0x40 : 0) | 0x01);
    // Bit 0 says that the next writable address counts, bit 1 that the last recorded address does;
    // with a bit clear, its field is to be ignored.
    reply[7] = static_cast<uint8_t>((nwaValid ? 0x01 : 0) | (recorded ? 0x02 : 0));
    storeBe32(reply.data() + 8, start);
    storeBe32(reply.data() + 12, nwa);
    storeBe32(reply.data() + 16, free);
    storeBe32(reply.data() + 24, size);
    storeBe32(reply.data() + 28, recorded ? start + recorded - 1 : 0);
    reply[32] = static_cast<uint8_t>(number >> 8);
    reply[33] = static_cast<uint8_t>(session >> 8);
    give(reply, loadBe16(cdb + 7), data, length);
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::modeSense(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    uint8_t page = cdb[2] & 0x3F;
    std::vector<uint8_t> reply(8, 0);
    // The optional block descriptor moves the page from byte 8 to byte 16, so a caller has to add
    // the descriptor length from the header to find it.
    if (blockDescriptor_) {
        reply[7] = 8;
        uint8_t bd[8] = {0, 0, 0, 0, 0, 0, kSector >> 8, 0};
        reply.insert(reply.end(), bd, bd + 8);
    }
    std::vector<uint8_t> p;
    switch (page) {
        case 0x05:
            p.assign(size_t{pageLength_} + 2, 0);
            p[0] = 0x05;
            p[1] = pageLength_;
            // Shows what modeSelect stored last, so a caller can read the page, change a field and
            // send it back at the same length.
            p[2] =
                static_cast<uint8_t>(writeType_ | (testWrite_ ? 0x10 : 0) | (underrunProtection_ ? 0x40 : 0));
            p[3] = static_cast<uint8_t>((multiSession_ << 6) | trackMode_);
            p[4] = blockType_;
            p[11] = 0x96;
            break;
        case 0x2A:
            p.assign(30, 0);
            p[0] = 0x2A;
            p[1] = 28;
            p[2] = 0x3B;  // reads CD-R, CD-RW, DVD-ROM, DVD-R
            p[3] = 0x33;  // writes CD-R, CD-RW, DVD-R, test write
            p[4] = 0x80;  // buffer underrun protection
            break;
        case 0x30:
            p.assign(8, 0);
            p[0] = 0x30;
            p[1] = 6;
            break;
        default:
            return Reply::fail(kIllegalRequest, 0x24);
    }
    reply.insert(reply.end(), p.begin(), p.end());
    storeBe16(reply.data(), static_cast<uint16_t>(reply.size() - 2));
    give(reply, loadBe16(cdb + 7), data, length);
    return Reply::ok();
}

// Takes over the write parameters page. The checks come before the first assignment, so a refused
// list leaves the settings as they were.
SimulatedDrive::Reply SimulatedDrive::modeSelect(const uint8_t* cdb, const uint8_t* data, uint32_t length) {
    const Reply badParameter = Reply::fail(kIllegalRequest, 0x26);  // invalid field in parameter list
    // The length test guards the reads that follow: an empty list may come with a null buffer.
    if (!(cdb[1] & 0x10) || length < 8) return badParameter;
    if (loadBe16(data) != 0) return badParameter;  // mode data length is reserved here
    uint32_t at = 8u + loadBe16(data + 6);
    if (length < at + 2) return badParameter;
    const uint8_t* p = data + at;
    if ((p[0] & 0x3F) != 0x05) return badParameter;
    // The page must have the length modeSense reports, which is at least what the fields below
    // need, and must lie whole within the list.
    if (p[1] != pageLength_ || length < at + 2 + p[1]) return badParameter;
    uint8_t type = p[2] & 0x0F, block = p[4] & 0x0F;
    bool fits = medium_.profile == SimProfile::DvdPlusR ||  // the page does not apply to DVD+R
                (medium_.profile == SimProfile::DvdR ? (type == 0 || type == 2) : (type == 1 || type == 2));
    if (!fits || (medium_.profile != SimProfile::DvdPlusR && block != 8)) return badParameter;
    writeType_ = type;
    testWrite_ = (p[2] & 0x10) != 0;
    underrunProtection_ = (p[2] & 0x40) != 0;
    multiSession_ = p[3] >> 6;
    trackMode_ = p[3] & 0x0F;
    blockType_ = block;
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::read10(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    uint32_t lba = loadBe32(cdb + 2);
    uint32_t count = loadBe16(cdb + 7);
    if (!data || length < count * kSector) return Reply::fail(kIllegalRequest, 0x24);
    // The track list decides, not the file: sectors in a gap between sessions are refused although
    // the file could return zeros for them.
    if (!isRecorded(lba, count)) return Reply::fail(kIllegalRequest, 0x21);  // address out of range
    size_t want = size_t{count} * kSector;
    // Sectors past the file's end were never written to the sparse file: they read as zeros.
    ssize_t have = mediumFile_.readSomeAt(static_cast<int64_t>(uint64_t{lba} * kSector), data, want);
    if (have < 0) return Reply::fail(kMediumError, 0x11);  // unrecovered read error
    std::memset(data + have, 0, want - static_cast<size_t>(have));
    return Reply::ok();
}

// Writes in sequence only: at the next sector of the open track or, with none open, at nextStart,
// where a new track begins. The written count grows in memory and is saved by a later flush or
// close; if the writer stops before that, adoptLocked recovers it from the size of the medium
// file.
SimulatedDrive::Reply SimulatedDrive::write10(const uint8_t* cdb, const uint8_t* data, uint32_t length) {
    const Reply badAddress = Reply::fail(kIllegalRequest, 0x21, 0x02);  // invalid address for write
    uint32_t lba = loadBe32(cdb + 2);
    uint32_t count = loadBe16(cdb + 7);
    if (!data || length < count * kSector) return Reply::fail(kIllegalRequest, 0x24);
    if (medium_.discClosed) return badAddress;
    SimTrack* t = openTrack();
    if (!t) {
        // Session at once needs its track reserved first.
        if (writeType_ == 2 && medium_.profile != SimProfile::DvdPlusR)
            return Reply::fail(kIllegalRequest, 0x2C);
        if (lba != nextStart() || nextStart() >= medium_.capacity) return badAddress;
        // Checked before the track is added, so an empty write leaves none behind.
        if (count == 0) return Reply::ok();
        medium_.tracks.push_back({lba, 0, 0, static_cast<uint16_t>(medium_.closedSessions + 1), false});
        // The open track is on the medium from now on, whatever becomes of the writer.
        saveLocked(nullptr);
        t = &medium_.tracks.back();
    } else if (lba != t->start + t->written) {
        return badAddress;
    }
    // A reserved track stops at its reservation even when the medium has room: with start 0 and
    // 1000 reserved, a write of 32 sectors at 980 is refused whole.
    uint64_t limit = t->reserved ? uint64_t{t->start} + t->reserved : medium_.capacity;
    if (uint64_t{lba} + count > limit) return Reply::fail(kIllegalRequest, 0x21);
    uint32_t good = count;
    // The sectors before the bad one still go to the medium: address 100, count 32 and an error at
    // 110 write 10. The next write must then start at 110, and as the error is cleared it does not
    // strike again.
    if (mediumError_ && *mediumError_ >= lba && *mediumError_ < uint64_t{lba} + count) {
        good = *mediumError_ - lba;
    }
    if (!mediumFile_.writeAt(static_cast<int64_t>(uint64_t{lba} * kSector), data, size_t{good} * kSector))
        return Reply::fail(kMediumError, 0x0C);  // write error
    // Counted only after the data is in the file, so a failed write leaves the next writable
    // address where it was.
    t->written += good;
    if (good < count) {
        mediumError_.reset();
        return Reply::fail(kMediumError, 0x0C);
    }
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::syncCache(const uint8_t* cdb) {
    // A DVD-R track written session at once is finished once all its reservation is written.
    SimTrack* t = openTrack();
    if (t && t->reserved && t->written == t->reserved && medium_.profile == SimProfile::DvdR)
        closeSessionLocked();
    saveLocked(nullptr);
    // With the immediate bit the command returns at once, and the following commands find the
    // drive busy for as many calls as setBusyAfterImmediate asked for.
    if (cdb[1] & 0x02) busy_ = busyAfterImmediate_;
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::reserveTrack(const uint8_t* cdb) {
    uint32_t blocks = loadBe32(cdb + 5);
    if (openTrack() || medium_.discClosed) return Reply::fail(kIllegalRequest, 0x2C);
    uint32_t start = nextStart();
    // The sum in 64 bits cannot wrap. A reservation of 0 is refused because 0 in a track stands
    // for no reservation.
    if (blocks == 0 || uint64_t{start} + blocks > medium_.capacity) return Reply::fail(kIllegalRequest, 0x24);
    medium_.tracks.push_back({start, blocks, 0, static_cast<uint16_t>(medium_.closedSessions + 1), false});
    saveLocked(nullptr);
    return Reply::ok();
}

SimulatedDrive::Reply SimulatedDrive::closeTrackSession(const uint8_t* cdb) {
    const Reply sequence = Reply::fail(kIllegalRequest, 0x2C);  // command sequence error
    uint8_t function = cdb[2] & 0x07;
    if (function == 1) {
        if (!openTrack()) return sequence;
        // The session stays open, so the next track joins it without a session gap.
        closeOpenTrack();
    } else if (function == 2) {
        // A session without a track cannot be closed: the last track has to belong to a session
        // after the closed ones.
        if (medium_.tracks.empty() || medium_.tracks.back().session <= medium_.closedSessions)
            return sequence;
        closeSessionLocked();
    } else {
        return Reply::fail(kIllegalRequest, 0x24);
    }
    saveLocked(nullptr);
    if (cdb[1] & 0x01) busy_ = busyAfterImmediate_;
    return Reply::ok();
}

}  // namespace oku::disc
