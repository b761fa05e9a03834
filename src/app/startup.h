// startup.h: banner, settings, list checks, normalisation, then the command loop.
#pragma once

#include "core/project_settings.h"

// Runs the whole program; returns its exit status (0 after "x", 2 when the
// first-run dialogue is answered with "x"; 1 comes from the device set-up
// with a param.txt, or from input that ends while a first run asks for
// another device).
int RunTapedeck();

// The channel counts after start-up's rules: a count is missing when negative;
// counts above 256 become 256; missing inputs/outputs get defaults; the track
// count is never below either channel count.
void NormaliseChannels(ProjectSettings* ps);

// The first-run dialogue: asks for inputs, outputs, tracks, device and rate.
// 1 = answered (settings filled), 0 = the user chose "x".
int FirstRunDialogue(ProjectSettings* ps);

// After the device of a first run could not be set up: says so, and asks the
// device question again (only that; the other answers are kept). The end of
// input there ends the program with status 1, as the failure itself would
// have, and nothing is written.
void AskDeviceAgain(ProjectSettings* ps);

// Makes sure the list files of slot 1 exist: an empty "record.txt" / "play.txt"
// is created (never over an existing one) when the named list cannot be opened.
void CheckListFiles(const ProjectSettings& ps);
