// A device as a monitor or the program runner shows it: what the trend (and anything else that follows
// the readings) needs to name it and to scale its values, handed on as a value.
#pragma once

#include <QString>

struct ShownDevice {
    int unit = 0; // index in the device table (1 to 64)
    QString number;
    QString name;
    QString address;
    QString unitLabel;      // the engineering unit its readings are shown in ("SLPM")
    double fullScale = 0.0; // the range in that unit
};
