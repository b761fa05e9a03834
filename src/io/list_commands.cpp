// list_commands.cpp: the 'lr' and 'lp' commands of the command loop: a listing, then the 'c' wait.
#include <cstdio>

#include "core/console.h"
#include "core/deck.h"
#include "io/arm_check.h"
#include "io/track_list.h"

namespace {
const char* const kContinue = "Enter 'c' to continue";
}  // namespace

int Cmd_ListArm(Deck* d) {
    const ProjectSettings& ps = d->ps;
    if (d->word == "lr")
        REC_ARM_CHECK(ps.inputs, ps.rec[0].c_str());
    else
        PLAY_ARM_CHECK(ps.ch, ps.outputs, ps.solo, ps.play[0].c_str(), ps.busAssign, ps.mix,
                       ps.busActive);
    std::puts(kContinue);
    WaitForC();
    // A listing never starts a transport run.
    d->run.play = 0;
    d->run.record = 0;
    d->run.run = kRunNone;
    return 1;
}
