// leftovers.h: what a kill leaves of tapedeck's temporary files, cleared at start-up.
#pragma once

// Removes from the project folder the temporary files a kill left: the fixed
// names of take operations (temp_pad.wav, xfade_temp1.wav, xfade_temp2.wav),
// said in one line together, and each unfinished backup or export copy
// (core/part_file.h), said in one line naming the file it was to become.
// Only regular files are removed; a symlink or folder of such a name stays.
// Returns the number of files removed.
int RemoveLeftovers();
