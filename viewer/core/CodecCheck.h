// The MJPEG decoder the viewer shows MJPEG frames with. On Linux it is part of the program
// (libjpeg-turbo, linked in), so the viewer installs nothing on the machine; at start it only checks
// that the decoder works.
#pragma once

namespace oku::viewer {

// Whether a small MJPEG frame encodes and decodes. The result is logged (tag "viewer"); the viewer
// starts either way, and without the decoder MJPEG frames are not shown.
bool MjpegDecoderPresent();

}  // namespace oku::viewer
