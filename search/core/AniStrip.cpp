/*
 * Derives an animation strip's missing frame width or count from the other, then hands out frame
 * indexes in an endless loop.
 */
#include "search/core/AniStrip.h"

namespace oku::search {

bool AniStrip::SetStrip(int stripWidth, int stripHeight, int width, int count) {
    if (width == 0 && count == 0) return false;
    frameHeight = stripHeight > 0 ? stripHeight : 0;
    // A strip 120 wide with count 4 gives frames 30 wide.
    frameWidth = width > 0 ? width : (count > 0 && stripWidth > 0 ? stripWidth / count : 0);
    frameCount = count > 0 ? count : (frameWidth > 0 && stripWidth > 0 ? stripWidth / frameWidth : 0);
    current = 0;
    return true;
}

int AniStrip::Advance() {
    if (frameCount <= 0 || frameWidth <= 0) return -1;
    if (current < 0 || current >= frameCount) current = 0;
    const int shown = current;
    current = (current + 1) % frameCount;
    return shown;
}

}  // namespace oku::search
