#include "mariadbdatabase.h"

#include <mysql.h>

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "mariadbdialect.h"
#include "platform.h"
#include "sentence.h"

namespace osmerin {

namespace {

struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};
const QtDriver kDriver{"QMYSQL", "libqt6sql6-mysql", "MariaDB"};

// What one session needs whatever the server's own settings: UTF-8 both ways, a value too
// long for its column refused rather than cut, backslashes in literals as plain characters
// (as every other database reads them), and no other engine swapped in unasked.
const char* const kSession[] = {
    "SET NAMES utf8mb4",
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION'"};

// The file LOAD DATA names (loadDataStatement): the only one the server may ask for.
constexpr const char* kRowsFile = "osmerin-rows";
constexpr unsigned kUnknownError = 2000;  // the client library's CR_UNKNOWN_ERROR
// The server's "The used command is not allowed ..." and "... has disabled the local infile
// capability".
constexpr unsigned kNotAllowed = 1148, kInfileDisabled = 4166;

// The server's errors after which no statement of the import can succeed: the table or disk
// is full (1114 The table is full, 1021 Disk full), writing a file failed (3, 1026), memory
// ran out (1037, 1038, 1041), the server or the transaction is read-only (1290 --read-only,
// 1792), a table is damaged (1194, 1195, 1712), or the login may not use the database
// (1044), or, met by a create, may not make tables (1142); on a drop or an insert a missing
// right is a table's, and only that statement is refused.
DatabaseFault faultOf(unsigned code, Statement::Kind kind) {
  switch (code) {
    case 1114:
    case 1021:
      return DatabaseFault::Full;
    case 3:
    case 1026:
      return DatabaseFault::IoError;
    case 1037:
    case 1038:
    case 1041:
      return DatabaseFault::OutOfMemory;
    case 1290:
    case 1792:
      return DatabaseFault::ReadOnly;
    case 1194:
    case 1195:
    case 1712:
      return DatabaseFault::Corrupt;
    case 1044:
      return DatabaseFault::NoRight;
    case 1142:
      return kind == Statement::Kind::Create ? DatabaseFault::NoRight : DatabaseFault::None;
    default:
      return DatabaseFault::None;
  }
}
// Rows of a chunk sent as arrays in one execution: the thread sends a part while the next
// is read, and the last one is waited for.
constexpr std::size_t kArrayPartRows = 512, kFirstArrayPartRows = 64;
constexpr std::size_t kArrayPartBytes = 256 << 10;

std::atomic<bool> loadDataForTests{false};

// What the server keeps of a row outside its text columns (65,535 bytes), over what one
// varchar(150) column takes of it in utf8mb4: 4 bytes a character and 2 for the length.
constexpr int kRowBytes = 65535, kVarcharBytes = 150 * 4 + 2;
constexpr unsigned kRowTooLarge = 1118;
// The longest wait for a table another session holds.
constexpr int kLockWaitSeconds = 5;
// The request that carries a row: a few dozen bytes of its own, and up to 11 for each value's
// type and length.
constexpr std::uint64_t kRequestBytes = 64, kValueBytes = 11;
}  // namespace

std::span<const char* const> MariadbDatabase::sessionStatements() { return kSession; }

MariadbDatabase::MariadbDatabase(ParsedConnection parsed) : conn_(std::move(parsed)) {}

void MariadbDatabase::UseLoadDataForTests(bool on) { loadDataForTests = on; }

MariadbDatabase::~MariadbDatabase() {
  finalizePrepared();  // statements go before their connection
  if (state_.inTransaction()) conn_.database().rollback();
  const std::lock_guard lock(killMutex_);
  if (killer_.joinable()) killer_.join();
}

void MariadbDatabase::interruptStatement() {
  const std::lock_guard lock(killMutex_);
  if (!sessionId_) return;
  if (killer_.joinable()) killer_.join();
  const ConnectionTarget t = conn_.target();
  const unsigned long id = sessionId_;
  killer_ = std::thread([t, id] {
    MYSQL* m = mysql_init(nullptr);
    if (!m) return;
    const unsigned int wait = static_cast<unsigned int>(std::max(1, t.connectTimeoutSeconds));
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &wait);
    const std::string host = t.host == "localhost" && t.port ? "127.0.0.1" : t.host;
    if (mysql_real_connect(m, host.empty() ? nullptr : host.c_str(), t.user.c_str(),
                           t.password.c_str(), nullptr, static_cast<unsigned int>(t.port),
                           nullptr, 0)) {
      const std::string kill = "KILL QUERY " + std::to_string(id);
      mysql_real_query(m, kill.data(), kill.size());
    }
    mysql_close(m);
  });
}

bool MariadbDatabase::ensureOpen(std::string& error) {
  if (conn_.isOpen()) return true;
  const ConnectionTarget& t = conn_.target();
  auto configure = [&](QSqlDatabase& db) {
    // To the client library "localhost" is the local socket, and the port is then ignored;
    // a port given asks for TCP, so it goes to the loopback address.
    db.setHostName(QString::fromStdString(t.host == "localhost" && t.port ? "127.0.0.1" : t.host));
    if (t.port) db.setPort(t.port);
    db.setDatabaseName(QString::fromStdString(t.database));
    db.setUserName(QString::fromStdString(t.user));
    db.setPassword(QString::fromStdString(t.password));
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(t.connectTimeoutSeconds);
    // The client library bounds each read and write of the connection.
    if (t.commandTimeoutSeconds > 0)
      options += QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1")
                     .arg(t.commandTimeoutSeconds);
    db.setConnectOptions(options);
  };
  if (!conn_.open(kDriver, configure, error)) return false;
  if (MYSQL* m = conn_.handle<MYSQL*>({"MYSQL*", "st_mysql*"})) {
    const std::lock_guard lock(killMutex_);
    sessionId_ = mysql_thread_id(m);
  }
  uncommitted_ = 0;
  lostRows_ = {};
  bulkRefused_ = false;
  chunkTableRefused_ = false;
  heldTables_.clear();  // a new session holds no lock
  refusedTables_.clear();
  if (!conn_.prepareSession(kSession, error)) return false;
  std::vector<std::string> packet;
  maxPacket_ = conn_.firstRow("select @@max_allowed_packet", packet) && packet.size() == 1
                   ? std::strtoull(packet[0].c_str(), nullptr, 10)
                   : 0;
  if (state_.importing()) startTransaction();
  return true;
}

// The server ends a transaction at every create and drop: autocommit is switched off
// instead, and a new transaction follows each of them by itself. A refused statement is
// rolled back alone.
void MariadbDatabase::startTransaction() {
  state_.transactionBegun(conn_.runPlain("SET autocommit = 0"));
}

void MariadbDatabase::beginImport() {
  state_.begin();
  finalizePrepared();
  if (conn_.isOpen()) startTransaction();
}

ExecResult MariadbDatabase::endImport() {
  // A staged table that was not put in place (the import ended in the first table) goes.
  if (staging_ != Staging::None) dropStaging();
  state_.end();
  finalizePrepared();  // row shapes are numbered afresh by every import
  ExecResult r;
  if (state_.inTransaction()) {
    // A connection lost at the commit leaves unknown whether the server carried it out.
    state_.commitStarts();
    const auto began = std::chrono::steady_clock::now();
    QSqlQuery commit(conn_.database());
    if (!commit.exec(QStringLiteral("COMMIT"))) {
      // The driver's error number, which a lost connection leaves where the client library's
      // is gone.
      unsigned code = commit.lastError().nativeErrorCode().toUInt();
      if (code == 0) code = commitCode();
      const Reason why = DatabaseWords(commit.lastError());
      commit.clear();
      r = failure(code, why, Statement::Kind::Insert, began);
      // The rows since the last drop or create are not kept.
      if (r.fault != DatabaseFault::None && uncommitted_ > 0)
        lostRows_ = {uncommitted_, uncommittedTable_, false};
    }
    state_.commitAnswered();
    state_.transactionOver();
    if (conn_.isOpen()) conn_.runPlain("SET autocommit = 1");
  }
  releaseTables();
  return r;
}

bool MariadbDatabase::undoImport() {
  state_.end();
  finalizePrepared();
  // A staged first table goes, and with it all that was sent: the table that is there was
  // not touched.
  const bool staged = staging_ == Staging::Dropped || staging_ == Staging::Made;
  if (staging_ != Staging::None) dropStaging();
  if (staged && conn_.isOpen()) {
    if (state_.inTransaction()) conn_.runPlain("SET autocommit = 1");
    state_.transactionOver();
    lostRows_ = {};
    releaseTables();
    return true;
  }
  if (state_.inTransaction()) {
    state_.transactionOver();
    // A connection that broke took only the rows since the last drop or create with it.
    // What was done before a cancel, or before a failure of the whole database (the server
    // undid the statement that met it), stays.
    if (conn_.isOpen()) {
      if (!conn_.runPlain("COMMIT") && uncommitted_ > 0)
        lostRows_ = {uncommitted_, uncommittedTable_, false};
      conn_.runPlain("SET autocommit = 1");
    }
  }
  // The tables go to another import only once this one's rows are committed.
  releaseTables();
  return false;
}

void MariadbDatabase::stage() {
  staging_ = Staging::Asked;
  stagedExisted_ = false;
  stagedTable_.clear();
  stagingTable_.clear();
  stagedDrop_.clear();
}

ExecResult MariadbDatabase::stageDrop(const Statement& statement) {
  stagedTable_ = statementTable(Dialect::MariaDB, statement);
  if (ExecResult held = holdTable(stagedTable_); !held.ok) {
    staging_ = Staging::Failed;
    return held;
  }
  // One name per table and database, so that the next import of the table drops a staging
  // table that a lost connection left; the named lock of the table keeps it this import's.
  const QByteArray key = QCryptographicHash::hash(
      QByteArray::fromStdString(conn_.target().database + "/" + stagedTable_),
      QCryptographicHash::Md5);
  stagingTable_ = "ZP_~osmerin-" + key.toHex().left(16).toStdString();
  stagedDrop_ = statement.text;
  // Whether there is a table to drop, asked without dropping it: the drop's answer.
  QSqlQuery probe(conn_.database());
  probe.setForwardOnly(true);
  const auto began = std::chrono::steady_clock::now();
  stagedExisted_ = probe.exec(QString::fromStdString(
      "select 1 from " + quoteIdentifier(Dialect::MariaDB, stagedTable_) + " limit 0"));
  const unsigned code = probe.lastError().nativeErrorCode().toUInt();
  Reason error = stagedExisted_ ? Reason() : DatabaseWords(probe.lastError());
  probe.clear();
  if (!stagedExisted_ && isLost(code)) {
    staging_ = Staging::Failed;
    return lost(std::move(error), waitedOut(began));
  }
  staging_ = Staging::Dropped;
  if (stagedExisted_) return {};
  return conn_.refused(std::move(error));
}

ExecResult MariadbDatabase::stageCreate(const Statement& statement) {
  staging_ = Staging::Failed;  // unless the staging table is made
  const std::string staged = quoteIdentifier(Dialect::MariaDB, stagedTable_),
                    staging = quoteIdentifier(Dialect::MariaDB, stagingTable_);
  // A staging table a lost connection left goes first.
  ExecResult left =
      execute({Statement::Kind::Drop, "drop table if exists " + staging, stagingTable_});
  if (!left.ok) return fromStaging(left);
  Statement create = statement;
  const std::size_t at = create.text.find(staged);
  if (at == std::string::npos) {
    ExecResult r;
    r.ok = false;
    return r;
  }
  create.text.replace(at, staged.size(), staging);
  create.table = stagingTable_;
  ExecResult r = execute(create);
  if (r.ok) staging_ = Staging::Made;
  return fromStaging(r);
}

bool MariadbDatabase::unstage() {
  const Staging was = staging_;
  staging_ = Staging::None;
  if (was != Staging::Made || !rows_.empty() || !conn_.isOpen()) {
    dropStaging();
    return false;
  }
  // Statements prepared on the staging table would not find it once it is renamed.
  for (MYSQL_STMT*& st : mariaPrepared_)
    if (st) {
      mysql_stmt_close(st);
      st = nullptr;
    }
  if (arrayInsert_) mysql_stmt_close(arrayInsert_);
  arrayInsert_ = nullptr;
  arrayStatement_.clear();
  // The drop that waited commits the staging table's rows first; a drop of no table fails.
  const ExecResult dropped = execute({Statement::Kind::Drop, stagedDrop_, stagedTable_});
  if (!dropped.ok && (stagedExisted_ || !conn_.isOpen() || dropped.connectionLost)) {
    dropStaging();
    return false;
  }
  const ExecResult renamed =
      execute({Statement::Kind::Alter,
               "rename table " + quoteIdentifier(Dialect::MariaDB, stagingTable_) + " to " +
                   quoteIdentifier(Dialect::MariaDB, stagedTable_),
               stagedTable_});
  if (!renamed.ok) {
    dropStaging();
    return false;
  }
  stagingTable_.clear();
  return true;
}

void MariadbDatabase::dropStaging() {
  staging_ = Staging::None;
  if (stagingTable_.empty()) return;
  dropChunk();
  if (conn_.isOpen())
    conn_.runPlain(
        ("drop table if exists " + quoteIdentifier(Dialect::MariaDB, stagingTable_)).c_str());
  stagingTable_.clear();
}

const InsertRow& MariadbDatabase::toStaging(const InsertRow& row, InsertRow& scratch) const {
  if (stagingTable_.empty() || "ZP_" + std::string(row.table) != stagedTable_) return row;
  scratch = row;
  scratch.table = std::string_view(stagingTable_).substr(3);
  return scratch;
}

ExecResult& MariadbDatabase::fromStaging(ExecResult& r) const {
  if (stagingTable_.empty()) return r;
  auto rename = [&](std::string& text) {
    for (std::size_t at = 0; (at = text.find(stagingTable_, at)) != std::string::npos;
         at += stagedTable_.size())
      text.replace(at, stagingTable_.size(), stagedTable_);
  };
  rename(r.statement);
  rename(r.error);
  // Our own sentence around the server's words carries them too (a statement that timed out).
  std::function<Reason(Reason)> renamed = [&](Reason why) {
    for (std::string& text : why.texts) rename(text);
    if (why.cause) why.cause = std::make_shared<const Reason>(renamed(*why.cause));
    return why;
  };
  r.why = renamed(std::move(r.why));
  return r;
}

ExecResult MariadbDatabase::insert(const InsertRow& row) {
  InsertRow scratch;
  ExecResult r = insertRow(toStaging(row, scratch));
  return fromStaging(r);
}

ExecResult MariadbDatabase::queueRow(const InsertRow& row) {
  InsertRow scratch;
  ExecResult r = queueStagedRow(toStaging(row, scratch));
  return fromStaging(r);
}

std::vector<ExecResult> MariadbDatabase::flushRows() {
  std::vector<ExecResult> results = flushStagedRows();
  for (ExecResult& r : results) fromStaging(r);
  return results;
}

ImportTarget::LostRows MariadbDatabase::lostUncommittedRows() const { return lostRows_; }

ServerFacts MariadbDatabase::serverFacts() {
  ServerFacts f;
  if (std::string error; !ensureOpen(error)) {
    f.result = conn_.failed(std::move(error));
    return f;
  }
  std::vector<std::string> row;
  if (Reason error; !conn_.firstRow("select version(), database()", row, &error)) {
    f.result = conn_.refused(std::move(error));
    return f;
  }
  if (row.size() == 2) {
    // MySQL's servers speak the same protocol; the version says which it is.
    f.product = row[0].find("MariaDB") != std::string::npos ? "MariaDB" : "MySQL";
    f.version = row[0];
    f.database = row[1];
  }
  return f;
}

ExecResult MariadbDatabase::holdTable(const std::string& table) {
  if (heldTables_.count(table)) return {};
  if (auto refused = refusedTables_.find(table); refused != refusedTables_.end())
    return refused->second;
  // Lock names are the server's, for every database: the database is part of the name, and
  // a hash keeps it within the 64 characters a name may have (and out of the SQL's syntax).
  const QByteArray key = QCryptographicHash::hash(
      QByteArray::fromStdString(conn_.target().database + "/" + table), QCryptographicHash::Md5);
  const std::string name = "osmerin-import:" + key.toHex().toStdString();
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  const auto began = std::chrono::steady_clock::now();
  // A session that ended a moment ago may still be undoing its rows (and holds the table
  // meanwhile): a few seconds' wait, within Command Timeout, lets a new import follow it. An
  // import that is still at work holds the table longer, and is told apart.
  const int limit = conn_.target().commandTimeoutSeconds;
  const int wait = limit <= 0 ? kLockWaitSeconds : std::clamp(limit - 1, 0, kLockWaitSeconds);
  const bool done =
      query.exec(QString::fromStdString("select get_lock('" + name + "', " + std::to_string(wait) +
                                        "), is_used_lock('" + name + "')"));
  if (!done) {
    const unsigned code = query.lastError().nativeErrorCode().toUInt();
    Reason error = DatabaseWords(query.lastError());
    query.clear();
    return failure(code, std::move(error), Statement::Kind::Drop, began);
  }
  const bool held = query.next() && query.value(0).toInt() == 1;
  const QString holder = query.value(1).toString();
  query.clear();
  if (held) {
    heldTables_.emplace(table, name);
    return {};
  }
  ExecResult refused = conn_.refused(Reason(
      Why::TableHeldByAnother, {}, {table, holder.isEmpty() ? "?" : holder.toStdString()}));
  refusedTables_.emplace(table, refused);
  return refused;
}

void MariadbDatabase::releaseTables() {
  if (!heldTables_.empty() && conn_.isOpen()) {
    // The names are hex digits: one statement releases them all, a few hundred at a time.
    std::string sql;
    std::size_t n = 0;
    for (const auto& [table, name] : heldTables_) {
      sql += sql.empty() ? "do " : ",";
      sql += "release_lock('" + name + "')";
      if (++n % 500 == 0 || n == heldTables_.size()) {
        conn_.runPlain(sql.c_str());
        sql.clear();
      }
    }
  }
  heldTables_.clear();
  refusedTables_.clear();
}

bool MariadbDatabase::beyondPacket(const InsertRow& row, ExecResult& refused) {
  if (maxPacket_ == 0) return false;
  // Line breaks may grow to CR LF: with every byte counted twice a row surely fits, and only
  // a row near the limit is measured as it would be sent.
  std::uint64_t most = kRequestBytes, bytes = kRequestBytes;
  for (const RowValue& v : row.values) {
    most += kValueBytes + 2 * v.text.size();
    bytes += kValueBytes + v.text.size();
  }
  if (most <= maxPacket_) return false;
  if (bytes <= maxPacket_) {
    bytes = kRequestBytes;
    std::string scratch;
    for (const RowValue& v : row.values) bytes += kValueBytes + AsStored(v.text, scratch).size();
    if (bytes <= maxPacket_) return false;
  }
  std::size_t largest = 0;
  std::string column;
  for (std::size_t i = 0; i < row.values.size(); ++i)
    if (row.values[i].text.size() >= largest) {
      largest = row.values[i].text.size();
      column = std::string(row.columns[i]);
    }
  refused = conn_.refused(Reason(Why::RowBeyondPacket,
                                 {bytes, largest, static_cast<std::uint64_t>(maxPacket_)}, {column}));
  return true;
}

ExecResult MariadbDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  if (staging_ == Staging::Asked && statement.kind == Statement::Kind::Drop)
    return stageDrop(statement);
  if (staging_ == Staging::Dropped && statement.kind == Statement::Kind::Create &&
      statementTable(Dialect::MariaDB, statement) == stagedTable_)
    return stageCreate(statement);
  // Anything else is no first table in the replace mode: it is sent as it is, not staged.
  if (staging_ == Staging::Asked && statement.kind != Statement::Kind::Insert)
    staging_ = Staging::Failed;
  // Every table an import drops and creates is its own until the import ends.
  if (state_.importing() && statement.kind != Statement::Kind::Insert)
    if (ExecResult held = holdTable(statementTable(Dialect::MariaDB, statement)); !held.ok)
      return held;
  QSqlQuery query(conn_.database());
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  const auto began = std::chrono::steady_clock::now();
  // The server commits by itself before a drop or create, whether it then carries it out or
  // not.
  const bool commits =
      statement.kind != Statement::Kind::Insert && statement.kind != Statement::Kind::Delete;
  if (commits) state_.commitStarts();
  // Plain text: nothing in it is read as a parameter marker.
  const bool done = query.exec(
      QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size())));
  Reason error;  // what the server said, as DatabaseWords gives it
  const unsigned code = query.lastError().nativeErrorCode().toUInt();
  if (!done) {
    error = DatabaseWords(query.lastError());
    if (isLost(code)) {
      query.clear();
      return lost(error, waitedOut(began));
    }
  }
  query.clear();
  if (commits) uncommitted_ = 0;  // answered: the commit before it is done
  state_.commitAnswered();
  if (done) return {};
  if (code == kRowTooLarge && statement.kind == Statement::Kind::Create) {
    // Refused whatever the rows hold: say what the limit is, and what can be done.
    const auto columns = std::count(statement.text.begin(), statement.text.end(), '\n') - 1;
    ExecResult r = failure(code, error, statement.kind, began);
    const std::vector<std::uint64_t> numbers = {kRowBytes, kVarcharBytes,
                                                kRowBytes / kVarcharBytes,
                                                static_cast<std::uint64_t>(columns)};
    if (r.why.empty())
      r.why = conn_.scrub(Reason(Why::RowTooWideForColumns, numbers, {WordsOf(error)}));
    else if (r.why == error)  // the server gave no words
      r.why = Because(Why::RowTooWideForColumns, error, numbers);
    return r;
  }
  return failure(code, std::move(error), statement.kind, began);
}

ExecResult MariadbDatabase::lost(std::string error, bool timedOut) {
  return lost(AsWords(std::move(error)), timedOut);
}

ExecResult MariadbDatabase::lost(Reason said, bool timedOut) {
  heldTables_.clear();  // the server released them with the session
  refusedTables_.clear();
  // The import ends here and sends nothing more; a later one connects afresh. The rows
  // since the last drop or create go with the connection.
  if (state_.inTransaction() && uncommitted_ > 0) {
    // Rows of a staged table count as the staged table's.
    const bool staged = !stagingTable_.empty() && "ZP_" + uncommittedTable_ == stagingTable_;
    lostRows_ = {uncommitted_, staged ? stagedTable_.substr(3) : uncommittedTable_,
                 state_.committing()};
  }
  state_.commitAnswered();
  finalizePrepared();
  return conn_.lost(std::move(said), timedOut);
}

// The client library says the connection is gone (2006, 2013, 2055), the server ended the
// session (killed: 1927; shutting down: 1053; idle too long: 4031).
bool MariadbDatabase::isLost(unsigned code) {
  return code == 2006 || code == 2013 || code == 2055 || code == 1927 || code == 1053 ||
         code == 4031;
}

// Whether a call that lost its connection waited out Command Timeout: the client library
// then closes the connection with the same words as for a server gone.
bool MariadbDatabase::waitedOut(std::chrono::steady_clock::time_point began) const {
  const int seconds = conn_.target().commandTimeoutSeconds;
  return seconds > 0 && std::chrono::steady_clock::now() - began >= std::chrono::seconds(seconds);
}

void MariadbDatabase::finalizePrepared() {
  dropChunk();
  rows_.forgetShapes();
  for (MYSQL_STMT* st : mariaPrepared_)
    if (st) mysql_stmt_close(st);
  mariaPrepared_.clear();
  if (arrayInsert_) mysql_stmt_close(arrayInsert_);
  arrayInsert_ = nullptr;
  arrayStatement_.clear();
  maria_ = nullptr;
}

// The client library's handle behind Qt's connection, for rows; false when the driver does
// not show it.
bool MariadbDatabase::rowHandle() {
  if (maria_) return true;
  maria_ = conn_.handle<MYSQL*>({"MYSQL*", "st_mysql*"});
  if (!maria_) return false;
  // The server may ask for a file only while a chunk is sent, and gets the chunk's rows.
  mysql_set_local_infile_handler(maria_, infileInit, infileRead, infileEnd, infileError, this);
  // MariaDB takes a chunk as arrays in one execution; MySQL does not know that.
  unsigned long capabilities = 0, extended = 0;
  mariadb_get_infov(maria_, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities);
  mariadb_get_infov(maria_, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
  takesArrays_ = !(capabilities & CLIENT_MYSQL) &&
                 (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0 &&
                 !loadDataForTests.load();
  rows_.setLayout(takesArrays_ ? RowChunk::Layout::Fields : RowChunk::Layout::Lines);
  return true;
}

ExecResult MariadbDatabase::failure(unsigned code, std::string error, Statement::Kind kind,
                                    std::chrono::steady_clock::time_point began) {
  return failure(code, AsWords(std::move(error)), kind, began);
}

ExecResult MariadbDatabase::failure(unsigned code, Reason said, Statement::Kind kind,
                                    std::chrono::steady_clock::time_point began) {
  if (isLost(code)) return lost(std::move(said), waitedOut(began));
  if (const DatabaseFault fault = faultOf(code, kind); fault != DatabaseFault::None)
    return conn_.cannotGoOn(fault, std::move(said));
  return conn_.refused(std::move(said));
}

unsigned MariadbDatabase::commitCode() const {
  MYSQL* maria = conn_.handle<MYSQL*>({"MYSQL*", "st_mysql*"});
  return maria ? mysql_errno(maria) : 0;
}

// "on duplicate key update" acts on whichever unique index a row repeats, and without one it
// inserts every row: the table must have a unique index of exactly the key's columns, and the
// server has no statement that refuses when it has none, so it is asked.
ExecResult MariadbDatabase::checkKey(const TargetTable& table) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  std::string sql =
      "select index_name from information_schema.statistics where table_schema = database() "
      "and table_name = ? and non_unique = 0 group by index_name having count(*) = ? and "
      "sum(lower(column_name) in (";
  for (std::size_t i = 0; i < table.key.size(); ++i) sql += i ? ",lower(?)" : "lower(?)";
  sql += ")) = ?";
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  query.prepare(QString::fromStdString(sql));
  query.addBindValue(QString::fromUtf8("ZP_" + std::string(table.name)));
  query.addBindValue(static_cast<qlonglong>(table.key.size()));
  std::string names;
  for (std::string_view k : table.key) {
    query.addBindValue(QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size())));
    names += (names.empty() ? "" : ", ") + std::string(k);
  }
  query.addBindValue(static_cast<qlonglong>(table.key.size()));
  ExecResult r;
  r.statement = sql + "\r\n";
  if (!query.exec()) {
    r.ok = false;
    const Reason said = DatabaseWords(query.lastError());
    r.error = WordsOf(said);
    if (said.why == Why::NoWords) r.why = said;
    return r;
  }
  if (query.next()) return r;
  r.ok = false;
  r.why = Reason(Why::NoUniqueKeyIndex, {}, {std::string(table.name), names});
  return r;
}

ExecResult MariadbDatabase::insertRow(const InsertRow& row) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  if (ExecResult refused; beyondPacket(row, refused)) return refused;
  // A driver that does not show its handle gets the row as a statement.
  if (!rowHandle()) return StatementSink::insert(row);
  // On the client library's own statements: Qt's would reset the statement on the server
  // before every row, a second round trip for each.
  if (row.shape >= mariaPrepared_.size()) mariaPrepared_.resize(row.shape + 1, nullptr);
  MYSQL_STMT*& st = mariaPrepared_[row.shape];
  auto failed = [&](MYSQL_STMT* from, std::chrono::steady_clock::time_point began) {
    const unsigned code = from ? mysql_stmt_errno(from) : mysql_errno(maria_);
    return failure(
        code,
        "[" + std::to_string(code) + "] " + (from ? mysql_stmt_error(from) : mysql_error(maria_)),
        Statement::Kind::Insert, began);
  };
  if (!st) {
    const RowStatement around = RowStatementOf(Dialect::MariaDB, row);
    std::string text = around.head;
    for (std::size_t i = 0; i < row.values.size(); ++i) text += i ? ",?" : "?";
    text += around.tail;
    const auto began = std::chrono::steady_clock::now();
    MYSQL_STMT* prepared = mysql_stmt_init(maria_);
    if (!prepared) return failed(nullptr, began);
    if (mysql_stmt_prepare(prepared, text.data(), text.size()) != 0) {
      // The table is missing, say; the next row of this shape tries again.
      ExecResult r = failed(prepared, began);
      mysql_stmt_close(prepared);
      return r;
    }
    st = prepared;
  }
  const std::size_t n = row.values.size();
  std::vector<MYSQL_BIND> binds(n);
  std::vector<unsigned long> lengths(n);
  if (scratch_.size() < n) scratch_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RowValue& v = row.values[i];
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    if (v.null) {
      b.buffer_type = MYSQL_TYPE_NULL;
      continue;
    }
    const std::string_view stored = AsStored(v.text, scratch_[i]);
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(stored.empty() ? "" : stored.data());
    b.buffer_length = lengths[i] = static_cast<unsigned long>(stored.size());
    b.length = &lengths[i];
  }
  const auto began = std::chrono::steady_clock::now();
  if (mysql_stmt_bind_param(st, binds.data()) || mysql_stmt_execute(st)) return failed(st, began);
  if (state_.inTransaction() && uncommitted_++ == 0) uncommittedTable_ = row.table;
  return {};
}

ExecResult MariadbDatabase::queueStagedRow(const InsertRow& row) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  if (ExecResult refused; beyondPacket(row, refused)) return refused;
  // Savepoints need the transaction; a table that was there before may have defaults.
  // An upsert's chunk goes through LOAD DATA by a temporary table, unless the server refused
  // to make one.
  const bool upserts = !row.key.empty() && !row.keyNew;
  if (!state_.inTransaction() || bulkRefused_ || !rowHandle() ||
      !RowChunk::Takes(row, takesArrays_ || !chunkTableRefused_) ||
      (upserts && !takesArrays_ && chunkTableRefused_))
    return insertRow(row);
  ExecResult r;
  r.ok = false;
  r.pending = true;
  if (rows_.empty()) {
    ExecResult failed;
    if (!chunkCommand("SAVEPOINT osmerin_chunk", failed))
      // Lost, or the database cannot go on, the row meets what the savepoint met; refused, it
      // goes alone.
      return failed.connectionLost || failed.fault != DatabaseFault::None ? failed : insertRow(row);
    if (takesArrays_) {
      addArrayRow(row);
      return r;
    }
    rows_.add(row);
    if (upserts && !chunkCommand(mariaChunkTableStatement(rows_.table(), rows_.columns()).c_str(),
                                 failed)) {
      rows_.clear();
      if (failed.connectionLost || failed.fault != DatabaseFault::None) return failed;
      // Refused (a server that makes no temporary table within a transaction, say): its
      // upserts go a row at a time from here on.
      chunkTableRefused_ = true;
      return insertRow(row);
    }
    startLoad();
    return r;
  }
  if (takesArrays_) {
    addArrayRow(row);
    std::lock_guard lock(arrays_->mutex);
    // A part that failed has its answer now: the chunk goes again row by row.
    r.chunkFull = rows_.full() || arrays_->done;
    return r;
  }
  std::lock_guard lock(load_->mutex);
  rows_.add(row);
  if (load_->waiting) load_->wake.notify_all();
  // A statement that ended early (refused, or its connection broke) has its answer now.
  r.chunkFull = rows_.full() || load_->done;
  return r;
}

bool MariadbDatabase::chunkCommand(const char* sql, ExecResult& failed) {
  const auto began = std::chrono::steady_clock::now();
  if (mysql_real_query(maria_, sql, std::strlen(sql)) == 0) return true;
  const unsigned code = mysql_errno(maria_);
  failed = failure(code, "[" + std::to_string(code) + "] " + mysql_error(maria_),
                   Statement::Kind::Insert, began);
  return false;
}

void MariadbDatabase::startArrays() {
  arrays_ = std::make_unique<Arrays>();
  rowsHanded_ = 0;
  partBytes_ = 0;
  Arrays& a = *arrays_;
  const std::size_t columns = rows_.columns().size();
  const std::span<const std::string_view> key =
      rows_.upserts() ? rows_.key() : std::span<const std::string_view>();
  const RowStatement around =
      rowStatement(Dialect::MariaDB, rows_.table(), rows_.columns(), key, rows_.columns());
  std::string text = around.head;
  for (std::size_t c = 0; c < columns; ++c) text += c ? ",?" : "?";
  text += around.tail;
  if (!arrayInsert_ || text != arrayStatement_) {
    if (arrayInsert_) mysql_stmt_close(arrayInsert_);
    arrayStatement_.clear();
    arrayInsert_ = mysql_stmt_init(maria_);
    if (!arrayInsert_ || mysql_stmt_prepare(arrayInsert_, text.data(), text.size()) != 0) {
      // The chunk goes row by row, each row meeting what the statement met.
      a.code = arrayInsert_ ? mysql_stmt_errno(arrayInsert_) : mysql_errno(maria_);
      a.error = "[" + std::to_string(a.code) + "] " +
                (arrayInsert_ ? mysql_stmt_error(arrayInsert_) : mysql_error(maria_));
      if (arrayInsert_) mysql_stmt_close(arrayInsert_);
      arrayInsert_ = nullptr;
      a.failed = a.done = true;
      return;
    }
    arrayStatement_ = std::move(text);
  }
  a.thread = std::thread(sendArrays, std::ref(a), maria_, arrayInsert_, columns,
                         std::chrono::seconds(conn_.target().commandTimeoutSeconds));
}

void MariadbDatabase::addArrayRow(const InsertRow& row) {
  // A part stays well within what the server takes in one request (its max_allowed_packet):
  // its values, and a few bytes for each field's length and indicator.
  const std::size_t partLimit =
      maxPacket_
          ? static_cast<std::size_t>(std::min<std::uint64_t>(kArrayPartBytes, maxPacket_ / 4))
          : kArrayPartBytes;
  std::size_t bytes = kValueBytes * row.tableColumns.size();
  for (const RowValue& v : row.values) bytes += v.text.size();
  // A large row goes in a part of its own, as it would go alone: the server ends the session
  // of a request beyond its max_allowed_packet.
  const bool large = bytes >= partLimit;
  if (large && arrays_ && rowsHanded_ < rows_.rows()) handArrays();
  rows_.add(row);
  if (!arrays_) startArrays();
  partBytes_ += bytes;
  // The first part is small, so that the server has rows again soon after the chunk before.
  const std::size_t partRows = rowsHanded_ == 0 ? kFirstArrayPartRows : kArrayPartRows;
  if (large || partBytes_ >= partLimit || rows_.rows() - rowsHanded_ >= partRows) handArrays();
}

void MariadbDatabase::handArrays() {
  Arrays::Part part;
  const std::size_t columns = rows_.columns().size(), n = rows_.rows() - rowsHanded_;
  part.rows = static_cast<unsigned int>(n);
  part.data.resize(columns * n);
  part.lengths.resize(columns * n);
  part.nulls.resize(columns * n);
  for (std::size_t c = 0; c < columns; ++c)
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = c * n + i;
      const std::string_view v = rows_.field(rowsHanded_ + i, c);
      part.data[at] = v.empty() ? "" : v.data();
      part.lengths[at] = static_cast<unsigned long>(v.size());
      part.nulls[at] =
          rows_.fieldNull(rowsHanded_ + i, c) ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE;
    }
  rowsHanded_ += n;
  partBytes_ = 0;
  std::lock_guard lock(arrays_->mutex);
  if (arrays_->done) return;  // a part failed: no more are sent
  arrays_->parts.push_back(std::move(part));
  arrays_->wake.notify_all();
}

void MariadbDatabase::sendArrays(Arrays& a, MYSQL* maria, MYSQL_STMT* insert, std::size_t columns,
                                 std::chrono::seconds limit) {
  std::vector<MYSQL_BIND> binds(columns);
  std::unique_lock lock(a.mutex);
  for (;;) {
    a.wake.wait(lock, [&] { return !a.parts.empty() || a.ended; });
    if (a.parts.empty()) break;
    Arrays::Part part = std::move(a.parts.front());
    a.parts.pop_front();
    lock.unlock();
    for (std::size_t c = 0; c < columns; ++c) {
      MYSQL_BIND& b = binds[c];
      std::memset(&b, 0, sizeof b);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = part.data.data() + c * part.rows;
      b.length = part.lengths.data() + c * part.rows;
      b.u.indicator = part.nulls.data() + c * part.rows;
    }
    const auto began = std::chrono::steady_clock::now();
    const bool sent = mysql_stmt_attr_set(insert, STMT_ATTR_ARRAY_SIZE, &part.rows) == 0 &&
                      mysql_stmt_bind_param(insert, binds.data()) == 0 &&
                      mysql_stmt_execute(insert) == 0;
    const unsigned code = sent ? 0 : mysql_stmt_errno(insert);
    std::string error = sent ? "" : "[" + std::to_string(code) + "] " + mysql_stmt_error(insert);
    const unsigned warnings = sent ? mysql_warning_count(maria) : 0;
    const std::uint64_t stored = sent ? mysql_stmt_affected_rows(insert) : 0;
    lock.lock();
    if (!sent) {
      a.failed = true;
      a.code = code;
      a.error = std::move(error);
      // The client library's own time-out closes the connection in the words of a lost one.
      a.timedOut = limit.count() > 0 && std::chrono::steady_clock::now() - began >= limit;
      break;
    }
    a.warnings += warnings;
    a.stored += stored;
  }
  a.parts.clear();
  a.done = true;
  a.wake.notify_all();
}

void MariadbDatabase::finishArrays(bool abandon) {
  if (!abandon && rowsHanded_ < rows_.rows()) handArrays();
  Arrays& a = *arrays_;
  {
    std::unique_lock lock(a.mutex);
    if (abandon) a.parts.clear();
    a.ended = true;
    a.wake.notify_all();
    a.wake.wait(lock, [&] { return a.done || !a.thread.joinable(); });
  }
  if (a.thread.joinable()) a.thread.join();
}

void MariadbDatabase::startLoad() {
  load_ = std::make_unique<Load>();
  Load* load = load_.get();
  load->lines = &rows_.text();
  load->progress = std::chrono::steady_clock::now();
  MYSQL* maria = maria_;
  std::string statement = rows_.upserts() ? mariaChunkLoadStatement(rows_.columns())
                                           : loadDataStatement(rows_.table(), rows_.columns());
  load->thread = std::thread([load, maria, sql = std::move(statement)] {
    const bool failed = mysql_real_query(maria, sql.data(), sql.size()) != 0;
    std::lock_guard lock(load->mutex);
    load->failed = failed;
    if (failed) {
      load->code = mysql_errno(maria);
      load->error = "[" + std::to_string(load->code) + "] " + mysql_error(maria);
    } else {
      load->warnings = mysql_warning_count(maria);
      load->stored = mysql_affected_rows(maria);
    }
    load->finished = std::chrono::steady_clock::now();
    load->done = true;
    load->wake.notify_all();
  });
}

int MariadbDatabase::infileInit(void** load, const char* name, void* self) {
  auto* db = static_cast<MariadbDatabase*>(self);
  *load = db->load_.get();
  return *load && std::strcmp(name, kRowsFile) == 0 ? 0 : 1;
}

int MariadbDatabase::infileRead(void* load, char* buffer, unsigned int length) {
  Load& l = *static_cast<Load*>(load);
  std::unique_lock lock(l.mutex);
  while (!l.ended && l.sent == l.lines->size()) {
    l.waiting = true;
    l.wake.wait(lock);
    l.waiting = false;
  }
  l.progress = std::chrono::steady_clock::now();
  if (l.abandoned) return -1;
  const std::size_t n = std::min<std::size_t>(length, l.lines->size() - l.sent);
  std::memcpy(buffer, l.lines->data() + l.sent, n);
  l.sent += n;
  return static_cast<int>(n);
}

void MariadbDatabase::infileEnd(void*) {}

// Called on the load's thread, inside its statement. The library's error holds no words of
// ours: the kind goes beside it, worded where it is shown.
int MariadbDatabase::infileError(void* load, char* buffer, unsigned int length) {
  if (length > 0) buffer[0] = '\0';
  if (load) {
    Load& l = *static_cast<Load*>(load);
    std::lock_guard lock(l.mutex);
    l.told = l.abandoned ? Why::LoadRowsNotToStay : Why::LoadOtherFileAsked;
  }
  return static_cast<int>(kUnknownError);
}

bool MariadbDatabase::finishLoad(bool abandon) {
  Load& load = *load_;
  std::unique_lock lock(load.mutex);
  load.ended = true;
  load.abandoned = abandon;
  load.wake.notify_all();
  const auto limit = std::chrono::seconds(conn_.target().commandTimeoutSeconds);
  bool answered = true;
  // Command Timeout bounds every wait for the server without progress.
  while (!load.done) {
    if (limit.count() <= 0) {
      load.wake.wait(lock);
    } else if (load.wake.wait_until(lock, load.progress + limit) == std::cv_status::timeout &&
               !load.done && std::chrono::steady_clock::now() >= load.progress + limit) {
      // The client library returns at once from a connection shut down under it.
      platform::ShutDownSocket(static_cast<platform::Socket>(mysql_get_socket(maria_)));
      answered = false;
      load.wake.wait(lock, [&] { return load.done; });
    }
  }
  lock.unlock();
  load.thread.join();
  return answered;
}

std::vector<ExecResult> MariadbDatabase::flushStagedRows() {
  std::vector<ExecResult> results;
  if (rows_.empty()) return results;
  bool timedOut = false, broke = false, refused = false;
  std::size_t refusedAt = 0;  // the row the server named as refused, from 1, when it did
  std::size_t storedBefore = 0;  // rows of the chunk stored before the part that failed, kept
  std::string error;
  Reason told;  // what the client library was told, where the chunk's error is that
  unsigned code = 0;
  if (arrays_) {
    finishArrays(false);
    const Arrays& a = *arrays_;
    broke = a.failed && isLost(a.code);
    timedOut = broke && a.timedOut;
    error = a.error;
    // An upsert counts a row it replaced twice and one it left unchanged not at all, so its
    // count tells nothing; its errors and warnings still do.
    refused = a.failed || a.warnings > 0 || (!rows_.upserts() && a.stored != rows_.rows());
    if (a.failed) code = a.code;
    // The parts went in order, each stored whole or not at all: the one that failed began
    // after the rows stored, and its error names its row.
    if (a.failed && a.warnings == 0 && !rows_.upserts())
      if (const std::size_t row = rowOf(a.error); row > 0) refusedAt = a.stored + row;
    // A value the server refuses undoes only the statement that carried it: the parts before
    // it stay stored, and the chunk goes again from the part that failed.
    if (refusedAt > 0 && a.stored < rows_.rows() && refusesStatementOnly(a.code))
      storedBefore = static_cast<std::size_t>(a.stored);
    arrays_.reset();
  } else {
    const bool answered = finishLoad(false);
    const Load& load = *load_;
    const auto limit = std::chrono::seconds(conn_.target().commandTimeoutSeconds);
    timedOut = !answered || (load.failed && isLost(load.code) && limit.count() > 0 &&
                             load.finished - load.progress >= limit);
    broke = timedOut || (load.failed && isLost(load.code));
    error = load.error;
    if (load.failed && load.told != Why::None) told = Reason(load.told);
    // LOAD DATA from the client stores a value strict mode refuses cut, with a warning: any
    // warning, or a row not stored, and the rows go again one at a time as strict mode takes
    // them.
    refused = load.failed || load.warnings > 0 || load.stored != rows_.rows();
    // A server (or a library) that does not take LOAD DATA from the client gets rows one at a
    // time from here on.
    if (load.failed && (load.code == kNotAllowed || load.code == kInfileDisabled))
      bulkRefused_ = true;
    if (load.failed) code = load.code;
    load_.reset();
    if (rows_.upserts() && !broke) {
      // The rows stand in the temporary table: into the table by their keys.
      const std::string upsert =
          mariaChunkUpsertStatement(rows_.table(), rows_.columns(), rows_.key());
      ExecResult failed;
      // Its warnings are not a refusal: the values passed columns of the table's own types on
      // their way (LOAD DATA's warnings were counted), and MySQL warns of values() itself.
      if (!refused && !chunkCommand(upsert.c_str(), failed)) {
        refused = true;
        error = failed.error;
        told = Reason();
        code = mysql_errno(maria_);
      }
      if (!failed.connectionLost) chunkCommand(mariaChunkDropStatement().c_str(), failed);
      if (failed.connectionLost) {
        // The chunk in flight counts as not done; the session took it with it.
        failed.statement = InsertRowText(Dialect::MariaDB, rows_.row(0), false);
        rows_.clear();
        results.push_back(std::move(failed));
        return results;
      }
    }
  }
  // The database cannot go on (the table is full, say): the chunk is not sent again a row at
  // a time, and the import ends here. What the chunk stored is undone; the rows before it
  // stay.
  const DatabaseFault fault =
      code != 0 ? faultOf(code, Statement::Kind::Insert) : DatabaseFault::None;
  if (!broke && refused && storedBefore == 0) {
    // Named before the command: a lost connection drops the chunk's rows with it.
    std::string first = InsertRowText(Dialect::MariaDB, rows_.row(0), false);
    ExecResult failed;
    if (!chunkCommand("ROLLBACK TO SAVEPOINT osmerin_chunk", failed)) {
      // What the chunk stored cannot be undone alone: the session ends, which rolls it back
      // with the rows since the last drop or create.
      broke = true;
      error = failed.error;
      told = Reason();
      if (failed.connectionLost) {
        failed.statement = std::move(first);
        rows_.clear();
        results.push_back(std::move(failed));
        return results;
      }
    }
  }
  if (broke) {
    // The chunk in flight counts as not done, however many rows it carried.
    std::string statement = InsertRowText(Dialect::MariaDB, rows_.row(0), false);
    rows_.clear();
    ExecResult r =
        told.empty() ? lost(std::move(error), timedOut) : lost(std::move(told), timedOut);
    r.statement = std::move(statement);
    results.push_back(std::move(r));
    return results;
  }
  if (fault != DatabaseFault::None) {
    ExecResult r = conn_.cannotGoOn(fault, std::move(error));
    if (!told.empty()) {  // no words of the database came, only the library's code
      r.error.clear();
      r.why = std::move(told);
    }
    r.statement = InsertRowText(Dialect::MariaDB, rows_.row(0), false);
    rows_.clear();
    results.push_back(std::move(r));
    return results;
  }
  if (!refused) {
    if (uncommitted_ == 0) uncommittedTable_ = rows_.table();
    uncommitted_ += rows_.rows();
    results.resize(rows_.rows());
    rows_.clear();
    return results;
  }
  // Refused: its rows (from the part that failed, where the parts before it stay) go again in
  // parts, parted where the server names the row it refused (halved where it does not), the
  // rows it refuses alone, as they would have gone without chunks (ResendRefused): a row or
  // two the server refuses cost a part or two, not a round trip for every row.
  if (takesArrays_ && arrayInsert_ && !arrayStatement_.empty()) {
    if (storedBefore > 0) {
      if (uncommitted_ == 0) uncommittedTable_ = rows_.table();
      uncommitted_ += storedBefore;
      results.resize(storedBefore);
    }
    resend(storedBefore, rows_.rows(), results, refusedAt - storedBefore);
  } else {
    resendRows(0, rows_.rows(), results);
  }
  rows_.clear();
  return results;
}

// The server's errors of a value it refuses (too long 1406, not of its type 1366, out of range
// 1264, a wrong date or number 1292, NULL where none may be 1048, a key repeated 1062, a
// foreign key 1452, a check 4025), after which the transaction stands and only the statement
// that carried the value is undone.
bool MariadbDatabase::refusesStatementOnly(unsigned code) {
  switch (code) {
    case 1406:
    case 1366:
    case 1264:
    case 1292:
    case 1048:
    case 1062:
    case 1452:
    case 4025:
      return true;
    default:
      return false;
  }
}

// The row a refused statement names ("... at row 12"), from 1; 0 when it names none. Only a
// guess where to part the rows: whatever it says, each row still goes in a part that the server
// takes or as its own insert.
std::size_t MariadbDatabase::rowOf(const std::string& error) {
  const std::size_t at = error.rfind(" row ");
  std::size_t row = 0;
  if (at == std::string::npos) return 0;
  for (std::size_t i = at + 5; i < error.size() && error[i] >= '0' && error[i] <= '9' &&
                               row < (std::size_t{1} << 40);
       ++i)
    row = row * 10 + static_cast<std::size_t>(error[i] - '0');
  return row;
}

bool MariadbDatabase::resendRows(std::size_t from, std::size_t to,
                                 std::vector<ExecResult>& results) {
  return SendEachAlone(rows_, from, to, results, [&](const InsertRow& row) {
    ExecResult r = insertRow(row);
    if (!r.ok) r.statement = InsertRowText(Dialect::MariaDB, row, false);
    return r;
  });
}

bool MariadbDatabase::resend(std::size_t from, std::size_t to, std::vector<ExecResult>& results,
                             std::size_t line) {
  const std::size_t columns = rows_.columns().size();
  const std::size_t partLimit =
      maxPacket_
          ? static_cast<std::size_t>(std::min<std::uint64_t>(kArrayPartBytes, maxPacket_ / 4))
          : kArrayPartBytes;
  std::vector<MYSQL_BIND> binds(columns);
  std::vector<const char*> data;
  std::vector<unsigned long> lengths;
  std::vector<char> nulls;
  // A part in a savepoint of its own, as arrays in requests the server takes, as the chunk
  // went: a refusal undoes it alone.
  auto part = [&](std::size_t a, std::size_t b, std::size_t& refusedLine) {
    ExecResult failed;
    if (!chunkCommand("SAVEPOINT osmerin_part", failed)) return PartAnswer::Broke;
    bool taken = true;
    for (std::size_t begin = a; taken && begin < b;) {
      std::size_t end = begin, bytes = 0;
      while (end < b && (end == begin || (bytes < partLimit && end - begin < kArrayPartRows))) {
        for (std::size_t c = 0; c < columns; ++c) bytes += kValueBytes + rows_.field(end, c).size();
        ++end;
      }
      const std::size_t n = end - begin;
      data.assign(columns * n, nullptr);
      lengths.assign(columns * n, 0);
      nulls.assign(columns * n, STMT_INDICATOR_NONE);
      for (std::size_t c = 0; c < columns; ++c)
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t at = c * n + i;
          const std::string_view v = rows_.field(begin + i, c);
          data[at] = v.empty() ? "" : v.data();
          lengths[at] = static_cast<unsigned long>(v.size());
          if (rows_.fieldNull(begin + i, c)) nulls[at] = STMT_INDICATOR_NULL;
        }
      for (std::size_t c = 0; c < columns; ++c) {
        MYSQL_BIND& bind = binds[c];
        std::memset(&bind, 0, sizeof bind);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = data.data() + c * n;
        bind.length = lengths.data() + c * n;
        bind.u.indicator = nulls.data() + c * n;
      }
      unsigned int rows = static_cast<unsigned int>(n);
      const bool sent = mysql_stmt_attr_set(arrayInsert_, STMT_ATTR_ARRAY_SIZE, &rows) == 0 &&
                        mysql_stmt_bind_param(arrayInsert_, binds.data()) == 0 &&
                        mysql_stmt_execute(arrayInsert_) == 0;
      if (!sent) {
        if (isLost(mysql_stmt_errno(arrayInsert_))) return PartAnswer::Broke;
        const std::size_t row = rowOf(mysql_stmt_error(arrayInsert_));
        if (row > 0 && row <= n) refusedLine = begin - a + row;
      }
      taken = sent && mysql_warning_count(maria_) == 0 &&
              (rows_.upserts() || mysql_stmt_affected_rows(arrayInsert_) == n);
      begin = end;
    }
    if (taken && chunkCommand("RELEASE SAVEPOINT osmerin_part", failed)) {
      if (uncommitted_ == 0) uncommittedTable_ = rows_.table();
      uncommitted_ += b - a;
      results.resize(results.size() + (b - a));
      return PartAnswer::Taken;
    }
    if (!chunkCommand("ROLLBACK TO SAVEPOINT osmerin_part", failed) ||
        !chunkCommand("RELEASE SAVEPOINT osmerin_part", failed))
      return PartAnswer::Broke;
    return PartAnswer::Refused;
  };
  auto row = [&](std::size_t i) {
    const std::size_t before = results.size();
    if (!resendRows(i, i + 1, results)) return RowAnswer::Stop;
    return results.size() > before && results.back().ok ? RowAnswer::Stored : RowAnswer::Refused;
  };
  return ResendRefused(from, to, line, followsErrorRows_, part, row);
}

// Drops the chunk under way: what the server took of it is undone.
void MariadbDatabase::dropChunk() {
  if (arrays_) {
    finishArrays(true);
    const bool stands = !(arrays_->failed && isLost(arrays_->code));
    const bool stored = arrays_->stored > 0;
    arrays_.reset();
    const char* undo = "ROLLBACK TO SAVEPOINT osmerin_chunk";
    if (stands && stored) mysql_real_query(maria_, undo, std::strlen(undo));
  }
  if (load_) {
    const bool stands = finishLoad(true) && !(load_->failed && isLost(load_->code));
    load_.reset();
    const char* undo = "ROLLBACK TO SAVEPOINT osmerin_chunk";
    if (stands) mysql_real_query(maria_, undo, std::strlen(undo));
    if (const std::string drop = mariaChunkDropStatement(); stands && rows_.upserts())
      mysql_real_query(maria_, drop.data(), drop.size());
  }
  rows_.clear();
}

}  // namespace osmerin
