// Test helper: writes setup.dat through writeDeviceTableFile over and over, alternating two big tables, until
// it is killed. Prints "writing" once it has started, so the test knows the loop runs.
//   e2e_setup_writer <setup.dat>
#include "BigTable.h"
#include "DeviceTableFile.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_setup_writer <setup.dat>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QList<DeviceRecord> tables[2] = {bigtable::make(QStringLiteral("old")),
                                           bigtable::make(QStringLiteral("new"))};
    std::printf("writing\n");
    std::fflush(stdout);
    for (unsigned long i = 0;; ++i) {
        const QString err = writeDeviceTableFile(path, tables[i % 2]);
        if (!err.isEmpty()) {
            std::fprintf(stderr, "e2e_setup_writer: %s\n", qPrintable(err));
            return 1;
        }
    }
}
