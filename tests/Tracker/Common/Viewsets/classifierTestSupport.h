#pragma once
// Helpers of the classifier tests: example generators without the view
// generator, a writer of tree and forest records by hand, and a recorder of
// the checks reported while a test runs.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Coeur/Error/zeAssert.h"
#include "Tracker/Common/Viewsets/example_generator.h"
#include "Tracker/Common/Viewsets/image_classifier.h"

namespace ZE {
namespace test {

// Hands out fixed examples on every call, and counts the calls.
class fixed_examples : public example_generator {
public:
    // One example per class index, all with the same patch.
    fixed_examples(const std::vector<int>& classes, const cv::Mat& patch) {
        for (int c : classes) add(c, patch);
    }
    // Examples of a class and a patch each.
    explicit fixed_examples(const std::vector<std::pair<int, cv::Mat>>& examples) {
        for (const auto& e : examples) add(e.first, e.second);
    }
    std::vector<patch_view*> generate(bool, keypoint_orientation_corrector*) override {
        ++generated;
        std::vector<patch_view*> list;
        for (patch_view& e : m_examples) list.push_back(&e);
        return list;
    }
    void release_examples() override { ++released; }

    int generated = 0;
    int released = 0;

private:
    void add(int classIndex, const cv::Mat& patch) {
        m_examples.emplace_back();
        m_examples.back().class_index = classIndex;
        m_examples.back().patch = patch;
    }
    std::vector<patch_view> m_examples;
};

// Class k is a fixed random picture; each example is it with added noise.
class noisy_patches : public example_generator {
public:
    noisy_patches(int classes, int size, int perClass, int noise, uint32_t seed)
        : m_perClass(perClass), m_noise(noise), m_random(seed) {
        std::uniform_int_distribution<int> grey(0, 255);
        for (int c = 0; c < classes; ++c) {
            cv::Mat picture(size, size, CV_8UC1);
            for (int i = 0; i < size * size; ++i) picture.data[i] = static_cast<uint8_t>(grey(m_random));
            m_pictures.push_back(picture);
        }
    }
    std::vector<patch_view*> generate(bool, keypoint_orientation_corrector*) override {
        ++generated;
        std::uniform_int_distribution<int> noise(-m_noise, m_noise);
        std::vector<patch_view*> list;
        for (size_t c = 0; c < m_pictures.size(); ++c) {
            for (int n = 0; n < m_perClass; ++n) {
                auto example = std::make_unique<patch_view>();
                example->class_index = static_cast<int>(c);
                example->patch = m_pictures[c].clone();
                for (size_t i = 0; i < example->patch.total(); ++i)
                    example->patch.data[i] = cv::saturate_cast<uint8_t>(example->patch.data[i] + noise(m_random));
                list.push_back(example.get());
                m_live.push_back(std::move(example));
            }
        }
        return list;
    }
    void release_examples() override {
        m_live.clear();
        ++released;
    }

    int generated = 0;
    int released = 0;

private:
    std::vector<cv::Mat> m_pictures;
    int m_perClass;
    int m_noise;
    std::mt19937 m_random;
    std::vector<std::unique_ptr<patch_view>> m_live;
};

// Little-endian records written field by field.
class record_bytes {
public:
    record_bytes& i32(int32_t value) { return raw(&value, 4); }
    record_bytes& u32(uint32_t value) { return raw(&value, 4); }
    record_bytes& f32(float value) { return raw(&value, 4); }
    record_bytes& text(const char* value) { return raw(value, std::strlen(value)); }
    record_bytes& header(int32_t width, int32_t height, int32_t classes) {
        return i32(width).i32(height).i32(classes);
    }
    // A tree of stored depth 0: its one leaf lists (class, probability) pairs.
    record_bytes& single_leaf_tree(int32_t width, int32_t height, int32_t classes,
                                   const std::vector<std::pair<int32_t, float>>& entries, int32_t best) {
        header(width, height, classes).i32(0).i32(0).i32(0).i32(static_cast<int32_t>(entries.size()));
        for (const auto& e : entries) i32(e.first);
        for (const auto& e : entries) f32(e.second);
        return i32(best);
    }
    record_bytes& forest_start(int32_t width, int32_t height, int32_t classes, uint32_t trees) {
        return text("ZEBZ").i32(1234).header(width, height, classes).u32(trees);
    }
    record_bytes& class_values(const std::vector<float>& values) {
        for (float v : values) f32(v);
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    record_bytes& raw(const void* data, size_t size) {
        m_bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string m_bytes;
};

// The record a classifier saves to memory, checking that it fills saved_size().
inline std::string saved_bytes(image_classifier& classifier) {
    std::string bytes(classifier.saved_size(), '\0');
    char* cursor = bytes.data();
    EXPECT_TRUE(classifier.save(cursor, bytes.data() + bytes.size()));
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    return bytes;
}

// Bytes in a 4-byte aligned block, as a memory load expects them.
class aligned_block {
public:
    explicit aligned_block(const std::string& bytes, size_t offset = 0)
        : m_words((bytes.size() + offset + 7) / 4 + 1), m_size(bytes.size()), m_offset(offset) {
        std::memcpy(begin(), bytes.data(), bytes.size());
    }
    char* begin() { return reinterpret_cast<char*>(m_words.data()) + m_offset; }
    const char* end() { return begin() + m_size; }

private:
    std::vector<int32_t> m_words;
    size_t m_size;
    size_t m_offset;
};

// The checks reported while it lives, as "function: message"; nothing is shown.
class check_reports {
public:
    check_reports() : m_previous(setAssertionHandler(&keep)) { reports().clear(); }
    ~check_reports() { setAssertionHandler(m_previous); }
    static std::vector<std::string>& reports() {
        static std::vector<std::string> kept;
        return kept;
    }
    std::string joined() const {
        std::string all;
        for (const std::string& r : reports()) all += r + "\n";
        return all;
    }

private:
    static bool keep(const char* message, const char*, int, const char* function, bool*, bool* logFlag) {
        *logFlag = false;
        reports().push_back(std::string(function) + ": " + (message ? message : ""));
        return false;
    }
    zeAssertionHandler m_previous;
};

}  // namespace test
}  // namespace ZE
