// The bytes as a black-box signature file for signatures of five classes:
// whatever the reader accepts is written back to the same records.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupFernsRecognizer.h"

namespace {

constexpr size_t kHeader = ZE::pymGroupFernsRecognizer::kHeaderSize;

std::string readBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = "/tmp/fuzz_signature_in_" + std::to_string(getpid()) + ".bin";
    static const std::string output = "/tmp/fuzz_signature_out_" + std::to_string(getpid()) + ".bin";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // Made once: a refused file changes nothing, an accepted one replaces the observations.
    static ZE::pymGroupFernsRecognizer recognizer;
    if (recognizer.GetClassCount() == 0 && !recognizer.CreateFerns(5, 2, 3, -4, 4)) __builtin_trap();
    const ZE::pymMatchObservationSet* before = recognizer.GetModelObservations();
    if (!recognizer.LoadSignatures(ZE::utf8ToWide(input))) {
        if (recognizer.GetModelObservations() != before) __builtin_trap();
        return 0;
    }
    if (!recognizer.SaveSignatures(ZE::utf8ToWide(output))) __builtin_trap();
    const std::string written = readBack(output);
    std::remove(output.c_str());
    const std::string original(reinterpret_cast<const char*>(data), size);
    if (written.size() < kHeader || written.size() > size ||
        written.compare(kHeader, std::string::npos, original, kHeader, written.size() - kHeader) != 0)
        __builtin_trap();
    return 0;
}
