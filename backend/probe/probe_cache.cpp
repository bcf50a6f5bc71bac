#include "probe/probe_cache.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The meaning of an entry, bumped by hand when it changes in a way the
// records' tables do not show (what a member holds, how the probe finds
// it). 7: records kept packed (their table's values in order).
constexpr uint32_t kMeaning = 7;

// How long a writer waits for another process's transaction to end.
constexpr int kBusyMilliseconds = 5000;
// A hit renews an entry's "seen" time once it is this old: a warm run
// writes nothing the next hour, and pruning by days needs no finer clock.
constexpr int64_t kRenewSeconds = 24 * 3600;
// Renewals are written in transactions of this many.
constexpr size_t kRenewBatch = 512;
// How long a batch of lookups keeps one read transaction: long enough that
// a warm run takes the lock once per hundreds of files, short enough that
// another process's checkpoint is held back no longer than this.
constexpr auto kReadSpan = std::chrono::milliseconds(100);
// The hits and misses of this many runs are kept for `cache stats`.
constexpr int kRunsKept = 20;

constexpr const char* kSchema = R"(
CREATE TABLE entries (
  path TEXT NOT NULL PRIMARY KEY,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  changed_ns INTEGER NOT NULL,
  tools TEXT NOT NULL,
  seen INTEGER NOT NULL,
  file BLOB,
  failure TEXT,
  CHECK ((file IS NULL) <> (failure IS NULL))
);
CREATE INDEX entries_seen ON entries (seen);
CREATE TABLE runs (
  ended INTEGER NOT NULL,
  hits INTEGER NOT NULL,
  misses INTEGER NOT NULL
);
)";

// The parameters store_entry binds, after "INSERT OR ...".
constexpr const char* kStoreEntry =
    " INTO entries (path, device, inode, size, modified_ns, changed_ns, tools, seen, file, failure)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

bool is_damage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

}  // namespace

struct ProbeCacheDb {
  sqlite3* handle = nullptr;
  Statement lookup, store, forget, renew;
  std::vector<std::string> renewals;  // paths whose "seen" is to be renewed
  uint64_t hits = 0, misses = 0;      // since the last flush
  std::optional<platform::FileStamp> opened;  // the file as it was when opened
  bool batching = false;  // lookups may share a read transaction
  bool reading = false;   // a read transaction is open
  std::chrono::steady_clock::time_point read_since;

  ~ProbeCacheDb() {
    lookup.reset();
    store.reset();
    forget.reset();
    renew.reset();
    sqlite3_close_v2(handle);
  }
};

namespace {

// ---- statements ----

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The stamp's unsigned numbers are kept by their bit pattern.
void bind_stamp(sqlite3_stmt* statement, int first, const platform::FileStamp& s) {
  sqlite3_bind_int64(statement, first, static_cast<int64_t>(s.device));
  sqlite3_bind_int64(statement, first + 1, static_cast<int64_t>(s.inode));
  sqlite3_bind_int64(statement, first + 2, static_cast<int64_t>(s.size));
  sqlite3_bind_int64(statement, first + 3, s.modified_ns);
  sqlite3_bind_int64(statement, first + 4, s.changed_ns);
}

platform::FileStamp column_stamp(sqlite3_stmt* statement, int first) {
  return {static_cast<uint64_t>(sqlite3_column_int64(statement, first)),
          static_cast<uint64_t>(sqlite3_column_int64(statement, first + 1)),
          static_cast<uint64_t>(sqlite3_column_int64(statement, first + 2)), sqlite3_column_int64(statement, first + 3),
          sqlite3_column_int64(statement, first + 4)};
}

// The bytes of a column, valid until the statement steps or resets; none for null.
std::optional<std::string_view> column_bytes(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  const void* bytes = sqlite3_column_blob(statement, column);
  size_t size = size_t(sqlite3_column_bytes(statement, column));
  return std::string_view(bytes ? static_cast<const char*>(bytes) : "", size);
}

std::optional<std::string> column_text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column));
}

// Runs a statement that gives no rows and leaves it ready for the next use.
int run(sqlite3_stmt* statement) {
  int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code;
}

int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

std::optional<int64_t> single_number(sqlite3* db, const char* sql, int& code) {
  Statement statement = prepare(db, sql);
  if (!statement) {
    code = sqlite3_errcode(db);
    return std::nullopt;
  }
  code = sqlite3_step(statement.get());
  if (code != SQLITE_ROW) return std::nullopt;
  code = SQLITE_OK;
  return sqlite3_column_int64(statement.get(), 0);
}

// ---- batched reads ----

// Ends the read transaction a batch of lookups holds. Comes before every
// write (one made from inside it would find its snapshot stale and fail)
// and before anything that takes long.
void end_read(ProbeCacheDb& db) {
  if (!db.reading) return;
  db.reading = false;
  execute(db.handle, "COMMIT");
}

// Before a lookup: in a batch, one read transaction serves the lookups of
// kReadSpan; outside one, each lookup is its own.
void begin_read(ProbeCacheDb& db) {
  if (!db.batching) return;
  const auto now = std::chrono::steady_clock::now();
  if (db.reading && now - db.read_since < kReadSpan) return;
  end_read(db);
  if (execute(db.handle, "BEGIN") != SQLITE_OK) return;
  db.reading = true;
  db.read_since = now;
}

// ---- opening ----

using Db = std::unique_ptr<ProbeCacheDb, ProbeCacheDbClose>;

enum class Opening { ready, damaged, unusable };

// Gives the schema to a new database; tells a database of ours from one of
// another build or program.
Opening settle_schema(sqlite3* db) {
  int code = SQLITE_OK;
  auto version = single_number(db, "PRAGMA user_version", code);
  if (!version) return is_damage(code) ? Opening::damaged : Opening::unusable;
  if (*version == probe_cache_format()) return Opening::ready;
  if (*version != 0) return Opening::damaged;
  // Perhaps new: made under the write lock, so that two processes starting
  // together do not both make it.
  if ((code = execute(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return is_damage(code) ? Opening::damaged : Opening::unusable;
  version = single_number(db, "PRAGMA user_version", code);
  auto tables = single_number(db, "SELECT count(*) FROM sqlite_schema", code);
  Opening opening = Opening::unusable;
  if (!version || !tables) opening = is_damage(code) ? Opening::damaged : Opening::unusable;
  else if (*version == probe_cache_format()) opening = Opening::ready;
  else if (*version != 0 || *tables != 0) opening = Opening::damaged;  // someone else's database
  else if (execute(db, kSchema) == SQLITE_OK &&
           execute(db, ("PRAGMA user_version = " + std::to_string(probe_cache_format())).c_str()) == SQLITE_OK)
    opening = Opening::ready;
  execute(db, opening == Opening::ready ? "COMMIT" : "ROLLBACK");
  return opening;
}

bool prepare_statements(ProbeCacheDb& db) {
  db.lookup = prepare(db.handle,
                      "SELECT device, inode, size, modified_ns, changed_ns, tools, seen, file, failure"
                      " FROM entries WHERE path = ?1");
  db.store = prepare(db.handle, ("INSERT OR REPLACE" + std::string(kStoreEntry)).c_str());
  db.forget = prepare(db.handle, "DELETE FROM entries WHERE path = ?1");
  db.renew = prepare(db.handle, "UPDATE entries SET seen = ?1 WHERE path = ?2");
  return db.lookup && db.store && db.forget && db.renew;
}

// The connection, also when the file is damaged (its `opened` tells which
// file that was).
std::pair<Db, Opening> connect(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  Db db(new ProbeCacheDb);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db->handle, flags, nullptr) != SQLITE_OK) return {nullptr, Opening::unusable};
  db->opened = platform::file_stamp(file);
  sqlite3_busy_timeout(db->handle, kBusyMilliseconds);
  // Before anything is written to a new database: an entry is a few
  // kilobytes, and pages of 4 KB would hold one each, half empty.
  execute(db->handle, "PRAGMA page_size = 16384");
  // The first read of a file that is not a database fails here.
  int code = execute(db->handle, "PRAGMA journal_mode = WAL");
  if (is_damage(code)) return {std::move(db), Opening::damaged};
  // In WAL mode a commit that is not flushed can only be lost in a power
  // cut, never torn: the cache may forget, never lie.
  execute(db->handle, "PRAGMA synchronous = NORMAL");
  // The log is emptied at each checkpoint; this keeps a big transaction (the
  // old cache taken over) from leaving it hundreds of megabytes long.
  execute(db->handle, "PRAGMA journal_size_limit = 16777216");
  Opening opening = settle_schema(db->handle);
  if (opening == Opening::ready && !prepare_statements(*db))
    opening = is_damage(sqlite3_errcode(db->handle)) ? Opening::damaged : Opening::unusable;
  return {std::move(db), opening};
}

// Moves a damaged database out of the way, keeping the last one for a look;
// closes `db` first. Another process may have done so already and made a
// new one: a file that is not the one `db` opened is left alone.
void set_aside(const fs::path& file, Db db) {
  const auto opened = db ? db->opened : std::nullopt;
  db.reset();
  const auto now = platform::file_stamp(file);
  if (!opened || !now || now->device != opened->device || now->inode != opened->inode) return;
  std::error_code ec;
  fs::path aside = file;
  aside.replace_extension(".damaged" + file.extension().string());
  fs::remove(aside, ec);
  if (platform::rename_no_replace(file, aside)) fs::remove(file, ec);
  // A log left beside the new database would be read as its own.
  fs::remove(file.string() + "-wal", ec);
  fs::remove(file.string() + "-shm", ec);
}

Db ready_or_none(std::pair<Db, Opening> connection) {
  if (connection.second != Opening::ready) return nullptr;
  return std::move(connection.first);
}

Db open_or_rebuild(const fs::path& file) {
  auto connection = connect(file);
  if (connection.second != Opening::damaged) return ready_or_none(std::move(connection));
  set_aside(file, std::move(connection.first));
  return ready_or_none(connect(file));
}

// After a statement found the database damaged: the rest of the run uses a
// new one.
void rebuild(ProbeCache& cache) {
  set_aside(cache.file, std::move(cache.db));
  cache.db = open_or_rebuild(cache.file);
}

void check(ProbeCache& cache, int code) {
  if (is_damage(code)) rebuild(cache);
}

// ---- the JSON cache of earlier versions ----

// The whole text of the old cache file; none when it cannot be read.
std::optional<std::string> read_legacy_cache_text(const fs::path& file) {
  constexpr uint64_t kMaxBytes = 512u << 20;
  std::string text;
  if (platform::read_small_file(file, kMaxBytes, text)) return std::nullopt;
  return text;
}

struct LegacyEntry {
  std::string path;
  platform::FileStamp stamp;
  ProbeOutcome outcome;
};
using TakeEntry = std::function<void(LegacyEntry)>;

platform::FileStamp read_stamp(const Json& value) {
  if (!value.is_array() || value.size() != 5) wrong_type(value, "a stamp of five numbers");
  return platform::FileStamp{read_u64(value[0]), read_u64(value[1]), read_u64(value[2]), read_i64(value[3]),
                             read_i64(value[4])};
}

LegacyEntry read_legacy_entry(const Json& value) {
  if (!value.is_object()) wrong_type(value, "an entry");
  LegacyEntry entry{read_string(value.at("path")), read_stamp(value.at("stamp")), std::string()};
  if (value.contains("failure")) {
    entry.outcome = read_string(value["failure"]);
    return entry;
  }
  auto file = read_probed_file(value.at("file"));
  if (auto* fault = std::get_if<std::string>(&file)) throw ReadFault{*fault};
  // An entry filed under another path than its record's is not ours.
  if (std::get<ProbedFile>(file).path != entry.path) throw ReadFault{"entry path mismatch"};
  entry.outcome = std::get<ProbedFile>(std::move(file));
  return entry;
}

// The entries, each handed on as soon as its tree is built and the tree
// dropped.
class LegacyEntriesFrame : public StreamFrame {
 public:
  explicit LegacyEntriesFrame(const TakeEntry& take) : take_(take) {}
  std::optional<StreamTarget> item() override {
    return StreamTarget{[this](const Json& value) { take_(read_legacy_entry(value)); }, nullptr, true};
  }

 private:
  const TakeEntry& take_;
};

// {"format": …, "tools": …, "entries": […]}, the format and the tools first.
class LegacyDocumentFrame : public StreamFrame {
 public:
  LegacyDocumentFrame(const std::string& tools, const TakeEntry& take) : tools_(tools), take_(take) {}

  std::optional<StreamTarget> member(const std::string& key) override {
    if (key == "format")
      return StreamTarget{[this](const Json& value) {
        if (value != probe_cache_format()) throw ReadFault{"written by another build"};
        format_known_ = true;
      }};
    if (key == "tools")
      return StreamTarget{[this](const Json& value) {
        if (value != tools_) throw ReadFault{"written with other tools"};
        tools_known_ = true;
      }};
    if (key != "entries") return std::nullopt;
    if (!format_known_ || !tools_known_) throw ReadFault{"entries before the header"};
    return StreamTarget{[](const Json& value) { wrong_type(value, "a sequence of entries"); },
                        [this](char bracket) -> std::unique_ptr<StreamFrame> {
                          if (bracket != '[') return nullptr;
                          return std::make_unique<LegacyEntriesFrame>(take_);
                        }};
  }

 private:
  const std::string& tools_;
  const TakeEntry& take_;
  bool format_known_ = false, tools_known_ = false;
};

// Hands on the entries of an old cache made with `tools`; false when the
// text is not such a cache (entries handed on before the fault stand).
bool read_legacy_cache(const std::string& text, const std::string& tools, const TakeEntry& take) {
  if (!is_valid_utf8(text)) return false;
  StreamTarget document{[](const Json& value) { wrong_type(value, "a cache document"); },
                        [&](char bracket) -> std::unique_ptr<StreamFrame> {
                          if (bracket != '{') return nullptr;
                          return std::make_unique<LegacyDocumentFrame>(tools, take);
                        }};
  try {
    return !read_streamed(text, document);
  } catch (...) {
    return false;
  }
}

// ---- entries ----

struct StoredOutcome {
  std::optional<std::string> file;
  std::optional<std::string> failure;
};

// None for a text that is not UTF-8, which no entry can hold.
std::optional<StoredOutcome> stored_outcome(const ProbeOutcome& outcome) {
  if (auto* failure = std::get_if<std::string>(&outcome)) {
    if (!is_valid_utf8(*failure)) return std::nullopt;
    return StoredOutcome{std::nullopt, *failure};
  }
  // Text the JSON form cannot carry is never stored: every record read
  // back can be sent on.
  const ProbedFile& file = std::get<ProbedFile>(outcome);
  try {
    JsonText check;
    write_json(check, file);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  return StoredOutcome{packed(file, probed_file_fields()), std::nullopt};
}

int store_entry(sqlite3_stmt* store, const std::string& tools, const std::string& path,
                const platform::FileStamp& stamp, const StoredOutcome& outcome) {
  bind_text(store, 1, path);
  bind_stamp(store, 2, stamp);
  bind_text(store, 7, tools);
  sqlite3_bind_int64(store, 8, probe_cache_now());
  if (outcome.file) sqlite3_bind_blob(store, 9, outcome.file->data(), int(outcome.file->size()), SQLITE_TRANSIENT);
  else bind_text(store, 10, *outcome.failure);
  return run(store);
}

// The outcome kept for `path`; none when the entry is not one we wrote.
std::optional<ProbeOutcome> read_outcome(const std::string& path, std::optional<std::string_view> file,
                                         const std::optional<std::string>& failure) {
  if (failure && !file) return ProbeOutcome{*failure};
  if (!file) return std::nullopt;
  ProbedFile record;
  try {
    record = unpacked(*file, probed_file_fields());
  } catch (const ReadFault&) {
    return std::nullopt;
  }
  // A record filed under another path than its own is not ours.
  if (record.path != path) return std::nullopt;
  return ProbeOutcome{std::move(record)};
}

void migrate_legacy_cache(ProbeCache& cache) {
  const fs::path legacy = cache.file.parent_path() / "probe-cache.json";
  std::error_code ec;
  if (!fs::exists(legacy, ec)) return;
  ProbeCacheDb& db = *cache.db;
  // Entries already here are newer than the old file's.
  Statement insert = prepare(db.handle, ("INSERT OR IGNORE" + std::string(kStoreEntry)).c_str());
  if (!insert || execute(db.handle, "BEGIN IMMEDIATE") != SQLITE_OK) return;  // another time
  int failed = SQLITE_OK;
  auto take = [&](LegacyEntry entry) {
    auto stored = stored_outcome(entry.outcome);
    if (stored && failed == SQLITE_OK) failed = store_entry(insert.get(), cache.tools, entry.path, entry.stamp, *stored);
  };
  // A damaged or foreign old file has nothing to give; it goes all the same.
  if (auto text = read_legacy_cache_text(legacy)) read_legacy_cache(*text, cache.tools, take);
  if (failed != SQLITE_OK || execute(db.handle, "COMMIT") != SQLITE_OK) {
    execute(db.handle, "ROLLBACK");
    return check(cache, failed);
  }
  fs::remove(legacy, ec);
}

int prune_before(ProbeCacheDb& db, int64_t cutoff, uint64_t& removed) {
  removed = 0;
  Statement remove = prepare(db.handle, "DELETE FROM entries WHERE seen < ?1");
  if (!remove) return sqlite3_errcode(db.handle);
  sqlite3_bind_int64(remove.get(), 1, cutoff);
  int code = run(remove.get());
  if (code == SQLITE_OK) removed = static_cast<uint64_t>(sqlite3_changes(db.handle));
  return code;
}

// Cheap when nothing is old: the index on "seen" answers, and no write lock
// is taken.
void prune_if_due(ProbeCache& cache) {
  const int64_t cutoff = probe_cache_now() - kProbeCacheKeepSeconds;
  Statement any_old = prepare(cache.db->handle, "SELECT 1 FROM entries WHERE seen < ?1 LIMIT 1");
  if (!any_old) return;
  sqlite3_bind_int64(any_old.get(), 1, cutoff);
  int code = sqlite3_step(any_old.get());
  any_old.reset();
  uint64_t removed = 0;
  if (code == SQLITE_ROW) code = prune_before(*cache.db, cutoff, removed);
  check(cache, code);
}

void write_renewals(ProbeCacheDb& db) {
  end_read(db);
  if (db.renewals.empty()) return;
  if (execute(db.handle, "BEGIN IMMEDIATE") == SQLITE_OK) {
    const int64_t now = probe_cache_now();
    for (const auto& path : db.renewals) {
      sqlite3_bind_int64(db.renew.get(), 1, now);
      bind_text(db.renew.get(), 2, path);
      run(db.renew.get());
    }
    if (execute(db.handle, "COMMIT") != SQLITE_OK) execute(db.handle, "ROLLBACK");
  }
  db.renewals.clear();  // a renewal missed makes an entry look older than it is: pruned a little early at worst
}

void write_run(ProbeCacheDb& db) {
  end_read(db);
  if (db.hits + db.misses == 0) return;
  Statement insert = prepare(db.handle, "INSERT INTO runs (ended, hits, misses) VALUES (?1, ?2, ?3)");
  if (!insert) return;
  sqlite3_bind_int64(insert.get(), 1, probe_cache_now());
  sqlite3_bind_int64(insert.get(), 2, static_cast<int64_t>(db.hits));
  sqlite3_bind_int64(insert.get(), 3, static_cast<int64_t>(db.misses));
  if (run(insert.get()) == SQLITE_OK) {
    const std::string keep = std::to_string(kRunsKept);
    execute(db.handle, ("DELETE FROM runs WHERE rowid <= (SELECT max(rowid) FROM runs) - " + keep).c_str());
  }
  db.hits = db.misses = 0;
}

std::string fault_text(ProbeCache& cache) {
  if (!cache.db) return "the probe cache cannot be opened";
  return std::string("the probe cache: ") + sqlite3_errmsg(cache.db->handle);
}

}  // namespace

void ProbeCacheDbClose::operator()(ProbeCacheDb* db) const {
  try {
    write_renewals(*db);
    write_run(*db);
  } catch (...) {
    // Housekeeping: at worst a run's figures or renewals are missed.
  }
  delete db;
}

int64_t probe_cache_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<fs::path> probe_cache_file() {
  const char* setting = std::getenv("TARNWICK_PROBE_CACHE");
  if (setting && std::string_view(setting) == "off") return std::nullopt;
  auto root = platform::local_cache_dir();
  if (!root) return std::nullopt;
  return *root / "tarnwick" / "probe-cache.sqlite";
}

std::string tool_builds_key(const std::vector<fs::path>& tools) {
  std::string key;
  for (const auto& tool : tools) {
    auto stamp = platform::file_stamp(tool);
    key += tool.string() +
           (stamp ? Json::array({stamp->device, stamp->inode, stamp->size, stamp->modified_ns, stamp->changed_ns}).dump()
                  : "none") +
           ";";
  }
  return key;
}

ProbeCache open_probe_cache(const std::optional<fs::path>& file, std::string tools, bool prune_at_open) {
  ProbeCache cache;
  if (!file) return cache;
  try {
    cache.db = open_or_rebuild(*file);
    if (!cache.db) return cache;
    cache.file = *file;
    cache.tools = std::move(tools);
    // Only a caller that knows the tools can tell which old entries hold.
    if (!cache.tools.empty()) migrate_legacy_cache(cache);
    if (cache.db && prune_at_open) prune_if_due(cache);
    if (!cache.db) cache.file.clear();
  } catch (...) {
    cache = ProbeCache{};  // an optimisation only: the run goes on without it
  }
  return cache;
}

std::optional<ProbeOutcome> cached_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp) {
  if (!cache.db) return std::nullopt;
  ProbeCacheDb& db = *cache.db;
  begin_read(db);
  sqlite3_stmt* lookup = db.lookup.get();
  bind_text(lookup, 1, path);
  std::optional<ProbeOutcome> found;
  int64_t seen = 0;
  int code = sqlite3_step(lookup);
  if (code == SQLITE_ROW && column_stamp(lookup, 0) == stamp && column_bytes(lookup, 5) == std::string_view(cache.tools)) {
    seen = sqlite3_column_int64(lookup, 6);
    found = read_outcome(path, column_bytes(lookup, 7), column_text(lookup, 8));
  }
  sqlite3_reset(lookup);
  sqlite3_clear_bindings(lookup);
  if (is_damage(code)) {
    rebuild(cache);
    return std::nullopt;
  }
  if (!found) {
    ++db.misses;
    end_read(db);  // the tools run next, for as long as they take
    return std::nullopt;
  }
  ++db.hits;
  // The record stands for the file with the entry's stamp, as when it was made.
  if (auto* file = std::get_if<ProbedFile>(&*found)) file->stamp = stamp;
  if (seen < probe_cache_now() - kRenewSeconds) {
    db.renewals.push_back(path);
    if (db.renewals.size() >= kRenewBatch) write_renewals(db);
  }
  return found;
}

void remember_probe(ProbeCache& cache, const std::string& path, const platform::FileStamp& stamp,
                    const ProbeOutcome& outcome) {
  if (!cache.db || !is_valid_utf8(path)) return;
  end_read(*cache.db);
  auto stored = stored_outcome(outcome);
  if (!stored) return;  // nothing is lost: the file is identified again next time
  check(cache, store_entry(cache.db->store.get(), cache.tools, path, stamp, *stored));
}

ProbeCacheBatch::ProbeCacheBatch(ProbeCache& cache) : cache_(cache) {
  if (!cache_.db) return;
  outer_ = cache_.db->batching;
  cache_.db->batching = true;
}

ProbeCacheBatch::~ProbeCacheBatch() {
  if (!cache_.db) return;  // a rebuilt database starts outside any batch
  end_read(*cache_.db);
  cache_.db->batching = outer_;
}

void end_probe_cache_read(ProbeCache& cache) {
  if (cache.db) end_read(*cache.db);
}

void flush_probe_cache(ProbeCache& cache) {
  if (!cache.db) return;
  write_renewals(*cache.db);
  write_run(*cache.db);
}

void forget_probes(ProbeCache& cache, const std::vector<std::string>& paths) {
  if (!cache.db || paths.empty()) return;
  ProbeCacheDb& db = *cache.db;
  end_read(db);
  int code = execute(db.handle, "BEGIN IMMEDIATE");
  for (const auto& path : paths) {
    if (code != SQLITE_OK) break;
    bind_text(db.forget.get(), 1, path);
    code = run(db.forget.get());
  }
  if (code == SQLITE_OK) code = execute(db.handle, "COMMIT");
  if (code != SQLITE_OK) execute(db.handle, "ROLLBACK");
  // A forgetting that failed leaves entries whose stamps no longer match.
  check(cache, code);
}

void forget_probes(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  try {
    auto file = probe_cache_file();
    std::error_code ec;
    if (!file || !fs::exists(*file, ec)) return;
    ProbeCache cache = open_probe_cache(file, {});
    forget_probes(cache, paths);
  } catch (...) {
    // Housekeeping: the stamps still make these entries miss.
  }
}

std::variant<ProbeCacheStats, std::string> probe_cache_stats(ProbeCache& cache) {
  if (!cache.db) return fault_text(cache);
  flush_probe_cache(cache);
  ProbeCacheStats stats;
  int code = SQLITE_OK;
  auto entries = single_number(cache.db->handle, "SELECT count(*) FROM entries", code);
  if (!entries) return fault_text(cache);
  stats.entries = static_cast<uint64_t>(*entries);
  std::error_code ec;
  for (const fs::path& part : {cache.file, fs::path(cache.file.string() + "-wal")}) {
    uintmax_t size = fs::file_size(part, ec);
    if (!ec) stats.bytes += size;
  }
  Statement runs = prepare(cache.db->handle, "SELECT ended, hits, misses FROM runs ORDER BY rowid DESC");
  if (!runs) return fault_text(cache);
  while (sqlite3_step(runs.get()) == SQLITE_ROW)
    stats.runs.push_back({sqlite3_column_int64(runs.get(), 0), static_cast<uint64_t>(sqlite3_column_int64(runs.get(), 1)),
                          static_cast<uint64_t>(sqlite3_column_int64(runs.get(), 2))});
  return stats;
}

std::variant<uint64_t, std::string> prune_probe_cache(ProbeCache& cache, int64_t now_s, int64_t keep_seconds) {
  if (!cache.db) return fault_text(cache);
  end_read(*cache.db);
  uint64_t removed = 0;
  if (prune_before(*cache.db, now_s - keep_seconds, removed) != SQLITE_OK) return fault_text(cache);
  return removed;
}

std::variant<uint64_t, std::string> clear_probe_cache(ProbeCache& cache) {
  if (!cache.db) return fault_text(cache);
  end_read(*cache.db);
  if (execute(cache.db->handle, "DELETE FROM entries") != SQLITE_OK) return fault_text(cache);
  uint64_t removed = static_cast<uint64_t>(sqlite3_changes(cache.db->handle));
  execute(cache.db->handle, "VACUUM");  // gives the space back
  return removed;
}

int probe_cache_format() {
  // FNV-1a over the meaning and the shape, folded into a positive 31-bit
  // number other than 0 (SQLite's user_version of a new database).
  static const int format = [] {
    uint32_t hash = 2166136261u;
    for (char c : std::to_string(kMeaning) + ";" + packed_shape(probed_file_fields()))
      hash = (hash ^ uint8_t(c)) * 16777619u;
    return int(hash % 0x7fffffffu) + 1;
  }();
  return format;
}

}  // namespace tarnwick
