#include "skins/tests/ResourceScan.h"

#include <regex>
#include <sstream>

namespace oku::skin::testing {

const char* kindName(Lookup::Kind kind) {
    switch (kind) {
        case Lookup::String:
            return "string";
        case Lookup::Layout:
            return "layout string";
        case Lookup::Bitmap:
            return "bitmap";
        case Lookup::Icon:
            return "icon";
        case Lookup::Sound:
            return "sound";
    }
    return "?";
}

std::vector<Lookup> scanSource(std::string_view text) {
    static const std::pair<std::regex, Lookup::Kind> patterns[] = {
        {std::regex(R"(\bGet_SPosition\s*\(\s*(\d+))"), Lookup::Layout},
        {std::regex(R"((?:\.|->)layoutRect\s*\(\s*(\d+))"), Lookup::Layout},
        {std::regex(R"((?:\.|->)string\s*\(\s*(\d+))"), Lookup::String},
        {std::regex(R"(\bskinString\s*\(\s*(\d+))"), Lookup::String},
        {std::regex(R"(\bmessageBox\s*\([^,()]*,\s*(\d+))"), Lookup::String},
        {std::regex(R"((?:\.|->)(?:bitmap|image)\s*\(\s*(\d+))"), Lookup::Bitmap},
        {std::regex(R"((?:\.|->)(?:icon|iconImages)\s*\(\s*(\d+))"), Lookup::Icon},
        {std::regex(R"((?:\.|->)sound\s*\(\s*(\d+))"), Lookup::Sound},
    };
    std::vector<Lookup> found;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Comments do not ask for anything.
        if (auto c = line.find("//"); c != std::string::npos) line.erase(c);
        for (const auto& [re, kind] : patterns)
            for (auto it = std::sregex_iterator(line.begin(), line.end(), re); it != std::sregex_iterator();
                 ++it) {
                const std::string digits = (*it)[1].str();
                if (digits.size() > 9) continue;
                found.push_back({kind, std::stoi(digits), n});
            }
    }
    return found;
}

std::vector<std::string> skinsOf(const std::filesystem::path& relative, std::string_view text) {
    static const std::regex named(R"(//\s*skins:\s*([A-Za-z, ]+))");
    std::string s(text);
    std::smatch m;
    if (std::regex_search(s, m, named)) {
        std::vector<std::string> skins;
        std::istringstream list(m[1].str());
        std::string item;
        while (std::getline(list, item, ',')) {
            item.erase(0, item.find_first_not_of(' '));
            item.erase(item.find_last_not_of(' ') + 1);
            if (!item.empty()) skins.push_back(item);
        }
        return skins;
    }
    const std::string top = relative.empty() ? "" : relative.begin()->string();
    if (top == "client") return {"ClientSkin"};
    if (top == "search") return {"SearchSkin"};
    if (top == "backup") return {"BackupSkin"};
    return {};
}

}  // namespace oku::skin::testing
