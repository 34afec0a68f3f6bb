#include "src/moxAbout.h"

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"

namespace MOX {

namespace {

std::string& aboutText() {
    static std::string text;
    return text;
}

}  // namespace

void prepareAbout(moxsAboutBox& box) {
    box.owner = 0;
    box.dialog = 0;
    std::string& text = aboutText();
    if (!text.empty()) return;
    std::string version;
    ZE::formatString(version, "%d.%d", 3, 10);
    text = "Kelvra ORV V" + version;
    text += "\r\nBuild ";
    text += "17107";
    text += " ";
    text += "Release";
    text += " ";
    text += "Regular";
    text += "\r\n";
    text += "\r\n";
}

void showAbout(ZE::zePlatform::zeWindowHandle owner, moxsAboutBox& box) {
    box.owner = owner;
    ZE_LOG_INFO("%s", "The about box is not available on this system.");
}

const std::string& getAboutBoxText() { return aboutText(); }

}  // namespace MOX
