#include "database.h"

#include "backends.h"
#include "connectionstring.h"
#include "qtconnection.h"
#include "registry.h"

namespace osmerin {

namespace {
// A setting that cannot be read: every attempt to connect fails with the reason, and the
// import ends before its first statement, as for a server that cannot be reached.
class UnreadableSetting : public Database {
 public:
  explicit UnreadableSetting(ParsedConnection parsed) : conn_(std::move(parsed)) {}
  // Its statements, which never go anywhere, are in the default database's dialect.
  Dialect dialect() const override { return DefaultDatabase().kind; }
  std::string description() const override { return conn_.description(); }
  bool isOpen() const override { return false; }
  int connectionAttempts() const override { return conn_.attempts(); }
  ExecResult execute(const Statement&) override { return connect(); }
  ServerFacts serverFacts() override {
    ServerFacts f;
    f.result = connect();
    return f;
  }
  CodePageAnswer codePage() override {
    CodePageAnswer a;
    a.asked = true;
    a.result = connect();
    return a;
  }

 private:
  ExecResult connect() {
    std::string error;
    conn_.open({}, {}, error);
    return conn_.failed(std::move(error));
  }
  QtConnection conn_;
};

}  // namespace

std::span<const char* const> SessionStatements(DatabaseId id) { return BackendOf(id).session(); }

std::unique_ptr<Database> MakeDatabase(const std::string& connectionString,
                                       const std::optional<std::string>& password) {
  return MakeDatabase(ParseConnectionString(connectionString, password, FreeTdsDriver()));
}

std::unique_ptr<Database> MakeDatabase(ParsedConnection parsed) {
  if (!parsed.ok) return std::make_unique<UnreadableSetting>(std::move(parsed));
  const DatabaseId id = parsed.target.kind;
  return BackendOf(id).make(std::move(parsed));
}

}  // namespace osmerin
