// jack_device.h: tapedeck as a client of a JACK server (or of PipeWire, which
// serves the same API), behind the device seam.
//
// One client named "tapedeck" with mono ports in_1 … in_<inputs> and out_1 …
// out_<outputs>, opened at start-up and kept while tapedeck runs, so the
// connections the user makes stay. The process callback only moves frames
// between the ports and two rings, converts samples, and posts a semaphore;
// the run's own thread sees the rings as a free-running device whose clock
// is the server's frame time.
#pragma once

#include <string>

#include "core/device_streams.h"
#include "engine/device_backend.h"

struct ProjectSettings;

// `dv` names a JACK server: "jack" (the one JACK_DEFAULT_SERVER names, or the
// default) or "jack:NAME".
bool IsJackDevice(const std::string& dv);

// Opens the client, registers and activates the ports, connects them when
// `connect` is 1 and prints the device report. A server that is not there or
// runs at another rate than `sr` prints one line on standard error; 0 then.
int OpenJackDevice(AudioDevice* dev, const ProjectSettings& ps);

// Before a run: 1 when the client can run. A client whose server went away
// is opened again (its ports connected as at start-up); when no server
// answers, or one at another rate, one line says so and 0 is returned. A
// period the server changed since the last run is taken and reported.
int JackReadyForRun(AudioDevice* dev, const ProjectSettings& ps);

// A loop from tapedeck's outputs back to input `input` (1-based) that stays
// inside the server, through other clients or none, and never passes a
// physical port: JACK delivers it a cycle later than the same sound from the
// hardware would come, a cycle no port latency reports. Returns that cycle
// in frames, 0 for a loop through the hardware (or a device that is not JACK).
int64_t JackLoopCycle(const AudioDevice& dev, int32_t input);

// Server xruns the client was told of since it was opened.
int JackServerXruns(const AudioDevice& dev);

extern const DeviceBackend kJackBackend;
