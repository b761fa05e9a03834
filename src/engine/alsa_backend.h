// alsa_backend.h: the ALSA PCM streams behind the device seam.
#pragma once

#include "engine/device_backend.h"

extern const DeviceBackend kAlsaBackend;
