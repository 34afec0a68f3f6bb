#pragma once
// A script whose body is a function of the test, and the scene frame the
// timeline tests drive by hand.

#include <functional>
#include <string>
#include <vector>

#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"

namespace MOX {
namespace test {

class BodyScript : public moxcScript {
public:
    // Every turn appends the name to the journal, then runs the body (0 without one).
    BodyScript(moxcContext* context, const std::string& name, std::vector<std::string>* journal)
        : moxcScript(context), m_journal(journal) {
        m_name = name;
    }
    int run() override {
        if (m_journal) m_journal->push_back(m_name);
        ++turns;
        return body ? body() : 0;
    }

    std::function<int()> body;
    int turns = 0;

private:
    std::vector<std::string>* m_journal;
};

// One frame of a playing scene, by hand: the clock, then PREPROCESS and PROCESS.
inline void runSceneFrame(moxcScene* scene) {
    scene->getTimeManager()->update();
    scene->getEventManager()->fireEvent(MOX_SCENE_PREPROCESS);
    scene->getEventManager()->fireEvent(MOX_SCENE_PROCESS);
}

}  // namespace test
}  // namespace MOX
