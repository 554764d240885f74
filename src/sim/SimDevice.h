// One simulated flow device: address, analog interface, set point, a reading that follows the set point
// with a first-order lag, and the calibration and programming dialogues of its firmware.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QChar>
#include <QList>
#include <random>

// Ways a simulated device can misbehave.
struct SimFaults {
    bool silent = false;  // never answers a frame
    bool late = false;    // answers `lateMs` after it should
    bool garble = false;  // answers with a first character other than "#"
    bool split = false;   // the answer arrives in two pieces `splitGapMs` apart
    bool framing = false; // a framing error is raised on the line with the answer
    int lateMs = 2500;    // past the program's 2 s reply watchdog
    int splitGapMs = 40;
};

struct SimDeviceConfig {
    QChar address = u'A';
    int analogInterface = 0;        // 0: 0 to 5 V (readings in mV), 1: 4 to 20 mA (readings in uA)
    double setPointFraction = 0.0;  // 0 to 1.1 of full scale
    bool programmingJumper = false; // powered up with the programming jumper: runs the programming dialogue
    SimFaults faults;
};

// Text the device sends during a dialogue; `delayMs` after the answer that caused it.
struct SimText {
    QByteArray bytes;
    double delayMs = 0.0;
};

class SimDevice {
public:
    static constexpr double kLagMs = 500.0; // time constant of the reading's lag

    explicit SimDevice(const SimDeviceConfig& config, quint32 seed = 1);

    [[nodiscard]] const SimDeviceConfig& config() const { return m_config; }
    [[nodiscard]] QChar address() const { return m_config.address; }
    [[nodiscard]] int analogInterface() const { return m_config.analogInterface; }
    [[nodiscard]] SimFaults& faults() { return m_config.faults; }

    [[nodiscard]] double setPointFraction() const { return m_config.setPointFraction; }
    // Moves the set point (clamped to 0..1.1); the reading starts to follow at `nowMs`.
    void setSetPointFraction(double fraction, double nowMs);
    // The set point value of an "r" frame: volts on a 0-5 V device; milliamperes on a 4-20 mA device, or
    // microamperes when above 1000. False when the text holds no number.
    [[nodiscard]] bool setSetPointFromText(const QByteArray& value, double nowMs);

    // Reading as a fraction of full scale at `nowMs` (lag applied, no noise).
    [[nodiscard]] double readingFraction(double nowMs);
    // The reading in the device's unit (mV or uA) as a whole number, noise included, clamped to the
    // device's output range (10% over full scale at most).
    [[nodiscard]] int readingValue(double nowMs);
    // Noise amplitude as a fraction of full scale (uniform, +/-); 0 for exact readings.
    void setNoise(double fraction) { m_noise = fraction; }

    // A short status line beginning with "#" (answer to the check-line frame), CR included.
    [[nodiscard]] QByteArray statusLine() const;

    // --- dialogues ---
    enum class Dialogue { None, Calibration, Programming };
    [[nodiscard]] Dialogue dialogue() const { return m_dialogue; }
    // True while the device takes raw bytes instead of frames.
    [[nodiscard]] bool inDialogue() const { return m_dialogue != Dialogue::None; }
    // Starts the calibration dialogue; returns the first prompt.
    [[nodiscard]] QList<SimText> startCalibration();
    // Power-up with the programming jumper: enters the programming dialogue and greets. Nothing when the
    // jumper is not set.
    [[nodiscard]] QList<SimText> powerUp();
    // A raw byte from the operator during a dialogue (or a poke of a jumpered device that has not greeted).
    [[nodiscard]] QList<SimText> dialogueByte(char byte);

private:
    QList<SimText> calibrationAnswer(const QByteArray& answer);
    QList<SimText> programmingAnswer(const QByteArray& answer);

    SimDeviceConfig m_config;
    double m_reading = 0.0; // fraction of full scale at m_readingMs
    double m_readingMs = 0.0;
    double m_noise = 0.001;
    std::minstd_rand m_rng;

    Dialogue m_dialogue = Dialogue::None;
    int m_step = 0;
    QByteArray m_answer;
    bool m_greeted = false;
};
