// Fuzz target: what the disc engine reads from a disc and a drive. The first byte chooses:
//   0: session import over a disc whose sectors from 16 on are the rest of the input (the first 16 are
//      zero), the imported tree then added to an image and laid out;
//   1: the medium queries and the session import over a drive whose answers come from the input:
//      bytes 1-2 (little-endian) the length of the answers, then the answers in the order the commands
//      ask for them (a length byte and that many bytes; 0xFF: CHECK CONDITION), then the sectors as in
//      0 for READ(10);
//   2: a simulated drive's state file (the rest of the input), then the same queries and import over
//      that drive.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "backup/disc/IsoImport.h"
#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoWriter.h"
#include "backup/disc/ScsiCommands.h"
#include "backup/disc/SimulatedDrive.h"
#include "platform/Bytes.h"
#include "platform/File.h"

using namespace oku::disc;

namespace {

constexpr uint32_t kSystemArea = 16;

// Sectors 0-15 zero, then the bytes given.
struct Sectors {
    const uint8_t* data;
    size_t size;

    uint64_t count() const { return kSystemArea + (uint64_t{size} + kIsoSectorSize - 1) / kIsoSectorSize; }
    bool read(uint32_t lba, uint8_t* out) const {
        if (lba >= count()) return false;
        std::memset(out, 0, kIsoSectorSize);
        if (lba < kSystemArea) return true;
        size_t at = size_t{lba - kSystemArea} * kIsoSectorSize;
        std::memcpy(out, data + at, std::min<size_t>(kIsoSectorSize, size - at));
        return true;
    }
};

// A drive that answers each command but READ(10) with the next answer of the input.
class ScriptedDrive : public ScsiTransport {
public:
    ScriptedDrive(const uint8_t* answers, size_t size, Sectors sectors)
        : answers_(answers), size_(size), sectors_(sectors) {}

    bool open(bool, int*) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::string name() const override { return "fuzz"; }

    ScsiOutcome execute(const uint8_t* cdb, uint8_t, ScsiDirection direction, uint8_t* data, uint32_t length,
                        uint32_t) override {
        ScsiOutcome out;
        out.delivered = true;
        bool good;
        if (cdb[0] == 0x28) {
            uint32_t lba = oku::bytes::loadBe32(cdb + 2);
            uint32_t count = oku::bytes::loadBe16(cdb + 7);
            good = data && length >= uint64_t{count} * kIsoSectorSize;
            for (uint32_t i = 0; good && i < count; ++i)
                good = sectors_.read(lba + i, data + size_t{i} * kIsoSectorSize);
        } else {
            good = at_ < size_ && answers_[at_] != 0xFF;
            size_t n = good ? std::min<size_t>(answers_[at_], size_ - at_ - 1) : 0;
            if (at_ < size_) at_ += 1 + n;
            if (good && direction == ScsiDirection::In && data) {
                std::memset(data, 0, length);
                std::memcpy(data, answers_ + at_ - n, std::min<size_t>(n, length));
            }
        }
        if (!good) {
            out.status = kScsiCheckCondition;
            makeSense(out.sense, 0x05, 0x24, 0x00);
            out.senseLength = 18;
        }
        return out;
    }

private:
    const uint8_t* answers_;
    size_t size_;
    size_t at_ = 0;
    Sectors sectors_;
    bool open_ = false;
};

// The queries of a write's preparation and the import, as the disc job runs them.
void queryAndImport(ScsiDevice& dev) {
    ScsiGetDiscType(dev);
    ScsiIsWritable(dev);
    ScsiGetFreeBlocks(dev);
    IsoSession s;
    s.job.device = &dev;
    uint32_t used = 0;
    std::string error;
    ImportStatus status = importSession(s, 0, u"\\", &used, &error);
    if (status == ImportStatus::Imported || status == ImportStatus::Partial) IsoBuildImage(s);
    s.job.device = nullptr;
}

// A folder of its own for the simulated drive's files, removed at exit.
struct Folder {
    std::filesystem::path path;
    Folder() {
        char tmpl[] = "/tmp/oku-disc-fuzz.XXXXXX";
        if (::mkdtemp(tmpl)) path = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

void stateFile(const uint8_t* data, size_t size) {
    static Folder folder;
    if (folder.path.empty()) return;
    const std::filesystem::path medium = folder.path / "disc.img";
    oku::File::open(medium, O_WRONLY | O_CREAT, 0644);
    std::filesystem::path state = medium;
    state += ".state";
    oku::File f = oku::File::open(state, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!f || !f.writeAt(0, data, size)) return;
    f.close();
    std::string error;
    auto drive = SimulatedDrive::load(medium, std::nullopt, &error);
    if (!drive) return;
    auto dev = ScsiOpenDevices();
    if (addDevice(*dev, drive, 'E', 1, 0, 0) == 0 && ScsiSelectDevice(*dev, 0)) queryAndImport(*dev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        Sectors sectors{data, size};
        SectorReader read = [&](uint32_t lba, uint8_t* out) { return sectors.read(lba, out); };
        ImportTree tree;
        std::string error;
        ImportStatus status = readJolietTree(read, 0, static_cast<uint32_t>(sectors.count()), tree, &error);
        if (status == ImportStatus::Imported || status == ImportStatus::Partial) {
            IsoImage image;
            addImportedTree(image, *image.root, tree);
            buildImage(image);
        }
    } else if (mode == 1) {
        if (size < 2) return 0;
        size_t answers = std::min<size_t>(oku::bytes::loadLe16(data), size - 2);
        Sectors sectors{data + 2 + answers, size - 2 - answers};
        ScsiDevice dev;
        dev.transport = std::make_shared<ScriptedDrive>(data + 2, answers, sectors);
        queryAndImport(dev);
    } else {
        stateFile(data, size);
    }
    return 0;
}
