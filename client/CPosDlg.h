// The point-of-sale window of a recorder slot: sixteen channel buttons offering the cameras whose
// point-of-sale input is on (one chosen at a time), two status lines and the goods list prepared for
// the chosen channel, and the Viewer button that hands over to the point-of-sale viewer program.
// Modeless and resizable; the main window owns it and hears of Viewer and QUIT.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>

#include "client/core/PosChannels.h"

class CStripButton;
class QLabel;
class QTreeWidget;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CPosDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 1623;
    enum ControlId : int {
        IDC_LIST = 1354,
        IDC_CHANNEL_FIRST = 1358,  // 1358-1373
        IDC_STATUS1 = 1374,
        IDC_STATUS2 = 1375,
        IDC_SETUP = 3175,
        IDC_VIEWER = 3657,
        IDC_QUIT = 3883,
    };

    // `slot`: the recorder slot the window belongs to; `config` its configuration image.
    CPosDlg(const oku::skin::Skin* skin, int slot, const oku::RecorderConfig& config, QWidget* parent);

    int Slot() const { return m_Slot; }
    const oku::client::PosChannels& Channels() const { return m_Channels; }
    CStripButton* ChannelButton(int n) const { return m_Buttons[size_t(n)]; }
    QWidget* Control(int id) const;
    void OnChannel(int n);

signals:
    void viewerClicked();
    void quitClicked();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void RefreshFaces();
    void RebuildList();

    const oku::skin::Skin* m_pSkin;
    int m_Slot;
    oku::client::PosChannels m_Channels;
    QPixmap m_Strip[3];  // normal 1294, chosen 1295, disabled 1296
    std::array<CStripButton*, oku::client::kCameras> m_Buttons{};
    QLabel* m_pStatus[2];
    QTreeWidget* m_pList;
};
