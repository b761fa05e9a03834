// part_file.h: files built under a temporary name beside their own and given
// that name only when they are whole, so that a kill never leaves a cut file
// under a name that looks finished.
#pragma once

#include <string>

// Leading parts of the temporary names; the rest is the finished file's name.
// Start-up removes what a kill left of them in the project folder.
constexpr const char* kBackupPartPrefix = ".tapedeck-backup-";
constexpr const char* kExportPartPrefix = ".tapedeck-export-";

// The temporary name `path` is built under: the same folder, the prefix before
// the file's own name. A name too long for the folder keeps its end (the part
// that tells _L from _R), cut from the front.
std::string PartName(const char* prefix, const std::string& path);

// Gives the whole file `part` its name `path`. With `replace` 0 an existing
// file of that name is never replaced (errno EEXIST). 1 = named, 0 = not
// (errno set; `part` stays for the caller to remove).
int NamePart(const std::string& part, const std::string& path, int replace);
