#include "src/moxAbout.h"

#include <cerrno>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformTextWindow.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// The box in pixels: 298 x 200 dialog units of an 8-point sans-serif font, the
// text's box at 40 units from the top, 122 units high.
const int kBoxWidth = 447;
const int kBoxHeight = 325;
const int kTextTop = 65;
const int kTextHeight = 198;
// Where the box goes when its owner's place is unknown.
const int kFallbackPosition = 50;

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
    namespace zp = ZE::zePlatform;
    box.owner = owner;
    zp::zesTextWindowDescription description;
    description.owner = owner;
    description.text = aboutText();
    // Named after the product title, the text's first line.
    description.title = description.text.substr(0, description.text.find("\r\n"));
    description.width = kBoxWidth;
    description.height = kBoxHeight;
    description.textTop = kTextTop;
    description.textHeight = kTextHeight;
    description.x = description.y = kFallbackPosition;
    int x = 0, y = 0, width = 0, height = 0;
    if (zp::getWindowRect(owner, x, y, width, height)) {
        description.x = x + width / 2 - kBoxWidth / 2;
        description.y = y + height / 2 - kBoxHeight / 2;
    }
    errno = 0;
    box.dialog = zp::showTextWindow(description);
    if (box.dialog == 0)
        ZE_LOG_ERROR(moxPoolFormat("ERR_ABOUTDLGCREATIONFAILED", "The about box cannot be created [error %d]"), errno);
}

const std::string& getAboutBoxText() { return aboutText(); }

}  // namespace MOX
