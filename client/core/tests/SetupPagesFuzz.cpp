// Fuzzes the recorder's set-up pages fed a recorder's configuration: the input is a model pick, the
// capability bytes and the four sections (what is missing stays zero). Every page copies it in and
// computes what it shows, chooses each camera, sensor and output, and the sheet's OK writes back and
// builds the change request. No input may crash; pages left alone write nothing back.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/core/AlarmPage.h"
#include "client/core/ConfigChangeRequest.h"
#include "client/core/DvrCameraPageCore.h"
#include "client/core/DvrUserPageCore.h"
#include "client/core/MotionPageCore.h"
#include "client/core/SensorPages.h"
#include "client/core/SetupDriver.h"

using namespace oku::client::setup;

namespace {
// Picked by the first input byte modulo the nine entries: 7 gives 0x20001100, 8 gives model 0, and
// 9 starts again at the first.
constexpr uint32_t kModels[] = {0x10001100, 0x10001200, 0x10001000, 0x10001300, 0x10001400,
                                0x10001500, 0x10002100, 0x20001100, 0};
}

// The fuzzer calls this many times in one process. Slot and pages are built anew on each call, so
// a result depends on the input alone and a failing input can be replayed by itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The model pick and the two capability bytes must be there before they are read; sections may
    // be missing altogether.
    if (size < 3) return 0;
    const uint32_t model = kModels[data[0] % std::size(kModels)];
    const uint8_t capabilityA = data[1], capabilityB = data[2];
    auto slot = std::make_unique<oku::RecorderConfig>();
    size_t at = 3;
    for (int tag = oku::kTagSystem; tag <= oku::kTagUsers && at < size; ++tag) {
        auto s = slot->section(tag);
        // A section takes what it can hold or what is left, whichever is less, so at never passes
        // size and size - at cannot wrap below zero. Once the input is used up the loop ends, and
        // the later sections stay as they were built.
        const size_t n = std::min(s.size(), size - at);
        std::memcpy(s.data(), data + at, n);
        at += n;
    }

    auto system = std::make_unique<DvrSystemPageCore>();
    system->SetRecorder(model, capabilityB);
    system->CopyIn(*slot);
    std::vector<int> flagged;
    // The same values go back in through StoreShown below, as if OK were pressed with no control
    // touched.
    const FormValues shown = system->Shown(&flagged);
    (void)system->States();
    (void)system->InitialDisplayItems();
    (void)system->SoundCameraItems();
    (void)system->Bandwidth();
    (void)system->RebootTime();
    (void)system->StoreShown(shown);

    auto camera = std::make_unique<DvrCameraPageCore>();
    camera->CopyIn(*slot);
    // The lambda stands in for the string table: whatever id is asked for, the text is "q".
    camera->Configure({model, capabilityA, capabilityB}, [](int) { return std::string("q"); });
    for (int c = 0; c < int(oku::kCameraCount); ++c) {
        if (!camera->Choose(c)) continue;
        (void)camera->ShownValues();
        (void)camera->OutOfRange();
        (void)camera->ProtocolName();
        (void)camera->Schedule();
        (void)camera->PtzSetting();
    }
    (void)camera->Holidays();

    auto motion = std::make_unique<DvrMotionPageCore>();
    motion->CopyIn(*slot);
    motion->Init();
    for (int c = 0; c < int(oku::kCameraCount); ++c) {
        motion->SelectCamera(c);
        (void)motion->Sensitivity(c);
        (void)motion->Rate(c);
    }

    auto sensor = std::make_unique<SensorPageCore>();
    sensor->CopyIn(*slot);
    for (int n = 0; n < 16; ++n)
        if (sensor->ChooseSensor(n)) (void)sensor->View();
    auto output = std::make_unique<OutputPageCore>(model);
    output->CopyIn(*slot);
    for (int o = 0; o < 16; ++o)
        if (output->ChooseOutput(o)) (void)output->View();

    auto user = std::make_unique<DvrUserPageCore>();
    user->CopyIn(*slot);
    (void)user->Rows();
    (void)user->CanAdd();

    auto alarm = std::make_unique<DvrAlarmPageCore>();
    alarm->CopyIn(*slot);
    // The alarm page is given pointers to the system and camera pages, so both are built and
    // loaded first. Being declared earlier, they are also destroyed after it.
    alarm->SetSources(system.get(), camera.get(), model);
    alarm->OnSetActive();
    for (int c = 0; c < int(oku::kCameraCount); ++c) {
        if (!alarm->ChooseCamera(c)) continue;
        for (int day = 0; day < 7; ++day)
            for (int hour = 0; hour < 24; ++hour) (void)alarm->Cell(day, hour);
        (void)alarm->Duration();
        for (int row : alarm->TargetRows()) (void)alarm->Target(row);
    }

    RecorderPage* pages[] = {system.get(), camera.get(), motion.get(), sensor.get(),
                             output.get(), user.get(),   alarm.get()};
    // The copy must be made before WriteBackPages, which changes the slot in place.
    auto before = std::make_unique<oku::RecorderConfig>(*slot);
    const ConfigWriteBack w = WriteBackPages(pages, *slot);
    if (w.Any()) (void)oku::BuildConfigChangeRequest(*slot, w.sections, w.flags);
    // Nothing was edited: whatever went back is what came in.
    bool anyModified = false;
    // Asked of each page, because the comparison below binds only when none of them reports a
    // change; a page that does report one may alter the slot.
    for (RecorderPage* p : pages) anyModified |= p->Modified();
    // Aborting turns a silent change of the configuration into a crash, which the fuzzer records
    // together with its input.
    if (!anyModified && !(*before == *slot)) std::abort();
    return 0;
}
