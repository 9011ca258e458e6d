// Turns an image tree into the sectors of one session: IsoBuildImage fixes where every descriptor,
// path table, directory and file lies; IsoWriteMetadata, once the session's start sector S is known,
// makes the metadata sectors in memory.
//
// Sector map (relative to S): 0-15 zero; 16 primary descriptor; 17 Joliet supplementary descriptor;
// 18 terminator; from 19 the ISO L, ISO M, Joliet L and Joliet M path tables; the ISO directories and
// then the Joliet directories, in folder creation order; zero sectors up to 150; then the file data,
// each file whole sectors in file creation order (imported files keep their extents elsewhere).
#pragma once

#include <cstdint>

#include "backup/disc/IsoSession.h"

constexpr uint32_t kIsoMinMetadataSectors = 150;

// buildImage with the session's engine state "building" meanwhile.
int IsoBuildImage(IsoSession& s);
// makeMetadata; error state 1 when it fails.
int IsoWriteMetadata(IsoSession& s);

namespace oku::disc {

// 1 when the layout is fixed (the image-built flag is set); 0 when the image does not fit 32-bit sector
// addresses.
int buildImage(IsoImage& image);
// Makes the metadata buffer for the session's start sector image.startSector: false when the image was
// not built (or S would push it past 32-bit sector addresses).
bool makeMetadata(IsoImage& image);

// Sizes of one directory record with the entry's name.
uint32_t isoRecordSize(const IsoFileEntry& e);
uint32_t jolietRecordSize(const IsoFileEntry& e);

}  // namespace oku::disc
