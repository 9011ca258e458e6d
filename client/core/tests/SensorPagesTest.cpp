// The Sensor and DO pages without widgets: which bytes each operator action writes (and no others),
// what the pages show for the bytes they hold, and what their changes send.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/core/SensorPages.h"

using namespace oku::client::setup;
using oku::RecorderConfig;
namespace sen = oku::sensor_record;
namespace cam = oku::camera_record;

namespace {

// (tag, offset in the section) of every byte that differs.
using Where = std::vector<std::pair<int, size_t>>;

Where Diff(const RecorderConfig& a, const RecorderConfig& b) {
    Where out;
    for (int tag = oku::kTagSystem; tag <= oku::kTagUsers; ++tag) {
        auto x = a.section(tag), y = b.section(tag);
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != y[i]) out.emplace_back(tag, i);
    }
    return out;
}

size_t S(int n, size_t offset) {
    return size_t(n) * oku::kSensorRecordSize + offset;
}
size_t C(int n, size_t offset) {
    return size_t(n) * oku::kCameraRecordSize + offset;
}

// A recorder's configuration with no zero bytes where the pages write, so a stray write shows.
std::unique_ptr<RecorderConfig> Sample() {
    auto c = std::make_unique<RecorderConfig>();
    for (size_t i = 0; i < c->cameras.size(); ++i) c->cameras[i] = uint8_t(i * 5 + 1);
    for (size_t i = 0; i < c->sensors.size(); ++i) c->sensors[i] = uint8_t(i * 3 + 1);
    for (int n = 0; n < 16; ++n) {
        auto s = c->sensor(n);
        s.setU8(sen::kInUse, 1);
        s.setText(sen::kLocation, sen::kLocationSize, "Door " + std::to_string(n + 1));
        s.setU8(sen::kContactType, 1);
        s.setU8(sen::kAlarmKind, 1);
        s.setU16(sen::kCameras, 0x0005);  // cameras 1 and 3
        s.setU16(sen::kOutputs, 0);
        s.setU8(266, 0);                    // no mode
        s.setU8(268, 8), s.setU8(269, 30);  // 08:30-17:45
        s.setU8(270, 17), s.setU8(271, 45);
        s.setU8(272, 1), s.setU8(273, 0);  // one minute
        s.setU8(277, 0);
        c->camera(n).setU16(cam::kMotionBlock + 68, 0);
        c->camera(n).setU16(cam::kOutputBits, 0);
        c->camera(n).setU8(cam::kInUse, n < 4);
    }
    c->systemConfig().setU8(oku::dvr_system::kUvvUse, 0);
    return c;
}

std::array<bool, 16> CamerasInUse(int count) {
    std::array<bool, 16> use{};
    for (int c = 0; c < count; ++c) use[size_t(c)] = true;
    return use;
}

// ---- the Sensor page ------------------------------------------------------------------------------

TEST(SensorPage, CameraChecksSetTheSensorsBits) {
    // Cameras 1-4 in use; every sensor starts with cameras 1 and 3 related (bits 0 and 2).
    struct Case {
        int sensor, camera;
        bool checked;
        uint16_t mask;  // bytes 130-131 after the click; 0x0005 when nothing changes
    };
    const Case cases[] = {
        {4, 2, true, 0x0005},   // camera 3 already related: a check that says so keeps the bit
        {4, 2, false, 0x0001},  // unchecked: cleared
        {4, 1, true, 0x0007},   // camera 2: set
        {4, 1, false, 0x0005},  // a clear bit unchecked stays clear
        {0, 3, true, 0x000D},   // sensor 1, camera 4
        {15, 0, false, 0x0004}, {4, 5, true, 0x0005},  // camera 6 is not in use: its check does nothing
        {4, 16, true, 0x0005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "sensor " << c.sensor << " camera " << c.camera << " " << c.checked);
        auto slot = Sample();
        SensorPageCore page;
        page.CopyIn(*slot);
        page.m_CameraUse = CamerasInUse(4);
        ASSERT_TRUE(page.ChooseSensor(c.sensor));
        page.SetCamera(c.camera, c.checked);
        EXPECT_EQ(page.Copy().sensor(c.sensor).u16(sen::kCameras), c.mask);
        Where want;
        for (size_t b = 0; b < 2; ++b)
            if ((c.mask >> (8 * b) & 0xFF) != (0x0005 >> (8 * b) & 0xFF))
                want.emplace_back(oku::kTagSensors, S(c.sensor, sen::kCameras + b));
        EXPECT_EQ(Diff(*slot, page.Copy()), want);
        // The check shows the bit it wrote.
        if (c.camera < 4) {
            EXPECT_EQ(page.View().cameraChecked[size_t(c.camera)], c.checked);
        }
    }
}

TEST(SensorPage, ChecksOfCamerasNotInUseShowNoRelation) {
    auto slot = Sample();
    slot->sensor(1).setU16(sen::kCameras, 0xFFFF);
    SensorPageCore page;
    page.CopyIn(*slot);
    page.m_CameraUse = CamerasInUse(4);
    ASSERT_TRUE(page.ChooseSensor(1));
    SensorView v = page.View();
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(v.cameraChecked[size_t(c)], c < 4) << c;
        EXPECT_EQ(v.cameraEnabled[size_t(c)], c < 4) << c;
    }
    // The next sensor shows its own bits, none left over from sensor 2.
    ASSERT_TRUE(page.ChooseSensor(2));
    v = page.View();
    EXPECT_EQ(v.cameraChecked, (std::array<bool, 16>{true, false, true}));
    // Camera 8 taken into use on the System page meanwhile: shown as stored at the next choice.
    page.m_CameraUse[7] = true;
    ASSERT_TRUE(page.ChooseSensor(1));
    EXPECT_TRUE(page.View().cameraChecked[7]);
    EXPECT_FALSE(page.Modified());  // looking changes nothing
}

TEST(SensorPage, UseLocationAndTypeOfTheChosenSensor) {
    auto slot = Sample();
    slot->sensor(3).setU8(sen::kContactType, 7);  // no item of the list
    SensorPageCore page;
    page.CopyIn(*slot);
    page.m_CameraUse = CamerasInUse(4);

    // Before a choice nothing is written.
    page.SetUse(false);
    page.SetCamera(0, false);
    EXPECT_FALSE(page.SetLocation("Gate"));
    EXPECT_FALSE(page.Modified());
    EXPECT_EQ(page.View().sensor, -1);

    ASSERT_TRUE(page.ChooseSensor(3));
    FormValues v = page.Load();
    EXPECT_EQ(v[kIdcSensorUse].number, 1);
    EXPECT_EQ(v[kIdcSensorLocation].text, "Door 4");
    EXPECT_EQ(v[kIdcSensorType].number, 0);   // shown as "N / C"...
    EXPECT_TRUE(page.View().typeOutOfRange);  // ...and told

    // "Use" off keeps the location, type and cameras; only their controls go.
    page.SetUse(false);
    EXPECT_FALSE(page.View().editEnabled);
    EXPECT_EQ(page.View().cameraEnabled, (std::array<bool, 16>{}));
    EXPECT_EQ(Diff(*slot, page.Copy()), (Where{{oku::kTagSensors, S(3, 0)}}));
    page.SetCamera(0, false);  // disabled: nothing
    page.SetUse(true);

    // Nineteen characters from the on-screen keyboard are all stored, the field zero-filled after them.
    ASSERT_FALSE(page.SetLocation("Loading bay north 1"));
    EXPECT_EQ(page.Copy().sensor(3).text(sen::kLocation, sen::kLocationSize), "Loading bay north 1");
    ASSERT_FALSE(page.SetType(1));
    EXPECT_EQ(page.Copy().sensor(3).u8(sen::kContactType), 1);
    EXPECT_FALSE(page.View().typeOutOfRange);
    // A character code page 949 cannot carry is refused and nothing is stored.
    EXPECT_TRUE(page.SetLocation("Tür \xF0\x9F\x98\x80"));
    EXPECT_EQ(page.Copy().sensor(3).text(sen::kLocation, sen::kLocationSize), "Loading bay north 1");

    // Only sensor 4's bytes 1-129 changed.
    for (const auto& [tag, at] : Diff(*slot, page.Copy())) {
        EXPECT_EQ(tag, oku::kTagSensors);
        EXPECT_TRUE(at >= S(3, 1) && at <= S(3, 129)) << at;
    }
    EXPECT_TRUE(page.Modified());
}

TEST(SensorPage, AlarmKindIsShownWithUvvOnly) {
    auto slot = Sample();
    slot->systemConfig().setU8(oku::dvr_system::kUvvUse, 1);
    slot->sensor(2).setU8(sen::kAlarmKind, 0);
    slot->sensor(5).setU8(sen::kAlarmKind, 9);  // no kind: the last one shown stays
    SensorPageCore page;
    page.CopyIn(*slot);
    EXPECT_TRUE(page.View().uvv);
    ASSERT_TRUE(page.ChooseSensor(0));
    EXPECT_EQ(page.View().alarmKind, 1);
    ASSERT_TRUE(page.ChooseSensor(2));
    EXPECT_EQ(page.View().alarmKind, 0);
    ASSERT_TRUE(page.ChooseSensor(5));
    EXPECT_EQ(page.View().alarmKind, 0);
    EXPECT_FALSE(page.ChooseSensor(16));
    EXPECT_FALSE(page.ChooseSensor(-1));
    EXPECT_EQ(page.m_nSensor, 5);

    slot->systemConfig().setU8(oku::dvr_system::kUvvUse, 0);
    page.CopyIn(*slot);
    EXPECT_FALSE(page.View().uvv);
}

// ---- the DO page ----------------------------------------------------------------------------------

TEST(OutputPage, InputChecksSetTheOutputsBitInEachKindsMask) {
    // Output o driven by input k of a kind: bit o of the kind's mask of input k, and no other byte.
    struct Case {
        int output, kind, input;
        int tag;
        size_t at;  // the mask's low byte in that section
    };
    const Case cases[] = {
        {2, 0, 4, oku::kTagSensors, S(4, sen::kOutputs)},  // sensor 5 drives output 3
        {0, 0, 0, oku::kTagSensors, S(0, sen::kOutputs)},
        {3, 1, 1, oku::kTagCameras, C(1, 565)},   // motion of camera 2 drives output 4
        {1, 2, 3, oku::kTagCameras, C(3, 1262)},  // signal loss of camera 4 drives output 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "output " << c.output << " kind " << c.kind << " input " << c.input);
        auto slot = Sample();
        OutputPageCore page(0x10001100);
        page.CopyIn(*slot);
        page.m_CameraUse = CamerasInUse(4);
        ASSERT_TRUE(page.ChooseOutput(c.output));
        page.SetMode(2, true);  // "Gear"
        ASSERT_TRUE(page.SetInputKind(c.kind));
        page.SetInput(c.input, true);
        const auto kind = InputKind(c.kind);
        EXPECT_EQ(page.InputMask(kind, c.input), 1u << c.output);
        EXPECT_TRUE(page.View().inputChecked[size_t(c.input)]);
        Where want{{c.tag, c.at}, {oku::kTagSensors, S(c.output, 266)}};  // and the mode byte
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Diff(*slot, page.Copy()), want);
        EXPECT_EQ(page.Copy().sensor(c.output).u8(266), 4);

        // Checked again while set: stays set. Unchecked: cleared; unchecked again: stays clear.
        page.SetInput(c.input, true);
        EXPECT_EQ(page.InputMask(kind, c.input), 1u << c.output);
        page.SetInput(c.input, false);
        page.SetInput(c.input, false);
        EXPECT_EQ(page.InputMask(kind, c.input), 0u);
        EXPECT_FALSE(page.View().inputChecked[size_t(c.input)]);
    }
}

TEST(OutputPage, InputsFollowGearTheModelAndTheCamerasInUse) {
    auto slot = Sample();
    slot->sensor(9).setU16(sen::kOutputs, 0x0002);  // sensor 10 drives output 2
    OutputPageCore page(0x30000000);                // 4 outputs, 8 sensor inputs
    page.CopyIn(*slot);
    page.m_CameraUse = CamerasInUse(4);
    EXPECT_EQ(page.m_nOutputCount, 4);
    EXPECT_FALSE(page.ChooseOutput(4));
    ASSERT_TRUE(page.ChooseOutput(1));

    // Without "Gear" nothing can be chosen, but the checks show the bits.
    OutputView v = page.View();
    EXPECT_FALSE(v.coworkEnabled);
    EXPECT_TRUE(v.inputChecked[9]);
    EXPECT_EQ(v.inputEnabled, (std::array<bool, 16>{}));
    page.SetInput(0, true);
    EXPECT_EQ(page.InputMask(InputKind::kSensor, 0), 0u);

    page.SetMode(2, true);
    v = page.View();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(v.inputEnabled[size_t(k)], k < 8) << k;
    page.SetInput(9, false);  // an input the model lacks: kept
    EXPECT_EQ(page.InputMask(InputKind::kSensor, 9), 0x0002u);

    ASSERT_TRUE(page.SetInputKind(1));
    v = page.View();
    EXPECT_EQ(v.inputGroupString, kSelectCameraString);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(v.inputEnabled[size_t(k)], k < 4) << k;
    page.SetInput(6, true);  // camera 7 not in use
    EXPECT_EQ(page.InputMask(InputKind::kMotion, 6), 0u);
    EXPECT_FALSE(page.SetInputKind(3));

    // A mode check keeps the kind on show, and the checks show that kind's bits.
    page.SetMode(0, true);
    EXPECT_EQ(page.View().inputKind, 1);
    // Another output starts at "Sensor".
    ASSERT_TRUE(page.ChooseOutput(2));
    EXPECT_EQ(page.View().inputKind, 0);
    EXPECT_EQ(page.View().inputGroupString, kSelectSensorString);

    OutputPageCore none(0x20000100);
    EXPECT_EQ(none.m_nOutputCount, 0);
    EXPECT_EQ(none.m_nInputCount, 0);
    EXPECT_EQ(OutputPageCore(0x30000100).m_nOutputCount, 8);
    EXPECT_EQ(OutputPageCore(0x50000000).m_nOutputCount, 16);
}

TEST(OutputPage, ModesTimesDwellAndType) {
    auto slot = Sample();
    OutputPageCore page(0x10001100);
    page.CopyIn(*slot);
    ASSERT_TRUE(page.ChooseOutput(3));
    OutputView v = page.View();
    EXPECT_EQ(v.modes, 0);
    EXPECT_FALSE(v.timesEnabled);
    EXPECT_EQ(std::make_pair(v.startHour, v.startMinute), std::make_pair(8, 30));
    EXPECT_EQ(v.dwellSeconds, 60);
    EXPECT_EQ(v.dwellText, "01 : 00");

    // Each mode check sets its bit from its state.
    page.SetMode(1, true);
    page.SetMode(1, true);
    EXPECT_EQ(page.Copy().sensor(3).u8(266), 2);
    EXPECT_TRUE(page.View().timesEnabled);
    ASSERT_TRUE(page.SetStart(22, 5));
    ASSERT_TRUE(page.SetEnd(6, 0));
    EXPECT_FALSE(page.SetEnd(24, 0));
    EXPECT_FALSE(page.SetStart(7, 60));
    // "Schedule Do" off keeps the times.
    page.SetMode(1, false);
    EXPECT_FALSE(page.View().timesEnabled);
    v = page.View();
    EXPECT_EQ(std::make_tuple(v.startHour, v.startMinute, v.endHour, v.endMinute),
              std::make_tuple(22, 5, 6, 0));

    // A dwell of 125 s: 2 minutes 5 seconds, and 1250's low byte into camera 4's two bytes.
    page.SetDwell(125);
    EXPECT_EQ(page.View().dwellText, "02 : 05");
    ASSERT_FALSE(page.SetType(1));
    EXPECT_EQ(Diff(*slot, page.Copy()), (Where{
                                            {oku::kTagCameras, C(3, 569)},
                                            {oku::kTagCameras, C(3, 1264)},
                                            {oku::kTagSensors, S(3, 268)},
                                            {oku::kTagSensors, S(3, 269)},
                                            {oku::kTagSensors, S(3, 270)},
                                            {oku::kTagSensors, S(3, 271)},
                                            {oku::kTagSensors, S(3, 272)},
                                            {oku::kTagSensors, S(3, 273)},
                                            {oku::kTagSensors, S(3, 277)},
                                        }));
    EXPECT_EQ(page.Copy().camera(3).u8(569), uint8_t(1250 & 0xFF));
    EXPECT_EQ(page.Copy().camera(3).u8(1264), uint8_t(1250 & 0xFF));
    EXPECT_EQ(page.Copy().sensor(3).u8(277), 1);
    page.SetDwell(0);
    EXPECT_EQ(page.View().dwellSeconds, 1);
}

TEST(OutputPage, StoredValuesNoControlTakesAreShownClampedAndTold) {
    auto slot = Sample();
    auto r = slot->sensor(0);
    r.setU8(268, 25), r.setU8(269, 70);  // 25:70
    r.setU8(272, 11), r.setU8(273, 0);   // 660 s
    r.setU8(277, 3);
    r.setU8(266, 0xF9);  // bits beyond the three modes are carried
    OutputPageCore page(0x10001100);
    page.CopyIn(*slot);
    ASSERT_TRUE(page.ChooseOutput(0));
    const OutputView v = page.View();
    EXPECT_EQ(std::make_pair(v.startHour, v.startMinute), std::make_pair(23, 59));
    EXPECT_TRUE(v.timesOutOfRange);
    EXPECT_EQ(v.dwellSeconds, 600);
    EXPECT_EQ(v.dwellText, "10 : 00");
    EXPECT_TRUE(v.dwellOutOfRange);
    EXPECT_EQ(v.type, 0);
    EXPECT_TRUE(v.typeOutOfRange);
    EXPECT_EQ(v.modes, 0x01);
    EXPECT_FALSE(page.Modified());  // shown, not written
    page.SetMode(0, false);
    EXPECT_EQ(page.Copy().sensor(0).u8(266), 0xF8);
}

// ---- what the two pages send ----------------------------------------------------------------------

TEST(SensorPages, WriteBackTouchesOnlyEachPagesBytesAndSendsTheirSections) {
    auto slot = Sample();
    SensorPageCore sensors;
    OutputPageCore outputs(0x10001100);
    sensors.CopyIn(*slot);
    outputs.CopyIn(*slot);
    sensors.m_CameraUse = outputs.m_CameraUse = CamerasInUse(4);
    RecorderPage* pages[] = {&sensors, &outputs};
    EXPECT_FALSE(WriteBackPages(pages, *slot).Any());

    // Sensor 2: a new location on the Sensor page; on the DO page sensor 2 now drives output 1, and
    // camera 1's motion output 2.
    ASSERT_TRUE(sensors.ChooseSensor(1));
    ASSERT_FALSE(sensors.SetLocation("Yard"));
    ASSERT_TRUE(outputs.ChooseOutput(0));
    outputs.SetMode(2, true);
    outputs.SetInput(1, true);
    ASSERT_TRUE(outputs.ChooseOutput(1));
    outputs.SetMode(2, true);
    ASSERT_TRUE(outputs.SetInputKind(1));
    outputs.SetInput(0, true);

    // A refresh while the sheet was open: kept wherever the pages did not write.
    slot->sensor(7).setU8(300, 0xAB);
    slot->sensor(7).setU8(20, 0xCD);
    slot->camera(9).setU8(600, 0xEF);
    const auto before = std::make_unique<RecorderConfig>(*slot);
    const ConfigWriteBack w = WriteBackPages(pages, *slot);
    EXPECT_EQ(w.sections, oku::kSendCameras | oku::kSendSensors);
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{0, 0, 0, 1, 0, 0, 0}));
    // The refresh's bytes in the sensor page's and the DO page's ranges come back as the sheet had them.
    Where want = Diff(*before, *slot);
    Where expected = {
        {oku::kTagCameras, C(0, 565)},  // camera 1's motion drives output 2
    };
    for (size_t i = S(1, 1); i <= S(1, 6); ++i) expected.emplace_back(oku::kTagSensors, i);  // "Yard"
    expected.emplace_back(oku::kTagSensors, S(1, 132));                                      // output 1
    expected.emplace_back(oku::kTagSensors, S(0, 266));
    expected.emplace_back(oku::kTagSensors, S(1, 266));
    expected.emplace_back(oku::kTagSensors, S(7, 20));   // the refresh, under the sensor page's range
    expected.emplace_back(oku::kTagSensors, S(7, 300));  // and under the DO page's
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(want, expected);
    EXPECT_EQ(slot->camera(9).u8(600), 0xEF);

    // The DO page alone still sends both sections, under the Sensor page's flag.
    auto slot2 = Sample();
    OutputPageCore only(0x10001100);
    only.CopyIn(*slot2);
    ASSERT_TRUE(only.ChooseOutput(0));
    only.SetType(1);
    RecorderPage* one[] = {&only};
    const ConfigWriteBack w2 = WriteBackPages(one, *slot2);
    EXPECT_EQ(w2.sections, oku::kSendCameras | oku::kSendSensors);
    EXPECT_EQ(w2.flags.bytes, (std::array<uint8_t, 7>{0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(oku::BuildConfigChangeRequest(*slot2, w2.sections, w2.flags).size(),
              4u + 3 + 2 + 23488 + 2 + 8480 + 9);
}

}  // namespace
