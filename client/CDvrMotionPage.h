// The set-up sheet's recorder "Motion" page (template 3020): per camera the motion areas drawn with the
// mouse over the camera's picture, the sensitivity and the rate, and the motion test on the live
// pictures. The rules and the blocks live in DvrMotionPageCore; the main window's motion preview brings
// the pictures (DrawMotionImage, on the GUI thread).
#pragma once

#include <QPointer>

#include "client/CSetupPage.h"
#include "client/core/MotionPageCore.h"

class CClientMainDlg;
class CMotionAreaCtrl;
class QButtonGroup;
class QSlider;

class CDvrMotionPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3020;

    // `main` gets the preview calls and camera requests; `model` is the slot's recorder model,
    // `siteSpeed` the site's transfer speed; `systemPage` holds the camera-in-use bytes as the System
    // page edits them (may be null: the page's own copy then).
    CDvrMotionPage(const oku::skin::Skin* skin, CClientMainDlg* main, uint32_t model, int siteSpeed,
                   const oku::client::setup::RecorderPage* systemPage, QWidget* parent = nullptr);
    ~CDvrMotionPage() override;

    void OnInitDialog() override;
    bool OnKillActive() override;

    // A picture of the registered camera from the preview; `cellMask` (90 x 60) during a test, or null.
    void DrawMotionImage(const uint8_t* image, uint16_t width, uint16_t height, uint8_t detected,
                         uint8_t camera, const uint8_t* cellMask);
    // The test is stopped where it runs (the sheet closes).
    void OnDestroy();

    CMotionAreaCtrl* AreaCtrl() const { return m_pArea; }
    bool Testing() const { return m_bTesting != 0; }
    // Pictures the preview brought so far.
    int PicturesShown() const { return m_nPictures; }

    oku::client::setup::DvrMotionPageCore m_Core;

private:
    void OnSelectCamera(int camera);
    void ShowCameraValues(int camera);
    void EnableEditControls();
    void EnableAddDelete(bool enable);
    void OnAddArea(bool on);
    void OnDeleteArea(bool on);
    void OnAddAll();
    void OnDeleteAll();
    void OnTest(bool on);
    void OnSameSetting(bool on);
    void OnSensitivity(int position);
    void OnRate(int position);
    void ShowPreview(int width, int height);
    void StopTest();
    void Check(int id, bool on);
    void Enable(int id, bool on);

    QPointer<CClientMainDlg> m_pMain;
    uint32_t m_Model;
    int m_SiteSpeed;
    const oku::client::setup::RecorderPage* m_pSystemPage;
    CMotionAreaCtrl* m_pArea = nullptr;
    QButtonGroup* m_pCameras = nullptr;
    QSlider* m_pSensitivity = nullptr;
    QSlider* m_pRate = nullptr;
    int m_bTesting = 0;
    int m_bRedrawAreas = 0;
    int m_nPictures = 0;
};
