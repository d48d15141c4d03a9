#include "platform/storage/json_file_store.h"

#include "support/child_run.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace qk::platform {
namespace {

// Only a regular store file of at most 1 MiB, nested at most 128 levels, is read; anything else
// is refused at once and in bounded memory, so that start-up can set it aside. A file of 1 MiB
// is read at a cost that grows with its length, even when it holds only small objects. Each case
// runs in a child process that an alarm ends should it wait and a limit of 10 s of processor
// time should it work too long. (Before, a FIFO blocked until the alarm, a link to /dev/zero grew
// to 1.7 GB by then, a 300 MB file took 618 MB, 129 levels opened, and 1 MiB of empty objects
// was ended by the processor-time limit.)
TEST(JsonFileStore, OpensOnlyASmallRegularFileAndRefusesOddOnesAtOnce) {
  enum class Odd { Fifo, DeviceLink, Huge, TooDeep, DeepestAccepted, Wide, LinkToFile };
  struct Case {
    const char* what;
    Odd odd;
    bool opens;
  };
  const Case cases[] = {
      {"FIFO", Odd::Fifo, false},
      {"link to /dev/zero", Odd::DeviceLink, false},
      {"300 MB", Odd::Huge, false},
      {"nested 129 levels", Odd::TooDeep, false},
      {"nested 128 levels", Odd::DeepestAccepted, true},
      {"1 MiB of empty objects", Odd::Wide, true},
      {"link to a store file", Odd::LinkToFile, true},
  };
  const auto nested = [](std::size_t levels) {
    return R"({"k":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "user_state.json";
    switch (c.odd) {
      case Odd::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Odd::DeviceLink: std::filesystem::create_symlink("/dev/zero", path); break;
      case Odd::Huge:
        test::write_file_bytes(path.string(), "{\"user_state\":\"");
        std::filesystem::resize_file(path, 300u << 20);  // sparse
        break;
      case Odd::TooDeep: test::write_file_bytes(path.string(), nested(129)); break;
      case Odd::DeepestAccepted: test::write_file_bytes(path.string(), nested(128)); break;
      case Odd::Wide: {
        std::string wide = R"({"k":[{})";
        while (wide.size() + 5 <= std::size_t{1} << 20) wide += ",{}";
        test::write_file_bytes(path.string(), wide + "]}");
        break;
      }
      case Odd::LinkToFile:
        test::write_file_bytes((folder.path() / "real.json").string(), R"({"user_state":"x"})");
        std::filesystem::create_symlink(folder.path() / "real.json", path);
        break;
    }
    const auto outcome = test::run_in_child(
        [&] {
          ::alarm(20);
          try {
            const auto store = JsonFileStore::open(path);
            std::quick_exit(c.opens && store->get("k") != store->get("user_state") ? 0 : 2);
          } catch (const StoreError& e) {
            const bool named = std::string(e.what()).starts_with("Failed to open store: ");
            std::quick_exit(!c.opens && named ? 0 : 3);
          }
        },
        10);
    EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(outcome.peak_memory_kib, 200 * 1024);
#endif
  }
}

}  // namespace
}  // namespace qk::platform
