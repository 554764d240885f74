// Fuzz target: the text-to-number rule on any operator text, and the number-to-text rule: a value written
// by toText reads back as the same value (to the 15 significant digits written) and writes the same text.
#include "FuzzCheck.h"
#include "NumberText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

void checkWrittenForms(double v) {
    const QString t = numtext::toText(v);
    const QString what = QStringLiteral("%1 written as \"%2\"").arg(v, 0, 'g', 17).arg(t);
    FUZZ_CHECK(numtext::isWholeNumberText(t), what);
    FUZZ_CHECK(!t.startsWith(u' ') && !t.contains(u','), what);
    const double back = numtext::toNumber(t);
    FUZZ_CHECK(std::isfinite(back), what);
    // The text holds at most 15 significant digits of the value ...
    if (std::isfinite(v) && v != 0.0) {
        const double scale = std::max(std::abs(v), std::numeric_limits<double>::min());
        FUZZ_CHECK(std::abs(back - v) <= scale * 1e-14,
                   what + QStringLiteral(" reads back as %1").arg(back, 0, 'g', 17));
    }
    // ... and reading it back then writing again gives the same text, however often a value is saved.
    FUZZ_CHECK(numtext::toText(back) == t, what + QStringLiteral(" then \"%1\"").arg(numtext::toText(back)));

    for (int decimals : {2, 3}) {
        const QString f = decimals == 2 ? numtext::fixed(v) : numtext::fixed3(v);
        const qsizetype point = f.indexOf(u'.');
        FUZZ_CHECK(point >= 1 && f.size() - point - 1 == decimals, what + u' ' + f);
        FUZZ_CHECK(numtext::isWholeNumberText(f), what + u' ' + f);
    }
}

void checkReading(const QString& text, qint64 lo, qint64 hi) {
    const double v = numtext::toNumber(text);
    FUZZ_CHECK(std::isfinite(v), text);

    qsizetype start = -1;
    const qsizetype len = numtext::numberRunLength(text, &start);
    FUZZ_CHECK(start >= 0 && len >= 0 && start + len <= text.size(), text);
    if (len == 0) {
        FUZZ_CHECK(v == 0.0 && !numtext::isWholeNumberText(text), text);
    } else {
        // The leading run alone is a number and carries the whole value.
        const QStringView run = QStringView(text).mid(start, len);
        FUZZ_CHECK(numtext::isWholeNumberText(run), text);
        FUZZ_CHECK(numtext::toNumber(run) == v, text);
    }

    if (lo <= hi) {
        const qint64 w = numtext::toWhole(text, lo, hi);
        FUZZ_CHECK(w >= lo && w <= hi,
                   text + QStringLiteral(" gave %1 outside %2 to %3").arg(w).arg(lo).arg(hi));
    }
    checkWrittenForms(v);
}

template <typename T> T take(const uint8_t*& data, size_t& size) {
    T value{};
    if (size >= sizeof(T)) {
        std::memcpy(&value, data, sizeof(T));
        data += sizeof(T);
        size -= sizeof(T);
    }
    return value;
}

} // namespace

// Input: one byte choosing the form, then either eight bytes of a double or two whole-number bounds and the
// text (UTF-8, as an operator may type anything).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t form = take<uint8_t>(data, size);
    if (form & 1) {
        checkWrittenForms(take<double>(data, size));
        return 0;
    }
    // Bounds: most inputs use the small ranges the program uses; some the full range.
    qint64 lo = std::numeric_limits<int>::min();
    qint64 hi = std::numeric_limits<int>::max();
    if (form & 2) {
        lo = take<qint64>(data, size);
        hi = take<qint64>(data, size);
    } else if (form & 4) {
        lo = 0;
        hi = 10;
    }
    checkReading(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), lo, hi);
    return 0;
}
