/*
 * Keeps one process-wide cipher registration and runs enciphering and deciphering through it. Each
 * call takes its own shared reference under the lock and then works without the lock, so a
 * registration can be replaced while calls are running.
 */
#include "Coeur/Package/zePkgCipher.h"

#include <mutex>
#include <utility>

namespace ZE {
namespace zenPkg {
namespace zenPkgGrip {

namespace {

// Provider and keys are swapped as one constant object, so a call cannot pair a new provider with
// old keys.
struct Registration {
    std::shared_ptr<const zecPkgCipherProvider> provider;
    std::string key;
    std::string dictionary;
};

std::mutex g_registrationLock;
std::shared_ptr<const Registration> g_registration;

std::shared_ptr<const Registration> currentRegistration() {
    std::lock_guard<std::mutex> lock(g_registrationLock);
    return g_registration;
}

template <typename Run>
bool runProvider(std::string& out, Run run) {
    // The output is cleared before the provider runs, so the input view must not point into it.
    // The second clear drops partial output after a failure.
    out.clear();
    const std::shared_ptr<const Registration> registration = currentRegistration();
    if (!registration || !run(*registration)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

void registerPkgCipherProvider(std::shared_ptr<const zecPkgCipherProvider> provider, std::string key,
                               std::string dictionary) {
    // Stays null for a null provider, which is how unregistering empties the slot.
    std::shared_ptr<const Registration> registration;
    if (provider)
        registration = std::make_shared<const Registration>(
            Registration{std::move(provider), std::move(key), std::move(dictionary)});
    std::lock_guard<std::mutex> lock(g_registrationLock);
    g_registration = std::move(registration);
}

void unregisterPkgCipherProvider() { registerPkgCipherProvider(nullptr, std::string(), std::string()); }

bool encipherWithProvider(std::string_view plain, std::string& out) {
    return runProvider(out, [&](const Registration& r) {
        return r.provider->encipher(plain, out, r.key, r.dictionary);
    });
}

bool decipherWithProvider(std::string_view enciphered, std::string& out) {
    return runProvider(out, [&](const Registration& r) {
        return r.provider->decipher(enciphered, out, r.key, r.dictionary);
    });
}

}  // namespace zenPkgGrip
}  // namespace zenPkg
}  // namespace ZE
