// The creator's signature store on Linux: a file in the per-user settings folder, shared by
// both editions, where "the key exists" means that the folder exists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "tests/support/TempDir.h"

namespace {

/// Sets (or with nothing, removes) an environment variable for one test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(SignatureStore, LivesInTheXdgConfigFolder) {
  TestSupport::TempDir folder;
  ScopedEnvironment xdg("XDG_CONFIG_HOME", folder.Path().string());
  Platform_ns::Services& services = Platform_ns::SystemServices();
  EXPECT_FALSE(services.SignatureKeyExists());
  EXPECT_EQ(services.ReadSignature(), std::nullopt);

  ASSERT_TRUE(services.WriteSignature("My Name"));
  EXPECT_EQ(ReadFile(folder.Path() / "Kasprel" / "Signature"), "My Name");
  EXPECT_EQ(services.ReadSignature(), "My Name");

  // The folder without the value: the key exists and the signature reads as empty.
  std::filesystem::remove(folder.Path() / "Kasprel" / "Signature");
  EXPECT_TRUE(services.SignatureKeyExists());
  EXPECT_EQ(services.ReadSignature(), "");
}

// XDG_CONFIG_HOME must be an absolute path; otherwise ~/.config is used.
TEST(SignatureStore, FallsBackToTheHomeConfigFolder) {
  TestSupport::TempDir folder;
  ScopedEnvironment home("HOME", folder.Path().string());
  for (const std::optional<std::string>& xdgValue :
       {std::optional<std::string>(), std::optional<std::string>("relative/config")}) {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", xdgValue);
    ASSERT_TRUE(Platform_ns::SystemServices().WriteSignature("Home"));
    EXPECT_EQ(ReadFile(folder.Path() / ".config" / "Kasprel" / "Signature"), "Home");
    std::filesystem::remove_all(folder.Path() / ".config");
  }
}

TEST(SignatureStore, UnwritableStoreReportsFailure) {
  TestSupport::TempDir folder;
  // A file where the settings folder should go.
  ScopedEnvironment xdg("XDG_CONFIG_HOME", folder.WriteText("blocked", "").string());
  EXPECT_FALSE(Platform_ns::SystemServices().WriteSignature("Name"));
}

}  // namespace
