#pragma once
// The common interface of the patch classifiers of the planar recogniser (a
// randomised tree, a forest of them): the patch size and class count they were
// made for, their binary record in a file or in a memory block, training from
// an example generator and classification of one patch.
//
// The memory form reads from a block [cursor, end) and writes into one; every
// count read is checked against the bytes left before anything is allocated,
// so a truncated or damaged record is refused with a report, never read past.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Coeur/Error/zeAssert.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "classifier records are little-endian");

namespace ZE {

class example_generator;
class keypoint_orientation_corrector;
struct patch_view;

// Progress of a long operation: (stage, index, count); stage 1 tree creation,
// 2 refinement, 3 test.
using classifier_progress = void (*)(int stage, int index, int count);

// A read position in a 4-byte aligned block [begin, end); the block outlives
// what is read from it in place.
class classifier_reader {
public:
    classifier_reader(char* begin, const char* end) : m_at(begin), m_end(end < begin ? begin : end) {}

    size_t remaining() const { return static_cast<size_t>(m_end - m_at); }
    char* position() const { return m_at; }

    template <typename T>
    bool read(T& value) {
        if (remaining() < sizeof(T)) return false;
        std::memcpy(&value, m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }

    // count values read in place; null when fewer bytes are left.
    template <typename T>
    T* take(size_t count) {
        if (count > remaining() / sizeof(T)) return nullptr;
        T* values = reinterpret_cast<T*>(m_at);
        m_at += count * sizeof(T);
        return values;
    }

private:
    char* m_at;
    const char* m_end;
};

// A write position in an open file or in a memory block [at, end).
class classifier_writer {
public:
    explicit classifier_writer(FILE* file) : m_file(file) {}
    classifier_writer(char* at, const char* end) : m_at(at), m_end(end) {}

    char* position() const { return m_at; }

    bool write(const void* bytes, size_t size);

    template <typename T>
    bool put(const T& value) {
        return write(&value, sizeof(T));
    }

private:
    FILE* m_file = nullptr;
    char* m_at = nullptr;
    const char* m_end = nullptr;
};

// The bytes a record was loaded into; operator new aligns them for the 4-byte
// values read in place.
using classifier_block = std::vector<char>;

// Reports a failed check as "<category> Failed -> <message>" from the function,
// unless the site is silenced; true when the reporter asked to break (the
// caller then fails).
bool report_classifier_check(bool* siteFlag, const char* sourceFile, int line, const char* function,
                             const char* category, const char* message);

class image_classifier {
public:
    explicit image_classifier(classifier_progress callback = nullptr) : m_callback(callback) {}
    image_classifier(int32_t width, int32_t height, int32_t classCount, classifier_progress callback = nullptr)
        : m_callback(callback), m_width(width), m_height(height), m_classCount(classCount) {}
    virtual ~image_classifier() = default;
    image_classifier(const image_classifier&) = delete;
    image_classifier& operator=(const image_classifier&) = delete;

    virtual void release() = 0;

    // Memory form: reads from [cursor, end), in place when the block is 4-byte
    // aligned (the block then outlives the classifier), and moves the cursor
    // past the record. A refused record leaves the classifier as it was.
    virtual bool load(char*& cursor, const char* end);
    // From the position of an open binary file, which ends past the record.
    virtual bool load(FILE* file);
    virtual bool load(const std::wstring& path);
    // Memory form: writes into [cursor, end) and moves the cursor past what was written.
    virtual bool save(char*& cursor, const char* end);
    virtual bool save(FILE* file);
    virtual bool save(const std::wstring& path);
    // The bytes save writes.
    virtual size_t saved_size() const = 0;

    virtual void refine(example_generator& generator, bool orientationCorrection,
                        keypoint_orientation_corrector* corrector, int passCount) = 0;
    virtual void test(example_generator& generator, bool orientationCorrection,
                      keypoint_orientation_corrector* corrector, int passCount) = 0;
    // The class of the example's patch; probability (when given) receives its confidence.
    virtual int classify(const patch_view& example, float* probability, int treeLimit) const = 0;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t class_count() const { return m_classCount; }
    // False when the arrays point into a memory block the classifier was loaded from.
    bool owns_data() const { return m_ownsData; }

protected:
    static constexpr size_t kHeaderSize = 12;

    // The function names the load and save checks are reported from.
    virtual const char* load_function() const = 0;
    virtual const char* save_function() const = 0;
    // Reads one record at the reader into a new content, which replaces this
    // one on success, taking the block its arrays lie in (or an empty one).
    virtual bool adopt_record(classifier_reader& reader, classifier_block& block, bool ownsData) = 0;
    virtual bool write_record(classifier_writer& writer) const = 0;

    // The header fields; a field that cannot be read is reported and becomes 0.
    // False only when the reporter asked to break.
    bool read_header(classifier_reader& reader);
    bool write_header(classifier_writer& writer) const;
    // Takes the header of a loaded content and the block its arrays lie in.
    void take_loaded(const image_classifier& loaded, classifier_block& block, bool ownsData);
    void progress(int stage, int index, int count) const {
        if (m_callback) m_callback(stage, index, count);
    }

    classifier_progress m_callback;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_classCount = 0;
    bool m_ownsData = true;
    classifier_block m_block;  // the bytes of a record loaded whole or through a copy
};

}  // namespace ZE

// A failed check of a classifier operation, reported once per failure unless its site is silenced.
#define ZE_CLASSIFIER_CHECK(function, category, message)                                                    \
    ([](const char* zeFunction) {                                                                           \
        static bool zeClassifierIgnoreAlways = false;                                                       \
        return ::ZE::report_classifier_check(&zeClassifierIgnoreAlways, __FILE__, __LINE__, zeFunction,     \
                                             (category), (message));                                        \
    }(function))
