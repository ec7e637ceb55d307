// libFuzzer entry point for the RTF reader (built with -DPENMOOR_FUZZ=ON).
#include "fuzz/RtfRoundTrip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Wraps libFuzzer's buffer without copying it, so input must not be kept beyond this call.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     static_cast<qsizetype>(size));
    const QString problem = rtfcheck::checkInput(input);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "RTF check failed: %s\n", qPrintable(problem));
        // Aborting makes libFuzzer treat the failed check as a crash and report the input that
        // caused it.
        std::abort();
    }
    return 0;
}
