// command_line.cpp: --help, --version and the refusal of any other argument.
#include "app/command_line.h"

#include <cstring>

namespace {

// Answers the program's arguments by exact comparison, with the streams passed in by the caller.
// The usage line is shared: help prints it to the output stream, a refusal to the error stream.
const char* const kUsage = "usage: tapedeck [--help | --version]\n";

const char* const kHelp =
    "\n"
    "tapedeck is a multitrack recorder for the Linux console. Started in a\n"
    "project folder, it plays a set of mono 24-bit WAV tracks, one per output\n"
    "channel of an ALSA sound card, and records new mono 24-bit takes, one per\n"
    "armed input, aligned to the sample with what was heard. After a take you\n"
    "can audition it, keep it, delete it, replace the tracks with it, or splice\n"
    "it in with crossfades.\n"
    "\n"
    "Run it without arguments inside the project folder; every setting lives in\n"
    "param.txt there. Commands are words typed at its prompt: '+' lists them,\n"
    "'x' leaves.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The full manual: man tapedeck\n";

}  // namespace

int HandleCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    // Also covers an argc of 0, where argv[1] must not be read.
    if (argc <= 1) return kRunTheDeck;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, out);
        std::fputs(kHelp, out);
        return 0;
    }
    // An extra argument after a known option fails the count test and ends in the refusal.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // TAPEDECK_VERSION must be a string literal, because the compiler joins it with its
        // neighbours.
        std::fputs("tapedeck " TAPEDECK_VERSION "\n", out);
        return 0;
    }
    std::fputs(kUsage, err);
    return 2;
}
