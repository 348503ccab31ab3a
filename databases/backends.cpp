/*
 * Gathers the separately defined backends into one fixed table, handed out whole or searched by
 * kind.
 */
#include "backends.h"

namespace osmerin {

// Defined in each database's folder.
extern const Backend kSqlServerBackend, kPostgresqlBackend, kMariadbBackend, kSqliteBackend;

namespace {
constexpr const Backend* kBackends[] = {&kSqlServerBackend, &kPostgresqlBackend, &kMariadbBackend,
                                        &kSqliteBackend};
}  // namespace

std::span<const Backend* const> Backends() { return kBackends; }

const Backend& BackendOf(DatabaseId kind) {
  for (const Backend* b : kBackends)
    if (b->kind == kind) return *b;
  // A kind not in the table gets the first entry, SQL Server's, so the order there matters.
  return *kBackends[0];
}

}  // namespace osmerin
