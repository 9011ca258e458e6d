// CClientMainDlg: the motion page's live preview. While the set-up sheet is open the dispatcher hands
// the pictures of the camera the page registered to the decoding pipeline with the motion flag; the
// worker that decoded one gives it to the preview (MotionPreview), which samples, measures and beeps
// there, and the picture with its cells is shown by the page on this thread.
#include "client/CClientMainDlg.h"
#include "client/CDvrMotionPage.h"
#include "client/CMotionAreaCtrl.h"
#include "common/core/RecorderConfigLayout.h"

using namespace oku::client;

void CClientMainDlg::SetMotionPage(uint8_t camera, CDvrMotionPage* page) {
    if (camera >= kCameras) return;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        const auto s = size_t(m_Model.CurrentSlot());
        m_MotionModel = m_Model.ModelCode(s);
        m_MotionResolution = m_Model.Config(s).camera(camera).u8(oku::camera_record::kRecording);
    }
    m_pMotionPage = page;
    m_Model.m_MotionPreview.SetCamera(camera);
}

void CClientMainDlg::StartMotionView() {
    m_Model.m_MotionPreview.StartView();
}

void CClientMainDlg::StartMotionTest() {
    m_Model.m_MotionPreview.StartTest();
}

void CClientMainDlg::StopMotionPreview() {
    m_Model.m_MotionPreview.Stop();
}

void CClientMainDlg::SetMotionAreas(uint8_t count, const motion::AreaRect* areas) {
    m_Model.m_MotionPreview.SetAreas(count, areas);
}

void CClientMainDlg::SetMotionSensitivity(uint16_t value) {
    m_Model.m_MotionPreview.SetSensitivity(value);
}

void CClientMainDlg::SetMotionRate(uint16_t value) {
    m_Model.m_MotionPreview.SetRate(value);
}

void CClientMainDlg::RequestMotionCamera(int camera) {
    if (camera < 0 || camera >= kCameras) return;
    char cameras[kCameras] = {};
    cameras[camera] = 1;
    RequestCameras(m_Model.CurrentSlot(), cameras);
}

bool CClientMainDlg::MotionCameraLost(int camera) {
    if (camera < 0 || camera >= kCameras) return false;
    oku::RecursiveLock g(m_Model.DispatchSection());
    return m_Model.LossMarks(m_Model.CurrentSlot())[size_t(camera)] != 0;
}

void CClientMainDlg::OnMotionFrame(int camera, const uint8_t* packed, size_t size, int width, int height,
                                   bool uyvy) {
    if (!m_Model.SetupOpen()) return;
    const auto r =
        m_Model.m_MotionPreview.OnMotionFrame(packed, size, width, height, camera, uyvy, m_MotionModel.load(),
                                      m_MotionResolution.load(), motion::MotionPreview::Clock::now());
    if (r.detected) m_MotionDetections.fetch_add(1);
    // A short tone on the sound device; the worker goes on at once.
    if (r.beep) m_MotionBeep.Play(m_BeepWave);
    if (r.tell) PostToSelf([this] { ShowMotionDelivery(); });
}

void CClientMainDlg::ShowMotionDelivery() {
    if (!m_Model.m_MotionPreview.TakeDelivery(m_MotionShown)) return;
    // A page that is gone, or a sheet that closed meanwhile, gets nothing.
    if (!m_Model.SetupOpen() || !m_pMotionPage) return;
    const motion::MotionDelivery& d = m_MotionShown;
    m_pMotionPage->DrawMotionImage(d.image.data(), uint16_t(d.width), uint16_t(d.height), d.detected,
                                   d.camera, d.withMask ? d.mask.data() : nullptr);
    // The area frames stay on top of the cells.
    if (d.withMask) m_pMotionPage->AreaCtrl()->DrawAreas(false);
}
