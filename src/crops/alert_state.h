// The alert engine kept up to date from what changed. Records are grouped by
// what the rules read together (a cycle and its records, a plot and its
// cycles and waterings, a sale and its payments, and single records); a
// change makes only its groups run the rules again, and the result is the
// groups' pieces in list order, exactly what the rules give over the whole
// registers. Everything is rebuilt when the day changes.
#pragma once

#include <array>
#include <future>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/tracked_list.h"
#include "crops/alert_rules.h"
#include "crops/alerts.h"

namespace norvel::alerts {

class AlertState {
 public:
  ~AlertState();
  // The alerts of the records as they are now.
  std::shared_ptr<const std::vector<Alert>> alerts(AppContext& app);
  // The alerts that are not "Information", without building the list.
  std::size_t priorityCount(AppContext& app);
  // The same from given records (tests compare it with compute()).
  std::shared_ptr<const std::vector<Alert>> alerts(const Sources& sources, std::string_view today,
                                                   const TimeContext& time);
  std::size_t priorityCount(const Sources& sources, std::string_view today, const TimeContext& time);

  // The lists the rules read, in the order of Sources.
  enum List : int {
    kCultures,
    kProtection,
    kObservations,
    kPepiniere,
    kParcelles,
    kIrrigation,
    kSemences,
    kFertilisations,
    kProduction,
    kStocks,
    kVentes,
    kEncaissements,
    kMaintenances,
    kListCount
  };

 private:
  struct Member {
    int list;
    std::int64_t key;
    Json record;
  };
  struct Group {
    std::vector<Member> members;  // by list, then in list order
    std::vector<std::tuple<int, std::int64_t, int>> pieces;  // what it put in pieces_
    bool dirty = false;
  };
  enum Kind : int { kCycle, kPlot, kSale, kRecord };
  // A group is named by the id its records share (held as the record's own
  // text, so naming it allocates nothing), or by a single record's list and key.
  struct GroupId {
    Kind kind;
    Json name;
    int list = 0;  // of a single record
    std::int64_t record = 0;
    bool operator==(const GroupId& o) const {
      return kind == o.kind && list == o.list && record == o.record && name.asString() == o.name.asString();
    }
  };
  struct GroupHash {
    std::size_t operator()(const GroupId& g) const {
      return (std::hash<std::string_view>()(g.name.asString()) ^ std::hash<std::int64_t>()(g.record * 16 + g.list)) * 4 +
             g.kind;
    }
  };

  using Groups = std::unordered_map<GroupId, Group, GroupHash>;
  using PieceKey = std::tuple<int, std::int64_t, int>;

  void update(const Sources& sources, std::string_view today, const TimeContext& time);
  // The groups made by the last rebuild, waited for when a change needs them.
  void joinGroups();
  static void place(Group& g, List list, std::int64_t key, const Json& record, bool add);
  static Groups grouped(std::array<Json, kListCount> lists, std::array<std::vector<std::int64_t>, kListCount> keys,
                        std::vector<std::pair<GroupId, PieceKey>> pieces);
  void rebuild(const Sources& sources);
  void keep(Group* g, rules::Piece piece, std::int64_t key);
  void route(List list, std::int64_t key, const Json& record, bool add);
  Group& group(GroupId id);
  static GroupId groupOf(List list, std::int64_t key, const Json& record, bool second = false);
  static GroupId driverGroup(rules::Rule rule, std::int64_t key, const Json& record);
  void evaluate(const GroupId& id, Group& g);
  void dropPieces(Group& g);
  void backupRule(const Sources& sources);

  std::mutex mutex_;
  bool valid_ = false;
  std::string today_;
  const TimeContext* time_ = nullptr;
  std::array<TrackedList, kListCount> lists_;
  Groups groups_;
  std::future<Groups> pendingGroups_;
  std::vector<GroupId> dirty_;
  // Every piece, in the final order: rule, key of the driving record, order within it.
  std::map<PieceKey, rules::Piece> pieces_;
  std::size_t priority_ = 0;   // pieces that are alerts not "Information"
  std::size_t unpaidItems_ = 0;  // the only summary that counts for the badge
  std::string backupInput_;
  std::shared_ptr<const std::vector<Alert>> result_;
};

}  // namespace norvel::alerts
