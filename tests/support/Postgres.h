#pragma once
// A real PostgreSQL server for a test: its own cluster in a temporary folder, reached only
// through a Unix socket in that folder (no TCP), started per test and removed afterwards. As
// root the cluster belongs to the postgres user, which PostgreSQL requires.

#include <string>

#include "support/ChildProcess.h"

namespace hl::test {

class Postgres {
 public:
  Postgres();
  ~Postgres();
  Postgres(const Postgres&) = delete;
  Postgres& operator=(const Postgres&) = delete;

  // The server programs' folder, empty when PostgreSQL is not installed.
  static std::string BinDir();
  // Makes the cluster and starts the server; false (and why in Log()) when it did not come up.
  // Tests run it without syncs; durable keeps PostgreSQL's own (fsync, synchronous commits), as
  // an archive in service runs.
  bool Start(bool durable = false);
  void Stop();
  // libpq's connection string for the cluster's own database.
  std::string ConnInfo() const;
  std::string Log() const;

 private:
  std::string Run(const std::string& command) const;
  std::string dir_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace hl::test
