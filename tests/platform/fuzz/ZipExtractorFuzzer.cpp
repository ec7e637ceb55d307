// libFuzzer entry point for the ZIP extractor (built with -DPENMOOR_FUZZ=ON).
#include "fuzz/ZipExtractorCheck.h"
#include "platform/PlatformLog.h"

#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString fuzzWorkFolder() {
    // Made once per process and then reused, so the sentinel is carried from input to input.
    static const QString folder = [] {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/penmoor-unzip-fuzz-XXXXXX"));
        // mkdtemp writes the chosen name over the X's, so it needs the array's own writable
        // buffer.
        const char* made = ::mkdtemp(pattern.data());
        if (!made) std::abort();
        return QFile::decodeName(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refusal would print a line.
    PlatformLog::setSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Wraps the fuzzer's buffer without copying it, so input must not be kept beyond this call.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = zipcheck::checkInput(input, fuzzWorkFolder());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "ZIP check failed: %s\n", qPrintable(problem));
        // libFuzzer records a crash as a finding, which a plain return would not give it.
        std::abort();
    }
    return 0;
}
