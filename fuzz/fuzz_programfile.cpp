// Fuzz target: the program file reader on any bytes, and the twelve steps it reads saved and read back.
#include "FuzzCheck.h"
#include "ProgramFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    progfile::Column setPoints;
    progfile::Column times;
    setPoints.fill(QStringLiteral("keep"));
    times.fill(QStringLiteral("keep"));
    const int steps = progfile::read(bytes, setPoints, times);
    FUZZ_CHECK(steps >= 0 && steps <= progfile::kSteps, QString::number(steps));
    // Steps the file does not reach keep what they held.
    for (int n = steps; n < progfile::kSteps; ++n)
        FUZZ_CHECK(setPoints[n] == QStringLiteral("keep") && times[n] == QStringLiteral("keep"),
                   QString::number(n));

    // A field read from a file holds no line end, so it is saved as it is; it reads back the same unless it
    // holds a double quote, which the file format cannot carry inside a field.
    bool quotes = false;
    for (int n = 0; n < progfile::kSteps; ++n) {
        FUZZ_CHECK(!setPoints[n].contains(u'\r') && !setPoints[n].contains(u'\n'), setPoints[n]);
        FUZZ_CHECK(!times[n].contains(u'\r') && !times[n].contains(u'\n'), times[n]);
        quotes = quotes || setPoints[n].contains(u'"') || times[n].contains(u'"');
    }
    const QByteArray saved = progfile::write(setPoints, times);
    FUZZ_CHECK(saved.count("\r\n") == progfile::kSteps, QString::fromLatin1(saved));
    if (!quotes) {
        progfile::Column setPoints2;
        progfile::Column times2;
        FUZZ_CHECK(progfile::read(saved, setPoints2, times2) == progfile::kSteps, QString::fromLatin1(saved));
        FUZZ_CHECK(setPoints2 == setPoints && times2 == times, QString::fromLatin1(saved));
    }
    return 0;
}
