/*
 * Asks the lookup server for one recorder's address and blocks until the exchange is over.
 * askAddress runs the exchange with an AddressQuestion as its receiver, which feeds the bytes to a
 * ReplyParser and is itself that parser's handler. The first settling answer fixes the result and
 * ends the exchange. A stop request from another thread comes in through an eventfd. The
 * resolveDynamicSite functions turn the answer into a host and port to connect to.
 */
#include "libs/lookup/ResolveAddress.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "libs/lookup/LookupReply.h"
#include "libs/lookup/LookupSettings.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"

namespace oku::lookup {

const char* statusName(LookupStatus status) {
    switch (status) {
        case LookupStatus::Found:
            return "found";
        case LookupStatus::NoAddress:
            return "no address";
        case LookupStatus::Refused:
            return "refused";
        case LookupStatus::BadId:
            return "bad ID";
        case LookupStatus::Unreachable:
            return "unreachable";
        case LookupStatus::NoAnswer:
            return "no answer";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an enumerator the switch lacks.
    return "?";
}

namespace {

// Takes the first settling answer of the exchange and ends it.
class AddressQuestion : public ExchangeEvents, private ReplyHandler {
public:
    // Starts as NoAnswer, which therefore stands for an exchange that connects and ends without a
    // settling answer.
    LookupAnswer answer;

    void OnConnect(int error) override {
        if (error != 0) answer.status = LookupStatus::Unreachable;
    }
    bool OnReceive(std::span<const uint8_t> piece) override {
        parser_.Feed(piece);
        return !settled_;
    }
    void OnClose(LookupClose) override {}

private:
    void Settle(LookupStatus status, uint8_t type) {
        answer.status = status;
        answer.replyType = type;
        settled_ = true;
        // Without this, bytes behind the answer in the same piece would still be parsed and could
        // overwrite the result with a second answer.
        parser_.IgnoreRest();
    }
    void OnAddress(uint8_t type, const Address& address) override {
        answer.address = address;
        Settle(address[0] == 0 ? LookupStatus::NoAddress : LookupStatus::Found, type);
    }
    void OnNoAddress() override { Settle(LookupStatus::NoAddress, kReplyNoAddress); }
    void OnRefused(uint8_t type) override { Settle(LookupStatus::Refused, type); }
    void OnLogQueueFull() override { Settle(LookupStatus::Refused, kReplyLogQueueFull); }
    // The type byte of a list is enough to settle the question. The parser ignores everything
    // after it, so the three list calls below have nothing to do.
    void OnListBegin(uint8_t type) override { Settle(LookupStatus::NoAnswer, type); }
    void OnListHeader(uint8_t, const ListHeader&) override {}
    void OnListRecord(uint8_t, const ListRecord&) override {}
    void OnListEnd(uint8_t, const ListHeader&) override {}
    void OnBadReply(const char* why) override {
        OKU_LOG_WARN("lookup", "bad answer from the lookup server: %s", why);
        Settle(LookupStatus::NoAnswer, 0);
    }

    // Base classes are constructed before members, so the handler the parser refers to already
    // exists here.
    ReplyParser parser_{*this};
    bool settled_ = false;
};

}  // namespace

LookupAnswer askAddress(const LookupServer& server, std::string_view id, bool second,
                        const LookupTimeouts& timeouts, std::stop_token stop) {
    const std::vector<uint8_t> request = buildRequest(second ? kAskAddressSecond : kAskAddress, id);
    if (request.empty()) return {LookupStatus::BadId};
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return {LookupStatus::NoAnswer};
    AddressQuestion question;
    {
        // The inner scope removes the callback before `wake` is closed. Its destructor waits for a
        // callback still running on another thread, so no write can hit a closed or reused
        // descriptor. If the stop came earlier, the callback runs right here and the eventfd's
        // counter keeps the signal for the exchange.
        std::stop_callback onStop(stop, [wake] {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
        });
        runExchange(server, request, timeouts, question, wake);
    }
    ::close(wake);
    return question.answer;
}

SiteTarget resolveDynamicSite(std::string_view id, uint16_t port, const LookupServer& server,
                              const LookupTimeouts& timeouts, std::stop_token stop) {
    const LookupAnswer answer = askAddress(server, id, false, timeouts, std::move(stop));
    SiteTarget target;
    target.status = answer.status;
    target.port = port;
    // The host stays empty for every other status, so callers must look at the status first.
    if (answer.status == LookupStatus::Found) target.host = addressText(answer.address);
    OKU_LOG_INFO("lookup", "dynamic site: %s", statusName(answer.status));
    return target;
}

SiteTarget resolveDynamicSite(std::string_view id, uint16_t port, std::stop_token stop) {
    // The setting is read on each call, so a changed server applies to the next question.
    return resolveDynamicSite(id, port, lookupServer(KeyStore::machine()), kQuickTimeouts, std::move(stop));
}

}  // namespace oku::lookup
