// The lookup library's own texts: it carries its dialogs and messages with it, as it is loaded by
// programs that know nothing of them.
#pragma once

namespace oku::lookup::text {

inline constexpr char kDialogCaption[] = "Get IP Dialog";
inline constexpr char kWaitCaption[] = "Updating IP...";
// Each caption has 12 bytes with its terminating zero. "Dynamic all" uses them all, so a longer
// caption needs a larger array bound.
inline constexpr char kTabs[5][12] = {"Private", "Group", "Group All", "Dynamic all", "Static all"};
inline constexpr char kIdLabel[] = "ID   :";
inline constexpr char kSearch[] = "Search";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kColumnId[] = "I      D";
inline constexpr char kColumnIp[] = "I      P";
inline constexpr char kColumnMode[] = "MODE";

// The tests compare the rows' mode with these two words literally.
inline constexpr char kDynamic[] = "dynamic";
inline constexpr char kStatic[] = "static";
// Stands in the address column of a group's row, whose mode stays empty.
inline constexpr char kMember[] = "Member";
// Takes the place of the address, so the row itself stays in the list.
inline constexpr char kNoAddressRow[] = "DVR didn't work";

inline constexpr char kError[] = "Error";
inline constexpr char kInformation[] = "Information";
inline constexpr char kBlankId[] = "We don't want Blank!";
inline constexpr char kTooLongId[] = "Too Long ID!";
inline constexpr char kTooShortId[] = "Too Short ID!";
inline constexpr char kAlreadyListed[] = "Search Result are existed";
inline constexpr char kConnectError[] = "Connect Error...\n\nMaybe Server did not Work!!";
inline constexpr char kInvalidId[] = "Invalid ID";
inline constexpr char kLogQueueFail[] = "Log Que Fail";
inline constexpr char kLogQueueFull[] = "Log Que exceed the amount";
// Shown under the Information caption when a page with fewer records than a full one ends the
// list.
inline constexpr char kEndList[] = "End List";

}  // namespace oku::lookup::text
