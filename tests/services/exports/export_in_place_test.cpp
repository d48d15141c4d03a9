// Exports to a file that the user may write in a folder where the user may not create files: no
// temporary file can go beside it, so the file is written in place. Run as an unprivileged user,
// since folder permissions do not bind root.
#include "services/exports/csv_export.h"
#include "services/exports/xlsx_export.h"
#include "utils/replace_file.h"

#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace qk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uid_t kNobody = 65534;

// Runs `write` in a child process as the unprivileged user; answers its failure text, or "".
std::string write_without_privileges(const std::function<void()>& write) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Groups must be dropped before the user id, because after setuid the process may no longer
    // change them. Without root there is nothing to drop and the write runs as the current user.
    // _exit keeps the child from running the exit handlers it inherited from the test program.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(2);
    std::string text;
    try {
      write();
    } catch (const std::exception& e) {
      text = e.what();
    }
    // Exit code 3 marks a text that did not get through, so the parent cannot take a lost message
    // for success.
    const bool sent = ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  // The loop ends when no write end is open any more, which is why the parent closes its own copy
  // first. Reading comes before waitpid so that a child with a long text cannot block on a full
  // pipe.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A failed setup is thrown, and so stays apart from a failure of the write itself, which is
  // returned as text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the unprivileged write failed to run");
  return text;
}

class ExportInPlace : public ::testing::Test {
 protected:
  test::TempFolder temp;
  std::string folder = temp.file("locked");
  const json rows = json::parse(R"([{"keywords": "天空,大海", "title": "say \"hi\""}])");

  void SetUp() override {
    fs::create_directory(folder);
    // The other user must be able to pass through the temporary folder to reach the one inside it;
    // 0755 allows that without letting it create files here.
    fs::permissions(temp.path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  }
  // A file of the folder; the folder then refuses new files to everybody but root.
  std::string existing(const std::string& name, fs::perms file_perms) {
    const std::string path = folder + "/" + name;
    // 5000 bytes are more than the new CSV needs, so old bytes left behind by a missing truncation
    // would show up when the file is read back.
    test::write_file_bytes(path, std::string(5000, 'o'));
    fs::permissions(path, file_perms);
    // Set after the file is written and adding up to 0755: others may list and enter the folder
    // but create nothing in it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return path;
  }
  std::size_t entries() const {
    // A count of 1 shows that no temporary file was left beside the export.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  json read_back(const char* script, const std::string& path) {
    // Python reads the file back, so the check does not depend on the exporter's own idea of the
    // format.
    const auto out = test::run_tool(std::string(test::kPython) + " -c " + test::shell_quote(script) + " " +
                                    test::shell_quote(path));
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return json::parse(out.out);
  }
};

// The child has given up its groups, so the bits for others are what let it write a file owned by
// root.
constexpr auto kWritableByAll = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                fs::perms::others_write;

TEST_F(ExportInPlace, CsvIsWrittenIntoTheChosenFile) {
  const std::string path = existing("sheet.csv", kWritableByAll);
  EXPECT_EQ(write_without_privileges([&] { utils::replace_file_contents(path, *services::csv_text(rows)); }), "");
  EXPECT_EQ(read_back("import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', "
                      "encoding='utf-8')))))",
                      path),
            json::parse(R"([["keywords","title"],["天空,大海","say \"hi\""]])"));
  // Writing in place keeps the file's own permissions, where a replacement file would bring new
  // ones.
  EXPECT_EQ(fs::status(path).permissions(), kWritableByAll);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ExportInPlace, XlsxIsWrittenIntoTheChosenFile) {
  const std::string path = existing("sheet.xlsx", kWritableByAll);
  // The header is worked out before the fork, so the child only has to write.
  const auto titles = *services::xlsx_header(rows, false);
  EXPECT_EQ(write_without_privileges([&] { services::write_xlsx(path, titles, rows); }), "");
  EXPECT_EQ(read_back("import json,sys,openpyxl; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]; "
                      "print(json.dumps([[c.value for c in r] for r in ws.iter_rows()]))",
                      path),
            json::parse(R"([["keywords","title"],["天空,大海","say \"hi\""]])"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ExportInPlace, AFileTheUserMayNotWriteStaysAsItWas) {
  // Others may read but not write here, so neither a temporary file nor writing in place can work.
  const std::string path = existing("sheet.csv", fs::perms::owner_read | fs::perms::others_read);
  EXPECT_EQ(write_without_privileges([&] { utils::replace_file_contents(path, "new"); }),
            "Permission denied (os error 13)");
  // The refusal has to come before any truncation, or the old content would be lost.
  EXPECT_EQ(test::read_file_bytes(path), std::string(5000, 'o'));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace qk
