/*
 * Looks up a fixed table of English texts by number and hands out pointers into static storage,
 * which callers neither own nor free.
 */
#include "libs/sitemap/SiteMapTexts.h"

namespace oku::sitemap {

const char* String(int id) {
    // An entry's place is its number: index 0 is 6001 and index 24 is 6025. Inserting or removing
    // a text in the middle renumbers all that follow, while one added at the end is picked up by
    // the range check below through std::size.
    static constexpr const char* kStrings[] = {
        "Item is now being edited",                  // 6001
        " do not be created!",                       // 6002
        "Item(s) is deleted on ",                    // 6003
        "Register E-Map bitmap file",                // 6004
        "Select E-Map bitmap file",                  // 6005
        "The E-Map bitmap file open fail",           // 6006
        "The bitmap has unsupported low bitcount",   // 6007
        "Max Bitmap Size - ",                        // 6008
        "Min Bitmap Size - ",                        // 6009
        "has already been registered",               // 6010
        "is registered on",                          // 6011
        "is deleted on",                             // 6012
        "E-Map bitmap file must be in",              // 6013
        "The map has already been registered",       // 6014
        "is registered",                             // 6015
        "Small Viewer",                              // 6016
        "Large Viewer",                              // 6017
        "Edit Viewer",                               // 6018
        "Middle Viewer",                             // 6019
        "Camera",                                    // 6020
        "Sensor",                                    // 6021
        "Relay",                                     // 6022
        "is active",                                 // 6023
        "File name Length is limited below 15",      // 6024
        "No more than 10 E-Maps can be registered",  // 6025
    };
    constexpr int kFirst = 6001;
    // With 25 entries the upper bound is 6026, the first number refused. An id of 6000 would index
    // the table at -1, so the check has to come before the subtraction. Callers get an empty text
    // here and not a null pointer.
    if (id < kFirst || id >= kFirst + static_cast<int>(std::size(kStrings))) return "";
    return kStrings[id - kFirst];
}

}  // namespace oku::sitemap
