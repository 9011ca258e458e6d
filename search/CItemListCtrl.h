// The advanced search's list of found frames: two columns (motion search: camera and time, detection
// area; event search: the recorded time alone), one line per found frame that keeps the frame's store
// position. A double click on a line's first column plays from it, a right click plays it to its end.
#pragma once

#include <QTreeWidget>
#include <cstdint>

#include "search/core/FoundItemList.h"

namespace oku::skin {
class Skin;
}

class CItemListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Column titles come from `skin`, which must outlive the list.
    explicit CItemListCtrl(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CItemListCtrl() override;

    // The page that gets the clicks; null: clicks do nothing.
    void SetOwner(oku::search::FoundItemOwner* owner) { m_pOwner = owner; }
    // Replaces the two columns; the lines stay.
    void SetColumns(uint8_t motion);
    // Appends a line, unless the last line has the same text; returns the line's index. The line keeps
    // the times it stands for.
    int AddItem(const QString& text, const oku::search::FoundItemPosition& position, const QString& second,
                const oku::search::FoundSpan& span = {});
    void ClearItems();
    // The store position kept by a line, or null.
    const oku::search::FoundItemPosition* Position(int line) const;
    const oku::search::FoundItemList& Items() const { return m_Items; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void HandOver(oku::search::FoundClick click, const QPoint& pos);

    const oku::skin::Skin* m_pSkin;
    oku::search::FoundItemOwner* m_pOwner = nullptr;
    oku::search::FoundItemList m_Items;
};
