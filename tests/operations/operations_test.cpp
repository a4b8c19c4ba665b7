/*
 * Calls the functions behind the operations pages directly on values, with no screen or store. The
 * attendance functions take a log and hand back a new one, or a refusal, and the log passed in
 * stays as it was.
 */
#include <gtest/gtest.h>

#include "operations/stored_list.h"
#include "operations/workforce.h"

namespace norvel {
namespace {

Json codes(std::initializer_list<const char*> list) {
  Json out = Json::array();
  for (const char* c : list) out.push_back(Json::object({{"code", c}}));
  return out;
}

TEST(OperationsCodes, FollowTheHighestNumberAfterThePrefix) {
  struct Case {
    Json records;
    const char* next;
  };
  // The result is the highest number plus one, padded to four digits but not cut to them: 9999
  // gives 10000. Elements without a text code and a bare prefix are passed over, while the
  // unpadded "EQP-5" counts as 5.
  for (const Case& c : {Case{Json::array(), "EQP-0001"}, Case{codes({"EQP-0007", "EQP-X"}), "EQP-0008"},
                        Case{codes({"EQP-9999"}), "EQP-10000"}, Case{codes({"EQP-", "EQP-0002"}), "EQP-0003"},
                        Case{codes({"EQP-0003", "EQP-0010", "EQP-0004"}), "EQP-0011"},
                        Case{Json::array({Json(), Json::object({{"code", 12}}), Json::object({{"code", "EQP-5"}})}),
                             "EQP-0006"}})
    EXPECT_EQ(operations::nextCode(c.records, "EQP-"), c.next) << c.records.stringify();
}

TEST(OperationsTexts, DatesReversedAndLengthsCutAsFieldsDo) {
  EXPECT_EQ(operations::reversedDate("2026-03-10"), "10/03/2026");
  // The parts between the dashes are reversed as they are, even when the day is missing.
  EXPECT_EQ(operations::reversedDate("2026-3"), "3/2026");
  EXPECT_EQ(operations::reversedDate(""), "");
  EXPECT_EQ(operations::cutTo("abcdef", 4), "abcd");
  // Accented letters count as one unit each, though they take two bytes in UTF-8.
  EXPECT_EQ(operations::cutTo("éèà", 2), "éè");
  EXPECT_EQ(operations::cutTo("a🌱b", 2), "a") << "an emoji takes two units and is not split";
}

TEST(Attendance, OneRecordPerPersonAndDateAndDeletionNeedsExactlyOne) {
  const Json log = *Json::parse(R"j([{"code":"a","matricule":"M1","date":"2026-03-10"},
                                     {"code":"b","matricule":"M2","date":"2026-03-10"},
                                     {"code":"b","matricule":"M2","date":"2026-03-11"}, null])j");
  auto attendance = [](const char* m, const char* d) { return Json::object({{"matricule", m}, {"date", d}}); };
  EXPECT_EQ(workforce::record(log, attendance("M1", "2026-03-10")).refusal,
            "Une présence existe déjà pour cet employé à cette date.");
  // The pair of person and date is the key, so another date is accepted: 4 elements, null
  // included, become 5.
  EXPECT_EQ(workforce::record(log, attendance("M1", "2026-03-11")).log->size(), 5u);
  EXPECT_EQ(workforce::record(log, attendance("m1", "2026-03-10")).log->size(), 5u) << "exact comparison";
  const auto without = workforce::withoutAttendance(log, "a");
  ASSERT_TRUE(without);
  // Leaves the two "b" records and null, which moves from index 3 to 2.
  EXPECT_EQ(without->size(), 3u);
  EXPECT_TRUE((*without)[2].isNull()) << "other elements kept";
  EXPECT_FALSE(workforce::withoutAttendance(log, "b")) << "two records share the code";
  EXPECT_FALSE(workforce::withoutAttendance(log, "z"));
}

}  // namespace
}  // namespace norvel
