// The site map library's own texts: it carries them with it, as the programs that load it know
// nothing of them. Strings by number, and the captions of its two dialogs.
#pragma once

#include <string>

namespace oku::sitemap {

// Strings 6001-6025; empty for any other number.
const char* String(int id);

namespace text {
inline constexpr char kCaption[] = "E-Map";
inline constexpr char kMapLabel[] = "E-Map";
inline constexpr char kRegister[] = "Register E-Map";
inline constexpr char kAdd[] = "Add";
inline constexpr char kDelete[] = "Delete";
inline constexpr char kDeleteAll[] = "Delete All Item(s)";
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kViewLabel[] = "View Mode";
inline constexpr char kViews[4][16] = {"Small View", "Middle View", "LargeView", "Edit E-Map"};
inline constexpr char kStatus[] = "Status";
inline constexpr char kDeleteAllQuestion[] = "Delete All Items on this Map?";
inline constexpr char kFileFilter[] = "E-Map(*.bmp)";
inline constexpr char kAddCaption[] = "Add Item";
inline constexpr char kChooseItem[] = "Choose add item";
inline constexpr char kItemNumber[] = "Item Num";
}  // namespace text

}  // namespace oku::sitemap
