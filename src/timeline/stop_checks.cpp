// stop_checks.cpp: stop checks before recording.
#include "timeline/stop_checks.h"

#include "app/deck.h"

int StopChecks(Deck*) { return 1; }
