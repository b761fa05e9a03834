// point_moves.h: jumping, nudging, copying and auditioning the transport points.
//
// None of these compare the points with each other or round them to the period;
// a move whose result would not fit a position is refused as a whole and prints
// kMsgTimeTooLong as a line.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_request.h"
#include "core/transport_points.h"

// The point a letter names: i play start, o stop, e record start, m memory;
// nullptr for any other letter.
int32_t* PointByLetter(TransportPoints* tp, char letter);

// "j": the window [in, out) moves ahead by its own length. 1 = moved, 0 = refused.
int JumpAhead(TransportPoints* tp);
// "J": the window moves back by its own length; the play start stops at 0.
int JumpBack(TransportPoints* tp);

// "n" "b" "N" "B" "no" "bo" "ne" "be" by nudgeSamples; backward moves stop at 0.
// 1 = moved, 0 = refused or not a nudge word.
int NudgePoints(TransportPoints* tp, const std::string& word);

// "i.e" … "m.e": the letter before the dot is copied to the letter after it
// (i play start, o stop, e record start, m memory). 1 = copied, 0 = not a copy word.
int CopyPoint(TransportPoints* tp, const std::string& word);

// "ai" "ao" "ae": the audition window of auditionSamples from the play start,
// the stop or the record start, as the points of a run of its own (the
// transport points stay). 1 = set, 0 = refused or not an audition word.
int AuditionWindow(const TransportPoints& tp, const std::string& word, RunPoints* window);
