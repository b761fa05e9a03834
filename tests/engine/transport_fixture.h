// transport_fixture.h: a Deck on the "null" device inside a scratch project, with
// the scripted PCM behind the seam, for running transports in-process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/deck.h"
#include "engine/audio_device.h"
#include "engine/fake_pcm.h"
#include "engine/pcm_io.h"
#include "engine/transport_buffers.h"
#include "engine/transport_commands.h"
#include "engine/transport_run.h"
#include "support/console_session.h"
#include "support/project.h"

class TransportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        DefaultSettings(&d.ps);
        d.ps.dv = "null";
        d.ps.sr = 48000;
        d.ps.inputs = 2;
        d.ps.outputs = 2;
        d.ps.ch = 2;
        d.ps.buf = 1024;
        d.ps.clock = 0;
        d.ps.meter = 0;
        ConsoleSession console("");   // the device report
        SetupAudio(&d.dev, d.ps);
        console.Output();
        d.dev.period = 1024;
        d.dev.playBufferFrames = 4096;
        AllocateTransportBuffers(&d);
        DeriveMeter(&d);
        InstallFakePcm(&fake);
    }
    void TearDown() override {
        ResetPcmOps();
        CloseAudio(&d.dev);
    }

    void Lists(const std::string& play, const std::string& record) {
        project.Write("play.txt", play);
        project.Write("record.txt", record);
    }
    void Points(int32_t in, int32_t out, int32_t punch) {
        d.tp.inPoint = in;
        d.tp.outPoint = out;
        d.tp.punchPoint = punch;
    }
    // Runs the pending request directly (no take handling) and returns what it printed.
    std::string Run(int32_t play, int32_t record) {
        d.run = RunRequest{};
        d.run.play = play;
        d.run.record = record;
        d.run.run = kRunGo;
        ConsoleSession console("");
        RunTransport(&d);
        return console.Output();
    }
    // The samples of a take file after its 44-byte header; *dataSize gets the header's data size.
    std::vector<int32_t> TakeSamples(const std::string& name, uint32_t* dataSize = nullptr) const {
        const std::string bytes = project.Read(name);
        if (bytes.size() < 44) return {};
        if (dataSize) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 40;
            *dataSize = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
        }
        return Unpack24(bytes.substr(44));
    }
    // Take file name of input n (1-based) from the take names list.
    std::string TakeName(int n) const {
        std::string list = d.takes.takeNames;
        for (int i = 1; i < n; ++i) list = list.substr(list.find('\n') + 1);
        return list.substr(0, list.find('\n'));
    }

    ScratchProject project;
    InDirectory inProject{project.dir()};
    Deck d;
    FakePcm fake;
};

// Frames of input k the take should hold from the first captured frame: the
// capture signal, with silence where a read failed.
inline int32_t ExpectedTakeSample(const FakePcm& f, int input, int64_t frame) {
    for (const auto& gap : f.lost)
        if (frame >= gap.first && frame < gap.second) return 0;
    return SourceSample(input, frame);
}
