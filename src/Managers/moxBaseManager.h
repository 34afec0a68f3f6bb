#pragma once

// The base of the context's and the scenes' managers.

#include <string>

namespace MOX {

class moxcContext;

class moxcBaseManager {
public:
    explicit moxcBaseManager(moxcContext* context) : m_context(context) {}
    moxcBaseManager(const moxcBaseManager&) = delete;
    moxcBaseManager& operator=(const moxcBaseManager&) = delete;

    virtual const std::string& getClassName() const;
    virtual int getClassID() const { return 0; }
    virtual ~moxcBaseManager() = default;

    moxcContext* getContext() const { return m_context; }

protected:
    moxcContext* m_context;
};

}  // namespace MOX
