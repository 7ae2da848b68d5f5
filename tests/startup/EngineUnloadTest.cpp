// Unloading an engine really unloads it: after dlclose the library is gone from the process,
// so its component owner was destroyed then, not at process exit, and loading it again builds
// a fresh one. GCC's "gnu-unique" symbols would pin the library; the engines are built without
// them, and a library built with them shows that the check sees the difference.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct UnloadRow {
  const char* name;
  std::string path;
  bool staysLoaded;
};

void PrintTo(const UnloadRow& row, std::ostream* out) {
  *out << row.name;
}

class EngineUnload : public ::testing::TestWithParam<UnloadRow> {};

TEST_P(EngineUnload, LibraryIsGoneAfterClose) {
  const UnloadRow& row = GetParam();
  void* library = dlopen(row.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_EQ(dlclose(library), 0);
  // RTLD_NOLOAD only finds a library that is still in the process.
  void* remaining = dlopen(row.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(remaining != nullptr, row.staysLoaded);
  if (remaining != nullptr) dlclose(remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, EngineUnload,
    ::testing::Values(UnloadRow{"StandardEngine", KASPREL_BINARY_DIR "/KasprelDLL.so", false},
                      UnloadRow{"PellinoEngine", KASPREL_BINARY_DIR "/KasprelPeDLL.so", false},
                      UnloadRow{"GnuUniqueControl", KASPREL_LAUNCHER_CASES_DIR "/StickyLibrary.so",
                                true}),
    [](const ::testing::TestParamInfo<UnloadRow>& row) { return row.param.name; });

// A second load after the unload builds a fresh engine that answers again.
TEST(EngineUnload, LoadsAgainAfterUnload) {
  const std::string path = KASPREL_BINARY_DIR "/KasprelDLL.so";
  for (int load = 0; load < 2; ++load) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using VersionFunction = std::uint8_t (*)();
    auto major = reinterpret_cast<VersionFunction>(dlsym(library, "GetMajorVersion"));
    ASSERT_NE(major, nullptr);
    EXPECT_EQ(major(), 2);
    dlclose(library);
  }
}

}  // namespace
