#include "server/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/record_store.h"
#include "support/temp_dir.h"
#include "view/session.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using server::LoopbackServer;
using server::ServerOptions;

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A server on a free port, running on its own thread, in front of a session
// on a fresh store.
struct Running {
  Running(Session& session, std::string uiDir)
      : server(session, ServerOptions{.uiDir = std::move(uiDir)}), thread([this] { server.run(); }) {}
  ~Running() {
    server.stop();
    thread.join();
  }
  LoopbackServer server;
  std::thread thread;
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(ui_ / "index.html", "<!doctype html><title>NORVEL</title>");
    writeFile(ui_ / "assets" / "app.js", "console.log(1);");
    writeFile(ui_ / "logo-norvel.png", "\x89PNG");
    writeFile(fs::path(dir_.path()) / "secret.txt", "SECRET");
    fs::create_symlink("../secret.txt", ui_ / "leak.txt");
    store_ = RecordStore::open(dir_.path() + "/store.sqlite3");
    ASSERT_TRUE(store_);
    session_ = std::make_unique<Session>(*store_, TimeContext{&clock_, TimeZone::utc()});
    running_ = std::make_unique<Running>(*session_, ui_.string());
  }
  void TearDown() override {
    running_.reset();
    session_.reset();
  }

  LoopbackServer& server() { return running_->server; }
  std::string host() const { return "127.0.0.1:" + std::to_string(running_->server.port()); }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server().port());
    c.set_url_encode(false);
    return c;
  }
  httplib::Headers withToken(httplib::Headers extra = {}) {
    extra.emplace("X-Norvel-Token", server().token());
    return extra;
  }

  testing::TempDir dir_;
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
  LoopbackServer second(other, ServerOptions{.uiDir = ui_.string()});
  EXPECT_NE(second.token(), server().token());
}

TEST_F(LoopbackServerTest, RefusesRequestsWithoutTheToken) {
  auto c = client();
  std::string wrong = server().token();
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  for (const std::string& path : {std::string("/"), "/?token=" + wrong, std::string("/?token="), std::string("/api/host")}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 403) << path;
    EXPECT_NE(res->body.find("jeton"), std::string::npos);
    EXPECT_EQ(res->body.find(server().token()), std::string::npos);
  }
  auto res = c.Post("/api/dispatch", {{"X-Norvel-Token", wrong}}, R"({"action":"start"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_FALSE(session_->started());
}

TEST_F(LoopbackServerTest, RefusesForeignHostsOriginsAndCrossSiteRequests) {
  auto c = client();
  const std::string port = std::to_string(server().port());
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
  auto res = c.Post("/api/dispatch?token=" + server().token(), R"({"action":"start"})", "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  auto reply = Json::parse(res->body);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["rev"].asNumber(), 1);
  EXPECT_EQ((*reply)["screen"]["shell"]["nav"]["items"].size(), 31u);

  for (const char* body : {"{\"action\":", "[1,2]", ""}) {
    res = c.Post("/api/dispatch", withToken(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_NE(res->body.find("JSON"), std::string::npos);
  }
  res = c.Post("/api/dispatch", withToken(), R"({"action":"refresh"})", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 415);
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
  auto reload = c.Get("/maraichers", jar);
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->body, page->body);
  auto api = c.Post("/api/dispatch", jar, R"({"action":"start"})", "application/json");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 403);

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
    c.Get("/api/events", withToken(), [&](const char* data, std::size_t size) {
      if (received.empty()) opened.set_value();
      received.append(data, size);
      refreshed = received.find("data: refresh\n\n") != std::string::npos;
      return !refreshed;
    });
  });
  auto ready = opened.get_future();
  if (ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
    session_->runInBackground([] { return Json(); }, [](const Json&) {});
  } else {
    ADD_FAILURE() << "the event stream did not open";
    running_->server.stop();
  }
  listener.join();
  EXPECT_TRUE(refreshed) << received;
}

}  // namespace
}  // namespace norvel
