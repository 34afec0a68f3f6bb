#pragma once
// The cipher of method-4 packed files. The product carries no cipher and no
// key: whoever needs enciphered packages registers a provider together with the
// two key strings it is to be given. Without a provider, method 4 fails.

#include <memory>
#include <string>
#include <string_view>

namespace ZE {
namespace zenPkg {
namespace zenPkgGrip {

class zecPkgCipherProvider {
public:
    virtual ~zecPkgCipherProvider() = default;

    // Each turns the input into out (which arrives empty); false on failure.
    virtual bool encipher(std::string_view plain, std::string& out, const std::string& key,
                          const std::string& dictionary) const = 0;
    virtual bool decipher(std::string_view enciphered, std::string& out, const std::string& key,
                          const std::string& dictionary) const = 0;
};

// Replaces the registered provider and its keys; a null provider unregisters.
// Calls already running keep the provider they started with.
void registerPkgCipherProvider(std::shared_ptr<const zecPkgCipherProvider> provider, std::string key,
                               std::string dictionary);
void unregisterPkgCipherProvider();

// Runs the registered provider; false when there is none or it fails (out is then empty).
bool encipherWithProvider(std::string_view plain, std::string& out);
bool decipherWithProvider(std::string_view enciphered, std::string& out);

}  // namespace zenPkgGrip
}  // namespace zenPkg
}  // namespace ZE
