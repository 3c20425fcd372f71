// The history file: findings over runs, acknowledgements, two writers at once, and files that
// are not sound histories refused and left byte for byte as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "veriprog/history.h"

namespace veriprog::history {
namespace {

namespace fs = std::filesystem;

class HistoryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vp-history-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = (dir_ / "nested" / "history.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Store> Open() {
    std::string error;
    auto store = Store::Open(path_, &error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  static history::Run Check(const std::string& company = "1") {
    history::Run r;
    r.operation = "check accounts";
    r.scope = {"db.example", "ledger", company, "accounts", "2024/1", ""};
    r.exit_code = 1;
    return r;
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Refusal(const std::string& path) {
    std::string error;
    EXPECT_FALSE(Store::Open(path, &error));
    return error;
  }

  fs::path dir_;
  std::string path_;
};

std::map<std::string, FindingState> States(const std::vector<RunFinding>& findings) {
  std::map<std::string, FindingState> m;
  for (const auto& f : findings)
    m[f.finding.key] = f.state;
  return m;
}

TEST_F(HistoryStore, NewKnownAndAcknowledgedFindingsAcrossRuns) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  const std::int64_t first = store->Record(Check(), {{"a", "D=1.00"}, {"b", "D=2.00"}}, "", &error);
  ASSERT_GT(first, 0) << error;
  auto states = States(store->Findings(first, &error));
  EXPECT_EQ(states["a"], FindingState::kNew);
  EXPECT_EQ(states["b"], FindingState::kNew);

  // Another company's run in between is another scope: it does not make "a" old news.
  store->Record(Check("2"), {{"c", "D=5.00"}}, "", &error);
  history::Run failed = Check();
  failed.exit_code = 3;  // a failed run flagged nothing, and is no previous run to compare with
  store->Record(failed, {}, "", &error);
  const std::int64_t second =
      store->Record(Check(), {{"a", "D=1.00"}, {"b", "D=2.00"}, {"n", "D=9.00"}}, "", &error);
  states = States(store->Findings(second, &error));
  EXPECT_EQ(states["a"], FindingState::kKnown);
  EXPECT_EQ(states["n"], FindingState::kNew);

  EXPECT_EQ(store->Acknowledge({"a", "b"}, "known since the migration", nullptr, &error), 2)
      << error;
  EXPECT_EQ(store->Acknowledge({"never-flagged"}, "x", nullptr, &error), 0);
  EXPECT_NE(error.find("never-flagged"), std::string::npos);

  // "b" moved by a cent: its acknowledgement goes, and it is news again only if the previous
  // run did not flag it; here it did, so it is known.
  const std::int64_t third = store->Record(Check(), {{"a", "D=1.00"}, {"b", "D=2.01"}}, "", &error);
  const auto findings = store->Findings(third, &error);
  states = States(findings);
  EXPECT_EQ(states["a"], FindingState::kAcknowledged);
  EXPECT_EQ(states["b"], FindingState::kKnown);
  for (const auto& f : findings) {
    if (f.finding.key == "a") {
      EXPECT_EQ(f.first_seen, first);
    }
  }

  const auto story = store->KeyStory("accounts:1:2024/1:CONTO=1", &error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(store->Trend(Check(), 10, &error).size(), 3u);  // the failed run is no point
  EXPECT_TRUE(store->LastSuccess(Check(), &error));
}

TEST_F(HistoryStore, TwoWritersAtOnceLoseNothing) {
  ASSERT_TRUE(Open());  // made once; each writer opens it as its own process would
  constexpr int kRuns = 150;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto store = Store::Open(path_, &error);
      int ok = store ? 0 : 1;
      for (int i = 0; store && i < kRuns; ++i) {
        if (store->Record(Check(std::to_string(getpid())), {{"k" + std::to_string(i), "1"}},
                          std::string(2000, 'x'), &error) <= 0)
          ok = 1;
      }
      _exit(ok);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = Open();
  std::string error;
  EXPECT_EQ(store->Runs(1000, 0, &error).size(), 2u * kRuns) << error;
}

TEST_F(HistoryStore, FilesThatAreNotSoundHistoriesAreRefusedUntouched) {
  {
    auto store = Open();
    std::string error;
    for (int i = 0; i < 200; ++i)
      store->Record(Check(), {{"k" + std::to_string(i), std::string(300, 'a')}}, "", &error);
  }
  fs::remove(path_ + "-wal");
  fs::remove(path_ + "-shm");
  const std::string whole = Bytes(path_);
  ASSERT_GT(whole.size(), 8192u);

  const std::string truncated = (dir_ / "truncated.db").string();
  std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
  EXPECT_NE(Refusal(truncated).find("truncated"), std::string::npos);
  EXPECT_EQ(Bytes(truncated), whole.substr(0, whole.size() / 2));

  const std::string empty = (dir_ / "empty.db").string();
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_NE(Refusal(empty).find("empty"), std::string::npos);
  EXPECT_EQ(fs::file_size(empty), 0u);

  const std::string text = (dir_ / "notes.txt").string();
  std::ofstream(text) << "not a database at all, but long enough to have a header of sorts....."
                         "............................................................\n";
  const std::string before = Bytes(text);
  EXPECT_NE(Refusal(text).find("not an SQLite file"), std::string::npos);
  EXPECT_EQ(Bytes(text), before);

  // Another program's SQLite database.
  const std::string foreign = (dir_ / "foreign.db").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string theirs = Bytes(foreign);
  EXPECT_NE(Refusal(foreign).find("not a veriprog history"), std::string::npos);
  EXPECT_EQ(Bytes(foreign), theirs);

  // A page in the middle overwritten: SQLite's own look over it finds the damage.
  const std::string damaged = (dir_ / "damaged.db").string();
  std::string bytes = whole;
  for (std::size_t i = 4096 * 2; i < 4096 * 2 + 4096; ++i)
    bytes[i] = static_cast<char>(i * 7);
  std::ofstream(damaged, std::ios::binary) << bytes;
  const std::string refused = Refusal(damaged);
  EXPECT_TRUE(refused.find("damaged") != std::string::npos ||
              refused.find("malformed") != std::string::npos)
      << refused;
  EXPECT_EQ(Bytes(damaged), bytes);

  // The sound one still opens.
  EXPECT_TRUE(Open());
}

TEST_F(HistoryStore, PruneForgetsOldRunsWithTheirChangeSets) {
  auto store = Open();
  std::string error;
  history::Run old = Check();
  old.started = "2020-01-01T00:00:00Z";
  const std::int64_t gone = store->Record(old, {{"a", "1"}}, "{\"change_set_version\":1}", &error);
  const std::int64_t kept = store->Record(Check(), {{"a", "1"}}, "", &error);
  EXPECT_EQ(store->Prune(30, &error), 1) << error;
  EXPECT_FALSE(store->Get(gone, &error));
  EXPECT_TRUE(store->ChangeSet(gone, &error).empty());
  EXPECT_TRUE(store->Get(kept, &error));
  EXPECT_EQ(store->Prune(-1, &error), 0);
  EXPECT_FALSE(error.empty());
}

TEST(HistoryLocation, ServerAndDatabaseWithoutCredentials) {
  Scope s;
  LocateConnection("postgresql://anna:secret@db.example:5433/ledger?sslmode=require", s);
  EXPECT_EQ(s.server, "db.example:5433");
  EXPECT_EQ(s.database, "ledger");
  s = {};
  LocateConnection(
      "Driver={ODBC Driver 18 for SQL Server};Server=tcp:sql1,1433;Database=CONTA;"
      "UID=u;PWD=p",
      s);
  EXPECT_EQ(s.server, "tcp:sql1,1433");
  EXPECT_EQ(s.database, "CONTA");
  s = {};
  LocateConnection("host=10.0.0.5 port=5432 dbname=ledger password=x", s);
  EXPECT_EQ(s.server, "10.0.0.5:5432");
  EXPECT_EQ(s.database, "ledger");
}

}  // namespace
}  // namespace veriprog::history
