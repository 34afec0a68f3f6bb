#pragma once

// The "texture" element, never deferred: its texture attributes are set before
// "file" loads the image with them; a texture whose file fails stays. Image
// files given to the loader manager by extension become textures too.

#include <string>

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcTexture;

class moxcTextureSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "texture"
    // Creates the texture in the current module, reads the element and retries
    // the elements that wait for it.
    int load(TiXmlElement* element, moxcLoadingContext* context) override;
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int getType() const override;  // 49
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void readTextureAttributes(const TiXmlElement* element, moxcTexture* texture) const;
    void writeTextureAttributes(TiXmlElement* element, const moxcTexture* texture) const;
};

// The loader of image files: a texture of the file in the module (else the
// current scene), handed out through `created`; a failed file leaves nothing.
int loadTextureFile(const std::wstring& path, moxcObject** created, moxcModule* module);
// Class registry hooks of "texture": the serializer and the loader of every
// image extension that Ogre's codecs know.
void registerTextureSerializer(moxcContext* context);
void releaseTextureSerializer(moxcContext* context);

}  // namespace MOX
