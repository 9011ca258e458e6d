// The write pipeline: a reader thread produces the built image as 64 KiB chunks (the metadata from
// memory, then the file data from disk files and the caller's callbacks) into a bounded queue; a writer
// thread prepares the recorder, writes the chunks in order with WRITE(10), finishes the medium and
// calls the done callback. The writer starts once the queue has filled (8 MiB) or the whole image is
// queued, so that the drive is fed steadily.
//
// A write that completes leaves the session closed and the disc open for a next session. A write that
// fails or is aborted is reported as failed (result 1) and its session is not closed: on write-once
// media only its track is closed, so the disc's last complete session stays the earlier one and a
// later write can still follow. That later write first closes the failed track's session, so that its
// own image begins a session of its own and is the last session a reader finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "backup/disc/IsoSession.h"
#include "backup/disc/ScsiDevice.h"

// Ties a device record to the session's write job: no recorder selected, underrun protection asked
// for, the transport closed after every command, recorder discovery, an empty image, a queue of 128
// chunks. The device must outlive the session's writes (IsoResetSession and the session's destruction
// stop and join a running write).
void IsoAttachDevice(IsoSession& s, ScsiDevice& dev);
// Starts the write of a built image on the selected recorder: 1 when the writer runs (the done
// callback follows exactly once), 0 when the write stopped before the writer started (aborted, a
// data source failed within the first 8 MiB, no recorder, or the metadata could not be made); no
// callback follows a 0.
int IsoStartWrite(IsoSession& s, IsoDoneCallback done, void* context);
// Stops a running write at its next check: error state 4, engine state 6, abort flag 1. From any thread
// (the done callback's and a data callback's too), but not while another thread starts or resets a
// write of the same session.
void IsoAbort(IsoSession& s);
uint32_t IsoGetWrittenSectors(const IsoSession& s);

namespace oku::disc {

// IsoAttachDevice without the discovery (the caller adds its recorders itself).
void linkDevice(IsoSession& s, ScsiDevice& dev);
// Waits until the threads of the job's last write have ended and joins them. Never from the done
// callback.
void waitWrite(IsoWriteJob& job);
// IsoAbort, then waitWrite.
void stopWrite(IsoWriteJob& job);
// Runs a write to its end on the calling thread: the done callback's result (0 or 1), or -1 when the
// write did not start. `tick` runs about once a second meanwhile.
int writeAndWait(IsoSession& s, const std::function<void()>& tick = {});

// The reader's priority level for `queued` chunks of `limit`: 2 highest, 0 normal, -2 lowest, -15 idle.
int readerPriority(size_t queued, size_t limit);

}  // namespace oku::disc
