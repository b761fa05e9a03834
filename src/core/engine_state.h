// engine_state.h: what the audio engine keeps for the life of the program
// (block sets, per-run tables, meter scale, last run's counts). Owned by src/engine.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/project_settings.h"
#include "core/wave_attributes.h"

// Per-run tables, index = channel - 1. Filled by the preparation of a run, read by
// the streaming loop and the reports after it. They live in EngineState so a run
// allocates nothing.
struct RunTables {
    std::array<int32_t, kMaxChannels> playing{};      // play flag per output channel
    std::array<int32_t, kMaxChannels> armed{};        // armed flag per input
    std::array<int32_t, kMaxChannels> punchIn{};      // punch-in flag per input
    std::array<int32_t, kMaxChannels> takeOffset{};   // take audition: where channel's file starts on the time line
    WaveTable playAttr{};                             // the play files' attributes
    WaveTable takeAttr{};                             // the take files' attributes
    std::array<std::FILE*, kMaxChannels> playFiles{};
    std::array<std::FILE*, kMaxChannels> takeFiles{};
    std::array<std::string, kMaxChannels> takePaths{};    // take file name per armed input
    std::array<int64_t, kMaxChannels> takeWritten{};     // samples written to each take file
    std::array<int32_t, kMaxChannels> takeError{};       // errno of a failed take write, 0 = none
    std::array<int32_t, kMaxChannels> inputPeaks{};      // largest magnitude per input this run
};

struct EngineState {
    // Two block sets of blockChannels × 4,096 packed frames, allocated once when
    // the command loop starts (AllocateTransportBuffers): silence for playback
    // (the lead block of every run, and any block past the last one read), and
    // a capture set for monitor runs and for the last frames of a stopped run
    // that find the capture ring full. The capture set is never cleared (every
    // read fills what it hands on), so a run that does not use it never pays
    // for its pages. A set of 256 channels is 3 MB.
    std::unique_ptr<unsigned char[]> silentSet, captureScratch;
    size_t setBytes = 0;              // bytes of each block set
    int32_t blockChannels = 0;        // channel blocks in each set
    // Where the pointer lists of a transfer point for channels beyond the block
    // sets, should the driver have granted more channels than were asked for:
    // silence for playback, a scratch block for capture.
    std::vector<unsigned char> silentBlock, scratchBlock;
    // Read-ahead windows of the play files, readWindowBytes per channel: one read
    // fetches several blocks of a track. Left uninitialised, so a run that plays
    // nothing never touches (or pays for) its pages.
    std::unique_ptr<unsigned char[]> readWindows;
    int32_t readWindowBytes = 0;
    // The rings between the audio thread and the disk thread, `dbuf` seconds of
    // block sets per direction. Sized before the first run that needs them and
    // kept while the size holds, so a run allocates nothing once they exist.
    std::unique_ptr<unsigned char[]> playRing, captureRing;
    size_t playRingBytes = 0, captureRingBytes = 0;
    RunTables tables;

    // Meter scale from the meter setting (MeterRange): set when the command loop
    // starts and whenever the meter range changes.
    float meterRange = 0;
    float meterDecay = 0;

    // Counts of the last run.
    int32_t underruns = 0;
    int32_t overruns = 0;
    int32_t lastRunRecorded = 0;      // 1 when the last run recorded a take
    int32_t lastRunNamed = 0;         // 1 when that take was named in advance
};
