// CClientMainDlg: the site map of the current slot's recorder. The E-map button asks the recorder for
// its maps' placement (370); its answer (380) opens the site map dialog in recorder mode, which asks
// for a map's picture (390) when the operator picks one; the picture (400) is shown on it. A camera
// clicked on the map becomes the slot's selected camera.
#include "client/CClientMainDlg.h"
#include "client/core/ClientMessages.h"
#include "widgets/sitemap/CEMapDlg.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

using namespace oku::client;
namespace sm = oku::sitemap;

CEMapDlg* CClientMainDlg::SiteMapDialog() const {
    return m_pSiteMapDlg;
}

void CClientMainDlg::SiteMapAnswer(int slot, std::vector<uint8_t> message) {
    PostToSelf([this, slot, m = std::move(message)] { OnSiteMapAnswer(slot, m); });
}

void CClientMainDlg::OnSiteMapAnswer(int slot, const std::vector<uint8_t>& message) {
    if (slot < 0 || slot >= kSlots || message.size() < 3 || m_StopState == 2) return;
    // Answers for a slot no longer shown, or no longer connected, are late: dropped.
    if (slot != m_Model.CurrentSlot() || !m_Model.Connected(slot)) return;
    const uint16_t code = oku::bytes::loadLe16(message.data() + 1);
    if (code == sm::kSiteMapSetting) {
        const auto block = sm::ReadSiteMapSetting(message);
        if (!block) {
            OKU_LOG_WARN("client", "slot %d: a site-map answer of %zu bytes is too short", slot,
                         message.size());
            return;
        }
        if (m_pSiteMapDlg && m_SiteMapSlot != slot) CloseSiteMap();
        if (!m_pSiteMapDlg) {
            auto* dialog = new CEMapDlg(
                1, this,
                [this, window = QPointer<CClientMainDlg>(this)](uint32_t msg, int64_t wParam,
                                                                int64_t lParam) {
                    if (window)
                        PostToSelf([this, msg, wParam, lParam] { OnSiteMapMessage(msg, wParam, lParam); });
                });
            dialog->setAttribute(Qt::WA_DeleteOnClose, false);
            dialog->Create();
            // Esc ends the dialog as its close box does.
            connect(dialog, &QDialog::finished, this, [this] { CloseSiteMap(); });
            m_pSiteMapDlg = dialog;
            m_SiteMapSlot = slot;
            dialog->show();
        }
        m_pSiteMapDlg->ReceiveRemoteSetting(*block);
        m_pSiteMapDlg->raise();
        return;
    }
    if (code == sm::kMapPicture) {
        if (!m_pSiteMapDlg || m_SiteMapSlot != slot) return;
        const auto jpeg = sm::ReadMapPicture(message);
        if (!jpeg) {
            OKU_LOG_WARN("client", "slot %d: a map picture whose length does not hold is dropped", slot);
            return;
        }
        m_pSiteMapDlg->ReceiveRemoteMap(*jpeg);
    }
}

void CClientMainDlg::OnSiteMapMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    if (!m_pSiteMapDlg) return;
    const int slot = m_SiteMapSlot;
    switch (msg) {
        case sm::WM_EMAP_REQUESTMAP: {
            if (wParam < 0 || wParam >= sm::kMaxMaps) return;
            if (slot != m_Model.CurrentSlot() || !m_Model.Connected(slot)) return;
            const auto request = sm::BuildMapPictureRequest(static_cast<uint8_t>(wParam));
            SendForCurrentSlot(request);
            return;
        }
        case sm::WM_EMAP_SELECTCAMERA:
            if (lParam < 0 || lParam >= kCameras || slot != m_Model.CurrentSlot() || !m_Model.Connected(slot))
                return;
            OnCameraButton(IDC_CAMERA_FIRST + int(lParam));
            return;
        case sm::WM_EMAP_CLOSE:
            CloseSiteMap();
            return;
        default:
            return;
    }
}

void CClientMainDlg::CloseSiteMap() {
    QPointer<CEMapDlg> dialog = m_pSiteMapDlg;
    m_pSiteMapDlg = nullptr;
    m_SiteMapSlot = -1;
    if (!dialog) return;
    dialog->hide();
    dialog->deleteLater();
}
