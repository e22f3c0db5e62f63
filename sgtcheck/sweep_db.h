// The sweep's database: one row per swept file in SQLite (WAL journal, one
// writer, rows written in transactions of many files). A row says what the
// file was when it was tested (size, modification time, content hash), what
// the pass said, and under which signatures and configuration, so that a
// later sweep can tell which files it need not test again.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

struct SweepRow {
  std::string path;  // host path as swept (the key)
  int64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
  std::string hash;      // SHA-256 of the file's bytes
  std::string members;   // SHA-256 of the unpacked member set; empty for a file that is no archive
  std::string verdict;   // as the verdict record words it
  std::string reason;
  std::string signature;          // the scanner's name for a find
  std::string signature_version;  // fingerprint of the signature database
  std::string config_hash;        // SHA-256 of the SGT.CFG
  int exit_status = 0;            // sgtcheck's status for the file
  std::string description;        // first line of the finished description
  int64_t tested_at = 0;          // seconds since the epoch
};

class SweepDb {
 public:
  SweepDb() = default;
  SweepDb(const SweepDb&) = delete;
  SweepDb& operator=(const SweepDb&) = delete;
  ~SweepDb();

  // Opens (creating when missing) the database file; false with *error set.
  bool open(const std::string& path, std::string* error /* OUT */);
  bool is_open() const { return db_ != nullptr; }

  // The row of a path; false when there is none.
  bool find(const std::string& path, SweepRow* row /* OUT */);
  // The first other row with the same member set, for duplicates.
  bool find_members(const std::string& members, const std::string& not_path, SweepRow* row /* OUT */);
  // Adds or replaces a row inside the open transaction (begun when needed).
  bool put(const SweepRow& row, std::string* error /* OUT */);
  // Ends the open transaction, if any.
  bool commit(std::string* error /* OUT */);
  // Calls visit for every row, in path order, one at a time (memory stays
  // flat); stops early when visit returns false.
  bool each(const std::function<bool(const SweepRow&)>& visit, std::string* error /* OUT */);
  // Copies every row of another sweep database into this one (a shard's rows
  // join the whole); a path already here keeps the newer test.
  bool merge_from(const std::string& other_path, std::string* error /* OUT */);

 private:
  bool exec(const char* sql, std::string* error);
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
};
