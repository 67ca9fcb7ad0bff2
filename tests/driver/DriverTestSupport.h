// Shared pieces of the driver tests: a configuration store file of the
// test's own (named by IVI_CONFIG_STORE), and readers of recorded errors.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DriverSession.h"
#include "SessionRef.h"
#include "TestSystem.h"
#include "Varnel.h"

namespace varnel::test {

constexpr char kMinimalStore[] = R"(<IviConfigStore><SoftwareModule name="Varnel"/></IviConfigStore>)";

// Writes a store file into a fresh temporary folder and makes it the
// process-default store for as long as the object lives.
class TempStore {
public:
    explicit TempStore(const std::string& xml = kMinimalStore)
        : path_(folder_.write("store.xml", xml)), variable_("IVI_CONFIG_STORE", path_) {}
    const std::string& path() const { return path_; }

private:
    TempFolder folder_;
    std::string path_;
    ScopedEnvironment variable_;
};

// The session object behind an open handle, for tests that look inside it.
inline kiln::DriverSession& SessionOf(ViSession vi) { return *kiln::PeekSession(vi); }

struct RecordedError {
    ViStatus code = 0;
    std::string text;
};

// Reads (and so clears) the error stored on vi, or the thread's last error
// for VI_NULL.
inline RecordedError ReadError(ViSession vi) {
    RecordedError error;
    char text[1024] = {};
    Varnel_GetError(vi, &error.code, static_cast<ViInt32>(sizeof text), text);
    error.text = text;
    return error;
}

// A simulated session on the minimal store.
class SimulatedSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VI_SUCCESS, Varnel_InitWithOptions(const_cast<ViRsrc>("Sim"), VI_FALSE, VI_FALSE, "Simulate=1", &vi));
        ASSERT_NE(0u, vi);
    }
    void TearDown() override {
        if (vi != 0) Varnel_close(vi);
    }
    TempStore store;
    ViSession vi = 0;
};

}  // namespace varnel::test
