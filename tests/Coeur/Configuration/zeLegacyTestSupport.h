#pragma once
// What the legacy configuration tests share: the error reporter's texts kept,
// the configuration manager, XML parser and legacy binders of a run, and key
// files written into a temporary folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Configuration/zeDefines.h"
#include "Coeur/Configuration/zeLegacyBinders.h"
#include "Coeur/Error/zeErrorReporter.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// Keeps every text the error reporter composes while it lives.
class ReportCapture {
public:
    ReportCapture() {
        texts().clear();
        setErrorTextHook(&ReportCapture::keep);
    }
    ~ReportCapture() { setErrorTextHook(nullptr); }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> kept;
        return kept;
    }
    // The kept texts that contain part.
    static std::vector<std::string> containing(const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& text : texts())
            if (text.find(part) != std::string::npos) found.push_back(text);
        return found;
    }

private:
    static void keep(const char* text) { texts().push_back(text); }
};

class LegacyTest : public ::testing::Test {
protected:
    void SetUp() override {
        freeDefines();
        createConfigManager();
        createXMLParser();
        createLegacyBinders();
    }
    void TearDown() override {
        destroyLegacyBinders();
        destroyXMLParser();
        destroyConfigManager();
        freeDefines();
    }
    // Writes a key file and returns its wide path.
    std::wstring keyFile(const std::string& name, const std::string& text) const {
        writeWholeFile(dir.file(name), text);
        return dir.wfile(name);
    }

    ReportCapture reports;
    ScopedTempDir dir;
};

}  // namespace test
}  // namespace ZE
