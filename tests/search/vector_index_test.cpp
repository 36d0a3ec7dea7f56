// The vectors held in memory answer exactly as the scan through SQL, while the table changes.
#include "search/vector_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>

#include "search/search_fixture.h"
#include "search/vector_index_cells.h"
#include "search/vector_kernels.h"

namespace pebblenook {
namespace {

TEST(VectorKernels, BothPathsGiveTheExactIntegerSums) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> query_code(-127, 127), row_code(-31, 31);
  constexpr size_t ROWS = 5;
  for (size_t n : {128u, 256u, 768u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<int8_t> query(n);
      std::vector<std::vector<int8_t>> rows(ROWS, std::vector<int8_t>(n));
      std::vector<uint8_t> packed(ROWS * packed_code_bytes(n));
      std::vector<int32_t> expected(ROWS, 0);
      for (size_t i = 0; i < n; ++i)
        // Every fourth round uses the extremes, where 16-bit pair sums come closest to overflowing.
        query[i] = static_cast<int8_t>(round % 4 == 0 ? (i % 2 ? 127 : -127) : query_code(rng));
      for (size_t r = 0; r < ROWS; ++r) {
        for (size_t i = 0; i < n; ++i) {
          rows[r][i] = static_cast<int8_t>(round % 4 == 0 ? (i % (r + 2) ? 31 : -31) : row_code(rng));
          expected[r] += query[i] * rows[r][i];
        }
        pack_codes(rows[r].data(), n, &packed[r * packed_code_bytes(n)]);
        std::vector<int8_t> back(n);
        unpack_codes(&packed[r * packed_code_bytes(n)], n, back.data());
        ASSERT_EQ(back, rows[r]) << n;
      }
      for (CodePath path : {CodePath::Portable, CodePath::Wide}) {
        force_code_path(path);
        std::vector<int32_t> sums(ROWS, -1);
        dot_codes(query.data(), packed.data(), n, ROWS, sums.data());
        EXPECT_EQ(sums, expected) << n << (path == CodePath::Wide ? " wide" : " portable");
      }
    }
  }
  force_code_path(CodePath::Wide);
}

// Few row ids in a small table, so probe runs collide and wrap past the table's end; every
// insert and erase is checked against a map, and every held row id must still be found.
TEST(SlotsByRowid, FindsEveryRowThroughInsertsAndErases) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int64_t> key(-40, 40);
  SlotsByRowid table;
  std::vector<int64_t> slot_rowid;
  std::vector<uint32_t> free_slots;
  std::unordered_map<int64_t, uint32_t> expected;
  for (int op = 0; op < 20000; ++op) {
    const int64_t rowid = key(rng);
    if (auto held = expected.find(rowid); held != expected.end()) {
      ASSERT_EQ(table.erase(rowid, slot_rowid), held->second) << op;
      slot_rowid[held->second] = -1;
      free_slots.push_back(held->second);
      expected.erase(held);
    } else {
      ASSERT_EQ(table.erase(rowid, slot_rowid), SlotsByRowid::kNone) << op;
      uint32_t slot = static_cast<uint32_t>(slot_rowid.size());
      if (free_slots.empty()) {
        slot_rowid.push_back(rowid);
      } else {
        slot = free_slots.back();
        free_slots.pop_back();
        slot_rowid[slot] = rowid;
      }
      table.insert(slot, slot_rowid);
      expected.emplace(rowid, slot);
    }
    ASSERT_EQ(table.size(), expected.size());
    for (int64_t k = -40; k <= 40; ++k) {
      auto held = expected.find(k);
      ASSERT_EQ(table.find(k, slot_rowid), held == expected.end() ? SlotsByRowid::kNone : held->second)
          << "op " << op << " row " << k;
    }
  }
}

struct Query {
  std::vector<float> vector;
  float minimum;
  size_t n;
};

std::string describe(const std::vector<Hit>& hits) {
  std::string out;
  for (const auto& h : hits) {
    char score[32];
    std::snprintf(score, sizeof score, "%a", static_cast<double>(h.score));
    out += h.id + "=" + score + " ";
  }
  return out;
}

class VectorIndexEquality : public ::testing::TestWithParam<CodePath> {
 protected:
  void SetUp() override { force_code_path(GetParam()); }
  void TearDown() override { force_code_path(CodePath::Wide); }

  static constexpr size_t DIMS = 40;  // not a multiple of the code padding
  std::mt19937 rng{11};

  std::vector<float> unit(const std::vector<float>& centre, float noise) {
    std::normal_distribution<float> normal;
    std::vector<float> v(DIMS);
    double sum = 0;
    for (size_t i = 0; i < DIMS; ++i) {
      v[i] = (centre.empty() ? 0 : centre[i]) + noise * normal(rng);
      sum += static_cast<double>(v[i]) * v[i];
    }
    for (float& x : v) x = static_cast<float>(x / std::sqrt(sum));
    return v;
  }

  // Every query answered from memory must equal the scan through SQL, hit for hit and bit for bit.
  // Takes the library without its lock, which would roll back a transaction the test holds open.
  void expect_same(const Library& library, const std::vector<Query>& queries, const std::string& step,
                   bool from_memory = true) {
    VectorIndex& index = *library.vectors;
    for (const auto& q : queries) {
      auto sql = nearest_items(library.db, q.vector, q.minimum, q.n);
      ASSERT_TRUE(sql) << sql.error();
      auto memory = index.nearest(library.db, q.vector, q.minimum, q.n);
      ASSERT_EQ(memory.has_value(), from_memory) << step;
      if (!memory) continue;
      ASSERT_TRUE(*memory) << memory->error();
      EXPECT_EQ(describe(**memory), describe(*sql)) << step << " minimum " << q.minimum << " n " << q.n;
    }
  }
};

TEST_P(VectorIndexEquality, FollowsEveryChangeOfTheTable) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  library.vectors->wait_loaded();  // an empty table: every row below arrives as a change
  const std::vector<float> centre = unit({}, 1);
  std::vector<std::vector<float>> stored;
  for (int i = 0; i < 300; ++i) {
    // Tight clusters, so the coarse bounds overlap and the exact pass decides; every tenth row
    // repeats an earlier vector, so equal scores must keep the table's order.
    stored.push_back(i % 10 == 9 ? stored[static_cast<size_t>(i / 2)] : unit(centre, i % 3 ? 0.02f : 0.3f));
    lib.put_vector("v" + std::to_string(i), stored.back());
  }
  lib.put_vector("other-model", stored[0], "another-model");
  library.vectors->wait_loaded();
  // Rows of other lengths, arriving before the rest: each query reads only its own length.
  lib.put_vector("short", {1, 0, 0});
  lib.put_vector("short-2", {0, 1, 0});
  ASSERT_TRUE(library.db.exec("INSERT INTO vectors VALUES ('empty', 'embeddinggemma-300m-q4', 0, 0, 0, X'')"));

  std::vector<Query> queries;
  for (auto [minimum, n] : {std::pair{0.25f, size_t{200}}, {0.15f, 14}, {0.9f, 5}, {-1.0f, 1000}, {0.0f, 1}}) {
    queries.push_back({centre, minimum, n});
    queries.push_back({stored[7], minimum, n});
    queries.push_back({unit({}, 1), minimum, n});
    queries.push_back({{0.6f, 0.8f, 0}, minimum, n});
  }
  expect_same(library, queries, "loaded");

  // Inserts, replacements (the row id moves to the end: ties change order), updates, deletes.
  lib.put_vector("new-a", stored[7]);
  lib.put_vector("v3", stored[7]);
  ASSERT_TRUE(library.db.exec("UPDATE vectors SET v = (SELECT v FROM vectors WHERE id = 'v8') WHERE id = 'v9'"));
  ASSERT_TRUE(library.db.exec("DELETE FROM vectors WHERE id IN ('v7', 'v11')"));
  ASSERT_TRUE(library.db.exec("UPDATE vectors SET mtime = 5, size = 6"));  // stamps only
  ASSERT_TRUE(library.db.exec("UPDATE vectors SET model = 'another-model' WHERE id = 'v12'"));
  ASSERT_TRUE(library.db.exec("UPDATE vectors SET id = 'renamed' WHERE id = 'v13'"));
  expect_same(library, queries, "after changes");

  // Inside a transaction the copy sees what the connection sees; after the rollback, the old rows.
  // (The library lock rolls back what its holder left open, so these run on the connection.)
  auto put = [&](const std::string& id, const std::vector<float>& v) {
    auto stmt = library.db.prepare(
        "INSERT OR REPLACE INTO vectors (id, model, hash, mtime, size, v) "
        "VALUES (?1, 'embeddinggemma-300m-q4', 0, 0, 0, ?2)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, id).bind_blob(2, v.data(), v.size() * sizeof(float));
    ASSERT_TRUE(stmt->run());
  };
  ASSERT_TRUE(library.db.exec("BEGIN"));
  put("in-transaction", centre);
  ASSERT_TRUE(library.db.exec("DELETE FROM vectors WHERE id LIKE 'v2%'"));
  expect_same(library, queries, "inside the transaction");
  ASSERT_TRUE(library.db.exec("ROLLBACK"));
  expect_same(library, queries, "after the rollback");
  ASSERT_TRUE(library.db.exec("BEGIN; DELETE FROM vectors WHERE id = 'v20'; SAVEPOINT s;"));
  put("v21", centre);
  expect_same(library, queries, "inside a savepoint");
  ASSERT_TRUE(library.db.exec("ROLLBACK TO s; COMMIT"));
  expect_same(library, queries, "after a savepoint rolled back");
  // Rows changed before a transaction that only reads (a listing holds one) are taken up in it,
  // and the rows changed after it ends are still seen.
  put("before-reading", stored[7]);
  ASSERT_TRUE(library.db.exec("BEGIN; SELECT count(*) FROM vectors"));
  expect_same(library, queries, "inside a transaction that only read");
  ASSERT_TRUE(library.db.exec("COMMIT"));
  put("before-reading", centre);
  ASSERT_TRUE(library.db.exec("DELETE FROM vectors WHERE id = 'v22'"));
  expect_same(library, queries, "after the transaction that only read");

  // Another connection: the copy loads again and searches go through SQL meanwhile.
  {
    auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(
        other->exec("DELETE FROM vectors WHERE id IN ('v30', 'v31'); "
                    "UPDATE vectors SET v = (SELECT v FROM vectors WHERE id = 'v40') WHERE id = 'v41'"));
  }
  lib.put_vector("while-loading", stored[7]);
  expect_same(library, {queries[0]}, "after another connection's commit", false);
  library.vectors->wait_loaded();
  expect_same(library, queries, "loaded again");
  // The whole table at once (DELETE without WHERE may skip row-by-row work in SQLite).
  ASSERT_TRUE(library.db.exec("DELETE FROM vectors"));
  expect_same(library, queries, "emptied");
  lib.put_vector("alone", centre);
  expect_same(library, queries, "refilled");
}

TEST_P(VectorIndexEquality, ValuesTheCodesCannotHold) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> big(DIMS, 3e38f), zero(DIMS, 0.0f), tiny(DIMS, 1e-42f),
      with_nan = unit({}, 1), with_inf = unit({}, 1), spread = unit({}, 1);
  with_nan[3] = nan;
  with_inf[5] = inf;
  spread[0] = 1e6f;  // one component dwarfs the rest: their codes are all 0
  int i = 0;
  for (const auto& v : {big, zero, tiny, with_nan, with_inf, spread, unit({}, 1)})
    lib.put_vector("x" + std::to_string(i++), v);
  library.vectors->wait_loaded();
  std::vector<float> query_big(DIMS, 1.0f), query_tiny(DIMS, 1e-30f);
  std::vector<Query> queries;
  for (const auto& q : {unit({}, 1), query_big, query_tiny, spread})
    for (float minimum : {-inf, -1e30f, 0.0f, 0.5f}) queries.push_back({q, minimum, 10});
  expect_same(library, queries, "special values");
  // A query holding NaN is left to SQL.
  std::vector<float> query_nan = unit({}, 1);
  query_nan[0] = nan;
  EXPECT_FALSE(library.vectors->nearest(library.db, query_nan, -1, 10));
}

TEST_P(VectorIndexEquality, ScoresOnlyTheRowsThatCanReachTheResult) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  std::vector<std::vector<float>> stored;
  for (int i = 0; i < 400; ++i) {
    stored.push_back(unit({}, 1));
    lib.put_vector("v" + std::to_string(i), stored.back());
  }
  library.vectors->wait_loaded();
  expect_same(library, {{stored[5], 0.15f, 14}, {stored[6], 0.25f, 200}}, "spread");
  ASSERT_TRUE(library.vectors->nearest(library.db, stored[5], -1, 14));
  EXPECT_LT(library.vectors->last_rescored(), 100u);
}

// Embeddings often carry a few dimensions with a large value of one sign in every row. Rows that
// arrive after the load may differ there (another sign, other large dimensions, a dimension that
// was zero in every loaded row, tiny and huge values): the centre the copy took stays valid.
TEST_P(VectorIndexEquality, LargeDimensionsOfOneSign) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  const std::vector<size_t> large = {2, 17, 31};
  auto with_large = [&](std::vector<float> v, float size, const std::vector<size_t>& dims) {
    std::normal_distribution<float> jitter(1.0f, 0.25f);
    double sum = 0;
    for (size_t i = 0; i < DIMS; ++i) {
      if (std::find(dims.begin(), dims.end(), i) != dims.end()) v[i] = size * jitter(rng) / std::sqrt(float{DIMS});
      if (i == 5) v[i] = 0;  // zero in every loaded row
      sum += static_cast<double>(v[i]) * v[i];
    }
    for (float& x : v) x = static_cast<float>(x / std::sqrt(sum));
    return v;
  };
  std::vector<std::vector<float>> topics, stored;
  for (int t = 0; t < 3; ++t) topics.push_back(with_large(unit({}, 1), 9, large));
  for (int i = 0; i < 300; ++i) {
    stored.push_back(with_large(unit(topics[static_cast<size_t>(i % 3)], i % 2 ? 0.05f : 0.3f), 9, large));
    lib.put_vector("v" + std::to_string(i), stored.back());
  }
  // Another connection's commit: the copy loads the whole table again and takes its centre then.
  {
    auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("DELETE FROM vectors WHERE id = 'v0'"));
  }
  EXPECT_FALSE(library.vectors->nearest(library.db, stored[1], 0, 10));
  library.vectors->wait_loaded();
  std::vector<float> flipped = stored[4];
  for (size_t i : large) flipped[i] = -flipped[i];
  std::vector<Query> queries;
  for (const auto& q : {topics[0], stored[7], flipped, unit({}, 1)})
    for (auto [minimum, n] : {std::pair{-2.0f, size_t{400}}, {0.3f, 10}, {0.9f, 3}}) queries.push_back({q, minimum, n});
  expect_same(library, queries, "loaded");

  std::vector<float> zero(DIMS, 0.0f), tiny = stored[8], huge = stored[9], one_huge = stored[10], in_fifth = stored[11];
  for (float& x : tiny) x *= 1e-41f;  // below the normal range
  for (float& x : huge) x *= 1e30f;
  one_huge[large[1]] = -3e38f;
  in_fifth[5] = 0.9f;
  const std::vector<std::pair<std::string, std::vector<float>>> later = {
      {"flipped", flipped},   {"elsewhere", with_large(unit({}, 1), 9, {0, 1, 39})},
      {"zero", zero},         {"tiny", tiny},
      {"huge", huge},         {"one-huge", one_huge},
      {"in-fifth", in_fifth}, {"v12", with_large(unit(topics[1], 0.05f), -12, large)}};
  for (const auto& [id, v] : later) {
    lib.put_vector(id, v);
    queries.push_back({v, -2.0f, 5});
    expect_same(library, queries, "after " + id);
  }
}

// Rows are found by row id in an open-addressed table: deletes in bulk between searches move
// the rows probed past them, and a row that is lost there would still be answered from memory.
TEST_P(VectorIndexEquality, ManyDeletesAndReinserts) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  const std::vector<float> centre = unit({}, 1);
  for (int i = 0; i < 1200; ++i) lib.put_vector("r" + std::to_string(i), unit(centre, 0.05f));
  library.vectors->wait_loaded();
  const std::vector<Query> queries = {{centre, -1.0f, 1300}, {centre, 0.9f, 20}};
  expect_same(library, queries, "loaded");
  std::uniform_int_distribution<int> pick(0, 1199);
  for (int round = 0; round < 4; ++round) {
    std::string ids;
    for (int i = 0; i < 150; ++i) ids += (ids.empty() ? "'r" : ", 'r") + std::to_string(pick(rng)) + "'";
    ASSERT_TRUE(library.db.exec("DELETE FROM vectors WHERE id IN (" + ids + ")"));
    for (int i = 0; i < 40; ++i) lib.put_vector("r" + std::to_string(pick(rng)), unit(centre, 0.05f));
    for (int i = 0; i < 40; ++i) lib.put_vector("n" + std::to_string(round * 40 + i), unit(centre, 0.05f));
    expect_same(library, queries, "round " + std::to_string(round));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorIndexEquality, ::testing::Values(CodePath::Wide, CodePath::Portable),
                         [](const auto& info) { return info.param == CodePath::Wide ? "Wide" : "Portable"; });

// The coarse pass must leave few rows to score exactly when every row has a few large
// dimensions of one sign: with a scale per row they set, every code's step grew with them and the
// bounds let many times more rows through.
TEST(VectorIndex, LargeDimensionsOfOneSignLeaveFewRowsToScore) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  constexpr size_t dims = 256;
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  auto normalized = [](std::vector<float> v) {
    double sum = 0;
    for (float x : v) sum += static_cast<double>(x) * x;
    for (float& x : v) x = static_cast<float>(x / std::sqrt(sum));
    return v;
  };
  const float typical = 1 / std::sqrt(float{dims});
  auto add_large = [&](std::vector<float> v) {
    for (size_t k = 0; k < 6; ++k)
      v[k * 40 + 3] = (k % 2 ? -1.0f : 1.0f) * (8.0f + k) * typical * (1 + 0.25f * normal(rng));
    return v;
  };
  std::vector<std::vector<float>> topics;
  for (int t = 0; t < 16; ++t) {
    std::vector<float> c(dims);
    for (float& x : c) x = normal(rng) * typical;
    topics.push_back(normalized(add_large(c)));
  }
  for (int i = 0; i < 3000; ++i) {
    std::vector<float> v = topics[static_cast<size_t>(i % 16)];
    const float noise = std::uniform_real_distribution<float>(0.5f, 1.5f)(rng) * typical;
    for (float& x : v) x += noise * normal(rng);
    lib.put_vector("v" + std::to_string(i), normalized(add_large(v)));
  }
  library.vectors->wait_loaded();
  auto hits = library.vectors->nearest(library.db, topics[0], 0.25f, 20);
  ASSERT_TRUE(hits && *hits);
  ASSERT_EQ((*hits)->size(), 20u);
  EXPECT_LT(library.vectors->last_rescored(), 150u);  // of 3000 rows
}

TEST(VectorIndex, RowsItCannotHoldLeaveTheSearchToSql) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  lib.put_vector("a", {1, 0, 0, 0});
  lib.put_vector("b", {0.5f, 0.5f, 0.5f, 0.5f});
  library.vectors->wait_loaded();
  const std::vector<float> e1 = {1, 0, 0, 0};
  ASSERT_TRUE(library.vectors->nearest(library.db, e1, 0, 10));
  // A value that is not a blob fails the scan through SQL; the copy leaves that to it.
  ASSERT_TRUE(
      library.db.exec("INSERT INTO vectors (id, model, hash, mtime, size, v) "
                      "VALUES ('c', 'embeddinggemma-300m-q4', 0, 0, 0, 'text')"));
  EXPECT_FALSE(library.vectors->nearest(library.db, e1, 0, 10));
  auto hits = nearest_items(lib.library(), e1, 0, 10);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), nearest_items(library.db, e1, 0, 10).error());
  ASSERT_TRUE(library.db.exec("DELETE FROM vectors WHERE id = 'c'"));
  auto back = library.vectors->nearest(library.db, e1, 0, 10);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(describe(**back), describe(*nearest_items(library.db, e1, 0, 10)));
}

}  // namespace
}  // namespace pebblenook
