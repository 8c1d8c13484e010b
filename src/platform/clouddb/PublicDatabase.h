#pragma once

// A public cloud database of records, in place of a platform cloud container: each record has a
// type, a unique name and text fields. Saving happens on a worker thread of the database; the
// completion runs on the main queue the database was given, once per save, in the order of the
// saves. A database destroyed with saves pending still makes them, and their completions still
// run; the queue must outlive the database.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Result.h"

namespace platform::clouddb {

struct CloudRecord {
  // Names the table the record goes to; a constant of the caller, never outside input.
  std::string recordType;
  std::string recordName;
  // Field name (a constant of the caller) and value; an absent value is stored as none.
  std::vector<std::pair<std::string, std::optional<std::string>>> fields;
};

class PublicDatabase {
 public:
  using Completion = std::function<void(Result<void> outcome)>;
  virtual ~PublicDatabase() = default;
  // Queues the save; `completion` runs on the database's main queue with the outcome.
  virtual void save(CloudRecord record, Completion completion) = 0;
};

// PostgreSQL through libpq. Each record type is a table of its own, created when missing, with a
// text column per field and the record name as primary key; every value is bound as a query
// parameter; a text value holding a NUL character is refused. Connects on the first save and again
// after a lost connection, giving up after `defaultConnectTimeoutSec` unless the connection string
// sets its own connect_timeout. Errors have domain "clouddb".
inline constexpr int kDefaultConnectTimeoutSec = 10;
std::shared_ptr<PublicDatabase> makePostgresPublicDatabase(
    MainQueue& queue, std::string connectionString, int defaultConnectTimeoutSec = kDefaultConnectTimeoutSec);

}  // namespace platform::clouddb
