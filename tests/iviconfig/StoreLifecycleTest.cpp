// Handle lifetimes: closing a store releases everything under it, stores are
// used from several threads at once, and repeated open/close cycles leave
// nothing behind.
#include "ConfigTestSupport.hpp"
#include "MemoryInUse.h"

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

using namespace configtest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set when the build uses an address or thread sanitizer, detected through GCC's macros here and
// through Clang's __has_feature below; the cycle test then skips its resident-size check.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The store has one module with one physical name and one initial setting, one hardware asset, and
// one simulated session "MyLoad". That session maps "Out" 1..3 onto "Load" starting at 5, and the
// logical name "Bench" leads to it.
const char *const kStore = R"(<IviConfigStore>
  <SoftwareModule name="Varnel">
    <PhysicalName name="Load1" repCap="Load"/>
    <DataComponent name="Configurable Initial Settings" type="Structure">
      <DataComponent name="model" type="String" value="QVX M2"/>
    </DataComponent>
  </SoftwareModule>
  <HardwareAsset name="bench" resource="TCPIP::127.0.0.1::5025::SOCKET"/>
  <DriverSession name="MyLoad" softwareModule="Varnel" hardwareAsset="bench" simulate="true">
    <VirtualName name="Out" physicalName="Load"><Range first="1" last="3" start="5"/></VirtualName>
  </DriverSession>
  <LogicalName name="Bench" driverSession="MyLoad"/>
</IviConfigStore>)";

// Returns the resource descriptor of the session's hardware asset, or "" if either call fails;
// status holds the result of the last call made. The asset handle is disposed whenever one was
// handed out, so the helper adds nothing to the open-handle count.
std::string resourceOf(IviDriverSessionHandle session, ViStatus &status) {
    IviHardwareAssetHandle asset = 0;
    char buffer[260] = "";
    status = IviConfig_GetSessionHardwareAssetReference(session, &asset);
    // If the reference lookup fails, the property read is skipped and the empty buffer is
    // returned.
    if (status == VI_SUCCESS)
        status = IviConfig_GetHardwareAssetPropertyViString(asset, IVICONFIG_VAL_ASSET_IO_RESOURCE_DESCRIPTOR,
                                                           sizeof buffer, buffer);
    if (asset != 0) IviConfig_DisposeHandle(asset);
    return buffer;
}

// Walks the store the way the driver does at initialization, leaving the
// handles for the store's close to release (or disposing them when asked).
void walk(IviConfigStoreHandle store, bool dispose) {
    // Collects every handle this walk obtains, so that dispose mode can release all of them; the
    // asset handle is left out because resourceOf disposes it itself.
    std::vector<IviConfigHandle> handles;
    IviDriverSessionHandle session = 0;
    // Looks the session up by the logical name "Bench", which resolves to "MyLoad".
    ASSERT_EQ(IviConfig_GetDriverSession(store, "Bench", &session), VI_SUCCESS);
    handles.push_back(session);
    ViStatus status = 0;
    ASSERT_EQ(resourceOf(session, status), "TCPIP::127.0.0.1::5025::SOCKET");
    ViBoolean simulate = VI_FALSE;
    ASSERT_EQ(IviConfig_GetDriverSessionPropertyViBoolean(session, IVICONFIG_VAL_SESSION_SIMULATE, &simulate), VI_SUCCESS);
    ASSERT_EQ(simulate, VI_TRUE);
    IviSoftwareModuleHandle module = 0;
    IviDataComponentCollectionHandle collection = 0, members = 0;
    IviDataComponentHandle item = 0, model = 0;
    ASSERT_EQ(IviConfig_GetSessionSoftwareModuleReference(session, &module), VI_SUCCESS);
    ASSERT_EQ(IviConfig_GetConfigComponentDataComponentCollection(module, &collection), VI_SUCCESS);
    ASSERT_EQ(IviConfig_GetDataComponentItemByName(collection, "Configurable Initial Settings", &item), VI_SUCCESS);
    ASSERT_EQ(IviConfig_GetStructureDataComponentCollection(item, &members), VI_SUCCESS);
    // Index 1 is the structure's first and only member, "model".
    ASSERT_EQ(IviConfig_GetDataComponentItemByIndex(members, 1, &model), VI_SUCCESS);
    handles.insert(handles.end(), {module, collection, item, members, model});
    // With dispose false the six handles stay open, and the store's close must release them. A
    // failed ASSERT above returns only from walk, not from the caller.
    if (!dispose) return;
    for (IviConfigHandle handle : handles) ASSERT_EQ(IviConfig_DisposeHandle(handle), VI_SUCCESS);
}

// Checks that closing one store frees the handles taken under it, and that a second store opened
// on the same file keeps working.
TEST(StoreLifetime, CloseReleasesEveryHandleUnderTheStoreOnly) {
    TempDir dir;
    std::string location = dir.write("store.xml", kStore);
    // The baseline is taken before "other" opens, so "other" accounts for two handles: its store
    // and its session.
    ViInt32 baseline = openHandles();
    Store other(location);
    IviDriverSessionHandle otherSession = other.session("MyLoad");

    // Runs once ending the store with IviConfig_Close and once with IviConfig_DisposeHandle on the
    // store handle; both must behave alike.
    for (bool viaDispose : {false, true}) {
        SCOPED_TRACE(viaDispose ? "DisposeHandle of the store" : "Close");
        IviConfigStoreHandle store = 0;
        ASSERT_EQ(IviConfig_Initialize(&store), VI_SUCCESS);
        ASSERT_EQ(IviConfig_Deserialize(store, location.c_str()), VI_SUCCESS);
        IviDriverSessionHandle session = 0;
        IviVirtualNameCollectionHandle names = 0;
        IviVirtualNameHandle name = 0;
        ASSERT_EQ(IviConfig_GetDriverSession(store, "MyLoad", &session), VI_SUCCESS);
        ASSERT_EQ(IviConfig_GetSessionVirtualNameCollection(session, &names), VI_SUCCESS);
        ASSERT_EQ(IviConfig_GetVirtualNameItemByIndex(names, 1, &name), VI_SUCCESS);
        // An item outlives the collection it came from.
        ASSERT_EQ(IviConfig_DisposeHandle(names), VI_SUCCESS);
        char buffer[64];
        ASSERT_EQ(IviConfig_GetVirtualNamePropertyViString(name, IVICONFIG_VAL_VIRTUAL_NAME_MAP_TO, 64, buffer), VI_SUCCESS);
        EXPECT_STREQ(buffer, "Load");
        // 2 for "other" plus 3 here (store, session, name); the collection handle was already
        // disposed. With a baseline of 10 that is 15.
        EXPECT_EQ(openHandles(), baseline + 2 + 3);

        ASSERT_EQ(viaDispose ? IviConfig_DisposeHandle(store) : IviConfig_Close(store), VI_SUCCESS);
        // Only the two handles of "other" remain: the session and the item went with their store.
        EXPECT_EQ(openHandles(), baseline + 2);
        // Handles released with the store, and the store itself, now answer
        // IVICONFIG_ERROR_INVALID_HANDLE, including a second close.
        for (IviConfigHandle gone : {session, name})
            EXPECT_EQ(IviConfig_DisposeHandle(gone), IVICONFIG_ERROR_INVALID_HANDLE);
        EXPECT_EQ(IviConfig_Close(store), IVICONFIG_ERROR_INVALID_HANDLE);

        // Handles are not given out again soon.
        IviConfigStoreHandle next = 0;
        ASSERT_EQ(IviConfig_Initialize(&next), VI_SUCCESS);
        // A new store must not reuse a number just freed, so a stale handle cannot reach a
        // different object.
        EXPECT_TRUE(next != store && next != session && next != name);
        ASSERT_EQ(IviConfig_Close(next), VI_SUCCESS);
    }
    // After both closes, the session of the other store still resolves its asset.
    ViStatus status = 0;
    EXPECT_EQ(resourceOf(otherSession, status), "TCPIP::127.0.0.1::5025::SOCKET");
    EXPECT_EQ(status, VI_SUCCESS);
}

// Four threads each run up to 250 rounds. Each round opens and walks a private store, leaving its
// handles for Close on odd rounds, and also walks one shared store, disposing its handles.
TEST(StoreLifetime, ManyStoresFromSeveralThreadsAndOneSharedStore) {
    TempDir dir;
    std::string location = dir.write("store.xml", kStore);
    ViInt32 baseline = openHandles();
    {
        Store shared(location);
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                // A thread stops early as soon as any thread has counted a failure.
                for (int i = 0; i < 250 && failures == 0; ++i) {
                    IviConfigStoreHandle own = 0;
                    if (IviConfig_Initialize(&own) != VI_SUCCESS || IviConfig_Deserialize(own, location.c_str()) != VI_SUCCESS)
                        ++failures;
                    walk(own, i % 2 == 0);
                    // Disposing after each walk of the shared store keeps its handle count from
                    // growing while four threads look it up at once.
                    walk(shared.handle(), true);
                    if (IviConfig_Close(own) != VI_SUCCESS) ++failures;
                    // Assertion failures inside walk only return from walk, so the test's failure
                    // state is checked to end the loop.
                    if (::testing::Test::HasFailure()) ++failures;
                }
            });
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(failures, 0);
        // The shared store's own handle is the only one left; leaving the scope closes it,
        // bringing the count back to baseline.
        EXPECT_EQ(openHandles(), baseline + 1);
    }
    EXPECT_EQ(openHandles(), baseline);
}

// Three readers keep resolving the session's resource while the main thread closes its store. Each
// read must either succeed with the right text or fail with IVICONFIG_ERROR_INVALID_HANDLE.
TEST(StoreLifetime, CloseWhileOtherThreadsReadFailsTheirCallsCleanly) {
    TempDir dir;
    std::string location = dir.write("store.xml", kStore);
    ViInt32 baseline = openHandles();
    Store store(location);
    IviDriverSessionHandle session = store.session("MyLoad");
    std::atomic<int> reads{0}, wrong{0};
    // One flag per reader, set on its first invalid-handle status; it also ends that reader's
    // loop.
    std::atomic<bool> sawClosed[3] = {false, false, false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200000 && !sawClosed[t]; ++i) {
                ViStatus status = 0;
                std::string resource = resourceOf(session, status);
                // Any other failing status, or a successful read with the wrong text, is counted
                // in wrong.
                if (status == IVICONFIG_ERROR_INVALID_HANDLE)
                    sawClosed[t] = true;
                else if (status != VI_SUCCESS || resource != "TCPIP::127.0.0.1::5025::SOCKET")
                    ++wrong;
                ++reads;
            }
        });
    // Waits up to about 2000 ms for at least 300 reads, so the close lands while readers are
    // active.
    for (int i = 0; i < 2000 && reads < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(IviConfig_Close(store.handle()), VI_SUCCESS);
    store.forget();
    for (std::thread &reader : readers) reader.join();
    EXPECT_EQ(wrong, 0);
    // Every reader must have seen the close before its 200,000 reads ran out.
    for (const auto &closed : sawClosed) EXPECT_TRUE(closed);
    // The session handle was released by the close, so nothing is left above baseline.
    EXPECT_EQ(openHandles(), baseline);
}

// The resident size of the process, or -1 where the system does not tell it
// (Windows has no /proc: there the handle count is the whole check).
long residentKiB() {
#ifdef _WIN32
    return -1;
#else
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is the resident page count; if the file can't be read, both stay 0
    // and 0 is returned.
    statm >> pages >> resident;
    // Pages are converted to KiB, for example 1000 pages of 4096 bytes give 1000 * 4 = 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// Runs 1000 warm-up cycles, then 100,000 measured ones. Open handles must not change, heap in use
// may grow by under 1 MiB, and outside sanitizer builds resident size may grow by under 1024 KiB.
TEST(StoreLifetime, HundredThousandOpenCloseCyclesLeaveNothingBehind) {
    TempDir dir;
    std::string location = dir.write("store.xml", kStore);
    // One cycle opens and reads the store, finds the session through its logical name, reads its
    // resource, and closes.
    auto cycle = [&](int i) {
        IviConfigStoreHandle store = 0;
        ASSERT_EQ(IviConfig_Initialize(&store), VI_SUCCESS);
        ASSERT_EQ(IviConfig_Deserialize(store, location.c_str()), VI_SUCCESS);
        IviDriverSessionHandle session = 0;
        ASSERT_EQ(IviConfig_GetDriverSession(store, "Bench", &session), VI_SUCCESS);
        ViStatus status = 0;
        ASSERT_EQ(resourceOf(session, status), "TCPIP::127.0.0.1::5025::SOCKET");
        // Every other cycle leaves the session handle for the close to release,
        // and one in ten records an error for the thread.
        if (i % 2 == 0) {
            ASSERT_EQ(IviConfig_DisposeHandle(session), VI_SUCCESS);
        }
        if (i % 10 == 0) {
            IviDriverSessionHandle missing = 0;
            // "Nope" names no session, so the lookup fails and leaves an error recorded before the
            // close.
            ASSERT_EQ(IviConfig_GetDriverSession(store, "Nope", &missing), IVICONFIG_ERROR_SESSION_NOT_FOUND);
        }
        ASSERT_EQ(IviConfig_Close(store), VI_SUCCESS);
    };
    // ASSERT inside the lambda only returns from it; ASSERT_NO_FATAL_FAILURE stops the loop at the
    // first failing cycle. Memory first taken during these warm-up cycles is not counted as
    // growth.
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));
    ViInt32 handlesBefore = openHandles();
    long rssBefore = residentKiB();
    const std::size_t heapBefore = varnel::test::HeapInUse();

    for (int i = 0; i < 100000; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));

    EXPECT_EQ(openHandles(), handlesBefore);
    // Heap in use, in every build: the sanitizers' shadow memory and
    // quarantine do not count in it.
    const std::size_t heapGrown = varnel::test::HeapInUse() - heapBefore;
    // 1 MiB over 100,000 cycles allows about 10 bytes per cycle (1048576 / 100000).
    EXPECT_LT(heapGrown, 1024u * 1024u) << "heap in use grew by " << heapGrown << " bytes";
    // Skipped in sanitizer builds and where residentKiB returns -1.
    if (!kSanitized && rssBefore >= 0) {
        // 100,000 cycles leaking even 32 bytes each would show as 3 MiB.
        long grown = residentKiB() - rssBefore;
        EXPECT_LT(grown, 1024) << "resident memory grew by " << grown << " KiB";
    }
}

}  // namespace
