/*
 * Puts one question at a time to the lookup server and turns the answer into rows, enable flags,
 * message boxes and the final result. StartSearch checks the ID and opens a connection; Link
 * carries that connection's events from its thread to the owner's, where OnConnected, OnPiece and
 * OnClosed drop the outdated ones. Pieces go through parser_, which calls the reply handlers back.
 * Each handler that ends a question calls Settle before it shows a message or ends the owner's
 * dialog, so later events of that question have no effect.
 */
#include "libs/lookup/GetIpModel.h"

#include <cctype>
#include <cstring>

#include "libs/lookup/LookupSettings.h"
#include "libs/lookup/LookupTexts.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"

namespace oku::lookup {

// The connection's events, handed to the owner's thread with the question's generation.
class GetIpModel::Link : public ExchangeEvents {
public:
    Link(GetIpOwner& owner, std::weak_ptr<GetIpModel*> model, uint64_t generation)
        : owner_(owner), model_(std::move(model)), generation_(generation) {}

    void OnConnect(int error) override {
        Post([g = generation_, error](GetIpModel& m) { m.OnConnected(g, error); });
    }
    bool OnReceive(std::span<const uint8_t> piece) override {
        // The piece is copied because it views runExchange's stack buffer, which may be
        // overwritten before the posted function runs.
        Post([g = generation_, bytes = std::vector<uint8_t>(piece.begin(), piece.end())](GetIpModel& m) {
            m.OnPiece(g, bytes);
        });
        // Whether the answer is complete is known only later, on the owner's thread, which then
        // ends the exchange through Stop.
        return true;
    }
    void OnClose(LookupClose why) override {
        Post([g = generation_, why](GetIpModel& m) { m.OnClosed(g, why); });
    }

private:
    template <typename Fn>
    void Post(Fn fn) {
        // The closure holds copies of the weak pointer and the function and nothing of Link
        // itself, so it can still run after StartSearch has replaced this Link.
        owner_.Post([model = model_, fn = std::move(fn)] {
            if (auto m = model.lock()) fn(**m);
        });
    }

    GetIpOwner& owner_;
    std::weak_ptr<GetIpModel*> model_;
    const uint64_t generation_;
};

GetIpModel::GetIpModel(GetIpOwner& owner, KeyStore& store, LookupMode mode, GetIpOptions options)
    : owner_(owner),
      store_(store),
      mode_(mode),
      options_(std::move(options)),
      self_(std::make_shared<GetIpModel*>(this)) {}

GetIpModel::~GetIpModel() {
    // Dropping self_ turns functions already posted into no-ops. Stop then joins the thread before
    // link_, which that thread uses through a raw pointer, is destroyed.
    self_.reset();
    if (connection_) connection_->Stop();
}

void GetIpModel::OnInitDialog() {
    page_ = 0;
    RefreshForTab();
}

void GetIpModel::RefreshForTab() {
    rows_.clear();
    searchEnabled_ = true;
    if (tab_ == kTabPrivate || tab_ == kTabGroup) {
        comboEnabled_ = true;
        // This also puts the newest ID of the tab's list into the ID box.
        LoadMru(tab_ == kTabPrivate);
    } else {
        comboText_.clear();
        comboEnabled_ = false;
    }
    owner_.Refresh();
}

void GetIpModel::SelectTab(int tab) {
    if (!tabsEnabled_ || tab < 0 || tab >= kTabCount) return;
    tab_ = tab;
    page_ = 0;
    RefreshForTab();
}

// Undoes the disabling done by StartSearch so that the operator can correct the ID. The false
// becomes StartSearch's 0; in the quick modes that is the only sign, as neither a message nor End
// follows.
bool GetIpModel::Refuse(const char* message) {
    if (mode_ == LookupMode::Dialog) {
        owner_.ShowMessage(message, text::kError, MessageButtons::Ok);
        EnableAll(true);
    }
    return false;
}

int GetIpModel::StartSearch() {
    if (mode_ == LookupMode::Dialog) {
        tabsEnabled_ = false;
        searchEnabled_ = false;
        id_ = comboText_;
        owner_.Refresh();
    }
    // The quick modes ask by ID whatever tab_ holds; in the dialog only the Private and Group tabs
    // do. An ID of 3 bytes is too short and one of 13 too long; the empty ID is tested first to
    // get its own text.
    if (mode_ != LookupMode::Dialog || tab_ == kTabPrivate || tab_ == kTabGroup) {
        if (id_.empty()) return Refuse(text::kBlankId);
        if (id_.size() > kMaxIdLength) return Refuse(text::kTooLongId);
        if (id_.size() < kMinIdLength) return Refuse(text::kTooShortId);
        if (mode_ == LookupMode::Dialog && tab_ == kTabPrivate) {
            // Row IDs are padded with blanks, so the comparison stops at the first one: a row
            // holding "CAM1" and 21 blanks matches the ID "CAM1".
            for (const LookupRow& row : rows_)
                if (row.id.substr(0, row.id.find(' ')) == id_) return Refuse(text::kAlreadyListed);
        }
    }

    // The old exchange must be joined before link_ is replaced, since its thread calls into that
    // object. Raising generation_ then makes the events it had already posted fail Current.
    if (connection_) connection_->Stop();
    parser_.Reset();
    settled_ = false;
    ++generation_;
    link_ = std::make_unique<Link>(owner_, self_, generation_);
    connection_ = std::make_unique<LookupConnection>();
    const LookupServer server = options_.server ? *options_.server : lookupServer(store_);
    if (!connection_->Start(server, Request(), options_.timeouts, link_.get())) {
        OKU_LOG_ERROR("lookup", "cannot start the lookup connection's thread");
        // A thread that cannot start is handled like a failed connect, so the dialog is enabled
        // again or the quick lookup ends. The return value is still 1, as 0 means a refused ID.
        OnConnected(generation_, EAGAIN);
    }
    return 1;
}

std::vector<uint8_t> GetIpModel::Request() const {
    switch (mode_) {
        case LookupMode::Quick:
            return buildRequest(kAskAddress, id_);
        case LookupMode::QuickSecond:
            return buildRequest(kAskAddressSecond, id_);
        case LookupMode::Dialog:
            break;
    }
    // page_ is 0 after a tab change and one past the last page received after that, so another
    // Search on a list tab asks for the next page.
    switch (tab_) {
        case kTabPrivate:
            return buildRequest(kAskAddress, id_);
        case kTabGroup:
            return buildRequest(kAskMembers, id_, page_);
        case kTabGroupAll:
            return buildRequest(kAskGroups, {}, page_);
        case kTabDynamicAll:
            return buildRequest(kAskDynamicList, {}, page_);
        default:
            return buildRequest(kAskStaticList, {}, page_);
    }
}

void GetIpModel::OnEnter() {
    if (searchEnabled_) StartSearch();
}

void GetIpModel::OnRowDoubleClicked(int row) {
    if (mode_ != LookupMode::Dialog || row < 0 || row >= static_cast<int>(rows_.size())) return;
    const LookupRow& r = rows_[row];
    // A leading digit tells a real address from the texts that AddRow and AddMemberRow put in this
    // column.
    if (!r.address.empty() && std::isdigit(static_cast<unsigned char>(r.address[0]))) {
        result_ = r.address;
        owner_.End(true);
        return;
    }
    if (tab_ == kTabGroupAll && tabsEnabled_) {
        // The group is copied first because SelectTab clears rows_ and leaves r dangling. The box
        // is filled afterwards because SelectTab loads the newest recent ID into it.
        const std::string group = r.id.substr(0, r.id.find(' '));
        SelectTab(kTabGroup);
        comboText_ = group;
        owner_.Refresh();
    }
}

void GetIpModel::EnableAll(bool enable) {
    tabsEnabled_ = enable;
    searchEnabled_ = enable;
    owner_.Refresh();
}

void GetIpModel::Settle() {
    settled_ = true;
    // Settle can run inside parser_.Feed, so bytes left in the same piece must not raise further
    // handlers.
    parser_.IgnoreRest();
    // Posted events of this connection find it settled; its thread ends here.
    if (connection_) connection_->Stop();
}

// No usable answer: the question ends as a failed connection would.
void GetIpModel::Failed() {
    Settle();
    if (mode_ == LookupMode::Dialog) {
        owner_.ShowMessage(text::kConnectError, text::kError, MessageButtons::OkCancel);
        EnableAll(true);
    } else {
        owner_.End(false);
    }
}

void GetIpModel::OnConnected(uint64_t generation, int error) {
    // A successful connect needs no action, as the answer arrives through OnPiece.
    if (!Current(generation) || error == 0) return;
    OKU_LOG_INFO("lookup", "no connection to the lookup server: %s", std::strerror(error));
    Settle();
    owner_.ShowMessage(text::kConnectError, text::kError, MessageButtons::OkCancel);
    if (mode_ == LookupMode::Dialog)
        EnableAll(true);
    else
        owner_.End(false);
}

void GetIpModel::OnPiece(uint64_t generation, const std::vector<uint8_t>& piece) {
    if (!Current(generation)) return;
    parser_.Feed(piece);
}

void GetIpModel::OnClosed(uint64_t generation, LookupClose why) {
    // A complete answer has already settled the question, so a close gets past this check only
    // when the answer is absent or broke off.
    if (!Current(generation)) return;
    OKU_LOG_INFO("lookup", "the lookup server %s without an answer",
                 why == LookupClose::TimedOut ? "stayed silent" : "closed the connection");
    if (mode_ == LookupMode::Dialog)
        Failed();
    else {
        Settle();
        owner_.End(false);
    }
}

void GetIpModel::AddressAnswer(uint8_t type, const Address& address) {
    Settle();
    if (mode_ != LookupMode::Dialog) {
        result_ = addressText(address);
        owner_.End(true);
        return;
    }
    AddRow(id_, address, type != kReplyStaticAddress);
    tabsEnabled_ = true;
    searchEnabled_ = true;
    // Saved before loading, so that the reloaded choices include the ID just answered.
    SaveMru(true);
    LoadMru(true);
    owner_.Refresh();
}

void GetIpModel::OnAddress(uint8_t type, const Address& address) {
    AddressAnswer(type, address);
}

void GetIpModel::OnNoAddress() {
    AddressAnswer(kReplyDynamicAddress, Address{});
}

void GetIpModel::OnRefused(uint8_t type) {
    Settle();
    owner_.ShowMessage(type == kReplyInvalidId ? text::kInvalidId : text::kLogQueueFail, text::kError,
                       MessageButtons::Ok);
    if (mode_ == LookupMode::Dialog)
        EnableAll(true);
    else
        owner_.End(false);
}

void GetIpModel::OnLogQueueFull() {
    Settle();
    owner_.ShowMessage(text::kLogQueueFull, {}, MessageButtons::Ok);
    if (mode_ == LookupMode::Dialog)
        EnableAll(true);
    else
        owner_.End(false);
}

void GetIpModel::OnListBegin(uint8_t type) {
    if (mode_ != LookupMode::Dialog) {
        // A list is no answer to an address question.
        OnBadReply("a list in answer to an address question");
        return;
    }
    // Holds until OnListHeader sets the following page; if the connection fails before that, the
    // next Search starts from page 0 again.
    page_ = 0;
}

void GetIpModel::OnListHeader(uint8_t type, const ListHeader& header) {
    page_ = static_cast<uint16_t>(header.page + 1);
    added_ = 0;
}

void GetIpModel::OnListRecord(uint8_t type, const ListRecord& record) {
    // StartSearch leaves the existing rows in place, so successive pages add up to one list until
    // RefreshForTab empties it.
    if (type == kReplyGroupList)
        AddMemberRow(record.id);
    else
        AddRow(record.id, record.address, record.dynamic);
    ++added_;
    owner_.Refresh();
}

void GetIpModel::OnListEnd(uint8_t type, const ListHeader& header) {
    Settle();
    // Static, member and group lists take a page of 200 records to have a successor and a shorter
    // one, say 137, to be the last. Dynamic lists go by the page number instead and end at 0xFFFF.
    const bool fullPage = header.count == kMaxListRecords;
    switch (type) {
        case kReplyDynamicList:
            tabsEnabled_ = true;
            if (header.page == kLastDynamicPage) {
                searchEnabled_ = false;
                owner_.ShowMessage(text::kEndList, text::kInformation, MessageButtons::Ok);
            } else {
                searchEnabled_ = true;
            }
            break;
        case kReplyStaticList:
            if (fullPage) {
                // The tabs stay locked between full static pages; a short page or a failure
                // releases them.
                tabsEnabled_ = false;
                searchEnabled_ = true;
            } else {
                owner_.ShowMessage(text::kEndList, text::kInformation, MessageButtons::Ok);
                tabsEnabled_ = true;
                searchEnabled_ = false;
            }
            break;
        case kReplyMemberList:
            tabsEnabled_ = true;
            searchEnabled_ = fullPage;
            SaveMru(false);
            LoadMru(false);
            // EnableAll leaves this flag alone, so the box opens again only through RefreshForTab.
            comboEnabled_ = false;
            break;
        default:  // all groups
            tabsEnabled_ = true;
            searchEnabled_ = fullPage;
            break;
    }
    owner_.Refresh();
}

void GetIpModel::OnBadReply(const char* why) {
    OKU_LOG_WARN("lookup", "bad answer from the lookup server: %s", why);
    Failed();
}

void GetIpModel::AddRow(const std::string& id, const Address& address, bool dynamic) {
    LookupRow row;
    row.id = id;
    if (row.id.size() < kIdColumnWidth) row.id.resize(kIdColumnWidth, ' ');
    // A first byte of 0 counts as no address, which covers the zero Address from OnNoAddress.
    row.address = address[0] == 0 ? std::string(text::kNoAddressRow) : addressText(address);
    row.mode = dynamic ? text::kDynamic : text::kStatic;
    rows_.push_back(std::move(row));
}

void GetIpModel::AddMemberRow(const std::string& id) {
    LookupRow row;
    row.id = id;
    if (row.id.size() < kIdColumnWidth) row.id.resize(kIdColumnWidth, ' ');
    row.address = text::kMember;
    rows_.push_back(std::move(row));
}

void GetIpModel::SaveMru(bool privateList) {
    const char* key = privateList ? kPrivateKey : kMemberKey;
    RecentIds list = RecentIds::load(store_, key);
    list.promote(id_);
    // A failed save is only logged, as the answer itself is still good.
    if (!list.save(store_, key))
        OKU_LOG_WARN("lookup", "cannot save the recent IDs: %s", store_.lastError().c_str());
}

void GetIpModel::LoadMru(bool privateList) {
    const RecentIds list = RecentIds::load(store_, privateList ? kPrivateKey : kMemberKey);
    comboItems_ = list.ids();
    comboText_ = list.newest();
}

}  // namespace oku::lookup
