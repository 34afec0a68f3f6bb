// The bytes as a forest.bin read in place from memory (aligned and not) and
// through the file layer; a forest that loads classifies a patch, is saved
// again and must read back to the same bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Tracker/Common/Viewsets/example_generator.h"
#include "Tracker/Common/Viewsets/image_classification_forest.h"
#include "zeFuzzSupport.h"

namespace {

std::string saved(ZE::image_classification_forest& forest) {
    std::string bytes(forest.saved_size(), '\0');
    char* cursor = bytes.data();
    if (!forest.save(cursor, bytes.data() + bytes.size()) || cursor != bytes.data() + bytes.size()) __builtin_trap();
    return bytes;
}

// The bytes a patch needs for the tests of every tree.
int64_t patch_bytes(const ZE::image_classification_forest& forest) {
    int64_t needed = 1;
    for (uint32_t t = 0; t < forest.tree_count(); ++t) {
        const ZE::image_classification_tree& tree = forest.tree(t);
        for (size_t n = 1; n < tree.leaf_count(); ++n)
            needed = std::max<int64_t>(needed, 1 + std::max(tree.test_at(n).first, tree.test_at(n).second));
    }
    if (needed > 1 && needed > int64_t(forest.width()) * forest.height()) __builtin_trap();
    return needed;
}

void exercise(ZE::image_classification_forest& forest) {
    const int64_t pixels = patch_bytes(forest);
    if (pixels <= (1 << 22)) {
        ZE::patch_view example;
        example.patch = cv::Mat(1, static_cast<int>(pixels), CV_8UC1);
        for (int64_t i = 0; i < pixels; ++i) example.patch.data[i] = static_cast<uint8_t>(i * 37);
        float probability = 0.0f;
        const int found = forest.classify(example, &probability, 0);
        if (forest.class_count() > 0 && (found < 0 || found >= forest.class_count())) __builtin_trap();
        forest.get_posteriors(example, 1);
    }
    const std::string bytes = saved(forest);
    std::vector<int32_t> copy(bytes.size() / 4 + 1);
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    char* cursor = reinterpret_cast<char*>(copy.data());
    ZE::image_classification_forest again;
    if (!again.load(cursor, cursor + bytes.size()) || saved(again) != bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In place, from an aligned block of exactly the input's length.
    std::vector<char> aligned(data, data + size);
    char* cursor = aligned.data();
    ZE::image_classification_forest inPlace;
    const bool loaded = inPlace.load(cursor, aligned.data() + aligned.size());
    if (loaded) {
        if (cursor > aligned.data() + aligned.size()) __builtin_trap();
        exercise(inPlace);
    }
    // Through a copy, from a block one byte off.
    std::vector<char> shifted(size + 1);
    std::memcpy(shifted.data() + 1, data, size);
    cursor = shifted.data() + 1;
    ZE::image_classification_forest copied;
    if (copied.load(cursor, shifted.data() + shifted.size()) != loaded) __builtin_trap();
    // Through the file layer.
    const std::wstring path = ZE::fuzz::writeInput("forest.bin", data, size);
    ZE::image_classification_forest fromFile;
    if (fromFile.load_through_memory(path) != loaded) __builtin_trap();
    return 0;
}
