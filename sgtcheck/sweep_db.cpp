// The sweep's rows in SQLite.
#include "sgtcheck/sweep_db.h"

#include <sqlite3.h>

namespace {

constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS files ("
    " path BLOB PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL, hash TEXT NOT NULL,"
    " members TEXT NOT NULL, verdict TEXT NOT NULL, reason TEXT NOT NULL, signature TEXT NOT NULL,"
    " signature_version TEXT NOT NULL, config_hash TEXT NOT NULL, exit_status INTEGER NOT NULL,"
    " description TEXT NOT NULL, tested_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS files_members ON files(members) WHERE members <> '';";

constexpr const char* Columns =
    "path, size, modified, hash, members, verdict, reason, signature, signature_version, config_hash,"
    " exit_status, description, tested_at";

std::string text_at(sqlite3_stmt* s, int column) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
  return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(s, column))) : std::string();
}

SweepRow row_at(sqlite3_stmt* s) {
  SweepRow r;
  r.path = text_at(s, 0);
  r.size = sqlite3_column_int64(s, 1);
  r.modified = sqlite3_column_int64(s, 2);
  r.hash = text_at(s, 3);
  r.members = text_at(s, 4);
  r.verdict = text_at(s, 5);
  r.reason = text_at(s, 6);
  r.signature = text_at(s, 7);
  r.signature_version = text_at(s, 8);
  r.config_hash = text_at(s, 9);
  r.exit_status = sqlite3_column_int(s, 10);
  r.description = text_at(s, 11);
  r.tested_at = sqlite3_column_int64(s, 12);
  return r;
}

// Paths are bytes (a host name need not be UTF-8): bound as blobs; the other
// texts are ours and UTF-8.
void bind_bytes(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_blob(s, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}
void bind_text(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

SweepDb::~SweepDb() {
  if (db_) {
    std::string ignored;
    commit(&ignored);
    sqlite3_close(db_);
  }
}

bool SweepDb::exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool SweepDb::open(const std::string& path, std::string* error) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Another sweep on the same database waits for the writer rather than
  // failing at once. WAL lets readers (a report, a single upload's duplicate
  // look-up) go on while the sweep writes; NORMAL syncs at checkpoints, and a
  // row lost to a crash is a file tested again, never a wrong row.
  sqlite3_busy_timeout(db_, 10000);
  if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) || !exec(Schema, error)) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

bool SweepDb::find(const std::string& path, SweepRow* row) {
  Statement q(db_, std::string("SELECT ") + Columns + " FROM files WHERE path = ?");
  bind_bytes(q.s, 1, path);
  if (sqlite3_step(q.s) != SQLITE_ROW) return false;
  *row = row_at(q.s);
  return true;
}

bool SweepDb::find_members(const std::string& members, const std::string& not_path, SweepRow* row) {
  if (members.empty()) return false;
  Statement q(db_, std::string("SELECT ") + Columns +
                       " FROM files WHERE members = ? AND path <> ? ORDER BY tested_at, path LIMIT 1");
  bind_text(q.s, 1, members);
  bind_bytes(q.s, 2, not_path);
  if (sqlite3_step(q.s) != SQLITE_ROW) return false;
  *row = row_at(q.s);
  return true;
}

bool SweepDb::put(const SweepRow& r, std::string* error) {
  if (!in_transaction_) {
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    in_transaction_ = true;
  }
  Statement q(db_, std::string("INSERT OR REPLACE INTO files (") + Columns +
                       ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bind_bytes(q.s, 1, r.path);
  sqlite3_bind_int64(q.s, 2, r.size);
  sqlite3_bind_int64(q.s, 3, r.modified);
  bind_text(q.s, 4, r.hash);
  bind_text(q.s, 5, r.members);
  bind_text(q.s, 6, r.verdict);
  bind_text(q.s, 7, r.reason);
  bind_text(q.s, 8, r.signature);
  bind_text(q.s, 9, r.signature_version);
  bind_text(q.s, 10, r.config_hash);
  sqlite3_bind_int(q.s, 11, r.exit_status);
  bind_text(q.s, 12, r.description);
  sqlite3_bind_int64(q.s, 13, r.tested_at);
  if (sqlite3_step(q.s) == SQLITE_DONE) return true;
  *error = sqlite3_errmsg(db_);
  return false;
}

bool SweepDb::commit(std::string* error) {
  if (!in_transaction_) return true;
  in_transaction_ = false;
  return exec("COMMIT", error);
}

bool SweepDb::each(const std::function<bool(const SweepRow&)>& visit, std::string* error) {
  Statement q(db_, std::string("SELECT ") + Columns + " FROM files ORDER BY path");
  int step;
  while ((step = sqlite3_step(q.s)) == SQLITE_ROW)
    if (!visit(row_at(q.s))) return true;
  if (step == SQLITE_DONE) return true;
  *error = sqlite3_errmsg(db_);
  return false;
}

bool SweepDb::merge_from(const std::string& other_path, std::string* error) {
  if (!commit(error)) return false;
  Statement attach(db_, "ATTACH DATABASE ? AS other");
  bind_text(attach.s, 1, other_path);
  if (sqlite3_step(attach.s) != SQLITE_DONE) {
    *error = sqlite3_errmsg(db_);
    return false;
  }
  const std::string copy =
      std::string("INSERT INTO files (") + Columns + ") SELECT " + Columns +
      " FROM other.files WHERE true ON CONFLICT(path) DO UPDATE SET"
      " size = excluded.size, modified = excluded.modified, hash = excluded.hash,"
      " members = excluded.members, verdict = excluded.verdict, reason = excluded.reason,"
      " signature = excluded.signature, signature_version = excluded.signature_version,"
      " config_hash = excluded.config_hash, exit_status = excluded.exit_status,"
      " description = excluded.description, tested_at = excluded.tested_at"
      " WHERE excluded.tested_at > files.tested_at";
  const bool copied = exec("BEGIN IMMEDIATE", error) && exec(copy.c_str(), error) && exec("COMMIT", error);
  if (!copied) exec("ROLLBACK", error);
  std::string ignored;
  exec("DETACH DATABASE other", copied ? error : &ignored);
  return copied;
}
