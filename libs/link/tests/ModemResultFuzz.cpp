// Feeds any bytes to the modem's result-line reader, a byte at a time as the line device does, and
// checks what it hands out against a plain reading: the text cut at every carriage return or line
// feed, empty and overlong lines dropped, each line classified on its own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "libs/link/ModemResults.h"

using oku::link::ClassifyResultLine;
using oku::link::ModemResult;
using oku::link::ResultLine;
using oku::link::ResultLineReader;

namespace {

bool Same(const ResultLine& a, const ResultLine& b) {
    return a.result == b.result && a.numeric == b.numeric && a.code == b.code && a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    ResultLineReader reader;
    std::vector<ResultLine> got;
    std::vector<bool> byCr;
    for (char b : bytes) {
        ResultLine line;
        bool cr = false;
        if (reader.Push(b, &line, &cr)) {
            got.push_back(line);
            byCr.push_back(cr);
        }
    }

    std::vector<ResultLine> want;
    std::vector<bool> wantCr;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        const std::string_view raw = bytes.substr(start, i - start);
        start = i + 1;
        if (raw.size() > ResultLineReader::kMaxLine) continue;
        ResultLine line = ClassifyResultLine(raw);
        if (line.text.empty()) continue;
        want.push_back(line);
        wantCr.push_back(bytes[i] == '\r');
    }

    if (got.size() != want.size() || byCr != wantCr) std::abort();
    for (size_t i = 0; i < got.size(); ++i) {
        const ResultLine& l = got[i];
        if (!Same(l, want[i])) std::abort();
        if (l.text.size() > ResultLineReader::kMaxLine) std::abort();
        if ((l.result == ModemResult::Echo) != (!l.numeric && l.text.rfind("AT", 0) == 0)) std::abort();
        if (l.numeric && (l.code < 0 || l.code > 999)) std::abort();
        if (!l.numeric && l.code != -1) std::abort();
        // A line says the same however often it is read.
        if (!Same(ClassifyResultLine(l.text), l)) std::abort();
    }
    return 0;
}
