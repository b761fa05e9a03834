// export_mix.h: the stereo mix of the play range rendered into wave files.
#pragma once

struct Deck;

enum ExportKind : int { kExportInterleaved = 0, kExportSplit = 1 };

// Mixes the play range of the play list into "<name>.wav" (interleaved) or
// "<name>_L.wav" and "<name>_R.wav" (split), asking for the name. Returns 1 when
// the files were written, 0 when the export was refused or failed (message
// printed, no output file left behind).
int ExportMix(Deck* d, int kind);
