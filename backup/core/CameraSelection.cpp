/*
 * Keeps 16 selection bytes and a check tree in step, with m_bFirstShow telling which side leads.
 * While it is true the bytes lead and the tree is rebuilt from them by OnShow; afterwards the tree
 * leads and ReadTree copies its checks back.
 */
#include "backup/core/CameraSelection.h"

#include <cstdio>

namespace oku::backup {

void CameraSelection::SetWords(Words words) {
    m_Words = std::move(words);
    FillTree();
    // FillTree drops the checks, and OnShow works only with the flag up, so it is raised again to
    // restore them.
    if (!m_bFirstShow) {
        m_bFirstShow = true;
        OnShow();
    }
}

void CameraSelection::FillTree() {
    m_Tree.Clear();
    m_All = m_Tree.Insert(CheckTreeModel::kNone, m_Words.all);
    for (int c = 0; c < 16; ++c) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %2d", m_Words.camera.c_str(), c + 1);
        m_Cameras[size_t(c)] = m_Tree.Insert(m_All, text);
    }
    m_Tree.TakeChanged();
}

void CameraSelection::OnShow() {
    if (!m_bFirstShow) return;
    FillTree();
    bool all = true;
    for (int c = 0; c < 16; ++c) {
        m_Tree.SetCheck(m_Cameras[size_t(c)], m_Selection[size_t(c)] != 0);
        all = all && m_Selection[size_t(c)];
    }
    // SetCheck does not spread to the parent, so "All" is set here: 15 of 16 bytes leave it
    // unchecked.
    m_Tree.SetCheck(m_All, all);
    m_Tree.TakeChanged();
    m_bFirstShow = false;
}

void CameraSelection::ReadTree() {
    // Before the first show the tree holds no checks; reading it would zero the bytes.
    if (m_bFirstShow) return;
    for (int c = 0; c < 16; ++c) m_Selection[size_t(c)] = m_Tree.GetCheck(m_Cameras[size_t(c)]) ? 1 : 0;
}

int CameraSelection::SelectedCount() const {
    int n = 0;
    for (uint8_t b : m_Selection) n += b ? 1 : 0;
    return n;
}

std::string CameraSelection::ComboText() {
    ReadTree();
    m_nDrawnCount = SelectedCount();
    if (m_nDrawnCount == 0) return m_Words.none;
    if (m_nDrawnCount == 16) return m_Words.all;
    if (m_nDrawnCount == 1) {
        for (int c = 0; c < 16; ++c)
            if (m_Selection[size_t(c)]) {
                char text[8];
                std::snprintf(text, sizeof text, "%2d", c + 1);
                return text;
            }
    }
    return m_Words.multi;
}

void CameraSelection::SetSelection(const std::array<uint8_t, 16>& selection) {
    m_Selection = selection;
    if (m_bFirstShow) return;
    m_bFirstShow = true;
    OnShow();
}

}  // namespace oku::backup
