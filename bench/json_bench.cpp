// norvel-bench-json [--size L|S] [--reps N] [--node PROGRAM] [--keep]
//
// Generates a store into a temporary folder, then measures on its
// collections the reading (Json::parse) and writing (Json::stringify) of our
// JSON beside Node's JSON.parse / JSON.stringify of the very same texts, in
// the same run and the same way (warm-up rounds, then the median and the best
// of the timed rounds). Then times, on the largest collection, a cold read of
// the record store (cache dropped), a cached read, and a whole write.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "core/data_dir.h"
#include "core/record_store.h"

#ifndef NORVEL_BENCH_DIR
// The Node script is looked up in this folder, so with the fallback "." it is found only when the
// bench is started from the folder that holds it.
#define NORVEL_BENCH_DIR "."
#endif

namespace {

using norvel::Json;
using Clock = std::chrono::steady_clock;

// A steady clock cannot step back when the system time is adjusted, so a duration is never
// negative.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Stats {
  double median = 0, best = 0;
};

// Takes its own copy because it sorts. An even count averages the two middle values: {4, 1, 3, 2}
// gives a median of 2.5 and a best of 1. An empty list gives zeros, which the printing code then
// treats as "no ratio".
Stats stats(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.best = v.front();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

// Turns a JSON array of times from Node's reply into doubles, so that both sides go through the
// same median and best computation.
Stats stats(const Json& list) {
  std::vector<double> v;
  for (const Json& x : list.items()) v.push_back(x.asNumber());
  return stats(std::move(v));
}

// Decimal megabytes: 5,000,000 bytes in 20 ms is 5 / 0.02 = 250. A zero time gives 0 rather than a
// division by zero.
double mbPerS(std::size_t bytes, double ms) { return ms > 0 ? bytes / 1e6 / (ms / 1e3) : 0; }

// One line of the table, for a collection or for the total. The Node fields mean something only
// when hasNode is set; otherwise they stay at zero and are printed as dashes.
struct Row {
  std::string key;
  std::size_t bytes = 0, records = 0;
  Stats parse, stringify, nodeParse, nodeStringify, destroy;
  bool roundTrip = false, nodeSame = false, hasNode = false;
};

// For display only: "norvel-mar-abc-v1" becomes "abc". Text without that prefix or suffix comes
// back unchanged, which lets the total's label pass through the same printing code. Store calls
// need the full key.
std::string shortKey(const std::string& key) {
  std::string k = key;
  if (k.rfind("norvel-mar-", 0) == 0) k = k.substr(11);
  if (k.size() > 3 && k.compare(k.size() - 3, 3, "-v1") == 0) k.resize(k.size() - 3);
  return k;
}

// Returns what the command wrote to its standard output; its error output still goes to the
// terminal. The pipe is read to its end before pclose, otherwise a child with a lot to say could
// be cut off while writing.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // A command that the shell cannot find also ends here, with a non-zero status, so partial output
  // is never returned as a result.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

}  // namespace

// Returns 2 for bad arguments and 1 when the folder, the store or the generation fails. A missing
// Node or a round trip that differs still ends with 0: those show only in the printed table.
int main(int argc, char** argv) {
  using namespace norvel;
  bench::Size size = bench::Size::L;
  int reps = 7;
  std::string node = "node";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      auto s = bench::parseSize(argv[++i]);
      if (!s) return 2;
      size = *s;
    } else if (arg == "--reps" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; the floor of 1 keeps at least one timed round.
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--node" && i + 1 < argc) {
      node = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage : norvel-bench-json [--size L|S] [--reps N] [--node PROGRAMME] [--keep]\n");
      return 2;
    }
  }

  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/norvel-bench-json-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  std::string error;
  auto store = RecordStore::open(dir + "/" + kStoreFileName, &error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("Génération de la taille %s dans %s…\n", std::string(bench::sizeName(size)).c_str(), dir.c_str());
  const bench::GenerateResult generated = bench::generate(*store, size, bench::kDefaultSeed);
  if (!generated.ok) {
    std::fprintf(stderr, "%s\n", generated.error.c_str());
    return 1;
  }
  std::printf("%zu fiches, %.1f Mo de JSON : construction %.0f ms, écriture %.0f ms\n\n", generated.totalRecords(),
              generated.totalBytes() / 1e6, generated.buildMs, generated.writeMs);

  // The texts, as stored, one file each for Node.
  std::vector<Row> rows;
  // Parallel to rows: texts[i] belongs to rows[i] until rows is sorted below. Entries that are not
  // lists are skipped in both.
  std::vector<std::string> texts;
  std::string files;
  std::filesystem::create_directories(dir + "/json");
  for (const auto& c : generated.counts) {
    if (!c.list) continue;
    Row r;
    r.key = c.key;
    r.records = c.records;
    auto text = store->readText(c.key);
    r.bytes = text->size();
    const std::string file = dir + "/json/" + c.key + ".json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Node is started.
    std::ofstream(file, std::ios::binary) << *text;
    files += " '" + file + "'";
    texts.push_back(std::move(*text));
    rows.push_back(std::move(r));
  }

  // Node first, in its own process, on the same files.
  const std::string script = std::string(NORVEL_BENCH_DIR) + "/node_json_bench.js";
  std::string nodeVersion;
  if (auto out = run(node + " --max-old-space-size=8192 '" + script + "' --reps " + std::to_string(reps) + files)) {
    if (auto parsed = Json::parse(*out)) {
      nodeVersion = std::string((*parsed).str("node"));
      const auto results = (*parsed)["results"].items();
      // Results are matched to rows by position, so the script must report in the order of its
      // file arguments. Rows beyond the last result keep hasNode false.
      for (std::size_t i = 0; i < results.size() && i < rows.size(); ++i) {
        rows[i].hasNode = true;
        rows[i].nodeParse = stats(results[i]["parseMs"]);
        rows[i].nodeStringify = stats(results[i]["stringifyMs"]);
        rows[i].nodeSame = results[i]["sameText"].asBool();
      }
    }
  }
  if (nodeVersion.empty()) std::printf("Node indisponible (%s) : seules nos mesures sont données.\n", node.c_str());

  // Ours: one untimed warm-up round, then `reps` timed rounds, like Node.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& r = rows[i];
    const std::string& text = texts[i];
    std::vector<double> parse, destroy, stringify;
    Json value;
    // Round 0 is the warm-up: with reps = 7 there are 8 parses, and rounds 1 to 7 are recorded.
    for (int k = 0; k <= reps; ++k) {
      value = Json();
      const auto t0 = Clock::now();
      std::optional<Json> v = Json::parse(text);
      const double ms = msSince(t0);
      if (k > 0) parse.push_back(ms);
      // Each round but the last frees its tree; the last hands it to value for the writing loop.
      // Freeing therefore has one sample fewer than parsing (6 for 7 rounds), and none with a
      // single round, which prints as 0.
      if (k + 1 <= reps) {
        const auto t1 = Clock::now();
        v.reset();  // freeing the tree is timed apart: Node frees through its collector
        if (k > 0) destroy.push_back(msSince(t1));
      } else {
        value = std::move(*v);
      }
    }
    std::string out;
    for (int k = 0; k <= reps; ++k) {
      // Drops the previous text before the clock starts, so that freeing it is not counted as
      // writing time.
      out = std::string();
      const auto t0 = Clock::now();
      out = value.stringify();
      const double ms = msSince(t0);
      if (k > 0) stringify.push_back(ms);
    }
    // A byte-for-byte comparison with the stored text, so a mere difference in spacing or key
    // order would also count as different.
    r.roundTrip = out == text;
    r.parse = stats(parse);
    r.destroy = stats(destroy);
    r.stringify = stats(stringify);
  }

  // Largest first; the sum over every collection last.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.bytes > b.bytes; });
  Row total;
  total.key = "TOTAL (somme des médianes)";
  // Starts true because the loop combines with "and": one collection without a Node result is
  // enough to turn the total's Node cells into dashes.
  total.roundTrip = total.nodeSame = total.hasNode = true;
  for (const Row& r : rows) {
    total.bytes += r.bytes;
    total.records += r.records;
    total.parse.median += r.parse.median, total.parse.best += r.parse.best;
    total.stringify.median += r.stringify.median, total.stringify.best += r.stringify.best;
    total.destroy.median += r.destroy.median;
    total.nodeParse.median += r.nodeParse.median, total.nodeParse.best += r.nodeParse.best;
    total.nodeStringify.median += r.nodeStringify.median, total.nodeStringify.best += r.nodeStringify.best;
    total.roundTrip = total.roundTrip && r.roundTrip;
    total.nodeSame = total.nodeSame && r.nodeSame;
    total.hasNode = total.hasNode && r.hasNode;
  }

  std::printf("JSON, %d tours mesurés après échauffement ; ms = médiane, Mo/s = octets UTF-8 / médiane (meilleur tour entre crochets)\n", reps);
  if (!nodeVersion.empty()) std::printf("Node %s\n", nodeVersion.c_str());
  std::printf("%-26s %8s %7s | %-24s %-24s %6s | %-24s %-24s %6s | %7s %s\n", "collection", "fiches", "Mo", "lecture nous",
              "lecture Node", "ratio", "écriture nous", "écriture Node", "ratio", "libér.", "contrôles");
  // The format fills exactly the 24 columns given to it in the table while the numbers fit their
  // widths.
  auto cell = [](std::size_t bytes, const Stats& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%7.1f ms %5.0f [%5.0f]", s.median, mbPerS(bytes, s.median), mbPerS(bytes, s.best));
    return std::string(buf);
  };
  auto print = [&](const Row& r) {
    // Node's time over ours: 30 ms against 20 ms prints 1.50x. A printed 0.00x means there was
    // nothing to compare.
    const double pr = r.hasNode && r.parse.median > 0 ? r.nodeParse.median / r.parse.median : 0;
    const double sr = r.hasNode && r.stringify.median > 0 ? r.nodeStringify.median / r.stringify.median : 0;
    std::printf("%-26s %8zu %7.2f | %-24s %-24s %5.2fx | %-24s %-24s %5.2fx | %7.1f %s%s\n", shortKey(r.key).c_str(), r.records,
                r.bytes / 1e6, cell(r.bytes, r.parse).c_str(), r.hasNode ? cell(r.bytes, r.nodeParse).c_str() : "—", pr,
                cell(r.bytes, r.stringify).c_str(), r.hasNode ? cell(r.bytes, r.nodeStringify).c_str() : "—", sr, r.destroy.median,
                r.roundTrip ? "aller-retour identique" : "ALLER-RETOUR DIFFÉRENT",
                !r.hasNode ? "" : r.nodeSame ? ", Node identique" : ", NODE DIFFÉRENT");
  };
  for (const Row& r : rows) print(r);
  print(total);
  std::printf("(ratio = temps Node / notre temps : au-dessus de 1, nous sommes plus rapides ; « libér. » = ms pour libérer l'arbre lu)\n\n");

  // The heap the trees of every collection hold when read together.
  {
    // Adds the bytes in use inside the allocator's arenas to those in separately mapped blocks,
    // where large allocations go; either one alone would miss part of the trees.
    const auto heap = [] {
      const struct mallinfo2 m = mallinfo2();
      return m.uordblks + m.hblkhd;
    };
    const std::size_t before = heap();
    std::vector<Json> trees;
    for (const std::string& text : texts)
      if (auto v = Json::parse(text)) trees.push_back(std::move(*v));
    const double held = static_cast<double>(heap() - before);
    const double records = static_cast<double>(std::max<std::size_t>(total.records, 1));
    std::printf("Mémoire des arbres lus : %.1f Mo pour %zu fiches, %.0f octets par fiche (texte : %.0f octets par fiche)\n",
                held / 1e6, total.records, held / records, static_cast<double>(total.bytes) / records);
    // The trees and the cache must both go before the second baseline, or memory already held
    // would be missing from the difference.
    trees.clear();
    store->dropCache();
    const std::size_t beforeStore = heap();
    // The returned lists are kept alive during the measure, so the figure covers them as well as
    // what the store itself retains.
    for (const Row& r : rows) trees.push_back(store->readList(r.key));
    const double inStore = static_cast<double>(heap() - beforeStore);
    std::printf("Mémoire du magasin après lecture de chaque collection : %.1f Mo, %.0f octets par fiche\n\n", inStore / 1e6,
                inStore / records);
    store->dropCache();
  }

  // The record store on the largest collection.
  const Row& largest = rows.front();
  std::vector<double> cold, cached, write;
  Json value;
  for (int k = 0; k <= reps; ++k) {
    // Frees the previous tree outside the timed part; otherwise the assignment below would pay for
    // it and inflate the cold read.
    value = Json();
    store->dropCache();
    auto t0 = Clock::now();
    value = store->readCollection(largest.key);
    const double c = msSince(t0);
    t0 = Clock::now();
    Json again = store->readCollection(largest.key);
    const double h = msSince(t0);
    if (k > 0) cold.push_back(c), cached.push_back(h);
  }
  for (int k = 0; k <= reps; ++k) {
    const auto t0 = Clock::now();
    // Writes back the collection kept from the last cold read, with its content unchanged. A
    // refused write is reported but its time still enters the samples.
    const bool ok = store->writeCollection(largest.key, value);
    const double ms = msSince(t0);
    if (!ok) std::fprintf(stderr, "écriture refusée\n");
    if (k > 0) write.push_back(ms);
  }
  const Stats c = stats(cold), h = stats(cached), wr = stats(write);
  std::printf("Magasin, plus grande collection : %s (%zu fiches, %.2f Mo)\n", shortKey(largest.key).c_str(), largest.records,
              largest.bytes / 1e6);
  // The JSON share is the parse median measured earlier on the same collection, not a part timed
  // within these reads, hence the approximation sign.
  std::printf("  lecture à froid (cache vidé)   %8.1f ms  [meilleur %7.1f]  dont lecture JSON ≈ %.1f ms\n", c.median, c.best,
              largest.parse.median);
  std::printf("  lecture en cache (2e lecture)  %8.3f ms  [meilleur %7.3f]\n", h.median, h.best);
  std::printf("  écriture de la collection      %8.1f ms  [meilleur %7.1f]  dont écriture JSON ≈ %.1f ms\n", wr.median, wr.best,
              largest.stringify.median);

  if (keep) {
    std::printf("\nDossier conservé : %s\n", dir.c_str());
  } else {
    // The store is released before its folder is deleted. The error code form of remove_all does
    // not throw, so a failed deletion leaves the exit status at 0.
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
