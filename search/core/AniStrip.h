// The frames of an animation strip: equally wide frames side by side in one picture, played in a loop.
#pragma once

namespace oku::search {

struct AniStrip {
    int frameWidth = 0;
    int frameHeight = 0;
    int frameCount = 0;
    int current = 0;  // the next frame to draw

    // Takes a strip `stripWidth` x `stripHeight`. With `width` and `count` both 0 the strip stays as it
    // was (false). A zero width is the strip's width over the count, a zero count the frames that fit.
    bool SetStrip(int stripWidth, int stripHeight, int width, int count);
    // The frame to draw now; the next call gives the one after it, back to 0 after the last. -1 when the
    // strip holds no whole frame.
    int Advance();
};

}  // namespace oku::search
