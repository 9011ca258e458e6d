// A disc session: the image being built (IsoImage.h: tree, layout, metadata) and the write job that
// puts it onto a recorder (IsoWriteJob.h: device, pipeline, progress), with the engine state that
// import, build and write report through.
#pragma once

#include <atomic>
#include <cstdint>

#include "backup/disc/IsoImage.h"
#include "backup/disc/IsoWriteJob.h"

// Engine states (16-bit) of a session.
enum IsoEngineState : uint16_t {
    ISO_STATE_IDLE = 0,
    ISO_STATE_WRITING = 1,
    ISO_STATE_FINISHING = 4,
    ISO_STATE_BUILDING = 5,
    ISO_STATE_ABORTED = 6,
    ISO_STATE_IMPORTING = 7,
    ISO_STATE_WRITE_FAILED = 8,
};

struct IsoSession : IsoImage {
    IsoSession() = default;
    ~IsoSession();

    std::atomic<uint16_t> engineState{ISO_STATE_IDLE};
    IsoWriteJob job;  // last: a running write stops before the image goes
};

// Frees every entry and the metadata, forgets the layout and leaves an empty root; a write that still
// runs is aborted and waited for first.
void IsoResetSession(IsoSession& s);
