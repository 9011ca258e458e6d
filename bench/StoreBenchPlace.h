// Store benchmarks: a machine root with drive C on a real disk (OKU_BENCH_DIR, default /var/tmp), and a
// store made on it.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "libs/store/MakeFile.h"
#include "platform/testing/TempRoot.h"

namespace storebench {

struct Place {
    oku::testing::TempRoot root{Base()};
    std::filesystem::path drive = root.makeDrive('C');

    std::filesystem::path store() const { return drive / "OkuDat"; }
    static std::filesystem::path Base() {
        const char* base = std::getenv("OKU_BENCH_DIR");
        return base && *base ? base : "/var/tmp";
    }
};

// A new store of `sets` sets on drive C; sparse files when the benchmark reads only what it wrote.
inline bool MakeStore(int sets, bool sparse) {
    CMakeFile mk;
    mk.SetBaseInfo({}, "OkuDat", 2);
    mk.SetSparse(sparse);
    uint16_t count = static_cast<uint16_t>(sets), first = 0;
    return mk.MakeAndWait(&count, &first, 1) == 1;
}

}  // namespace storebench
