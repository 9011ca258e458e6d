// What the overlay shows of a recorder's 16 cameras: the split mode, the page of it and the selected
// camera, which cameras are in use, and the automatic sequence. Plain C++; the overlay window draws it.
#pragma once

#include <array>
#include <cstdint>

#include "outside/display/SplitLayout.h"

namespace oku::display {

class SplitView {
public:
    int mode() const { return mode_; }
    int page() const { return page_; }
    int selected() const { return selected_; }

    // A mode outside 0-7 is ignored. The page becomes the one holding the selected camera.
    void setMode(int mode) {
        if (mode < 0 || mode >= kSplitModes) return;
        mode_ = mode;
        page_ = pageOf(mode_, selected_);
    }
    // A camera outside 0-15 is ignored.
    void select(int camera) {
        if (camera < 0 || camera >= kViewCameras) return;
        selected_ = camera;
        page_ = pageOf(mode_, camera);
    }
    // One step of the sequence: one pane shows the next camera in use (any camera when none is in use);
    // a split shows its next page.
    void step() {
        if (mode_ == 0) {
            for (int k = 1; k <= kViewCameras; ++k) {
                const int camera = (selected_ + k) % kViewCameras;
                if (use_[camera] || !anyInUse()) {
                    select(camera);
                    return;
                }
            }
            return;
        }
        page_ = (page_ + 1) % pageCount(mode_);
    }

    void setInUse(const uint8_t use[kViewCameras]) {
        for (int n = 0; n < kViewCameras; ++n) use_[n] = use[n] ? 1 : 0;
    }
    bool inUse(int camera) const { return camera >= 0 && camera < kViewCameras && use_[camera]; }

    // Non-zero for each camera that has a pane on the page shown.
    void status(uint8_t out[kViewCameras]) const {
        for (int n = 0; n < kViewCameras; ++n) out[n] = pageOf(mode_, n) == page_ ? 1 : 0;
    }
    // The camera in a pane of the page shown, -1 for an empty pane.
    int cameraInPane(int pane) const { return cameraAt(mode_, page_, pane); }
    // The pane of the page shown that holds `camera`, -1 when the camera is on another page.
    int paneOfCamera(int camera) const { return pageOf(mode_, camera) == page_ ? paneOf(mode_, camera) : -1; }

private:
    bool anyInUse() const {
        for (uint8_t u : use_)
            if (u) return true;
        return false;
    }

    int mode_ = 0;
    int page_ = 0;
    int selected_ = 0;
    std::array<uint8_t, kViewCameras> use_{};
};

}  // namespace oku::display
