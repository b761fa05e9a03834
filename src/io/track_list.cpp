// track_list.cpp: list parsing, loading and the audition list.
#include "io/track_list.h"

int ParseTrackList(const std::string&, TrackList* out) { out->lines.clear(); return 0; }
int ReadListFile(const std::string&, std::string*) { return 0; }
void LoadRunLists(ProjectSettings*, std::string* playText, std::string* recText) { playText->clear(); recText->clear(); }
void Hybridize(const std::string&, const std::string&, const std::array<int32_t, kMaxChannels>&, int, std::string* out) { out->clear(); }
