// realtime_tries.h: how many runs a real-time test may make.
//
// The suite shares the machine with its other tests; CI gives all of them two
// cores at once. A run that met an xrun the test did not make may be
// recorded again, every take of every run checked, up to this many runs in
// all, and each try again says so. Only an expectation of no xruns is ever
// tried again.
#pragma once

constexpr int kRealtimeTries = 3;
