// A check that holds in every build of the fuzz targets (NDEBUG or not): prints what failed and aborts,
// which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, detail)                                                                             \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", __FILE__, __LINE__, #cond,               \
                         QString(detail).toUtf8().constData());                                              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
