#include "host/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace norvel::host {
namespace {

// A table of our own, compressed as the build step does it.
class Table {
 public:
  void add(std::string path, const std::string& bytes) {
    paths_.push_back(std::move(path));
    // The buffer starts at the largest size the encoder may need. The size variable goes in as
    // that capacity and comes back as the compressed length.
    std::string& packed = packed_.emplace_back(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = packed.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(packed.data())));
    packed.resize(size);
    // The pointer is taken after the resize, once the buffer has its final length.
    entries_.push_back({paths_.back(), reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), bytes.size()});
  }
  AssetTable table() const { return AssetTable(entries_); }
  std::vector<AssetEntry>& entries() { return entries_; }

 private:
  // Growing a deque at its end leaves its elements where they are. In a vector, a short string's
  // bytes could move with the object and leave an entry pointing at freed memory.
  std::deque<std::string> paths_, packed_;  // stable addresses
  std::vector<AssetEntry> entries_;
};

TEST(AssetTable, LookupAndFallbacks) {
  Table t;
  t.add("/index.html", "<!doctype html>accueil");
  t.add("/assets/index-x1.js", "console.log(1)");
  t.add("/assets/index-x1.css", "body{}");
  t.add("/logo-norvel.png", "\x89PNG");
  t.add("/aide.html", "aide");
  t.add("/docs/index.html", "docs");
  t.add("/a b.css", "espace");
  struct Case {
    const char* request;
    const char* path;
    const char* mime;
  };
  // A path may match as it stands, without its trailing slash, with ".html" added or as a folder's
  // index.html; anything else gets the entry page, even a missing script. Escapes are decoded for
  // the match, so /%61ide becomes /aide and finds /aide.html, while the malformed /%zz gets the
  // entry page.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},  // the ".html" fallback
      {"/rapports", "/index.html", "text/html"},
      {"/rapports/", "/index.html", "text/html"},
      {"/aide", "/aide.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/index-x1.js", "/assets/index-x1.js", "text/javascript"},
      {"/assets/index-x1.js/", "/assets/index-x1.js", "text/javascript"},
      {"/assets/index-x1.css", "/assets/index-x1.css", "text/css"},
      {"/logo-norvel.png", "/logo-norvel.png", "image/png"},
      {"/a%20b.css", "/a b.css", "text/css"},
      {"/%61ide", "/aide.html", "text/html"},
      {"/assets/absent.js", "/index.html", "text/html"},
      {"/%zz", "/index.html", "text/html"},
      {"/ASSETS/index-x1.js", "/index.html", "text/html"},  // exact paths only
  };
  const auto table = t.table();
  for (const auto& c : cases) {
    auto asset = table.lookup(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->path, c.path) << c.request;
    EXPECT_EQ(asset->mime, c.mime) << c.request;
  }
  EXPECT_EQ(table.lookup("/docs")->bytes, "docs");
  EXPECT_EQ(table.lookup("/logo-norvel.png")->bytes, "\x89PNG");
}

TEST(AssetTable, FailsOnlyWithoutIndexOrOnDamagedData) {
  Table t;
  t.add("/assets/app.js", "x");
  t.add("/broken.js", "some text long enough to compress");
  auto table = t.table();
  EXPECT_TRUE(table.lookup("/assets/app.js"));
  // Without /index.html there is no last resort, so an unknown path finds nothing.
  EXPECT_FALSE(table.lookup("/rapports"));
  EXPECT_FALSE(table.lookup("/"));
  // Half the stream must give no asset at all, not the first part of one.
  t.entries()[1].size /= 2;  // a truncated stream
  EXPECT_FALSE(t.table().lookup("/broken.js"));
}

// What the build compressed into this program decodes back whole.
TEST(AssetTable, EmbeddedTableHoldsTheEntryPage) {
  AssetTable table(embeddedAssets());
  auto index = table.lookup("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_TRUE(index->bytes.starts_with("<!doctype html>")) << index->bytes.substr(0, 40);
  EXPECT_NE(index->bytes.find("NORVEL Maraîchage Pro"), std::string::npos);
  EXPECT_NE(index->bytes.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(index->bytes.find("<meta name=\"theme-color\" content=\"#176b3a\""), std::string::npos);
  for (const auto& e : table.entries()) {
    EXPECT_EQ(e.path.front(), '/');
    auto bytes = brotliDecompress(e.data, e.size, e.originalSize);
    ASSERT_TRUE(bytes) << e.path;
    EXPECT_EQ(bytes->size(), e.originalSize) << e.path;
  }
}

}  // namespace
}  // namespace norvel::host
