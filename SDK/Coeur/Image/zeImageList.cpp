// The pointer list's one operation on image items; it lives with the image
// holder so that the base library does not depend on OpenCV.
#include "Coeur/Base/zePointerList.h"
#include "Coeur/Image/zeImage.h"

namespace ZE {

void zecPointerList::deleteAllImages() {
    zesPointerListNode* node = m_head;
    for (int32_t i = 0; i < m_count && node; ++i) {
        zesPointerListNode* next = node->next;
        zesImage* image = static_cast<zesImage*>(node->item);
        if (image) image->release();
        delete image;
        delete node;
        node = next;
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_count = 0;
    m_cursor = -1;
}

}  // namespace ZE
