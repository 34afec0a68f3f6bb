/*
 * Moves classifier records between files or memory blocks and the derived classes, which supply
 * the record format through adopt_record and write_record. A load brings the bytes into an aligned
 * block, lets adopt_record parse them in place, then moves the cursor or file position to the end
 * of the record. A save hands write_record a writer that hides whether the target is a file or
 * memory.
 */
#include "Tracker/Common/Viewsets/image_classifier.h"

#include "Coeur/Platform/zePlatformCrash.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

// The rest of an open file from its position.
bool read_rest_of_file(FILE* file, classifier_block& block) {
    constexpr size_t kChunk = 1 << 16;
    size_t got = 0;
    // A full chunk means more may follow; a short one ends the loop on end of file or error. 70000
    // bytes take two rounds, 65536 and 4464.
    do {
        block.resize(got + kChunk);
        got += std::fread(block.data() + got, 1, kChunk, file);
    } while (got == block.size());
    block.resize(got);
    return !std::ferror(file);
}

bool is_aligned(const char* at) { return reinterpret_cast<uintptr_t>(at) % alignof(int32_t) == 0; }

}  // namespace

bool classifier_writer::write(const void* bytes, size_t size) {
    // Comes before the pointer checks, so an empty list can be written whatever its pointer.
    if (size == 0) return true;
    if (m_file) return std::fwrite(bytes, 1, size, m_file) == size;
    if (!m_at || m_end < m_at || static_cast<size_t>(m_end - m_at) < size) return false;
    std::memcpy(m_at, bytes, size);
    m_at += size;
    return true;
}

bool report_classifier_check(bool* siteFlag, const char* sourceFile, int line, const char* function,
                             const char* category, const char* message) {
    // A silenced site stops here without calling the reporter. False therefore does not mean that
    // the check passed.
    if (*siteFlag || !reportAssertion(siteFlag, sourceFile, line, function, "%s Failed -> %s", category, message))
        return false;
    zePlatform::debugBreak();
    return true;
}

// A failed read consumes nothing and the next field is still tried. With 6 bytes left the width is
// read, while height and class count are both reported and become 0.
bool image_classifier::read_header(classifier_reader& reader) {
    constexpr const char* kFunction = "image_classifier::load";
    bool broke = false;
    if (!reader.read(m_width)) {
        m_width = 0;
        broke |= ZE_CLASSIFIER_CHECK(kFunction, ZE_ASSERT_FILE_IO, "Unable to load the image width of the image classifier!");
    }
    if (!reader.read(m_height)) {
        m_height = 0;
        broke |= ZE_CLASSIFIER_CHECK(kFunction, ZE_ASSERT_FILE_IO, "Unable to load the image height of the image classifier!");
    }
    if (!reader.read(m_classCount)) {
        m_classCount = 0;
        broke |= ZE_CLASSIFIER_CHECK(kFunction, ZE_ASSERT_FILE_IO, "Unable to load the number of class of the image classifier!");
    }
    return !broke;
}

bool image_classifier::write_header(classifier_writer& writer) const {
    constexpr const char* kFunction = "image_classifier::save";
    bool broke = false;
    if (!writer.put(m_width))
        broke |= ZE_CLASSIFIER_CHECK(kFunction, ZE_ASSERT_FILE_IO, "Unable to save the image width of the image classifier!");
    if (!writer.put(m_height))
        broke |= ZE_CLASSIFIER_CHECK(kFunction, ZE_ASSERT_FILE_IO, "Unable to save the image height of the image classifier!");
    if (!writer.put(m_classCount))
        broke |= ZE_CLASSIFIER_CHECK(kFunction, ZE_ASSERT_FILE_IO, "Unable to save the number of class of the image classifier!");
    return !broke;
}

// Moving the vector keeps its buffer in place, so pointers into the block stay valid. The callback
// is not taken over.
void image_classifier::take_loaded(const image_classifier& loaded, classifier_block& block, bool ownsData) {
    m_width = loaded.m_width;
    m_height = loaded.m_height;
    m_classCount = loaded.m_classCount;
    m_block = std::move(block);
    m_ownsData = ownsData;
}

bool image_classifier::load(char*& cursor, const char* end) {
    if (!cursor) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_PARAMETER_CHECK, "Data pointer shouldn't be NULL!");
        return false;
    }
    if (is_aligned(cursor)) {
        classifier_reader reader(cursor, end);
        classifier_block inPlace;
        if (!adopt_record(reader, inPlace, false)) return false;
        cursor = reader.position();
        return true;
    }
    // The record's length is unknown before parsing, so everything up to end is copied. An end
    // before the cursor gives an empty copy, which is then refused.
    classifier_block copy(static_cast<const char*>(cursor), end < cursor ? cursor : end);
    classifier_reader reader(copy.data(), copy.data() + copy.size());
    // Taken before adopt_record, which moves the buffer out of copy on success; the distance read
    // is measured from here.
    char* const begin = copy.data();
    if (!adopt_record(reader, copy, false)) return false;
    cursor += reader.position() - begin;
    return true;
}

bool image_classifier::load(FILE* file) {
    if (!file) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_PARAMETER_CHECK, "File pointer shouldn't be NULL!");
        return false;
    }
    classifier_block block;
    // After a read error the block is emptied, so parsing refuses it instead of accepting partial
    // data.
    if (!read_rest_of_file(file, block)) block.clear();
    classifier_reader reader(block.data(), block.data() + block.size());
    const size_t size = block.size();
    char* const begin = block.data();
    if (!adopt_record(reader, block, true)) return false;
    const size_t used = static_cast<size_t>(reader.position() - begin);
    // The whole rest of the file was read, so the surplus is given back: 100 bytes read and 96
    // used means seeking back 4. A refused record returns earlier, without this seek.
    if (size > used) std::fseek(file, -static_cast<long>(size - used), SEEK_CUR);
    return true;
}

bool image_classifier::load(const std::wstring& path) {
    FILE* file = nullptr;
    if (openFile(path, L"rb", &file) != 0) return false;
    const bool loaded = load(file);
    std::fclose(file);
    return loaded;
}

bool image_classifier::save(char*& cursor, const char* end) {
    if (!cursor) {
        ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_PARAMETER_CHECK, "Data pointer shouldn't be NULL!");
        return false;
    }
    classifier_writer writer(cursor, end);
    const bool saved = write_record(writer);
    // The cursor moves even when saving fails, past whatever was written.
    cursor = writer.position();
    return saved;
}

bool image_classifier::save(FILE* file) {
    if (!file) {
        ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_PARAMETER_CHECK, "File pointer shouldn't be NULL!");
        return false;
    }
    classifier_writer writer(file);
    return write_record(writer);
}

bool image_classifier::save(const std::wstring& path) {
    FILE* file = nullptr;
    if (openFile(path, L"wb", &file) != 0) return false;
    const bool saved = save(file);
    // fclose comes first so that the file is closed either way, and its result counts because
    // buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && saved;
}

}  // namespace ZE
