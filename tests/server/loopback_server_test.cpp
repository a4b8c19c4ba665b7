/*
 * Tests the local HTTP server over real sockets: who is let in, what is served, how events reach
 * the session, and how slow, idle or oversized connections are bounded. The fixture starts a
 * server on its own thread, in front of a session on a fresh store. Ordinary requests go through
 * httplib, while RawConnection sends partial or pipelined ones and sees when the server closes.
 * Tests that need other limits start a second server with its own session. In every case the
 * server must be stopped and its thread joined before its session is destroyed.
 */
#include "server/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/record_store.h"
#include "support/temp_dir.h"
#include "shell/session.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using server::LoopbackServer;
using server::ServerOptions;

// Makes the missing folders first, as opening a file does not create them. The stream is a
// temporary, so the text is flushed and the file closed before the function returns.
void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A bare TCP connection, for what no well-behaved client does.
class RawConnection {
 public:
  // Failure does not throw; connected() reports it. The kernel completes a connection from the
  // listening queue, so success does not mean that the server has accepted it yet.
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The descriptor has one owner: a copy would close the same number twice, perhaps after it had
  // been given to another socket.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // Closes the sending side only; the answer can still be read.
  void endSending() { ::shutdown(fd_, SHUT_WR); }
  // The kernel may take only part of the data, so the rest is sent again until nothing is left.
  // True means handed to the kernel, not read by the server.
  bool send(std::string_view data) {
    while (!data.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the whole test program.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until the server closes, or until the time is up.
  std::string readUntilClosed(milliseconds limit) {
    std::string got;
    // A fixed end time, not a limit for each read: a server that trickles bytes cannot stretch the
    // wait.
    const auto until = Clock::now() + limit;
    // The flag speaks of the latest call only. It stays false when the time runs out first.
    closedByServer_ = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      if (left <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return got;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero is an orderly close. An error, such as a reset by the server, counts as closed too.
      if (n <= 0) {
        closedByServer_ = true;
        return got;
      }
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // What arrives until it holds `count` answers, or until the time is up.
  std::string readAnswers(std::size_t count, milliseconds limit) {
    std::string got;
    const auto until = Clock::now() + limit;
    // Counts status lines over the whole text each time, so one cut between two reads is found
    // once its second half has arrived.
    auto answers = [&] {
      std::size_t n = 0;
      for (auto at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) ++n;
      return n;
    };
    // A status line arrives before its body, so the count alone would stop too early. With count
    // 2, the first answer plus the head of the second already counts 2, but the text does not yet
    // end with the body. The ending ties this method to replies of /api/host.
    while (answers() < count || !got.ends_with(R"({"desktop":false})")) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      // The time left is tested before poll, because a negative timeout would make poll wait
      // without end.
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What arrives until it contains `needle`, or until the time is up.
  std::string readUntil(std::string_view needle, milliseconds limit) {
    std::string got;
    const auto until = Clock::now() + limit;
    while (got.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool closedByServer() const { return closedByServer_; }
  // The bytes of the first segment that arrives.
  std::string firstArrival(milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByServer_ = false;
};

// A server on a free port, running on its own thread, in front of a session
// on a fresh store.
struct Running {
  Running(Session& session, std::string uiDir) : Running(session, ServerOptions{.uiDir = std::move(uiDir)}) {}
  // The thread captures this, so the object must stay where it was built; the tests keep it in
  // place or behind a unique_ptr.
  Running(Session& session, ServerOptions options)
      : server(session, std::move(options)), thread([this] { server.run(); }) {}
  // stop() makes run() return, so it has to come before join(), which would otherwise wait
  // forever. Destroying a thread that was not joined would end the program.
  ~Running() {
    server.stop();
    thread.join();
  }
  // Declared before the thread, so the server is fully built when run() starts on it.
  LoopbackServer server;
  std::thread thread;
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(ui_ / "index.html", "<!doctype html><title>NORVEL</title>");
    writeFile(ui_ / "assets" / "app.js", "console.log(1);");
    writeFile(ui_ / "logo-norvel.png", "\x89PNG");
    // One level above the served folder: the file that the traversal paths and the link below try
    // to reach.
    writeFile(fs::path(dir_.path()) / "secret.txt", "SECRET");
    fs::create_symlink("../secret.txt", ui_ / "leak.txt");
    store_ = RecordStore::open(dir_.path() + "/store.sqlite3");
    // A failure here skips the test body, but TearDown still runs; it only resets pointers, which
    // may be null.
    ASSERT_TRUE(store_);
    session_ = std::make_unique<Session>(*store_, TimeContext{&clock_, TimeZone::utc()});
    running_ = std::make_unique<Running>(*session_, ui_.string());
  }
  // The server goes first, since its thread may be using the session, and the session before the
  // store it refers to, which lives until the fixture is destroyed.
  void TearDown() override {
    running_.reset();
    session_.reset();
  }

  LoopbackServer& server() { return running_->server; }
  std::string host() const { return "127.0.0.1:" + std::to_string(running_->server.port()); }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server().port());
    // Paths go out as the tests write them, without the client's own encoding, so the server is
    // the one to interpret forms such as %2e%2e.
    c.set_url_encode(false);
    return c;
  }
  // Takes the headers by value and adds the token, so a test can combine a valid token with the
  // one header it is examining.
  httplib::Headers withToken(httplib::Headers extra = {}) {
    extra.emplace("X-Norvel-Token", server().token());
    return extra;
  }

  testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  fs::path ui_ = fs::path(dir_.path()) / "dist";
  FixedClock clock_{1773144000000};  // 2026-03-10 12:00 UTC
  std::unique_ptr<RecordStore> store_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<Running> running_;
};

TEST_F(LoopbackServerTest, PrintsAnAddressOnLoopbackWithALongRandomToken) {
  EXPECT_GT(server().port(), 0);
  EXPECT_EQ(server().token().size(), 64u);
  EXPECT_EQ(server().url(), "http://" + host() + "/?token=" + server().token());
  Session other(*store_, TimeContext{&clock_, TimeZone::utc()});
  // Never run: the token exists as soon as the server is built. Both servers share a store, so the
  // token cannot come from there.
  LoopbackServer second(other, ServerOptions{.uiDir = ui_.string()});
  EXPECT_NE(second.token(), server().token());
}

TEST_F(LoopbackServerTest, RefusesRequestsWithoutTheToken) {
  auto c = client();
  std::string wrong = server().token();
  // Changes the last character to one that is surely different, keeping the length, so that only a
  // full comparison can tell the two tokens apart.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  for (const std::string& path : {std::string("/"), "/?token=" + wrong, std::string("/?token="), std::string("/api/host")}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 403) << path;
    EXPECT_NE(res->body.find("jeton"), std::string::npos);
    // The refusal page must not give away the right token.
    EXPECT_EQ(res->body.find(server().token()), std::string::npos);
  }
  auto res = c.Post("/api/dispatch", {{"X-Norvel-Token", wrong}}, R"({"action":"start"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // The refused event must not have reached the session either.
  EXPECT_FALSE(session_->started());
}

TEST_F(LoopbackServerTest, RefusesForeignHostsOriginsAndCrossSiteRequests) {
  auto c = client();
  const std::string port = std::to_string(server().port());
  // Each request carries the right token, so the refusal can come only from the header listed.
  // Port 1 shows that the right address with another port is still foreign.
  const httplib::Headers refused[] = {
      {{"Host", "evil.example:" + port}},
      {{"Host", "127.0.0.1:1"}},
      {{"Origin", "http://evil.example"}},
      {{"Origin", "http://127.0.0.1:1"}},
      {{"Origin", "null"}},
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-site"}},
  };
  for (const auto& headers : refused) {
    auto res = c.Get("/api/host", withToken(headers));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << headers.begin()->first << ": " << headers.begin()->second;
  }
  const httplib::Headers accepted[] = {
      {{"Host", "localhost:" + port}},
      {{"Origin", "http://" + host()}, {"Sec-Fetch-Site", "same-origin"}},
      {{"Sec-Fetch-Site", "none"}},
  };
  for (const auto& headers : accepted) {
    auto res = c.Get("/api/host", withToken(headers));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << headers.begin()->first << ": " << headers.begin()->second;
    EXPECT_EQ(res->body, R"({"desktop":false})");
  }
}

TEST_F(LoopbackServerTest, DispatchesEventsToTheSession) {
  auto c = client();
  // Here the token travels in the query; the requests below carry it in the header. Both are
  // accepted for dispatching.
  auto res = c.Post("/api/dispatch?token=" + server().token(), R"({"action":"start"})", "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  auto reply = Json::parse(res->body);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["rev"].asNumber(), 1);
  EXPECT_EQ((*reply)["screen"]["shell"]["nav"]["items"].size(), 31u);

  // Cut off, valid but not an object, and empty: all three are refused as bad JSON.
  for (const char* body : {"{\"action\":", "[1,2]", ""}) {
    res = c.Post("/api/dispatch", withToken(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_NE(res->body.find("JSON"), std::string::npos);
  }
  // The body is well formed, so only the content type can be the reason for the refusal.
  res = c.Post("/api/dispatch", withToken(), R"({"action":"refresh"})", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 415);
  // Still 1, the revision of the first event: none of the four refused requests moved the session.
  EXPECT_EQ(session_->revision(), 1);
}

TEST_F(LoopbackServerTest, ServesTheRendererFilesAndNothingElse) {
  auto c = client();
  auto page = c.Get("/?token=" + server().token());
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>NORVEL</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'; script-src 'self'"),
            std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  // Only the part before the first semicolon is sent back, as a browser does; the attributes stay
  // with the client.
  const std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  // The page's own requests carry only the cookie.
  const httplib::Headers jar{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  auto script = c.Get("/assets/app.js", jar);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  auto logo = c.Get("/logo-norvel.png", jar);
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
  // No such file exists, yet a path without an extension gets the start page, so reloading inside
  // the interface works. /missing.js below must not be answered that way.
  auto reload = c.Get("/maraichers", jar);
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->body, page->body);
  // The cookie opens the files but not the dispatch call, which needs the token in the header or
  // the query.
  auto api = c.Post("/api/dispatch", jar, R"({"action":"start"})", "application/json");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 403);

  // Climbing out in plain, escaped and mixed forms, then through a link inside the folder that
  // points outside it. The token is sent, so these are not refused for want of one.
  for (const char* path : {"/missing.js", "/../secret.txt", "/../../etc/passwd", "/%2e%2e/secret.txt",
                           "/assets/%2E%2E/%2e%2e/secret.txt", "/assets/..%2f..%2fsecret.txt", "/leak.txt",
                           "/api/other"}) {
    auto res = c.Get(path, withToken());
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(res->body.find("root:"), std::string::npos) << path;
  }
}

TEST_F(LoopbackServerTest, ExplainsHowToBuildTheInterfaceWhenItIsMissing) {
  Session other(*store_, TimeContext{&clock_, TimeZone::utc()});
  // Declared after its session, so it is stopped and joined before that session goes.
  Running bare(other, (fs::path(dir_.path()) / "nothing").string());
  httplib::Client c("127.0.0.1", bare.server.port());
  auto res = c.Get("/?token=" + bare.server.token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->body.find("./scripts/build-ui"), std::string::npos);
}

TEST_F(LoopbackServerTest, PushesARefreshWhenBackgroundWorkFinished) {
  std::promise<void> opened;
  std::string received;
  bool refreshed = false;
  std::thread listener([&] {
    auto c = client();
    // Blocks the listener thread until the callback returns false, which ends the request once the
    // refresh has arrived.
    c.Get("/api/events", withToken(), [&](const char* data, std::size_t size) {
      // Done on the first piece only: setting a promise twice throws. The test must come before
      // append, which makes the text non-empty.
      if (received.empty()) opened.set_value();
      received.append(data, size);
      // Searched in all that was received, as an event may be split between two pieces.
      refreshed = received.find("data: refresh\n\n") != std::string::npos;
      return !refreshed;
    });
  });
  auto ready = opened.get_future();
  // The work starts only once the stream is open, so that its refresh cannot be sent before anyone
  // listens.
  if (ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
    session_->runInBackground([] { return Json(); }, [](const Json&) {});
  } else {
    ADD_FAILURE() << "the event stream did not open";
    // Ends the pending request; without it, the join below could wait forever.
    running_->server.stop();
  }
  // Also makes refreshed and received fit to read here: the listener writes them without a lock.
  listener.join();
  EXPECT_TRUE(refreshed) << received;
}


// Strangers that send their request head a line every two seconds, more of
// them than there are workers: the page is still answered at once, and they
// are sent away when their time is up.
TEST_F(LoopbackServerTest, SlowStrangersDoNotHoldThePageBack) {
  Session other(*store_, TimeContext{&clock_, TimeZone::utc()});
  Running slow(other, ServerOptions{.uiDir = ui_.string(), .headTimeout = milliseconds(3000)});
  const int port = slow.server.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  constexpr int kStrangers = 24;  // the workers number 16
  std::vector<std::unique_ptr<RawConnection>> strangers;
  for (int i = 0; i < kStrangers; ++i) {
    strangers.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(strangers.back()->connected());
    // No empty line follows, so the head stays unfinished and the server has to keep waiting for
    // the rest.
    ASSERT_TRUE(strangers.back()->send("GET /api/host HTTP/1.1\r\n" + host));
  }
  const auto started = Clock::now();
  httplib::Client page("127.0.0.1", port);
  page.set_connection_timeout(2);
  page.set_read_timeout(2);
  const httplib::Headers token{{"X-Norvel-Token", slow.server.token()}};
  // Returns the time taken, so the same request can be measured once while the strangers wait and
  // again after they have sent more.
  auto timedRequest = [&] {
    const auto before = Clock::now();
    auto res = page.Get("/api/host", token);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - before);
    EXPECT_TRUE(res && res->status == 200);
    return took;
  };

  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_LT(timedRequest(), milliseconds(500));
  std::this_thread::sleep_until(started + milliseconds(2000));
  // The new line must not restart the head's three seconds. If it did, the refusals would come at
  // about 2000 + 3000 = 5000 ms, past the 4500 allowed at the end.
  for (auto& s : strangers) s->send("X-Lent: 1\r\n");  // one more line each, as a slow client would
  EXPECT_LT(timedRequest(), milliseconds(500));

  // Past their three seconds, each is told so and closed, without a worker.
  for (auto& s : strangers) {
    // Only the first read really waits, for about a second; the time of the other strangers runs
    // out at nearly the same moment.
    const std::string answer = s->readUntilClosed(milliseconds(2500));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
    EXPECT_NE(answer.find("Délai dépassé"), std::string::npos);
    EXPECT_TRUE(s->closedByServer());
  }
  EXPECT_LT(Clock::now() - started, milliseconds(4500));
}

// What the request line alone condemns is refused as soon as it is whole;
// heads too large are refused as they grow; idle connections past the bound
// make room for new ones.
TEST_F(LoopbackServerTest, RefusesWhatItCanAtOnceAndBoundsWhatWaits) {
  std::string wrong = server().token();
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  struct Case {
    std::string sent;
    std::string status;
    std::string text;
  };
  // None of these ends its head with an empty line, so each answer must come before the request is
  // complete. The long address appears with and without its line end: the second must be refused
  // while it is still growing.
  const Case cases[] = {
      {"GET /api/host?token=" + wrong + " HTTP/1.1\r\n", "403", "jeton"},
      {"POST /api/dispatch?token= HTTP/1.1\r\n", "403", "jeton"},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", "414", "Adresse trop longue."},
      {"GET /" + std::string(9000, 'a'), "414", "Adresse trop longue."},
      {"BONJOUR\r\n", "400", "Requête invalide."},
      {"GET / HTTP/1.1\r\nX-Grand: " + std::string(70'000, 'x'), "431", "En-têtes de requête trop volumineux."},
  };
  for (const auto& c : cases) {
    RawConnection conn(server().port());
    ASSERT_TRUE(conn.send(c.sent));
    const std::string answer = conn.readUntilClosed(milliseconds(1000));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.sent.substr(0, 40) << " → " << answer.substr(0, 80);
    EXPECT_NE(answer.find(c.text), std::string::npos) << answer;
    // Early refusals carry the same protective headers as ordinary pages, and never the token.
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    EXPECT_EQ(answer.find(server().token()), std::string::npos);
    EXPECT_TRUE(conn.closedByServer()) << c.sent.substr(0, 40);
  }

  Session other(*store_, TimeContext{&clock_, TimeZone::utc()});
  // Twenty idle connections against a bound of 8 leave at least 20 - 8 = 12 to be closed. The
  // page's own connection may push out one more, hence the "at least" below.
  Running bounded(other, ServerOptions{.uiDir = ui_.string(), .maxWaitingConnections = 8});
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(bounded.server.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  httplib::Client page("127.0.0.1", bounded.server.port());
  page.set_read_timeout(2);
  const auto before = Clock::now();
  auto res = page.Get("/api/host", {{"X-Norvel-Token", bounded.server.token()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(Clock::now() - before, milliseconds(500));
  int dropped = 0;
  for (auto& c : idle) {
    // Connections already dropped return at once; those still open use up the 20 ms and are not
    // counted.
    c->readUntilClosed(milliseconds(20));
    dropped += c->closedByServer();
  }
  EXPECT_GE(dropped, 12) << "the oldest idle connections made room";
}

TEST_F(LoopbackServerTest, KeepsConnectionsAliveAndAnswersPipelinedRequests) {
  RawConnection conn(server().port());
  const std::string request = "GET /api/host HTTP/1.1\r\nHost: " + host() + "\r\nX-Norvel-Token: " + server().token() + "\r\n\r\n";
  ASSERT_TRUE(conn.send(request + request));  // two at once
  std::string answers = conn.readAnswers(2, milliseconds(2000));
  // Each body holds one brace and the heads none, so two braces mean two bodies.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), '{'), 2) << answers;
  EXPECT_NE(answers.find("Keep-Alive: timeout=5"), std::string::npos) << answers;
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_TRUE(conn.send(request));  // then another on the same connection
  answers = conn.readAnswers(1, milliseconds(2000));
  EXPECT_TRUE(answers.starts_with("HTTP/1.1 200")) << answers;
  EXPECT_TRUE(answers.ends_with(R"({"desktop":false})")) << answers;

  // A client that closes its side once its request is sent is still answered.
  RawConnection once(server().port());
  ASSERT_TRUE(once.send(request));
  once.endSending();
  // The kept-alive timeout is 5 seconds, so a close within 2 comes from the client having ended
  // its side, not from idleness.
  answers = once.readUntilClosed(milliseconds(2000));
  EXPECT_TRUE(answers.starts_with("HTTP/1.1 200")) << answers;
  EXPECT_TRUE(once.closedByServer());
}

// A reply leaves whole, its head with its body: a client that delays its
// acknowledgements does not wait for the body (Nagle's algorithm held it).
TEST_F(LoopbackServerTest, AnswersInOneWrite) {
  RawConnection conn(server().port());
  const std::string request = "GET /api/host HTTP/1.1\r\nHost: " + host() + "\r\nX-Norvel-Token: " + server().token() + "\r\n\r\n";
  // Each turn reads the whole reply before sending again, so what arrives first always belongs to
  // the latest request.
  for (int i = 0; i < 3; ++i) {  // the first request of the connection and the next ones
    ASSERT_TRUE(conn.send(request));
    const std::string first = conn.firstArrival(milliseconds(2000));
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200")) << first;
    EXPECT_TRUE(first.ends_with(R"({"desktop":false})")) << first;
  }
}

TEST_F(LoopbackServerTest, StopsPromptlyWithIdleAndHalfSentConnectionsOpen) {
  Session other(*store_, TimeContext{&clock_, TimeZone::utc()});
  auto running = std::make_unique<Running>(other, ui_.string());
  RawConnection idle(running->server.port()), halfway(running->server.port());
  ASSERT_TRUE(halfway.send("GET /api/host HTTP/1.1\r\n"));
  // Gives the server time to take in both connections, so that stopping really finds them open.
  std::this_thread::sleep_for(milliseconds(50));
  const auto before = Clock::now();
  running.reset();  // stop and join
  EXPECT_LT(Clock::now() - before, milliseconds(1000));
  idle.readUntilClosed(milliseconds(200));
  EXPECT_TRUE(idle.closedByServer());
}


// Event streams each hold a worker: past eight the ninth is refused, the page
// is still answered, and stopping ends the open streams.
TEST_F(LoopbackServerTest, BoundsEventStreamsAndEndsThemOnStop) {
  Session other(*store_, TimeContext{&clock_, TimeZone::utc()});
  auto running = std::make_unique<Running>(other, ServerOptions{.uiDir = ui_.string(), .maxBodyBytes = 1000});
  // Refers into running, so it must not be used after the reset below.
  LoopbackServer& s = running->server;
  const std::string head = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\nX-Norvel-Token: " + s.token() + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<RawConnection>(s.port()));
    ASSERT_TRUE(streams.back()->send("GET /api/events HTTP/1.1\r\n" + head + "\r\n"));
    // Waits until each stream is really open before starting the next, so all eight are counted
    // when the ninth asks.
    const std::string opened = streams.back()->readUntil("retry: 2000", milliseconds(2000));
    ASSERT_NE(opened.find("text/event-stream"), std::string::npos) << opened;
  }
  RawConnection ninth(s.port());
  // Asks for a close, so that reading to the end does not wait for the kept-alive timeout.
  ASSERT_TRUE(ninth.send("GET /api/events HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n"));
  const std::string refused = ninth.readUntilClosed(milliseconds(2000));
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
  EXPECT_NE(refused.find("Trop de canaux de notification ouverts"), std::string::npos);

  httplib::Client page("127.0.0.1", s.port());
  page.set_read_timeout(2);
  const httplib::Headers token{{"X-Norvel-Token", s.token()}};
  auto res = page.Post("/api/dispatch", token, R"({"action":"start"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // One byte over the limit of 1000 set above. The size is judged before the content: spaces alone
  // would otherwise be refused as bad JSON.
  res = page.Post("/api/dispatch", token, std::string(1001, ' '), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "Requête trop volumineuse.");

  const auto before = Clock::now();
  // Stops the server and joins its thread, which needs the workers held by the streams to be let
  // go; a stream left running would hold this up.
  running.reset();
  EXPECT_LT(Clock::now() - before, milliseconds(1000));
  for (auto& stream : streams) {
    stream->readUntilClosed(milliseconds(500));
    EXPECT_TRUE(stream->closedByServer());
  }
}

}  // namespace
}  // namespace norvel
