// driver_report.cpp: the report of what the device granted.
#include "engine/driver_report.h"

#include <cstdio>

namespace {
const char* const kReportHead[] = {
    "\nReturned Driver Parameters:",
    "\tBuffer\tPeriods\tRate\tChannels",
};
constexpr const char* kReportPlay = "Play\t%i\t%i\t%i\t%i\n";
constexpr const char* kReportRecord = "Record\t%i\t%i\t%i\t%i\n";
constexpr const char* kReportRule = "-----------------------------------------\n";   // printed as a line

// Buffer column: the period; Periods column: periods per buffer.
void PrintStream(const char* format, const GrantedStream& g) {
    const int64_t periods = g.period ? g.buffer / g.period : 0;
    std::printf(format, static_cast<int>(g.period), static_cast<int>(periods), static_cast<int>(g.rate),
                static_cast<int>(g.channels));
}
}  // namespace

void PrintDriverReport(const GrantedStream& play, const GrantedStream& record) {
    for (const char* line : kReportHead) std::puts(line);
    PrintStream(kReportPlay, play);
    PrintStream(kReportRecord, record);
}

void PrintDriverReportEnd() { std::puts(kReportRule); }
