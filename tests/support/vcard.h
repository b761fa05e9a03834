// vcard.h: the virtual sound card "tdcard" (tests/vcard/) and the disk stall
// injector (tests/stall/) for tests: a card defined in a scratch HOME's
// .asoundrc, programs run with that HOME, the card's xrun log read back.
#pragma once

#include <string>

#include "support/project.h"

// Appends to the .asoundrc in `home` the plugin's type (once) and
// "pcm.NAME { type tdcard KEYS }"; `keys` holds "key value" pairs as the
// plugin reads them, e.g. "channels 8 clocked 0".
void AddCard(const std::string& home, const std::string& name, const std::string& keys);

// `path` in double quotes, as a configuration string.
std::string ConfigString(const std::string& path);

// The sum of the counts on the card log's lines that start with `key`
// ("playback_xruns", "capture_xruns", and for free-running streams
// "playback_late", "capture_stale"); -1 when the log has no such line.
long CountLogged(const std::string& log, const std::string& key);

// The sum of the counts on the xrun log's lines for `direction` ("playback"
// or "capture"); -1 when the log has no line for it.
long XrunsLogged(const std::string& log, const std::string& direction);

// Runs `command` through the shell in `home` with HOME set to it, standard
// input empty, and gives up after timeout_s seconds (status 124).
RunResult RunWithHome(const std::string& home, const std::string& command, int timeout_s = 60);

// Runs the card's test client (tests/vcard/vcard_client.cpp) with `args`.
RunResult RunCardClient(const std::string& home, const std::string& args, int timeout_s = 60);
