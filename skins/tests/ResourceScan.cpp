/*
 * Finds the resource numbers that C++ source text asks for and tells which skins the text must be
 * checked against. scanSource matches text patterns and does not parse the language, so it reports
 * only numbers written out in the call. skinsOf works from the same text and the file's path;
 * neither function opens a file.
 */
#include "skins/tests/ResourceScan.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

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
    // Built once and shared by later calls. At most nine digits are taken, which always fits an
    // int; a longer number or a hexadecimal one does not match at all. A new pattern also needs
    // part of its call's name in names, or its lines are skipped.
    static const std::pair<QRegularExpression, Lookup::Kind> patterns[] = {
        {QRegularExpression(R"(\bGet_SPosition\s*\(\s*(\d{1,9})\b)"), Lookup::Layout},
        {QRegularExpression(R"((?:\.|->)layoutRect\s*\(\s*(\d{1,9})\b)"), Lookup::Layout},
        {QRegularExpression(R"((?:\.|->)string\s*\(\s*(\d{1,9})\b)"), Lookup::String},
        {QRegularExpression(R"(\bskinString\s*\(\s*(\d{1,9})\b)"), Lookup::String},
        {QRegularExpression(R"(\bshowMessageBox\s*\([^,()]*,\s*(\d{1,9})\b)"), Lookup::String},
        {QRegularExpression(R"((?:\.|->)(?:bitmap|image)\s*\(\s*(\d{1,9})\b)"), Lookup::Bitmap},
        {QRegularExpression(R"((?:\.|->)(?:icon|iconImages)\s*\(\s*(\d{1,9})\b)"), Lookup::Icon},
        {QRegularExpression(R"((?:\.|->)sound\s*\(\s*(\d{1,9})\b)"), Lookup::Sound},
    };
    // Most lines name none of the calls: they skip the patterns.
    static const char* const names[] = {"Position", "layoutRect", "tring", "essageBox",
                                        "bitmap",   "image",      "icon",  "sound"};
    std::vector<Lookup> found;
    // Matching goes line by line, so call and number must share a line.
    const QStringList lines = QString::fromUtf8(text.data(), qsizetype(text.size())).split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Comments do not ask for anything.
        QString line = lines[n].section(QStringLiteral("//"), 0, 0);
        bool maybe = false;
        for (const char* name : names) maybe = maybe || line.contains(QLatin1String(name));
        if (!maybe) continue;
        // Results within a line follow the order of the patterns, not of the text: an icon comes
        // before a sound written ahead of it.
        for (const auto& [re, kind] : patterns)
            for (auto it = re.globalMatch(line); it.hasNext();)
                found.push_back({kind, it.next().captured(1).toInt(), n + 1});
    }
    return found;
}

std::vector<std::string> skinsOf(const std::filesystem::path& relative, std::string_view text) {
    static const QRegularExpression named(R"(//\s*skins:\s*([A-Za-z, ]+))");
    auto m = named.match(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // A skins comment overrides the folder.
    if (m.hasMatch()) {
        std::vector<std::string> skins;
        for (const QString& item : m.captured(1).split(',', Qt::SkipEmptyParts))
            if (!item.trimmed().isEmpty()) skins.push_back(item.trimmed().toStdString());
        return skins;
    }
    // An empty path has no first part to read.
    const std::string top = relative.empty() ? "" : relative.begin()->string();
    if (top == "client") return {"ClientSkin"};
    if (top == "search") return {"SearchSkin"};
    if (top == "backup") return {"BackupSkin"};
    if (top == "viewer") return {"ViewerSkin"};
    return {};
}

}  // namespace oku::skin::testing
