// The ferns recogniser's files: the ferns file (model points and trained
// ferns), the signature file (black-box observations) and the partition-tree
// index. Every count of a file is checked against the bytes that are left
// before anything is allocated, and a file is parsed whole before the
// recogniser changes, so a refused file leaves it as it was.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

#include <opencv2/flann.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupFernsRecognizer.h"

namespace ZE {

namespace {

// The array holds five characters and no terminating zero, so sizeof gives exactly the length that
// is written and compared.
constexpr char kHeaderMark[5] = {'@', 'v', 'e', 'r', ':'};
// Three doubles and two floats, 3 * 8 + 2 * 4 = 32 bytes, as SaveFerns writes each point. Change
// both together, because ParseFernsFile relies on this size to bound its reads.
constexpr size_t kPointRecordSize = 32;
constexpr const char* kTooOld = "[pymGroupFernsRecognizer] Your classifier version is too old. Regenerate your classifiers";

// Little-endian values read from a byte range that never runs past its end.
class ByteReader {
public:
    // The reader only points into the buffer, so the buffer must outlive it and must not be
    // resized while it is in use.
    ByteReader(const char* at, const char* end) : m_at(at), m_end(end) {}
    size_t Left() const { return size_t(m_end - m_at); }
    // Handed out by reference so that pymFerns::load can move the reader on. The next read then
    // starts where the ferns block ended.
    const char*& Cursor() { return m_at; }
    bool Int32(int32_t& v) { return Raw(&v, 4); }
    bool Float(float& v) { return Raw(&v, 4); }
    bool Double(double& v) { return Raw(&v, 8); }
    bool Bytes(void* out, size_t n) { return Raw(out, n); }

private:
    // The host is little-endian, as the file.
    bool Raw(void* out, size_t n) {
        // Comparing with what is left avoids forming a pointer past the end. A failed read changes
        // neither the output nor the position, so the caller's initial value stands.
        if (Left() < n) return false;
        // Values sit at arbitrary offsets in the file, so they are copied out instead of being
        // read through a cast pointer that might be misaligned.
        std::memcpy(out, m_at, n);
        m_at += n;
        return true;
    }
    const char* m_at;
    const char* m_end;
};

// Fields are appended one by one, so no struct padding ever reaches the file.
void putRaw(std::string& out, const void* data, size_t n) { out.append(static_cast<const char*>(data), n); }
void putInt32(std::string& out, int32_t v) { putRaw(out, &v, 4); }
void putFloat(std::string& out, float v) { putRaw(out, &v, 4); }
void putDouble(std::string& out, double v) { putRaw(out, &v, 8); }

// The result is false in every case, so a parser can log the reason and leave in a single return
// statement.
bool refuse(const char* file, const char* reason) {
    ZE_LOG_ERROR("[pymGroupFernsRecognizer] %s refused: %s", file, reason);
    return false;
}

// The tag follows the mark, two integers and two dots: 5 + 4 + 1 + 4 + 1 = 15. The read needs 19
// bytes, so callers compare the size with kHeaderSize first.
int32_t tagAt(const char* data) {
    int32_t tag;
    std::memcpy(&tag, data + 15, 4);
    return tag;
}

bool writeWhole(const std::wstring& path, const std::string& bytes) {
    return writeFile(path, bytes.data(), bytes.size(), true) == 0;
}

}  // namespace

// Holding area for a distributions block between ParseDistributions, which fills it, and
// CommitDistributions, which takes it over. The bytes hold one value per fern, leaf and class.
struct pymGroupFernsRecognizer::ParsedDistributions {
    int32_t classCount = 0;
    pymFerns ferns;
    std::vector<uint8_t> bytes;
};

// Holding area for a whole ferns file. There is one level and one count per model, while the
// points of all models lie end to end and are divided up by the counts.
struct pymGroupFernsRecognizer::ParsedFerns {
    int32_t keypoints = 0, fernCount = 0, testsPerFern = 0, patchSize = 0, views = 0;
    bool rotationInvariant = false;
    std::vector<int32_t> levels, counts;
    std::vector<pymMatchObservation> points;
    ParsedDistributions distributions;
};

// Writes 19 bytes with the tag in the last four, where tagAt looks for it. Adding or widening a
// field before the tag would break that offset.
std::string pymGroupFernsRecognizer::FileHeader() const {
    std::string header(kHeaderMark, sizeof kHeaderMark);
    putInt32(header, 3);
    header += '.';
    putInt32(header, 10);
    header += '.';
    putInt32(header, m_useOrientationCorrection ? kTagRotationInvariant : kTagUpright);
    return header;
}

// The order is class count, orientation bins, ferns, byte count, bytes, and ParseDistributions
// must read the same sequence.
std::string pymGroupFernsRecognizer::DistributionsBlock() const {
    std::string block;
    putInt32(block, m_classCount);
    putInt32(block, m_orientationBins);
    std::ostringstream ferns;
    // Only the first set of ferns is stored. CommitDistributions puts it back as the single set
    // and has RebuildRotatedSets run on it.
    if (!m_ferns.empty()) m_ferns.front().write(ferns);
    block += ferns.str();
    putInt32(block, int32_t(m_distributions.size()));
    putRaw(block, m_distributions.data(), m_distributions.size());
    return block;
}

// Does nothing in black-box mode, nor when the file exists and overwrite is false. The order of
// the fields below is the format that ParseFernsFile expects.
void pymGroupFernsRecognizer::SaveFerns(const std::wstring& path, bool overwrite) {
    if (m_blackBox || (!overwrite && isFile(path))) return;
    std::string bytes = FileHeader();
    putInt32(bytes, m_modelCount);
    putInt32(bytes, m_keypointsParam);
    putInt32(bytes, m_fernCountParam);
    putInt32(bytes, m_testsPerFernParam);
    putInt32(bytes, m_patchSize);
    putInt32(bytes, m_sampleNumberForRefining);
    putInt32(bytes, m_useOrientationCorrection ? 1 : 0);
    // All levels come first, then all counts, ahead of any point. The loader can therefore add up
    // the counts and check the total before it reads the points.
    for (int32_t m = 0; m < m_modelCount; ++m) putInt32(bytes, m_modelParams[size_t(m)]->level_number_gausspyr);
    for (int32_t m = 0; m < m_modelCount; ++m) putInt32(bytes, m_keyframes[size_t(m)]->GetPoints().Count());
    for (int32_t m = 0; m < m_modelCount; ++m) {
        const pymMatchObservationSet& points = m_keyframes[size_t(m)]->GetPoints();
        for (int32_t i = 0; i < points.Count(); ++i) {
            putDouble(bytes, points[i].u);
            putDouble(bytes, points[i].v);
            // A constant third coordinate that fills its place in the 32-byte record. The loader
            // reads it only to step over it.
            putDouble(bytes, 1.0);
            putFloat(bytes, float(points[i].level));
            putFloat(bytes, points[i].response);
        }
    }
    bytes += DistributionsBlock();
    writeWhole(path, bytes);
}

bool pymGroupFernsRecognizer::ParseDistributions(const char*& cursor, const char* end, bool rotationInvariant,
                                                 int32_t classCount, ParsedDistributions& parsed) const {
    // Works on a copy of the position, and the caller's cursor moves only on success. The class
    // count must equal the number of model points the caller has, since each point is a class.
    ByteReader in(cursor, end);
    int32_t K = 0, R = 0;
    if (!in.Int32(K) || !in.Int32(R)) return refuse("Ferns distributions", "truncated");
    if (K != classCount) return refuse("Ferns distributions", "class count differs from the model points");
    if (R != (rotationInvariant ? kRotatedSets : 1)) return refuse("Ferns distributions", "orientation bins");
    if (!parsed.ferns.load(in.Cursor(), end)) return refuse("Ferns distributions", "ferns block");
    // All four test coordinates are bounded in both directions, with the limit itself still
    // allowed.
    for (const std::vector<int32_t>* tests :
         {&parsed.ferns.dx1(), &parsed.ferns.dy1(), &parsed.ferns.dx2(), &parsed.ferns.dy2()})
        for (const int32_t v : *tests)
            if (v < -kMaxTestReach || v > kMaxTestReach) return refuse("Ferns distributions", "tests reach too far");
    int32_t B = 0;
    if (!in.Int32(B)) return refuse("Ferns distributions", "truncated");
    // Multiplied in 64 bits: 50 ferns of 2048 leaves with 30000 classes give 3,072,000,000, which
    // no 32-bit count can equal. A 32-bit product would wrap and might match a wrong count.
    const int64_t expected =
        int64_t(parsed.ferns.fern_count()) * int64_t(parsed.ferns.leaves_per_fern()) * int64_t(K);
    if (int64_t(B) != expected) return refuse("Ferns distributions", "byte count differs from the ferns");
    if (size_t(B) > in.Left()) return refuse("Ferns distributions", "truncated");
    parsed.bytes.resize(size_t(B));
    in.Bytes(parsed.bytes.data(), size_t(B));
    parsed.classCount = K;
    cursor = in.Cursor();
    return true;
}

// Takes over a block that has already passed ParseDistributions and has no failure path of its
// own. The bytes are moved out, so parsed must not be used again afterwards.
void pymGroupFernsRecognizer::CommitDistributions(ParsedDistributions& parsed, const char* loadingLine) {
    m_ferns.assign(1, std::move(parsed.ferns));
    RebuildRotatedSets();
    std::cout << loadingLine << std::endl;
    m_classCount = parsed.classCount;
    m_distributions = std::move(parsed.bytes);
    // Distance in bytes between the tables of two ferns: 1024 leaves and 500 classes give 512,000.
    // It needs the class count assigned just above.
    m_fernStride = m_ferns.front().leaves_per_fern() * m_classCount;
    m_fernsUsed = -1;
    // One score per class, so the array has to follow the new class count.
    m_scores.assign(size_t(m_classCount), 0.0f);
    m_leafCounts.clear();
    m_classSamples.clear();
    std::cout << "[pymGroupFernsRecognizer::LoadFerns] Done" << std::endl;
    m_fernsLoaded = true;
}

// Writes only to parsed, which LoadFerns discards on failure. The checks run in file order,
// because each one makes the reads after it possible.
bool pymGroupFernsRecognizer::ParseFernsFile(const char* data, size_t size, ParsedFerns& parsed) const {
    if (size < sizeof kHeaderMark || std::memcmp(data, kHeaderMark, sizeof kHeaderMark) != 0) {
        std::cout << "[pymGroupFernsRecognizer] Binary file doesn't contain headfile. Regenerate your classifiers"
                  << std::endl;
        return false;
    }
    if (size < kHeaderSize) return refuse("Ferns file", "truncated header");
    // The tag is a minimum that depends on the recogniser's current orientation setting, so a
    // higher tag passes too. The rotation flag further on decides how the distributions are read.
    if (tagAt(data) < (m_useOrientationCorrection ? kTagRotationInvariant : kTagUpright)) {
        std::cout << kTooOld << std::endl;
        return false;
    }
    ByteReader in(data + kHeaderSize, data + size);
    int32_t models = 0, rotation = 0;
    if (!in.Int32(models) || !in.Int32(parsed.keypoints) || !in.Int32(parsed.fernCount) ||
        !in.Int32(parsed.testsPerFern) || !in.Int32(parsed.patchSize) || !in.Int32(parsed.views) ||
        !in.Int32(rotation))
        return refuse("Ferns file", "truncated");
    // LoadFerns indexes both lists with the same model number, so the shorter one sets the limit.
    // A file may hold fewer models than the group.
    const int32_t held = int32_t(std::min(m_keyframes.size(), m_modelParams.size()));
    if (models < 1 || models > held) return refuse("Ferns file", "model count differs from the group");
    if (rotation != 0 && rotation != 1) return refuse("Ferns file", "rotation flag");
    parsed.rotationInvariant = rotation == 1;
    // Each model has two integers, a level count and a point count. With 8 bytes per model
    // assured, the reads in the next two loops cannot fail and their results are not tested.
    if (in.Left() < 8 * size_t(models)) return refuse("Ferns file", "truncated");
    parsed.levels.resize(size_t(models));
    parsed.counts.resize(size_t(models));
    for (int32_t& levels : parsed.levels) {
        in.Int32(levels);
        if (levels < 1 || levels > zecPyramidLevels::kMaxLevels) return refuse("Ferns file", "level count");
    }
    // Summed in 64 bits so that large counts cannot wrap: two counts of 2,000,000,000 make
    // 4,000,000,000 and are refused as too many.
    int64_t total = 0;
    for (int32_t& count : parsed.counts) {
        in.Int32(count);
        if (count < 0) return refuse("Ferns file", "point count");
        total += count;
    }
    if (total > HARD_MAX_DETECTED_PTS) return refuse("Ferns file", "too many points");
    // Once this holds, every read in the point loop has its bytes, which is why those results are
    // ignored.
    if (size_t(total) * kPointRecordSize > in.Left()) return refuse("Ferns file", "truncated");
    parsed.points.resize(size_t(total));
    for (int64_t i = 0; i < total; ++i) {
        double u, v, one;
        float level, response;
        in.Double(u), in.Double(v), in.Double(one), in.Float(level), in.Float(response);
        // The level test is the negation of being in range, so a NaN level, for which both
        // comparisons are false, is refused as well.
        if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(response) ||
            !(level >= 1.0f && level <= float(pymFerns::kLevelCount)))
            return refuse("Ferns file", "point values");
        pymMatchObservation& p = parsed.points[size_t(i)];
        p.u = u;
        p.v = v;
        p.level = level;
        p.response = response;
        // Classes are numbered through all models in file order, so the first point of the second
        // model carries on from the last of the first.
        p.classIndex = int32_t(i);
    }
    // The total number of points is passed as the class count, which ties the distributions to the
    // points just read.
    return ParseDistributions(in.Cursor(), data + size, parsed.rotationInvariant, int32_t(total),
                              parsed.distributions);
}

bool pymGroupFernsRecognizer::LoadFerns(const std::vector<char>& content) {
    ParsedFerns parsed;
    if (!ParseFernsFile(content.data(), content.size(), parsed)) return false;
    m_keypointsParam = parsed.keypoints;
    m_fernCountParam = parsed.fernCount;
    m_testsPerFernParam = parsed.testsPerFern;
    m_patchSize = parsed.patchSize;
    m_sampleNumberForRefining = parsed.views;
    // The file's flag replaces the recogniser's own, because the orientation bins were checked
    // against the file's flag.
    m_useOrientationCorrection = parsed.rotationInvariant;
    const int32_t models = int32_t(parsed.counts.size());
    // Runs on across the models: with counts 3 and 2 the first model takes points 0 to 2 and the
    // second takes 3 and 4.
    size_t next = 0;
    for (int32_t m = 0; m < int32_t(m_keyframes.size()); ++m) {
        pymMatchObservationSet& points = m_keyframes[size_t(m)]->GetPoints();
        // Keyframes beyond the file's model count are emptied too, so no points from an earlier
        // load stay behind.
        points.Clear();
        if (m < models) {
            m_modelParams[size_t(m)]->level_number_gausspyr = parsed.levels[size_t(m)];
            for (int32_t i = 0; i < parsed.counts[size_t(m)]; ++i) points.Add(parsed.points[next++]);
        }
        m_keyframes[size_t(m)]->SetInUse(true);
    }
    // Must wait until the point sets are refilled, so that the numbering covers the loaded points.
    RenumberClasses();
    BuildLogTable();
    CommitDistributions(parsed.distributions, "[pymGroupFernsRecognizer::LoadFerns] Loading Distributions.");
    CreateSolvers();
    return true;
}

// A missing or unreadable file gives false without a log entry here, which lets BuildGroup go on
// to its next source.
bool pymGroupFernsRecognizer::LoadFernsFile(const std::wstring& path) {
    std::string bytes;
    if (!isFile(path) || !readPackagedFile(path, bytes, ZE_PKG_FILE_DAT)) return false;
    return LoadFerns(std::vector<char>(bytes.begin(), bytes.end()));
}

// Writes the bare block with no file header, which is the form LoadDistributionsFile reads back.
bool pymGroupFernsRecognizer::SaveDistributions(const std::string& path) const {
    if (!writeWhole(utf8ToWide(path), DistributionsBlock())) {
        ZE_LOG_ERROR("> [pymGroupFernsRecognizer::SaveFerns] Error while saving file : %s", path.c_str());
        return false;
    }
    return true;
}

// The model points must be in place first, because the block's class count is checked against
// m_pointOffset. Unlike LoadDistributionsBuffer, a failure here also clears m_fernsLoaded.
bool pymGroupFernsRecognizer::LoadDistributionsFile(const std::wstring& path) {
    BuildLogTable();
    std::string bytes;
    ParsedDistributions parsed;
    const bool read = isFile(path) && readPackagedFile(path, bytes, ZE_PKG_FILE_DAT);
    const char* cursor = bytes.data();
    if (!read || !ParseDistributions(cursor, bytes.data() + bytes.size(), m_useOrientationCorrection, m_pointOffset,
                                     parsed)) {
        ZE_LOG_CRITICAL("Error During Loading Ferns Classifier");
        m_fernsLoaded = false;
        return false;
    }
    CommitDistributions(parsed, "[pymGroupFernsRecognizer::LoadFerns] Loading Distributions");
    return true;
}

bool pymGroupFernsRecognizer::LoadDistributionsBuffer(const char* data, size_t size) {
    BuildLogTable();
    ParsedDistributions parsed;
    const char* cursor = data;
    if (!ParseDistributions(cursor, data + size, m_useOrientationCorrection, m_pointOffset, parsed)) return false;
    CommitDistributions(parsed, "[pymGroupFernsRecognizer::LoadFerns] Loading Distributions.");
    return true;
}

bool pymGroupFernsRecognizer::SaveSignatures(const std::wstring& path) {
    const int32_t N = m_modelObservations ? m_modelObservations->Count() : 0;
    // Needs one signature row per observation and one column per class, since the loop below
    // writes m_classCount bytes from each row.
    if (N == 0 || m_modelSignatures.rows != N || m_modelSignatures.cols != m_classCount) return false;
    std::string bytes = FileHeader();
    std::cout << "[Black-Box] Save Signatures" << std::endl;
    const int32_t images = m_modelCount;
    putInt32(bytes, images);
    putInt32(bytes, N);
    putInt32(bytes, m_classCount);
    // Keeps counting across images, because m_modelPointEnds holds running ends and not counts.
    // Ends of 3 and 5 are written as counts 3 and 2.
    int32_t row = 0;
    for (int32_t m = 0; m < images; ++m) {
        const int32_t end = m_modelPointEnds[size_t(m)];
        putInt32(bytes, end - row);
        for (; row < end; ++row) {
            const pymMatchObservation& o = (*m_modelObservations)[row];
            // Six floats make the 24 bytes that LoadSignatures adds to the class count for its
            // record size. Their order must match the v array there.
            for (double v : {o.u, o.v, o.X, o.Y, o.Z, o.level}) putFloat(bytes, float(v));
            putRaw(bytes, m_modelSignatures.ptr<uint8_t>(row), size_t(m_classCount));
        }
    }
    return writeWhole(path, bytes);
}

// The matching ferns must be loaded beforehand, as the signature length is compared with
// m_classCount. Everything is read into locals, and members change only from InitBlackBox on.
bool pymGroupFernsRecognizer::LoadSignatures(const std::wstring& path) {
    std::string bytes;
    if (!isFile(path) || !readPackagedFile(path, bytes, ZE_PKG_FILE_DAT)) return false;
    if (bytes.size() < kHeaderSize) return refuse("Signature file", "truncated header");
    if (tagAt(bytes.data()) < kTagUpright) {
        std::cout << kTooOld << std::endl;
        return false;
    }
    std::cout << "[pymGroupFernsRecognizer] Loading Image Signatures" << std::endl;
    ByteReader in(bytes.data() + kHeaderSize, bytes.data() + bytes.size());
    int32_t images = 0, N = 0, K = 0;
    if (!in.Int32(images) || !in.Int32(N) || !in.Int32(K)) return refuse("Signature file", "truncated");
    if (K != m_classCount) {
        std::cout << "[Black-Box] Signature Generator is not compaptible with this signature file (Sig size are "
                     "differents)"
                  << std::endl;
        return false;
    }
    if (N <= 0) {
        std::cout << "[Black-Box] Signature File Is Empty" << std::endl;
        return false;
    }
    // With 500 classes a record takes 524 bytes.
    const size_t record = 24 + size_t(K);
    // The image counts are checked first so that the subtraction cannot go below zero, and
    // dividing by the record size avoids an overflowing product. For 2 images and 10 records of
    // 524 bytes, 5248 bytes must be left.
    if (images < 1 || size_t(images) * 4 > in.Left() || size_t(N) > (in.Left() - size_t(images) * 4) / record)
        return refuse("Signature file", "counts exceed the file");
    pymMatchObservationSet observations(N);
    cv::Mat signatures(N, K, CV_8UC1);
    std::vector<int32_t> ends(static_cast<size_t>(images));
    int32_t rows = 0;
    for (int32_t m = 0; m < images; ++m) {
        int32_t n = 0;
        // Limiting n to the rows still free keeps the row index inside the N rows of the signature
        // matrix.
        if (!in.Int32(n) || n < 0 || n > N - rows) return refuse("Signature file", "image counts");
        if (size_t(n) * record > in.Left()) return refuse("Signature file", "truncated");
        for (int32_t i = 0; i < n; ++i, ++rows) {
            float v[6] = {};
            for (float& value : v) in.Float(value);
            for (float value : v)
                if (!std::isfinite(value)) return refuse("Signature file", "observation values");
            pymMatchObservation& o = observations.AddPoint3D(v[0], v[1], v[2], v[3], v[4]);
            o.modelIndex = m;
            o.level = v[5];
            in.Bytes(signatures.ptr<uint8_t>(rows), size_t(K));
        }
        // Turns the counts back into running ends, the reverse of SaveSignatures: counts 3 and 2
        // become 3 and 5.
        ends[size_t(m)] = rows;
    }
    // Too small a sum would leave the last signature rows uninitialised.
    if (rows != N) return refuse("Signature file", "image counts do not add up");
    std::cout << "[pymGroupFernsRecognizer] " << images << " Flyers " << N << " Observations " << K
              << " Signature Size " << std::endl;
    // Has to come before the ends are copied, because std::copy writes into existing elements and
    // does not enlarge m_modelPointEnds.
    InitBlackBox(images);
    m_modelCount = images;
    m_modelObservations = std::make_unique<pymMatchObservationSet>(std::move(observations));
    m_modelSignatures = signatures;
    std::copy(ends.begin(), ends.end(), m_modelPointEnds.begin());
    // No observation has a best query yet; starting at DBL_MAX lets any smaller distance replace
    // it.
    m_bestQuery.assign(size_t(N), -1);
    m_bestDistance.assign(size_t(N), DBL_MAX);
    EnsureQueryRows(kQueryRows);
    return true;
}

bool pymGroupFernsRecognizer::SaveIndex(const std::wstring& path) {
    if (!m_partitionTree) return false;
    try {
        m_partitionTree->save(resolvePath(path));
    } catch (const cv::Exception&) {
        return false;
    }
    // Success also requires that the file exists after the save.
    return isFile(path);
}

bool pymGroupFernsRecognizer::LoadIndex(const std::wstring& path) {
    if (!m_useKmeans || m_modelSignatures.empty() || !isFile(path)) return false;
    // The load call below takes the partition data as well as the file, so the data has to be
    // prepared from the current signatures first.
    PreparePartitionData();
    // Loaded into a separate index, so a failed load leaves the current partition tree in place.
    auto tree = std::make_unique<cv::flann::Index>();
    try {
        if (!tree->load(m_partitionData, resolvePath(path))) return false;
    } catch (const cv::Exception&) {
        return refuse("Index file", "not an index of these signatures");
    }
    m_partitionTree = std::move(tree);
    return true;
}

}  // namespace ZE
