// A German locale for the length of a scope: Qt's default locale and the C library's numbers (LC_NUMERIC)
// both write "24,68", so code that formats or reads numbers through either would show it. The C locale
// de_DE.UTF-8 must be generated on the machine (scripts/setup-deps.sh does it); `active` says whether the
// C library took it.
#pragma once

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

class GermanLocale {
public:
    GermanLocale() {
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        m_before = before ? before : "C";
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        active = std::strcmp(text, "1,5") == 0;
    }
    ~GermanLocale() {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, m_before.c_str());
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool active = false;
    static constexpr const char* kMissing =
        "the C locale de_DE.UTF-8 is not generated here (scripts/setup-deps.sh generates it)";

private:
    std::string m_before;
};
