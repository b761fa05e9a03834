// startup.h: banner, settings, list checks, normalisation, then the command loop.
#pragma once

// Runs the whole program; returns its exit status.
int RunTapedeck();
