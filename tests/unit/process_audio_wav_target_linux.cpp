// The recording's target against the real file kinds of a Linux folder:
// each refused before anything is opened for writing, none of them able to
// make the check wait.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_audio/wav_target.h"

namespace hx {
namespace {

class WavTargetLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hx-wav-target-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static mode_t mode_of(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Both the check before the recording and the write after it refuse.
  static void expect_refused(const std::string& target, const std::string& reason) {
    const std::string expected = "не удалось записать WAV «" + target + "»: " + reason;
    const auto checked = check_wav_target(target);
    ASSERT_FALSE(checked) << target;
    EXPECT_EQ(checked.error(), expected);
    const auto written = write_wav_target(target, "RIFF");
    ASSERT_FALSE(written) << target;
    EXPECT_EQ(written.error(), expected);
  }

  std::string folder_;
};

const std::string kLink = "это символическая ссылка, по ссылкам запись не ведётся";
const std::string kSpecial = "это не обычный файл (канал, устройство или сокет)";

TEST_F(WavTargetLinuxTest, SpecialFilesAreRefusedWithoutWaiting) {
  // No reader ever opens the FIFO: a write-open of it would wait for ever.
  const std::string fifo = path("fifo.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_refused(fifo, kSpecial);

  const std::string socket_path = path("sock.wav");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  expect_refused(socket_path, kSpecial);
  ::close(sock);

  const std::string folder = path("dir.wav");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  expect_refused(folder, "это папка, а не файл");

  // A device under its own name would need a .wav name; a link to one is
  // refused as a link, and the device is never opened.
  const std::string device = path("null.wav");
  ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
  expect_refused(device, kLink);
  expect_refused("/dev/null", "имя файла должно оканчиваться на .wav");
  std::vector<std::string> expected = {"dir.wav", "fifo.wav", "null.wav", "sock.wav"};
  // The null device under a .wav name of its own, where the system lets
  // this user make one.
  const std::string node = path("device.wav");
  if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
    expect_refused(node, kSpecial);
    expected.insert(expected.begin(), "device.wav");
  }
  EXPECT_EQ(names(), expected);
}

TEST_F(WavTargetLinuxTest, LinksAreNeverFollowed) {
  const std::string victim = path("profile");
  put(victim, "export PATH\n");
  struct Case {
    std::string name;
    std::string points_to;
  };
  const std::vector<Case> cases = {
      {"to-file.wav", victim},    {"to-wav.wav", path("real.wav")},     {"dangling.wav", path("nowhere")},
      {"to-folder.wav", folder_}, {"to-self.wav", path("to-self.wav")},
  };
  put(path("real.wav"), "old wav");
  for (const Case& c : cases) {
    const std::string link = path(c.name);
    ASSERT_EQ(::symlink(c.points_to.c_str(), link.c_str()), 0) << c.name;
    expect_refused(link, kLink);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;
  }
  EXPECT_EQ(read(victim), "export PATH\n");
  EXPECT_EQ(read(path("real.wav")), "old wav");
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

TEST_F(WavTargetLinuxTest, NewFilesAndReplacementsAreOwnerOnly) {
  const mode_t old_mask = ::umask(0);
  const std::string fresh = path("fresh.wav");
  ASSERT_TRUE(write_wav_target(fresh, "RIFF"));
  EXPECT_EQ(mode_of(fresh), 0600u);

  // The old file was readable by all; its replacement is not. A hard link
  // to the old file keeps the old bytes: the file was replaced, not
  // written in place.
  const std::string old = path("old.wav");
  put(old, "old bytes");
  ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
  ASSERT_EQ(::link(old.c_str(), path("elsewhere").c_str()), 0);
  ASSERT_TRUE(write_wav_target(old, "new bytes"));
  ::umask(old_mask);
  EXPECT_EQ(read(old), "new bytes");
  EXPECT_EQ(mode_of(old), 0600u);
  EXPECT_EQ(read(path("elsewhere")), "old bytes");
  EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "fresh.wav", "old.wav"}));
}

// In a child of its own: the limit is the process's. Exits 0 when the write
// failed with the system's text.
[[noreturn]] void write_with_a_size_limit(const std::string& target) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
  const auto written = write_wav_target(target, std::string(1 << 20, 'x'));
  if (written) std::_Exit(4);
  if (written.error() != "не удалось записать WAV «" + target + "»: File too large") std::_Exit(5);
  std::_Exit(0);
}

// A write that runs out of room half-way (here the file-size limit, as a
// full disk would) leaves the old recording whole and no temporary file.
TEST_F(WavTargetLinuxTest, AFailedWriteLeavesTheOldFile) {
  const std::string target = path("rec.wav");
  put(target, "the old recording");
  EXPECT_EXIT(write_with_a_size_limit(target), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read(target), "the old recording");
  EXPECT_EQ(names(), std::vector<std::string>{"rec.wav"});
}

}  // namespace
}  // namespace hx
