// The bounded exchange with a local socket: a peer that floods, stalls or
// answers normally, and none at all.
#include "platform/host_socket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Peer { Answers, Floods, Stalls, DripsForever };

// A peer in a child process on a socket in a fresh directory; ended with the
// fixture.
class SocketPeer : public ::testing::Test {
 protected:
  void start(Peer peer) {
    char pattern[] = "/tmp/sgt-socket-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/peer.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) serve(listener, peer);
    close(listener);
  }

  [[noreturn]] static void serve(int listener, Peer peer) {
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
      const int c = accept(listener, nullptr, nullptr);
      if (c < 0) _exit(0);
      char request[256];
      (void)!read(c, request, sizeof(request));
      std::string block(4096, 'x');
      switch (peer) {
        case Peer::Answers:
          (void)!write(c, "PONG\0", 5);
          break;
        case Peer::Floods:
          while (write(c, block.data(), block.size()) > 0) {
          }
          break;
        case Peer::Stalls:
          pause();
          break;
        case Peer::DripsForever:
          while (write(c, "x", 1) > 0) usleep(20000);
          break;
      }
      close(c);
    }
  }

  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (!path_.empty()) unlink(path_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
  }

  std::string path_, directory_;
  pid_t child_ = -1;
};

TEST_F(SocketPeer, ACompleteAnswer) {
  start(Peer::Answers);
  std::string reply;
  int64_t peer = -2;
  EXPECT_EQ(host_socket_exchange(path_, std::string("zPING\0", 6), &reply, SocketBounds{64, 5000}, &peer),
            SocketExchange::Complete);
  EXPECT_EQ(reply, std::string("PONG\0", 5));
  // The kernel's word for who answered: this test's own child.
  EXPECT_EQ(peer, int64_t(getuid()));
}

TEST_F(SocketPeer, AFloodStopsAtTheCapWithWhatFitted) {
  start(Peer::Floods);
  std::string reply;
  EXPECT_EQ(host_socket_exchange(path_, "zCONTSCAN /w", &reply, SocketBounds{100000, 20000}),
            SocketExchange::TooLong);
  EXPECT_EQ(reply.size(), 100000u);
}

TEST_F(SocketPeer, APeerThatNeverEndsTimesOut) {
  for (Peer peer : {Peer::Stalls, Peer::DripsForever}) {
    TearDown();
    child_ = -1;
    start(peer);
    std::string reply;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(host_socket_exchange(path_, "zCONTSCAN /w", &reply, SocketBounds{1 << 20, 300}),
              SocketExchange::TimedOut);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

// A listener whose queue is full: the exchange waits for a place instead of
// taking the refused connect for a connection and its end for an answer.
TEST(HostSocket, AFullQueueIsWaitedOut) {
  char pattern[] = "/tmp/sgt-socket-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern, path = directory + "/full.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // Fill the queue until a non-blocking connect is refused.
  std::vector<int> waiting;
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  ASSERT_FALSE(waiting.empty());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A moment later the peer takes the queued connections, then answers the
    // one that waited.
    usleep(200000);
    for (size_t i = 0; i <= waiting.size(); ++i) {
      const int c = accept(listener, nullptr, nullptr);
      if (i < waiting.size()) {
        close(c);
        continue;
      }
      char request[64];
      (void)!read(c, request, sizeof(request));
      (void)!write(c, "PONG\0", 5);
      close(c);
    }
    _exit(0);
  }
  std::string reply;
  EXPECT_EQ(host_socket_exchange(path, std::string("zPING\0", 6), &reply, SocketBounds{64, 5000}),
            SocketExchange::Complete);
  EXPECT_EQ(reply, std::string("PONG\0", 5));
  for (int fd : waiting) close(fd);
  close(listener);
  // The peer waits in accept for ever when the exchange never connected.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  unlink(path.c_str());
  rmdir(directory.c_str());
}

TEST(HostSocket, NothingListening) {
  std::string reply = "old";
  int64_t peer = 0;
  EXPECT_EQ(host_socket_exchange("/nonexistent/sgt.sock", "x", &reply, SocketBounds{}, &peer),
            SocketExchange::Unreachable);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(peer, -1);
  EXPECT_EQ(host_socket_exchange(std::string(200, 'a'), "x", &reply, SocketBounds{}),
            SocketExchange::Unreachable);
}

TEST(HostUsers, IdsFromTheUserDatabase) {
  EXPECT_EQ(host_own_user_id(), int64_t(getuid()));
  EXPECT_EQ(host_user_id("root"), 0);
  EXPECT_EQ(host_user_id("no-such-user-sgt"), -1);
  EXPECT_EQ(host_user_id(""), -1);
  EXPECT_EQ(host_user_id("root:x"), -1);
}

}  // namespace
