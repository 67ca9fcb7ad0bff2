// Failures: store files that cannot be read or are not well-formed stores,
// values that do not convert, bad indexes, handles and property ids, and the
// buffer and error-reading rules.
#include "ConfigTestSupport.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>

#include <thread>
#include <vector>

using namespace configtest;

namespace {

// A minimal store that loads: one module and one session "S" whose driverSetup is read back by
// later cases. The error cases load it after a failure to show that the same handle still works.
const char *const kGoodStore = R"(<IviConfigStore>
  <SoftwareModule name="Varnel"/>
  <DriverSession name="S" softwareModule="Varnel" driverSetup="Model:QVX M3"/>
</IviConfigStore>)";

// A store whose root holds body.
std::string store(const std::string &body) { return "<IviConfigStore>\n" + body + "</IviConfigStore>\n"; }

// Builds depth Structure components nested inside module Varnel, with every tag closed, so the XML
// is well formed and only the depth can be refused. With depth 2 the body is <DataComponent
// name="s0" ...><DataComponent name="s1" ...></DataComponent></DataComponent>.
std::string nestedStructures(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<DataComponent name=\"s" + std::to_string(i) + "\" type=\"Structure\">";
        close += "</DataComponent>";
    }
    return store("<SoftwareModule name=\"Varnel\">" + open + close + "</SoftwareModule>\n");
}

struct LoadFailure {
    const char *label;
    std::string content;  // "<missing>", "<directory>" and "<fifo>" make no regular file
    // Expected both as the return of IviConfig_Deserialize and as the code of the thread's error
    // afterwards.
    ViStatus code;
    std::vector<std::string> reasons;  // each must appear in the error text
};

// A parameterized fixture; the lambda at the end of the instantiation names each case by its
// label.
class LoadFailures : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailures, FailWithTheFileAndTheReasonAndLeaveTheStoreUsable) {
    const LoadFailure &c = GetParam();
    TempDir dir;
    std::string location = dir.path("store.xml");
    // content decides what sits at location: a directory, a named pipe, nothing, or a file with
    // that text.
    if (c.content == "<directory>")
        std::filesystem::create_directory(location);
    else if (c.content == "<fifo>")
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no named pipes in its file system";
#else
        // Opening a FIFO for reading blocks until a writer appears, so this case expects the
        // loader to refuse the path with "cannot be read" rather than hang.
        ASSERT_EQ(mkfifo(location.c_str(), 0600), 0);
#endif
    else if (c.content != "<missing>")
        dir.write("store.xml", c.content);

    ViInt32 baseline = openHandles();
    Store s;
    // Cleared so that the error read next can only come from this Deserialize.
    IviConfig_ClearError();
    EXPECT_EQ(IviConfig_Deserialize(s.handle(), location.c_str()), c.code);
    Error error = lastError();
    EXPECT_EQ(error.code, c.code);
    // The error text must quote the location in double quotes, whichever reason follows.
    EXPECT_NE(error.text.find("\"" + location + "\""), std::string::npos) << error.text;
    for (const std::string &reason : c.reasons) EXPECT_NE(error.text.find(reason), std::string::npos) << error.text;

    // Nothing was loaded: lookups still find no store, and a good file can
    // be read into the same store afterwards.
    IviDriverSessionHandle session = 0;
    // A failed load does not count as a deserialize. Lookups still report NOT_DESERIALIZED, unlike
    // the ALREADY_DESERIALIZED refusal after a good load.
    EXPECT_EQ(IviConfig_GetDriverSession(s.handle(), "S", &session), IVICONFIG_ERROR_NOT_DESERIALIZED);
    EXPECT_EQ(openHandles(), baseline + 1);
    // The same handle accepts a good file after the failure.
    ASSERT_EQ(IviConfig_Deserialize(s.handle(), dir.write("good.xml", kGoodStore).c_str()), VI_SUCCESS);
    EXPECT_NE(s.session("S"), 0u);
}

const std::string kModule = "  <SoftwareModule name=\"Varnel\"/>\n";

INSTANTIATE_TEST_SUITE_P(
    Store, LoadFailures,
    ::testing::Values(
        LoadFailure{"Missing", "<missing>", IVICONFIG_ERROR_FILE, {"No such file or directory"}},
        LoadFailure{"Directory", "<directory>", IVICONFIG_ERROR_FILE, {"Is a directory"}},
        LoadFailure{"Fifo", "<fifo>", IVICONFIG_ERROR_FILE, {"cannot be read"}},
        LoadFailure{"Empty", "", IVICONFIG_ERROR_INVALID_STORE, {"malformed XML", "No document element"}},
        LoadFailure{"MalformedXml", "<IviConfigStore>\n  <SoftwareModule name=\"Varnel\">\n</IviConfigStore>\n",
                    IVICONFIG_ERROR_INVALID_STORE, {"malformed XML at line 3", "mismatch"}},
        LoadFailure{"WrongRoot", "<ConfigStore/>", IVICONFIG_ERROR_INVALID_STORE, {"line 1", "not <IviConfigStore>"}},
        LoadFailure{"TwoRoots", "<IviConfigStore/>\n<IviConfigStore/>", IVICONFIG_ERROR_INVALID_STORE,
                    {"line 2", "more than one root"}},
        LoadFailure{"ModuleWithoutName", store(kModule + "  <SoftwareModule/>\n"), IVICONFIG_ERROR_INVALID_STORE,
                    {"line 3", "<SoftwareModule> has no name attribute"}},
        LoadFailure{"EmptySessionName", store(kModule + "  <DriverSession name=\"\" softwareModule=\"Varnel\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"empty name"}},
        LoadFailure{"DanglingModule", store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Nope\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"line 3", "software module \"Nope\", which is not in the store"}},
        LoadFailure{"SessionWithoutModule", store(kModule + "  <DriverSession name=\"S\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"has no softwareModule attribute"}},
        LoadFailure{"DanglingAsset",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\" hardwareAsset=\"rack\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"hardware asset \"rack\", which is not in the store"}},
        LoadFailure{"DanglingLogicalName", store(kModule + "  <LogicalName name=\"L\" driverSession=\"S\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"driver session \"S\", which is not in the store"}},
        LoadFailure{"DuplicateSessions",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\"/>\n"
                                    "  <DriverSession name=\"S\" softwareModule=\"Varnel\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"two driver sessions named \"S\""}},
        LoadFailure{"LogicalNameShadowingAnotherSession",
                    store(kModule + "  <DriverSession name=\"A\" softwareModule=\"Varnel\"/>\n"
                                    "  <DriverSession name=\"B\" softwareModule=\"Varnel\"/>\n"
                                    "  <LogicalName name=\"A\" driverSession=\"B\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"line 5", "also the name of another driver session"}},
        LoadFailure{"DuplicateDataComponents",
                    store("  <SoftwareModule name=\"Varnel\">\n"
                          "    <DataComponent name=\"Configurable Initial Settings\" type=\"Structure\">\n"
                          "      <DataComponent name=\"x\" type=\"String\"/><DataComponent name=\"x\" type=\"Integer\" value=\"1\"/>\n"
                          "    </DataComponent>\n  </SoftwareModule>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"line 3", "two data components named \"x\""}},
        LoadFailure{"BadBooleanOption",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\" simulate=\"yes\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"simulate=\"yes\"", "not a boolean"}},
        LoadFailure{"MisspeltOption",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\" simulte=\"true\"/>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"unknown attribute simulte"}},
        LoadFailure{"UnknownElement", store(kModule + "  <Driversession name=\"S\"/>\n"), IVICONFIG_ERROR_INVALID_STORE,
                    {"line 3", "unexpected element <Driversession>"}},
        LoadFailure{"StrayText", store(kModule + "  stray\n"), IVICONFIG_ERROR_INVALID_STORE, {"unexpected text"}},
        LoadFailure{"DataComponentWithoutType",
                    store("  <SoftwareModule name=\"Varnel\"><DataComponent name=\"x\"/></SoftwareModule>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"has no type attribute"}},
        LoadFailure{"MembersOfANonStructure",
                    store("  <SoftwareModule name=\"Varnel\"><DataComponent name=\"x\" type=\"String\">"
                          "<DataComponent name=\"y\" type=\"String\"/></DataComponent></SoftwareModule>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"only a Structure may"}},
        LoadFailure{"NestingTooDeep", nestedStructures(100), IVICONFIG_ERROR_INVALID_STORE, {"nested deeper"}},
        LoadFailure{"RangeFirstAfterLast",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\">\n"
                                    "    <VirtualName name=\"Out\" physicalName=\"Load\"><Range first=\"3\" last=\"1\" start=\"5\"/></VirtualName>\n"
                                    "  </DriverSession>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"line 4", "first 3 greater than last 1"}},
        LoadFailure{"RangeNotAnInteger",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\">\n"
                                    "    <VirtualName name=\"Out\" physicalName=\"Load\"><Range first=\"1.5\" last=\"3\" start=\"5\"/></VirtualName>\n"
                                    "  </DriverSession>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"first=\"1.5\"", "not a 32-bit integer"}},
        LoadFailure{"RangeWithoutStart",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\">\n"
                                    "    <VirtualName name=\"Out\" physicalName=\"Load\"><Range first=\"1\" last=\"3\"/></VirtualName>\n"
                                    "  </DriverSession>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"has no start attribute"}},
        LoadFailure{"RangePastTheLargestIndex",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\">\n"
                                    "    <VirtualName name=\"Out\" physicalName=\"Load\"><Range first=\"1\" last=\"2\" start=\"2147483647\"/></VirtualName>\n"
                                    "  </DriverSession>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"largest 32-bit physical index"}},
        LoadFailure{"RangeOverEvery32BitIndex",
                    store(kModule + "  <DriverSession name=\"S\" softwareModule=\"Varnel\">\n"
                                    "    <VirtualName name=\"Out\" physicalName=\"Load\"><Range first=\"-2147483648\" last=\"2147483647\" start=\"0\"/></VirtualName>\n"
                                    "  </DriverSession>\n"),
                    IVICONFIG_ERROR_INVALID_STORE, {"largest 32-bit physical index"}}),
    [](const ::testing::TestParamInfo<LoadFailure> &info) { return std::string(info.param.label); });

// Covers both the locations refused as parameters and the refusal of a second file into a store
// that is already loaded.
TEST(StoreLoad, NullOrEmptyLocationAndASecondDeserialize) {
    TempDir dir;
    Store s;
    // Null and empty locations fail as parameters before any file is looked at, and they leave the
    // store unloaded so that the good file can still be read.
    EXPECT_EQ(IviConfig_Deserialize(s.handle(), nullptr), IVICONFIG_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IviConfig_Deserialize(s.handle(), ""), IVICONFIG_ERROR_INVALID_PARAMETER);
    std::string good = dir.write("good.xml", kGoodStore);
    ASSERT_EQ(IviConfig_Deserialize(s.handle(), good.c_str()), VI_SUCCESS);
    // Taken before the second Deserialize. The read at the end goes through this handle, so the
    // refused load must not have closed or changed it.
    IviDriverSessionHandle session = s.session("S");
    // A second file is refused; the first stays, with its open handles.
    EXPECT_EQ(IviConfig_Deserialize(s.handle(), dir.write("other.xml", "<IviConfigStore/>").c_str()),
              IVICONFIG_ERROR_ALREADY_DESERIALIZED);
    // The refusal's text names the file that is already loaded.
    EXPECT_NE(lastError().text.find(good), std::string::npos) << lastError().text;
    EXPECT_EQ(text([&](ViInt32 n, ViChar *b) { return IviConfig_GetDriverSessionPropertyViString(session, IVICONFIG_VAL_SESSION_DRIVER_SETUP, n, b); }),
              "Model:QVX M3");
}

// One typed-getter case. expected is a double so that ViInt32, ViReal64 and ViBoolean results can
// all be compared through one field.
struct Conversion {
    const char *type, *value;
    // Picks which of the three typed getters reads the value.
    enum { Int, Real, Bool } as;
    bool converts;
    double expected;
};

TEST(DataComponentValues, TypedGettersConvertTheTextOrFail) {
    // The edges: INT32_MIN converts but 3000000000 does not, surrounding spaces and a single sign
    // are accepted, and hex and "+-1" are refused. 1e400 overflows a double, and "nan" and a
    // decimal comma are refused. Booleans take TRUE, false, 1 and 0, but not yes.
    const Conversion cases[] = {
        {"Integer", "3", Conversion::Int, true, 3},          {"Integer", " -7 ", Conversion::Int, true, -7},
        {"Integer", "+12", Conversion::Int, true, 12},       {"Integer", "-2147483648", Conversion::Int, true, -2147483648.0},
        {"Integer", "3.5", Conversion::Int, false, 0},       {"Integer", "", Conversion::Int, false, 0},
        {"Integer", "3000000000", Conversion::Int, false, 0}, {"Integer", "0x10", Conversion::Int, false, 0},
        {"Integer", "+-1", Conversion::Int, false, 0},       {"Real", "2.5", Conversion::Real, true, 2.5},
        {"Real", "-1e-3", Conversion::Real, true, -1e-3},    {"Real", "7", Conversion::Real, true, 7},
        {"Real", "abc", Conversion::Real, false, 0},         {"Real", "1e400", Conversion::Real, false, 0},
        {"Real", "nan", Conversion::Real, false, 0},         {"Real", "2,5", Conversion::Real, false, 0},
        {"Boolean", "TRUE", Conversion::Bool, true, 1},      {"Boolean", "false", Conversion::Bool, true, 0},
        {"Boolean", "1", Conversion::Bool, true, 1},         {"Boolean", "0", Conversion::Bool, true, 0},
        {"Boolean", "maybe", Conversion::Bool, false, 0},    {"Boolean", "yes", Conversion::Bool, false, 0},
    };
    // One component per case, named v0, v1, and so on in case order, so case i is item i+1 of the
    // 1-based collection.
    std::string body = "<SoftwareModule name=\"Varnel\">";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "<DataComponent name=\"v" + std::to_string(i) + "\" type=\"" + cases[i].type + "\" value=\"" +
                cases[i].value + "\"/>";
    TempDir dir;
    Store s(dir.write("store.xml", store(body + "</SoftwareModule>\n")));
    // With no structure name this is the module's own collection, which holds the components v0
    // onward directly.
    IviDataComponentCollectionHandle collection = components(s.module("Varnel"));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Conversion &c = cases[i];
        SCOPED_TRACE(std::string(c.type) + " \"" + c.value + "\"");
        IviDataComponentHandle item = 0;
        // Collections are indexed from 1, so case 0 is item 1.
        ASSERT_EQ(IviConfig_GetDataComponentItemByIndex(collection, static_cast<ViInt32>(i + 1), &item), VI_SUCCESS);
        ViInt32 integer = -99;
        ViReal64 real = -99;
        ViBoolean boolean = 99;
        ViStatus status = c.as == Conversion::Int    ? IviConfig_GetDataComponentPropertyViInt32(item, IVICONFIG_VAL_DATA_COMPONENT_VALUE, &integer)
                          : c.as == Conversion::Real ? IviConfig_GetDataComponentPropertyViReal64(item, IVICONFIG_VAL_DATA_COMPONENT_VALUE, &real)
                                                     : IviConfig_GetDataComponentPropertyViBoolean(item, IVICONFIG_VAL_DATA_COMPONENT_VALUE, &boolean);
        if (c.converts) {
            ASSERT_EQ(status, VI_SUCCESS) << lastError().text;
            // ViInt32 and ViBoolean values convert exactly to double, so one EXPECT_EQ covers all
            // three types.
            double got = c.as == Conversion::Int ? integer : c.as == Conversion::Real ? real : boolean;
            EXPECT_EQ(got, c.expected);
        } else {
            EXPECT_EQ(status, IVICONFIG_ERROR_CONVERSION);
            Error error = lastError();
            // The conversion error must quote both the text that failed and the component's name,
            // for example "3.5" and "v4".
            EXPECT_NE(error.text.find("\"" + std::string(c.value) + "\""), std::string::npos) << error.text;
            EXPECT_NE(error.text.find("\"v" + std::to_string(i) + "\""), std::string::npos) << error.text;
            EXPECT_TRUE(integer == -99 && real == -99 && boolean == 99) << "output changed on failure";
        }
        // The text stays readable as written.
        EXPECT_EQ(text([&](ViInt32 n, ViChar *b) { return IviConfig_GetDataComponentPropertyViString(item, IVICONFIG_VAL_DATA_COMPONENT_VALUE, n, b); }),
                  c.value);
    }
}

// Each collection here holds exactly one item, so 1 is the only valid index. Component A is a
// Structure, which makes its value property invalid in the property case, and the range maps
// virtual 1 to 2 from physical 1.
const char *const kCollectionsStore = R"(<IviConfigStore>
  <SoftwareModule name="Varnel">
    <PhysicalName name="Load1" repCap="Load"/>
    <DataComponent name="A" type="Structure"><DataComponent name="x" type="String" value="1"/></DataComponent>
  </SoftwareModule>
  <HardwareAsset name="bench" resource="TCPIP::localhost::INSTR"/>
  <DriverSession name="S" softwareModule="Varnel" hardwareAsset="bench">
    <VirtualName name="Out" physicalName="Load"><Range first="1" last="2" start="1"/></VirtualName>
  </DriverSession>
</IviConfigStore>)";

// Handles of one of each kind in kCollectionsStore.
struct Handles {
    IviConfigStoreHandle store;
    IviDriverSessionHandle session;
    IviHardwareAssetHandle asset;
    IviSoftwareModuleHandle module;
    // The module's top-level collection; its item 1 is the Structure A.
    IviDataComponentCollectionHandle components;
    IviDataComponentHandle component;
    IviVirtualNameCollectionHandle virtualNames;
    IviVirtualNameHandle virtualName;
    IviVirtualRangeCollectionHandle ranges;
    IviVirtualRangeHandle range;
    IviPhysicalNameCollectionHandle physicalNames;
    IviPhysicalNameHandle physicalName;
};

// Walks from the store to one handle of each kind, and each step needs the handle found before it.
// EXPECT rather than ASSERT lets a failed step leave that field at 0 from h{}, so later cases fail
// on it visibly.
Handles handlesOf(const Store &s) {
    Handles h{};
    h.store = s.handle();
    h.session = s.session("S");
    h.module = s.module("Varnel");
    EXPECT_EQ(IviConfig_GetSessionHardwareAssetReference(h.session, &h.asset), VI_SUCCESS);
    h.components = components(h.module);
    EXPECT_EQ(IviConfig_GetDataComponentItemByIndex(h.components, 1, &h.component), VI_SUCCESS);
    EXPECT_EQ(IviConfig_GetSessionVirtualNameCollection(h.session, &h.virtualNames), VI_SUCCESS);
    EXPECT_EQ(IviConfig_GetVirtualNameItemByIndex(h.virtualNames, 1, &h.virtualName), VI_SUCCESS);
    EXPECT_EQ(IviConfig_GetVirtualNameVirtualRangeCollection(h.virtualName, &h.ranges), VI_SUCCESS);
    EXPECT_EQ(IviConfig_GetVirtualRangeItemByIndex(h.ranges, 1, &h.range), VI_SUCCESS);
    EXPECT_EQ(IviConfig_GetSoftwareModulePhysicalNameCollection(h.module, &h.physicalNames), VI_SUCCESS);
    EXPECT_EQ(IviConfig_GetPhysicalNameItemByIndex(h.physicalNames, 1, &h.physicalName), VI_SUCCESS);
    return h;
}

// Members are initialized in declaration order. The directory must exist before store_ writes and
// loads its file, and h_ needs the loaded store. In reverse order on destruction, the store is
// closed before the directory goes.
class Collections : public ::testing::Test {
protected:
    TempDir dir_;
    Store store_{dir_.write("store.xml", kCollectionsStore)};
    Handles h_ = handlesOf(store_);
};

TEST_F(Collections, IndexesOutsideOneToCountFail) {
    using ByIndex = ViStatus (*)(IviConfigHandle, ViInt32, IviConfigHandle *);
    // Assigning these functions to ByIndex compiles only because each of their handle types is the
    // same type as IviConfigHandle.
    struct {
        const char *what;
        ByIndex call;
        IviConfigHandle collection;
    } const cases[] = {
        {"data component", IviConfig_GetDataComponentItemByIndex, h_.components},
        {"virtual name", IviConfig_GetVirtualNameItemByIndex, h_.virtualNames},
        {"virtual range", IviConfig_GetVirtualRangeItemByIndex, h_.ranges},
        {"physical name", IviConfig_GetPhysicalNameItemByIndex, h_.physicalNames},
    };
    for (const auto &c : cases)
        for (ViInt32 index : {0, -1, 2, 0x7fffffff}) {
            IviConfigHandle item = 77;
            EXPECT_EQ(c.call(c.collection, index, &item), IVICONFIG_ERROR_INDEX_OUT_OF_RANGE) << c.what << " " << index;
            EXPECT_EQ(item, 0u);
            // The text states the index and the valid range, here 1 to 1 for every collection in
            // the store.
            EXPECT_NE(lastError().text.find("index " + std::to_string(index) + " is outside 1 to 1"), std::string::npos)
                << lastError().text;
        }
}

TEST_F(Collections, UnknownDisposedAndWrongKindHandlesFail) {
    // A handle that was valid and then disposed, to tell apart a stale handle from one that was
    // never given out.
    IviConfigHandle disposed = 0;
    ASSERT_EQ(IviConfig_GetSessionVirtualNameCollection(h_.session, &disposed), VI_SUCCESS);
    ASSERT_EQ(IviConfig_DisposeHandle(disposed), VI_SUCCESS);
    char buffer[64];
    ViInt32 count = 0;
    IviConfigHandle scratch = 0;
    struct {
        const char *label;
        std::function<ViStatus()> call;
        const char *reason;
    } const cases[] = {
        {"zero", [&] { return IviConfig_GetVirtualNameCount(0, &count); }, "is 0"},
        {"never given out", [&] { return IviConfig_GetVirtualNameCount(0xDEADBEEF, &count); }, "0xDEADBEEF is not open"},
        {"disposed", [&] { return IviConfig_GetVirtualNameCount(disposed, &count); }, "is not open"},
        {"dispose twice", [&] { return IviConfig_DisposeHandle(disposed); }, "is not open"},
        {"dispose zero", [&] { return IviConfig_DisposeHandle(0); }, "is 0"},
        {"session as asset", [&] { return IviConfig_GetHardwareAssetPropertyViString(h_.session, IVICONFIG_VAL_ASSET_IO_RESOURCE_DESCRIPTOR, 64, buffer); },
         "is a driver session handle, not a hardware asset handle"},
        {"store as collection", [&] { return IviConfig_GetDataComponentCount(h_.store, &count); },
         "is a configuration store handle, not a data component collection handle"},
        {"range collection as name collection", [&] { return IviConfig_GetVirtualNameCount(h_.ranges, &count); },
         "not a virtual name collection"},
        {"structure member as component", [&] { return IviConfig_GetConfigComponentDataComponentCollection(h_.component, &scratch); },
         "not a driver session, software module or hardware asset handle"},
        {"close a session", [&] { return IviConfig_Close(h_.session); }, "not a configuration store handle"},
    };
    for (const auto &c : cases) {
        // Cleared before each call so that the error checked afterwards belongs to that call
        // alone.
        IviConfig_ClearError();
        EXPECT_EQ(c.call(), IVICONFIG_ERROR_INVALID_HANDLE) << c.label;
        Error error = lastError();
        EXPECT_EQ(error.code, IVICONFIG_ERROR_INVALID_HANDLE) << c.label;
        EXPECT_NE(error.text.find(c.reason), std::string::npos) << c.label << ": " << error.text;
    }
    // The handles of the failed calls are untouched.
    EXPECT_EQ(IviConfig_GetVirtualNameCount(h_.virtualNames, &count), VI_SUCCESS);
    EXPECT_EQ(count, 1);
}

// The property ids used here are not valid for the handle's kind, or for a Structure's value;
// these fail as properties. Null names, outputs and counts fail as parameters. Every failure must
// leave a nonempty error text.
TEST_F(Collections, UnknownPropertyIdsAndNullArgumentsFail) {
    char buffer[64];
    ViBoolean boolean = 0;
    ViInt32 integer = 0;
    IviConfigHandle scratch = 0;
    struct {
        const char *label;
        std::function<ViStatus()> call;
        ViStatus code;
    } const cases[] = {
        {"store 4", [&] { return IviConfig_GetConfigStorePropertyViString(h_.store, 4, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"session boolean 3", [&] { return IviConfig_GetDriverSessionPropertyViBoolean(h_.session, 3, &boolean); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"session boolean 10", [&] { return IviConfig_GetDriverSessionPropertyViBoolean(h_.session, 10, &boolean); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"session string 9", [&] { return IviConfig_GetDriverSessionPropertyViString(h_.session, 9, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"asset string 1", [&] { return IviConfig_GetHardwareAssetPropertyViString(h_.asset, 1, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"component string 2", [&] { return IviConfig_GetDataComponentPropertyViString(h_.component, 2, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"structure value", [&] { return IviConfig_GetDataComponentPropertyViString(h_.component, IVICONFIG_VAL_DATA_COMPONENT_VALUE, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"component int 1", [&] { return IviConfig_GetDataComponentPropertyViInt32(h_.component, 1, &integer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"range 1", [&] { return IviConfig_GetVirtualRangePropertyViInt32(h_.range, 1, &integer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"virtual name 3", [&] { return IviConfig_GetVirtualNamePropertyViString(h_.virtualName, 3, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"physical name 3", [&] { return IviConfig_GetPhysicalNamePropertyViString(h_.physicalName, 3, 64, buffer); }, IVICONFIG_ERROR_INVALID_PROPERTY},
        {"null store out", [&] { return IviConfig_Initialize(nullptr); }, IVICONFIG_ERROR_INVALID_PARAMETER},
        {"null session name", [&] { return IviConfig_GetDriverSession(h_.store, nullptr, &scratch); }, IVICONFIG_ERROR_INVALID_PARAMETER},
        {"null session out", [&] { return IviConfig_GetDriverSession(h_.store, "S", nullptr); }, IVICONFIG_ERROR_INVALID_PARAMETER},
        {"null count", [&] { return IviConfig_GetVirtualRangeCount(h_.ranges, nullptr); }, IVICONFIG_ERROR_INVALID_PARAMETER},
        {"null boolean", [&] { return IviConfig_GetDriverSessionPropertyViBoolean(h_.session, IVICONFIG_VAL_SESSION_CACHE, nullptr); }, IVICONFIG_ERROR_INVALID_PARAMETER},
        {"null item name", [&] { return IviConfig_GetDataComponentItemByName(h_.components, nullptr, &scratch); }, IVICONFIG_ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.label;
        EXPECT_FALSE(lastError().text.empty()) << c.label;
    }
}

// The IVI buffer rules, for a string property and for the error text.
TEST(BufferRules, SizeZeroShortAndFittingBuffers) {
    // Applies the same size rules to a property read and to the error read, using the store whose
    // driverSetup has a known length.
    TempDir dir;
    Store s(dir.write("store.xml", kGoodStore));
    IviDriverSessionHandle session = s.session("S");
    const std::string setup = "Model:QVX M3";  // 12 characters
    IviConfig_ClearError();
    IviDriverSessionHandle missing = 0;
    // Produces a stored error whose text becomes the second string under test.
    ASSERT_EQ(IviConfig_GetDriverSession(s.handle(), "Nope", &missing), IVICONFIG_ERROR_SESSION_NOT_FOUND);
    const std::string errorText = lastError().text;
    // More than 8 characters, so the 5-byte read below truncates the error text as it does the
    // 12-character setup.
    ASSERT_GT(errorText.size(), 8u);

    using Read = std::function<ViStatus(ViInt32, ViChar *)>;
    struct {
        const char *label;
        Read read;
        std::string expected;
    } const sources[] = {
        // The error first: the failing property reads below replace it.
        {"error", [&](ViInt32 n, ViChar *b) { ViStatus code = 0; return IviConfig_GetError(&code, n, b); }, errorText},
        {"property", [&](ViInt32 n, ViChar *b) { return IviConfig_GetDriverSessionPropertyViString(session, IVICONFIG_VAL_SESSION_DRIVER_SETUP, n, b); }, setup},
    };
    for (const auto &src : sources) {
        SCOPED_TRACE(src.label);
        // One more than the text, for the terminator: for "Model:QVX M3" this is 13. A read whose
        // buffer is too small returns this number instead of VI_SUCCESS.
        const ViInt32 needed = static_cast<ViInt32>(src.expected.size() + 1);
        char buffer[1024];
        std::memset(buffer, 'x', sizeof buffer);
        // Size 0 asks only for the needed size, so a null buffer is allowed.
        EXPECT_EQ(src.read(0, nullptr), needed);
        EXPECT_EQ(src.read(0, buffer), needed);
        EXPECT_EQ(buffer[0], 'x') << "size 0 wrote into the buffer";
        // One byte holds only the terminator.
        EXPECT_EQ(src.read(1, buffer), needed);
        EXPECT_STREQ(buffer, "");
        // Five bytes take four characters and a NUL at [4], for example "Mode", and [5] must keep
        // its 'x'.
        EXPECT_EQ(src.read(5, buffer), needed);
        EXPECT_STREQ(buffer, src.expected.substr(0, 4).c_str());
        EXPECT_EQ(buffer[5], 'x') << "wrote past the buffer";
        // One byte short still truncates and returns 13; only the exact size returns VI_SUCCESS.
        EXPECT_EQ(src.read(needed - 1, buffer), needed);
        EXPECT_EQ(std::string(buffer), src.expected.substr(0, src.expected.size() - 1));
        EXPECT_EQ(src.read(needed, buffer), VI_SUCCESS);
        EXPECT_EQ(std::string(buffer), src.expected);
        EXPECT_EQ(src.read(1024, buffer), VI_SUCCESS);
        EXPECT_EQ(std::string(buffer), src.expected);
        // Reading the error leaves it in place.
        EXPECT_EQ(lastError().code, IVICONFIG_ERROR_SESSION_NOT_FOUND);
        EXPECT_EQ(lastError().text, errorText);
        EXPECT_EQ(src.read(-1, buffer), IVICONFIG_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(src.read(5, nullptr), IVICONFIG_ERROR_INVALID_PARAMETER);
    }
    // The last failing call was the property read with a null buffer, so its text is now the
    // stored error.
    EXPECT_NE(lastError().text.find("the parameter value is VI_NULL"), std::string::npos) << lastError().text;
    EXPECT_EQ(IviConfig_ClearError(), VI_SUCCESS);
    EXPECT_EQ(lastError().code, VI_SUCCESS);
    EXPECT_EQ(lastError().text, "");
    // An empty error text needs one byte, for its terminator.
    EXPECT_EQ(IviConfig_GetError(nullptr, 0, nullptr), 1);
}

TEST(Errors, AreKeptPerThread) {
    IviConfig_ClearError();
    // Gives the main thread an error of its own before the other thread starts.
    ASSERT_EQ(IviConfig_DisposeHandle(0), IVICONFIG_ERROR_INVALID_HANDLE);
    Error other{-1, "unset"};
    std::thread([&] {
        // A new thread starts with no error, even though the main thread has one.
        Error before = lastError();
        IviDriverSessionHandle session = 0;
        // Store handle 0 fails, and the error text names the function called.
        IviConfig_GetDriverSession(0, "S", &session);
        other = lastError();
        EXPECT_EQ(before.code, VI_SUCCESS);
        EXPECT_EQ(before.text, "");
    }).join();
    EXPECT_EQ(other.code, IVICONFIG_ERROR_INVALID_HANDLE);
    EXPECT_NE(other.text.find("IviConfig_GetDriverSession"), std::string::npos) << other.text;
    // The other thread's failure has not replaced the main thread's error, which still names
    // IviConfig_DisposeHandle.
    Error mine = lastError();
    EXPECT_EQ(mine.code, IVICONFIG_ERROR_INVALID_HANDLE);
    EXPECT_NE(mine.text.find("IviConfig_DisposeHandle"), std::string::npos) << mine.text;
}

}  // namespace
