#pragma once
// What the harnesses share: a private temporary folder for the inputs an API
// reads from a path. Linked into every harness, which also gets quiet assertion
// reports (a damaged input is reported through the assertion handler, which
// would otherwise answer through a dialog or the log on every run).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZE {
namespace fuzz {

// The path of the file `name` in the harness's temporary folder, which is
// removed when the process ends.
std::wstring tempPath(const std::string& name);

// The process-wide configuration objects as the core start-up makes them (the
// camera binder, the manager with its PATH and CAMERABASE sections, the XML
// parser); once per process.
void startCoreConfiguration();

// Writes the bytes as the whole file tempPath(name) and returns its path.
std::wstring writeInput(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzz
}  // namespace ZE
