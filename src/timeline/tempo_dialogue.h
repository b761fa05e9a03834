// tempo_dialogue.h: the 'tempo' dialogue: tempo mode, tempo and beats per measure.
#pragma once

struct ProjectSettings;

// Tempo and beats per measure change as they are typed (out-of-range values
// become 120 and 4 without a message); the mode changes when the dialogue ends.
void TempoDialogue(ProjectSettings* ps);
