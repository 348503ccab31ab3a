// Where a connection is in an import that runs as one transaction (PostgreSQL, MariaDB,
// SQLite): one value, and its moves, so that no backend works it out from flags of its own.
#pragma once

namespace osmerin {

class ImportState {
 public:
  enum class Phase : unsigned char {
    Idle,        // no import: each statement stands by itself
    Begun,       // an import began, its transaction not (no connection yet, or the begin failed)
    Open,        // the import's transaction is open
    Committing,  // open, and the statement under way commits what it holds (MariaDB)
    Unfinished,  // the import ended, its transaction still open: its commit failed, or is to come
    Closing,     // the import ended, and the statement under way commits its transaction
    Lost,        // the connection broke with the transaction open, which went with it; until the
                 // import ends (then Unfinished), or a connection opens again (then Open)
  };

  Phase phase() const { return phase_; }
  // An import began and has not ended: a connection opened now begins its transaction.
  bool importing() const {
    return phase_ == Phase::Begun || phase_ == Phase::Open || phase_ == Phase::Committing ||
           phase_ == Phase::Lost;
  }
  // The import's transaction is open (or was, when the connection broke).
  bool inTransaction() const {
    return phase_ == Phase::Open || phase_ == Phase::Committing ||
           phase_ == Phase::Unfinished || phase_ == Phase::Closing || phase_ == Phase::Lost;
  }
  bool committing() const { return phase_ == Phase::Committing || phase_ == Phase::Closing; }
  bool lost() const { return phase_ == Phase::Lost; }

  // The import begins; a transaction still open stays so until its begin is tried.
  void begin() {
    if (phase_ == Phase::Idle) phase_ = Phase::Begun;
    else if (phase_ == Phase::Unfinished) phase_ = Phase::Open;
  }
  // The import's transaction was begun, or failed to begin.
  void transactionBegun(bool begun) {
    if (importing()) phase_ = begun ? Phase::Open : Phase::Begun;
  }
  // The statement under way commits what the transaction holds; answered, it stays open.
  void commitStarts() {
    if (phase_ == Phase::Open) phase_ = Phase::Committing;
    else if (phase_ == Phase::Unfinished) phase_ = Phase::Closing;
  }
  void commitAnswered() {
    if (phase_ == Phase::Committing) phase_ = Phase::Open;
    else if (phase_ == Phase::Closing) phase_ = Phase::Unfinished;
  }
  // The import ends, its transaction (if open) not yet committed or rolled back.
  void end() {
    if (phase_ == Phase::Begun) phase_ = Phase::Idle;
    else if (phase_ == Phase::Open) phase_ = Phase::Unfinished;
    else if (phase_ == Phase::Committing) phase_ = Phase::Closing;
    else if (phase_ == Phase::Lost) phase_ = Phase::Unfinished;
  }
  // The transaction is over: committed, rolled back, or gone with its connection.
  void transactionOver() {
    if (phase_ == Phase::Idle || phase_ == Phase::Begun) return;
    phase_ = phase_ == Phase::Unfinished || phase_ == Phase::Closing ? Phase::Idle : Phase::Begun;
  }
  // The connection broke: an open transaction went with it.
  void connectionLost() {
    if (inTransaction()) phase_ = Phase::Lost;
  }
  // A connection opened again after one broke: until the import's transaction is begun on it
  // again, the one that went is still counted as open, and a rollback says so.
  void connected() {
    if (phase_ == Phase::Lost) phase_ = Phase::Open;
  }

 private:
  Phase phase_ = Phase::Idle;
};

}  // namespace osmerin
