// driver_report.h: the report of what the device granted, printed once the
// device is set up, whatever the device.
#pragma once

#include <cstdint>

// One stream as granted: its period, buffer (frames), rate and channels.
struct GrantedStream {
    int64_t period = 0;
    int64_t buffer = 0;
    int64_t rate = 0;
    int64_t channels = 0;
};

// The heading and the Play and Record lines.
void PrintDriverReport(const GrantedStream& play, const GrantedStream& record);

// The rule that ends the report (lines about the device go between).
void PrintDriverReportEnd();
