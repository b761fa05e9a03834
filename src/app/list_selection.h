// list_selection.h: the rule for names stored in the play and record list slots.
#pragma once

#include <string>

// 1 = the name fits a list slot (at most 127 characters, no zero byte);
// 0 = refused with a one-line message (never cut into another file name).
int CheckListName(const std::string& name);
