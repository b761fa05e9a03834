// audio_device.cpp: opening and configuring the playback and capture streams.
#include "engine/audio_device.h"

#include "app/project_settings.h"

void SetupAudio(AudioDevice*, const ProjectSettings&) {}
void CloseAudio(AudioDevice*) {}
