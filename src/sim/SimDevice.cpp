// One simulated flow device.
#include "SimDevice.h"

#include "NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
// Upper bound for both the set point and the reading, 10% over full scale: at most 5500 mV on 0-5
// V, and at most 4000 + 1.1 * 16000 = 21600 uA on 4-20 mA.
constexpr double kMaxFraction = 1.1;

double clampFraction(double f) {
    return std::clamp(f, 0.0, kMaxFraction);
}

// Device texts. Calibration prompts hold no capital U and programming prompts no full stop: the program
// ends those procedures on a text beginning with "U" and on a text ending with ".", and a prompt may
// reach it cut anywhere.
const QByteArray kCalStart = "Calibration mode\r\nSet zero flow, then press ENTER\r\n";
const QByteArray kCalZero = "Zero stored\r\nSet full scale flow, then press ENTER\r\n";
const QByteArray kCalSpan = "Span stored\r\nSave the new constants? (Y/N)\r\n";
const QByteArray kCalAskAgain = "Answer Y or N\r\n";
const QByteArray kCalDone = "Unit calibrated\r\n";
const QByteArray kCalDiscarded = "Unit not calibrated, old constants kept\r\n";

const QByteArray kProgGreeting = "Programming mode\r\nType the new address, then press ENTER\r\n";
const QByteArray kProgAskInterface = "Type 0 for 0-5 V or 1 for 4-20 mA, then press ENTER\r\n";
const QByteArray kProgWriting = "Writing settings\r\n";
// This text ends with the full stop that closes the programming procedure; it goes out
// kProgWriteMs after the text before it.
const QByteArray kProgDone = "Device programmed.";
constexpr double kProgWriteMs = 300.0;
} // namespace

// A seed of 0 is taken as 1. The set point is clamped and the reading starts equal to it, so a new
// device shows its set point at once with no lag to settle.
SimDevice::SimDevice(const SimDeviceConfig& config, quint32 seed) : m_config(config), m_rng(seed ? seed : 1) {
    m_config.setPointFraction = clampFraction(m_config.setPointFraction);
    m_reading = m_config.setPointFraction;
}

void SimDevice::setSetPointFraction(double fraction, double nowMs) {
    // Brings the reading up to `nowMs` under the old set point first, so that the time before the
    // change follows the old target and the new one pulls only from `nowMs` on.
    m_reading = readingFraction(nowMs);
    m_config.setPointFraction = clampFraction(fraction);
}

bool SimDevice::setSetPointFromText(const QByteArray& value, double nowMs) {
    const QString text = QString::fromLatin1(value);
    // Text with no number run is refused and leaves the set point as it was.
    if (numtext::numberRunLength(text) == 0)
        return false;
    const double v = numtext::toNumber(text);
    double fraction = 0.0;
    // Example: on 4-20 mA, "12" gives (12 - 4) / 16 = 0.5 and "12000" gives (12000 - 4000) / 16000
    // = 0.5; on 0-5 V, "2.5" gives 0.5. "2" mA gives -0.125, which the clamp turns into 0.
    if (m_config.analogInterface == 1)
        fraction = v > 1000.0 ? (v - 4000.0) / 16000.0 : (v - 4.0) / 16.0;
    else
        fraction = v / 5.0;
    setSetPointFraction(fraction, nowMs);
    return true;
}

double SimDevice::readingFraction(double nowMs) {
    // First-order lag: after dt = kLagMs (500 ms) the reading has closed 1 - e^-1, about 63% of
    // the gap, so going from 0 toward 1 it reads 0.632. A dt of zero or less leaves both the
    // reading and its time unchanged.
    const double dt = nowMs - m_readingMs;
    if (dt > 0.0) {
        m_reading += (m_config.setPointFraction - m_reading) * (1.0 - std::exp(-dt / kLagMs));
        m_readingMs = nowMs;
    }
    return m_reading;
}

int SimDevice::readingValue(double nowMs) {
    double f = readingFraction(nowMs);
    // Noise is added to a copy and never stored, so it does not build up from call to call. The
    // clamp comes after the noise, so the result stays within 0 to 1.1.
    if (m_noise > 0.0) {
        std::uniform_real_distribution<double> d(-m_noise, m_noise);
        f += d(m_rng);
    }
    f = clampFraction(f);
    // Example: a fraction of 0.5 gives 12000 uA on 4-20 mA and 2500 mV on 0-5 V.
    const double value = m_config.analogInterface == 1 ? 4000.0 + f * 16000.0 : f * 5000.0;
    return int(std::lround(value));
}

QByteArray SimDevice::statusLine() const {
    // Example: address A on 0-5 V with set point 0.25 gives "#A OK 0-5V SP 25.0%\r".
    const QByteArray iface = m_config.analogInterface == 1 ? "4-20mA" : "0-5V";
    return "#" + QString(m_config.address).toLatin1() + " OK " + iface + " SP " +
           QByteArray::number(m_config.setPointFraction * 100.0, 'f', 1) + "%\r";
}

QList<SimText> SimDevice::startCalibration() {
    m_dialogue = Dialogue::Calibration;
    m_step = 0;
    // Clears any half-typed answer, so a restarted dialogue begins cleanly at its first prompt.
    m_answer.clear();
    return {{kCalStart, 0.0}};
}

QList<SimText> SimDevice::powerUp() {
    // Without the jumper, no state changes.
    if (!m_config.programmingJumper)
        return {};
    m_dialogue = Dialogue::Programming;
    m_step = 0;
    m_answer.clear();
    // Marks the device as greeted, so that later bytes are not taken as a new power-up.
    m_greeted = true;
    return {{kProgGreeting, 0.0}};
}

QList<SimText> SimDevice::dialogueByte(char byte) {
    // The byte that wakes the device is used up here and never becomes part of an answer.
    if (m_config.programmingJumper && !m_greeted)
        return powerUp(); // the first key the operator presses wakes a jumpered device
    if (m_dialogue == Dialogue::None)
        return {};
    // Only CR ends an answer; LF is dropped, so a CR LF line ending counts as one answer.
    if (byte == '\n')
        return {};
    if (byte != '\r') {
        // Answers are capped at 64 bytes, and bytes past that are dropped.
        if (m_answer.size() < 64)
            m_answer += byte;
        return {};
    }
    // Trimmed before it is judged, so " y " counts as "y".
    const QByteArray answer = m_answer.trimmed();
    m_answer.clear();
    return m_dialogue == Dialogue::Calibration ? calibrationAnswer(answer) : programmingAnswer(answer);
}

QList<SimText> SimDevice::calibrationAnswer(const QByteArray& answer) {
    // Steps 0 and 1 take any answer, a bare ENTER included. Step 2 stays put and asks again until
    // the answer starts with Y or N.
    switch (m_step) {
    case 0:
        m_step = 1;
        return {{kCalZero, 0.0}};
    case 1:
        m_step = 2;
        return {{kCalSpan, 0.0}};
    default: {
        // Only the first character counts and case is ignored, so "yes" means Y.
        const char c = answer.isEmpty() ? '\0' : char(std::toupper(static_cast<unsigned char>(answer[0])));
        if (c != 'Y' && c != 'N')
            return {{kCalAskAgain, 0.0}};
        m_dialogue = Dialogue::None;
        m_step = 0;
        return {{c == 'Y' ? kCalDone : kCalDiscarded, 0.0}};
    }
    }
}

QList<SimText> SimDevice::programmingAnswer(const QByteArray& answer) {
    if (m_step == 0) {
        // The address must be a single printable ASCII character other than space and '>'.
        // Anything else repeats the greeting from its second line on, without "Programming mode".
        if (answer.size() != 1 || answer[0] <= ' ' || answer[0] > '~' || answer[0] == '>')
            return {{kProgGreeting.mid(kProgGreeting.indexOf('\n') + 1), 0.0}};
        m_config.address = QChar::fromLatin1(answer[0]);
        m_step = 1;
        return {{"Address " + answer + "\r\n" + kProgAskInterface, 0.0}};
    }
    // Only an exact "0" or "1" moves on.
    if (answer != "0" && answer != "1")
        return {{kProgAskInterface, 0.0}};
    m_config.analogInterface = answer == "1" ? 1 : 0;
    m_config.programmingJumper = false; // the operator moves the jumper back before the next power-up
    m_dialogue = Dialogue::None;
    m_step = 0;
    // Clearing the jumper and m_greeted together means later bytes hit the None check in
    // dialogueByte and get no answer.
    m_greeted = false;
    const QByteArray iface = m_config.analogInterface == 1 ? "4-20 mA" : "0-5 V";
    // Two texts: the second, ending in the full stop, follows the first after kProgWriteMs.
    return {{"Interface " + iface + "\r\n" + kProgWriting, 0.0}, {kProgDone, kProgWriteMs}};
}
