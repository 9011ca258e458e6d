// The camera combo of a time selection (control 1007): it draws "None", the one camera's number,
// "Multi" or "All", and drops a small check tree of "All" and the 16 cameras (all-children rule) in
// place of a list. The tree closes on Escape, on a press outside it and on a second press on the combo;
// a double click inside it changes nothing.
#pragma once

#include <QComboBox>
#include <array>

#include "backup/CCheckTree.h"
#include "backup/core/CameraSelection.h"

class CCameraCombo;

class CCameraDropTree : public CCheckTree {
    Q_OBJECT
public:
    explicit CCameraDropTree(CCameraCombo* combo);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    CCameraCombo* m_pCombo;
};

class CCameraCombo : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 18;

    explicit CCameraCombo(QWidget* parent = nullptr);
    ~CCameraCombo() override;

    // Makes the drop tree; its width is `width`, or the combo's when not positive.
    void CreateDropTree(int width);
    // "All" and the 16 cameras with the skin's words, none checked.
    void FillCameraTree(const oku::backup::CameraSelection::Words& words);
    // The 16 selection bytes (1 = selected) and the count as last drawn.
    std::array<uint8_t, 16> GetSelection();
    int GetSelectedCount() const { return m_Cameras.DrawnCount(); }
    // The text the combo shows now.
    QString Text();

    CCameraDropTree* DropTree() const { return m_pDrop; }
    oku::backup::CameraSelection& Cameras() { return m_Cameras; }
    bool IsDropped() const;

    void showPopup() override;
    void hidePopup() override;

signals:
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    friend class CCameraDropTree;
    void OnDropHidden();

    oku::backup::CameraSelection m_Cameras;
    CCameraDropTree* m_pDrop = nullptr;
    int m_nDropWidth = 0;
};
