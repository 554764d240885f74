// Interval tables shared by the monitors, the recorder and the port properties dialog.
#include "IntervalTables.h"

namespace {
// Row n of a table is entry n-1. The same sampling table serves both the single and the multi
// sampling texts.
constexpr int kSampling[kIntervalRows] = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1500, 2000};
// The recording steps go 3000, 5000: there is no 4000.
constexpr int kRecording[kIntervalRows] = {1000, 2000,  3000,  5000,  6000,  7000, 8000,
                                           9000, 10000, 20000, 30000, 40000, 60000};

void lookup(const int (&table)[kIntervalRows], int row, QString& text) {
    if (row >= 1 && row <= kIntervalRows)
        text = QString::number(table[row - 1]);
}
// Out-of-range stored indexes are clamped: -1 gives the first entry and 20 the last, which is 2000
// ms for sampling or 60000 ms for recording.
int clampRow(int storedIndex) {
    return storedIndex < 0 ? 0 : (storedIndex >= kIntervalRows ? kIntervalRows - 1 : storedIndex);
}
} // namespace

void singleSamplingIntervalText(int row, QString& t) {
    lookup(kSampling, row, t);
}
void multiSamplingIntervalText(int row, QString& t) {
    lookup(kSampling, row, t);
}
void recordingIntervalText(int row, QString& t) {
    lookup(kRecording, row, t);
}
int samplingIntervalMs(int storedIndex) {
    return kSampling[clampRow(storedIndex)];
}
// Stored index 3 is row 4, which gives 5000 ms.
int recordingIntervalMs(int storedIndex) {
    return kRecording[clampRow(storedIndex)];
}
