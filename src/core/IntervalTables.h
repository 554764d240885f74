// The sampling and recording interval tables: row (stored index + 1) -> milliseconds as text.
#pragma once

#include <QString>

// Each sets the text to the milliseconds of row `row` (1 to 13); any other row leaves the text as it was.
void singleSamplingIntervalText(int row, QString& singleSamplingMsText);
void multiSamplingIntervalText(int row, QString& multiSamplingMsText);
void recordingIntervalText(int row, QString& recordingIntervalMsText);

// The milliseconds of a stored index (0 to 12, brought into range).
[[nodiscard]] int samplingIntervalMs(int storedIndex);
[[nodiscard]] int recordingIntervalMs(int storedIndex);

constexpr int kIntervalRows = 13;
