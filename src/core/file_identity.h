// file_identity.h: whether two names reach one file.
#pragma once

#include <string>

// 1 when two names reach one file: the same text; the same device and inode
// when both exist (./v.wav, a symlink, a hard link); the same place, symlinks
// followed and folder resolved, when neither exists yet. 0 otherwise.
int SameFile(const std::string& a, const std::string& b);
