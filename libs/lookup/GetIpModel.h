// The lookup dialog without its widgets: the tabs, the ID box with its recent-ID lists, the result
// rows, the question to the lookup server and what each answer does to the dialog. The same object
// runs the quick lookup behind QGetIP, whose only window is the wait dialog.
//
// Everything here runs on the owner's thread. The connection's thread only hands its events to the
// owner's Post, and an event of a connection that has since been replaced or closed is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/lookup/LookupConnection.h"
#include "libs/lookup/LookupReply.h"

namespace oku {
class KeyStore;
}

namespace oku::lookup {

enum class LookupMode : uint8_t {
    Dialog = 0,      // the interactive dialog
    Quick = 1,       // QGetIP, question 1
    QuickSecond = 2  // QGetIP, question 10
};

enum LookupTab : int { kTabPrivate = 0, kTabGroup, kTabGroupAll, kTabDynamicAll, kTabStaticAll, kTabCount };

// One row of the result list (code page 949 texts).
struct LookupRow {
    std::string id;       // the ID followed by blanks up to 25 characters
    std::string address;  // "%d.%d.%d.%d", "DVR didn't work" (first byte 0) or "Member"
    std::string mode;     // "dynamic", "static", or empty on a group row
};

enum class MessageButtons : uint8_t { Ok, OkCancel };

class GetIpOwner {
public:
    virtual ~GetIpOwner() = default;
    // Runs `fn` later on the owner's thread; callable from any thread.
    virtual void Post(std::function<void()> fn) = 0;
    // The state below changed.
    virtual void Refresh() = 0;
    // A message box that does not hold up the caller; an empty caption is the program's name.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons) = 0;
    // The dialog, or QGetIP's wait dialog, ends with OK (true) or Cancel.
    virtual void End(bool ok) = 0;
};

struct GetIpOptions {
    LookupTimeouts timeouts;
    // The server to ask; by default the setting, read at each question.
    std::optional<LookupServer> server;
};

class GetIpModel : private ReplyHandler {
public:
    static constexpr size_t kIdColumnWidth = 25;

    GetIpModel(GetIpOwner& owner, KeyStore& store, LookupMode mode, GetIpOptions options = {});
    ~GetIpModel() override;
    GetIpModel(const GetIpModel&) = delete;
    GetIpModel& operator=(const GetIpModel&) = delete;

    // Opening the dialog: page 0 and the first tab's view.
    void OnInitDialog();
    // Empties the list and sets the ID box up for the tab.
    void RefreshForTab();
    // The operator picks a tab (ignored while the tabs are disabled).
    void SelectTab(int tab);
    // The text in the ID box (code page 949), as the operator types or picks it.
    void SetComboText(std::string text) { comboText_ = std::move(text); }
    // QGetIP's ID.
    void SetId(std::string id) { id_ = std::move(id); }
    // Checks the ID, closes any earlier connection and asks the server: 1 when the question went out,
    // 0 when the ID was refused.
    int StartSearch();
    // Enter: Search while Search is enabled; the key goes no further either way.
    void OnEnter();
    // A double-click on a row: an address ends the dialog with it; a group of the Group All tab moves
    // to the Group tab, ready for its members to be listed.
    void OnRowDoubleClicked(int row);

    LookupMode mode() const { return mode_; }
    int tab() const { return tab_; }
    bool tabsEnabled() const { return tabsEnabled_; }
    bool searchEnabled() const { return searchEnabled_; }
    bool comboEnabled() const { return comboEnabled_; }
    const std::string& comboText() const { return comboText_; }
    const std::vector<std::string>& comboItems() const { return comboItems_; }
    const std::vector<LookupRow>& rows() const { return rows_; }
    const std::string& id() const { return id_; }
    // The chosen or answered address, "%d.%d.%d.%d".
    const std::string& result() const { return result_; }
    uint16_t page() const { return page_; }
    // A question is out and not yet settled.
    bool searching() const { return connection_ != nullptr && !settled_; }

private:
    class Link;

    // ReplyHandler, fed on the owner's thread.
    void OnAddress(uint8_t type, const Address& address) override;
    void OnNoAddress() override;
    void OnRefused(uint8_t type) override;
    void OnLogQueueFull() override;
    void OnListBegin(uint8_t type) override;
    void OnListHeader(uint8_t type, const ListHeader& header) override;
    void OnListRecord(uint8_t type, const ListRecord& record) override;
    void OnListEnd(uint8_t type, const ListHeader& header) override;
    void OnBadReply(const char* why) override;

    // The connection's events, back on the owner's thread.
    void OnConnected(uint64_t generation, int error);
    void OnPiece(uint64_t generation, const std::vector<uint8_t>& piece);
    void OnClosed(uint64_t generation, LookupClose why);

    bool Current(uint64_t generation) const { return connection_ && generation == generation_ && !settled_; }
    std::vector<uint8_t> Request() const;
    bool Refuse(const char* message);
    void AddressAnswer(uint8_t type, const Address& address);
    void AddRow(const std::string& id, const Address& address, bool dynamic);
    void AddMemberRow(const std::string& id);
    void SaveMru(bool privateList);
    void LoadMru(bool privateList);
    void EnableAll(bool enable);
    // The question is answered, refused or lost: nothing more is read and the connection closes.
    void Settle();
    void Failed();

    GetIpOwner& owner_;
    KeyStore& store_;
    const LookupMode mode_;
    GetIpOptions options_;

    std::string id_;
    std::string result_;
    uint32_t added_ = 0;
    uint16_t page_ = 0;
    int tab_ = kTabPrivate;

    bool tabsEnabled_ = true;
    bool searchEnabled_ = true;
    bool comboEnabled_ = true;
    std::string comboText_;
    std::vector<std::string> comboItems_;
    std::vector<LookupRow> rows_;

    ReplyParser parser_{*this};
    std::unique_ptr<Link> link_;
    std::unique_ptr<LookupConnection> connection_;
    uint64_t generation_ = 0;
    bool settled_ = true;
    // Posted events check it, so none reaches a model that is gone.
    std::shared_ptr<GetIpModel*> self_;
};

}  // namespace oku::lookup
