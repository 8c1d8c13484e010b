// The public database on PostgreSQL. One worker thread owns the connection and runs the saves in
// order, handing each outcome to the main queue; identifiers are fixed names from code, quoted by
// libpq, and values travel as parameters.

#include <libpq-fe.h>

#include <algorithm>
#include <set>

#include "platform/clouddb/PublicDatabase.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkerQueue.h"

namespace platform::clouddb {

namespace {

enum PostgresErrorCode { kConnectFailed = 1, kStatementFailed = 2, kBadIdentifier = 3, kBadValue = 4 };

// libpq takes values as C strings: one holding a NUL would be stored cut short and still succeed.
bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

class PostgresPublicDatabase final : public PublicDatabase {
 public:
  PostgresPublicDatabase(MainQueue& queue, std::string connectionString, int defaultConnectTimeoutSec)
      : queue_(queue),
        connectionString_(std::move(connectionString)),
        defaultConnectTimeout_(std::to_string(defaultConnectTimeoutSec)) {}

  ~PostgresPublicDatabase() override {
    worker_.close();
    if (connection_ != nullptr) PQfinish(connection_);
  }

  void save(CloudRecord record, Completion completion) override {
    worker_.post([this, record = std::move(record), completion = std::move(completion)]() mutable {
      Result<void> outcome = store(record);
      // The task holds only the caller's completion and the outcome, never the database, so it is
      // safe to run after the database is gone.
      if (completion) {
        queue_.post([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
          completion(std::move(outcome));
        });
      }
    });
  }

 private:
  Result<void> connect() {
    if (connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK) return Result<void>::success();
    if (connection_ != nullptr) {
      PQreset(connection_);
      if (PQstatus(connection_) == CONNECTION_OK) return Result<void>::success();
      PQfinish(connection_);
      connection_ = nullptr;
      createdTables_.clear();
    }
    // Keywords are applied in order, so a connect_timeout in the user's own string overrides ours;
    // without one, a host that never answers would hold the worker (and every later save) for good.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {defaultConnectTimeout_.c_str(), connectionString_.c_str(), nullptr};
    connection_ = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection_) != CONNECTION_OK) {
      Error error = makeError("clouddb", kConnectFailed, PQerrorMessage(connection_));
      PQfinish(connection_);
      connection_ = nullptr;
      return error;
    }
    return Result<void>::success();
  }

  // Needs an open connection, because libpq quotes according to its encoding. The name a"b becomes
  // "a""b"; a name that is invalid in that encoding gives nullopt.
  std::optional<std::string> identifier(const std::string& name) {
    char* quoted = PQescapeIdentifier(connection_, name.c_str(), name.size());
    if (quoted == nullptr) return std::nullopt;
    std::string text = quoted;
    PQfreemem(quoted);
    return text;
  }

  Result<void> execute(const std::string& sql, const std::vector<const char*>& values) {
    PGresult* result = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    Result<void> outcome = Result<void>::success();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      outcome = makeError("clouddb", kStatementFailed, PQresultErrorMessage(result));
    }
    PQclear(result);
    return outcome;
  }

  Result<void> store(const CloudRecord& record) {
    const bool nulInValue = holdsNul(record.recordName) ||
                            std::any_of(record.fields.begin(), record.fields.end(), [](const auto& field) {
                              return field.second && holdsNul(*field.second);
                            });
    if (nulInValue) return makeError("clouddb", kBadValue, "a text value holds a NUL character");
    if (auto connected = connect(); !connected) return connected;
    const auto table = identifier(record.recordType);
    if (!table) return makeError("clouddb", kBadIdentifier, "the record type cannot name a table");
    std::vector<std::string> columns;
    for (const auto& [name, value] : record.fields) {
      const auto column = identifier(name);
      if (!column) return makeError("clouddb", kBadIdentifier, "a field name cannot name a column");
      columns.push_back(*column);
    }
    if (createdTables_.count(*table) == 0) {
      std::string create = "CREATE TABLE IF NOT EXISTS " + *table + " (\"recordName\" text PRIMARY KEY";
      for (const std::string& column : columns) create += ", " + column + " text";
      create += ", \"savedAt\" timestamptz NOT NULL DEFAULT now())";
      // Two clients creating the same table at once can collide inside the catalog even with IF NOT
      // EXISTS, so creation is serialised by an advisory lock on the table's name.
      if (auto begun = execute("BEGIN", {}); !begun) return begun;
      Result<void> created =
          execute("SELECT pg_advisory_xact_lock(hashtext($1))", {record.recordType.c_str()});
      if (created) created = execute(create, {});
      execute(created ? "COMMIT" : "ROLLBACK", {});
      if (!created) return created;
      createdTables_.insert(*table);
    }
    std::string insert = "INSERT INTO " + *table + " (\"recordName\"";
    std::string placeholders = "$1";
    std::vector<const char*> values{record.recordName.c_str()};
    for (std::size_t i = 0; i < columns.size(); ++i) {
      insert += ", " + columns[i];
      placeholders += ", $" + std::to_string(i + 2);
      values.push_back(record.fields[i].second ? record.fields[i].second->c_str() : nullptr);
    }
    insert += ") VALUES (" + placeholders + ")";
    return execute(insert, values);
  }

  MainQueue& queue_;
  const std::string connectionString_;
  const std::string defaultConnectTimeout_;
  PGconn* connection_ = nullptr;  // worker thread only
  std::set<std::string> createdTables_;
  // Saves already queued still run at shutdown, so no completion is lost.
  WorkerQueue worker_{WorkerQueue::CloseMode::drain};
};

}  // namespace

std::shared_ptr<PublicDatabase> makePostgresPublicDatabase(MainQueue& queue, std::string connectionString,
                                                           int defaultConnectTimeoutSec) {
  return std::make_shared<PostgresPublicDatabase>(queue, std::move(connectionString),
                                                  defaultConnectTimeoutSec);
}

}  // namespace platform::clouddb
