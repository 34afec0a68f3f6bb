#pragma once
// The frame of the player's script plug-ins (tracking instances, barcodes,
// image analysis): a process-wide module record holding the plug-in object and
// its start count. The first start makes the object and initialises the
// plug-in (the script runtime must exist; the shutdown hook goes on the
// context's CLOSED, the plug-in's global functions and classes into the script
// state); the last stop destroys the object. Start, stop and everything the
// plug-in binds run on the main thread.
//
// Bindings never keep the plug-in object itself: they keep a
// moxcScriptPluginLink, which answers null once the object it was made for is
// gone, also after a later start has made a new one.

#include <cstdint>
#include <memory>
#include <new>

#include "Coeur/Base/zeResult.h"

namespace MOX {

class moxcLuaManager;

// What tells one plug-in's initialisation from another's.
struct moxsScriptPluginKind {
    // The message identifier logged at error level, formatted with `name`,
    // when there is no script runtime; null logs nothing.
    const char* missingRuntimeId;
    const char* name;
    // The shutdown hook: registered once on the context's CLOSED by the start
    // that makes the plug-in object.
    int (*onClosed)();
    // Registers the plug-in's global functions and classes in the script state.
    void (*registerScripting)(moxcLuaManager& manager);
};

// The initialisation shared by the plug-ins: routes OpenCV's failures to the
// log (moxOpenCVCall.h), then 0, or -1 without a script runtime (nothing
// registered then).
int initScriptPlugin(const moxsScriptPluginKind& kind);

// The module record of one plug-in; Plugin is default-constructible and
// its destructor does what the plug-in's last stop does.
template <class Plugin>
class moxcScriptPluginModule {
public:
    explicit constexpr moxcScriptPluginModule(const moxsScriptPluginKind& kind) : m_kind(kind) {}
    moxcScriptPluginModule(const moxcScriptPluginModule&) = delete;
    moxcScriptPluginModule& operator=(const moxcScriptPluginModule&) = delete;

    // Counted start: 0; -6 when the object cannot be made; the failure of
    // the initialisation, which leaves no object and the count as it was.
    int start() {
        if (!m_plugin) {
            std::unique_ptr<Plugin> made(new (std::nothrow) Plugin);
            if (!made) return ZE::ZE_ALLOC_FAILED;
            m_plugin = std::move(made);
            ++m_generation;
            if (const int result = initScriptPlugin(m_kind)) {
                m_plugin.reset();
                return result;
            }
        }
        ++m_starts;
        return 0;
    }

    // Counted stop: 0; the last one destroys the object.
    int stop() {
        if (!m_plugin) return 0;
        if (--m_starts > 0) return 0;
        m_starts = 0;
        m_plugin.reset();
        return 0;
    }

    Plugin* plugin() const { return m_plugin.get(); }
    int starts() const { return m_starts; }
    // Counts the plug-in objects made so far.
    std::uint32_t generation() const { return m_generation; }

private:
    const moxsScriptPluginKind& m_kind;
    std::unique_ptr<Plugin> m_plugin;
    int m_starts = 0;
    std::uint32_t m_generation = 0;
};

// What a binding keeps of a plug-in object: the module record and the object
// that was there when the link was made.
template <class Plugin>
class moxcScriptPluginLink {
public:
    explicit moxcScriptPluginLink(const moxcScriptPluginModule<Plugin>& module)
        : m_module(&module), m_generation(module.generation()) {}

    // The object the link was made for; null once it is gone.
    Plugin* get() const { return m_module->generation() == m_generation ? m_module->plugin() : nullptr; }

private:
    const moxcScriptPluginModule<Plugin>* m_module;
    std::uint32_t m_generation;
};

}  // namespace MOX
