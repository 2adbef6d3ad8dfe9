/*
 * Tests the whole-file read and the atomic write helpers against a fresh folder per test under the
 * system temporary directory. The fixture creates the folder in SetUp and removes it in TearDown.
 * failureOf turns a thrown Error into its message so each test can compare the system's error
 * text, and entries counts what is left in the folder to show no temporary file remains.
 */
#include "core/util/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/util/error.h"

namespace corvex::util {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests from sharing a
    // folder, and any leftover from an earlier run is removed first.
    folder_ = fs::temp_directory_path() /
              ("corvex-file-io-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  static std::span<const uint8_t> bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
  // Counts only the folder's direct children, so a file inside a subfolder is not counted.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator())); }

  // Only Error is caught. Success yields the text "no failure", so a missing throw shows up as a
  // mismatch.
  static std::string failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.what();
    }
    return "no failure";
  }

  fs::path folder_;
};

TEST_F(FileIo, ReadsWholeFilesAndReportsTheSystemsErrorText) {
  put(folder_ / "empty", "");
  put(folder_ / "text", std::string(200000, 'x'));
  EXPECT_TRUE(readWholeFile(folder_ / "empty").empty());
  EXPECT_EQ(readWholeFile(folder_ / "text").size(), 200000U);
  // The message is the plain system error text, with no path or prefix added.
  EXPECT_EQ(failureOf([&] { readWholeFile(folder_ / "missing"); }), "No such file or directory");
  EXPECT_EQ(failureOf([&] { readWholeFile(folder_); }), "Is a directory");
}

TEST_F(FileIo, WritesANewFileWithTheUsualPermissions) {
  // Under umask 022 the test expects the usual 0644 for a new file, and the old mask is restored
  // straight after so later tests are unaffected.
  const mode_t mask = ::umask(022);
  writeFileAtomically(folder_ / "new.pdf", bytes("%PDF-1.7"));
  ::umask(mask);
  EXPECT_EQ(contentOf(folder_ / "new.pdf"), "%PDF-1.7");
  EXPECT_EQ(fs::status(folder_ / "new.pdf").permissions(), fs::perms(0644));
  EXPECT_EQ(entries(), 1U);  // no temporary file left beside it
}

TEST_F(FileIo, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  put(folder_ / "doc.pdf", "a much longer old content than the new one");
  // The existing file's 0600 must survive the replace, and the shorter content must not leave the
  // old tail behind.
  fs::permissions(folder_ / "doc.pdf", fs::perms(0600));
  writeFileAtomically(folder_ / "doc.pdf", bytes("new"));
  EXPECT_EQ(contentOf(folder_ / "doc.pdf"), "new");
  EXPECT_EQ(fs::status(folder_ / "doc.pdf").permissions(), fs::perms(0600));
  EXPECT_EQ(entries(), 1U);
}

TEST_F(FileIo, AFailedWriteLeavesTheOldStateAndNoTemporaryFile) {
  // A missing parent folder fails before anything is created.
  EXPECT_EQ(failureOf([&] { writeFileAtomically(folder_ / "missing" / "x.pdf", bytes("x")); }), "No such file or directory");
  fs::create_directories(folder_ / "folder" / "inside");
  // Writing onto a directory fails, and the directory and its contents are left in place.
  EXPECT_EQ(failureOf([&] { writeFileAtomically(folder_ / "folder", bytes("x")); }), "Is a directory");
  EXPECT_TRUE(fs::is_directory(folder_ / "folder" / "inside"));
  // Only the folder made above remains: neither a temporary file nor the missing parent appeared.
  EXPECT_EQ(entries(), 1U);
}

TEST_F(FileIo, WritingThroughALinkReplacesItsDestinationAndKeepsTheLink) {
  put(folder_ / "real.pdf", "old");
  // The link's target is relative, so it resolves inside the test folder.
  fs::create_symlink("real.pdf", folder_ / "link.pdf");
  writeFileAtomically(folder_ / "link.pdf", bytes("new"));
  // The write must follow the link: the link stays a link and the file it names takes the new
  // content.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.pdf"));
  EXPECT_EQ(contentOf(folder_ / "real.pdf"), "new");
}

}  // namespace
}  // namespace corvex::util
