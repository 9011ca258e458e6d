// A reply handler that writes what it is told as lines of text, for comparing parses.
#pragma once

#include <string>
#include <vector>

#include "libs/lookup/LookupReply.h"

namespace oku::lookup::testing {

// Keeps one line per call, in call order, so two parses can be compared as plain vectors. A line
// must hold what matters about its call, since a difference left out of the text goes unnoticed.
class ReplyLog : public ReplyHandler {
public:
    std::vector<std::string> lines;

    void OnAddress(uint8_t type, const Address& a) override {
        lines.push_back("address " + std::to_string(type) + " " + addressText(a));
    }
    void OnNoAddress() override { lines.push_back("no address"); }
    void OnRefused(uint8_t type) override { lines.push_back("refused " + std::to_string(type)); }
    void OnLogQueueFull() override { lines.push_back("log queue full"); }
    void OnListBegin(uint8_t type) override { lines.push_back("list " + std::to_string(type)); }
    // The type is left out here and in records; the "list" line before them has it.
    void OnListHeader(uint8_t, const ListHeader& h) override {
        lines.push_back("header " + std::to_string(h.count) + " " + std::to_string(h.page));
    }
    void OnListRecord(uint8_t, const ListRecord& r) override {
        lines.push_back("record " + r.id + " " + addressText(r.address) +
                        (r.dynamic ? " dynamic" : " static"));
    }
    void OnListEnd(uint8_t type, const ListHeader&) override {
        lines.push_back("end " + std::to_string(type));
    }
    void OnBadReply(const char* why) override { lines.push_back(std::string("bad ") + why); }
};

}  // namespace oku::lookup::testing
