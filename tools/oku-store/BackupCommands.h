// oku-store backup and backup-dump: the folder backup without its window, and a stable text form of a
// backup tree's records.
//   oku-store backup ROOT DEST --day YYYY-MM-DD [--cameras LIST] [--folder OkuDat|OkuBackup]
//   oku-store backup ROOT DEST --from "YYYY-MM-DD HH:MM" --to "YYYY-MM-DD HH:MM" [--cameras LIST] [...]
//   oku-store backup-dump DEST
// LIST: camera numbers 1-16 separated by commas (all when not given). --day backs up every slot of the
// day (tree selection); --from/--to the minutes from T1 to T2, both included (time selection).
#pragma once

#include <filesystem>
#include <ostream>

namespace oku::storetool {

// Every command of the tool with its arguments, on standard error; returns 2 (bad arguments).
int Usage();

// Whether argv names one of these commands.
bool IsBackupCommand(int argc, char** argv);
// Runs it: 0 done (the backup completed), 1 failed, 2 bad arguments.
int BackupCommand(int argc, char** argv);

// Every leaf below `tree`, in name order: its path, counts, trailer, index and minute records. False
// (after printing what it could) when a leaf could not be read or the folder is missing.
bool DumpBackupTree(const std::filesystem::path& tree, std::ostream& out);

}  // namespace oku::storetool
