// libFuzzer entry point for the watch companion's frames (built with -DPENMOOR_FUZZ=ON).
#include "fuzz/WatchFrameCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = watchframecheck::checkInput(input);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "Watch frame check failed: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
