#pragma once

// The "videocapture" element: a video capture object opened while the element
// is read, with its opening flags ("selectdialog", "compactdialog", "save",
// "autoplay"), "master" (the scene's clock follows the capture once it is
// open), and "loop" and "speed", applied to the open capture. A capture whose
// source fails stays in the scene and shows the built-in picture.

#include <string>

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcVideoCapture;

class moxcVideoCaptureSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "videocapture"
    int getType() const override;  // 51
    // The object's attributes, then the opening flags.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The object's attributes; a changed file closes the capture and opens it again.
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // "loop" and "speed".
    int finishLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    // Creates the capture in the current module, reads the element and opens the
    // capture; a failed element (its children) deletes it.
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void readFlags(const TiXmlElement* element, moxcVideoCapture* capture) const;
    void writeFlags(TiXmlElement* element, const moxcVideoCapture* capture) const;
};

}  // namespace MOX
