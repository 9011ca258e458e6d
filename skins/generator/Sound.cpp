// Sound roles: short wave files synthesised from tones.
#include <QtEndian>
#include <QtMath>
#include <vector>

#include "skins/generator/Roles.h"

namespace oku::skin::gen {

namespace {

QByteArray waveFile(const std::vector<int16_t>& samples, int rate) {
    QByteArray out;
    auto put32 = [&](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto put16 = [&](uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.append("RIFF", 4);
    put32(36 + dataBytes);
    out.append("WAVEfmt ", 8);
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(uint32_t(rate));
    put32(uint32_t(rate * 2));
    put16(2);
    put16(16);
    out.append("data", 4);
    put32(dataBytes);
    for (int16_t s : samples) put16(uint16_t(s));
    return out;
}

// Alarm: `beeps` pairs of a high and a low tone with soft edges; attributes high, low (Hz), beeps,
// rate (samples per second).
QByteArray alarmRole(const Entry& e) {
    const int rate = qBound(8000, e.intAttr("rate", 22050), 48000);
    const double high = e.realAttr("high", 1046.5), low = e.realAttr("low", 784.0);
    const int beeps = qBound(1, e.intAttr("beeps", 3), 10);
    const int tone = rate * 14 / 100, gap = rate * 4 / 100, pause = rate * 12 / 100;
    std::vector<int16_t> s;
    auto play = [&](double f) {
        const int fade = rate / 200;
        for (int i = 0; i < tone; ++i) {
            double env = qMin(1.0, qMin(i, tone - 1 - i) / double(fade));
            double t = double(i) / rate;
            // A touch of the third harmonic gives the tone an edge without harshness.
            double v = qSin(2 * M_PI * f * t) * 0.8 + qSin(2 * M_PI * 3 * f * t) * 0.12;
            s.push_back(int16_t(v * env * 0.6 * 32767));
        }
    };
    for (int b = 0; b < beeps; ++b) {
        play(high);
        s.insert(s.end(), gap, 0);
        play(low);
        s.insert(s.end(), pause, 0);
    }
    return waveFile(s, rate);
}

const RoleRegistrar kAlarm("alarm", alarmRole);

}  // namespace

}  // namespace oku::skin::gen
