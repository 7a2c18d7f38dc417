#pragma once
// What a request handler tells the dispatch loop besides its reply: whether
// the session goes on, and whether the request's work is kept or undone.
//
// The dispatch loop is the one place a request's transaction ends. A handler
// that refuses after it has already changed something (stock moved for the
// items before the one that fell short) asks for kRollback and writes its
// refusal as usual: the loop rolls back, then sends the reply.

enum class RequestOutcome { kCommit, kRollback };

struct HandlerResult {
  // A plain "keep the session?" answer, with the work committed: what most
  // handlers return.
  HandlerResult(bool keep) : keepSession(keep) {}  // NOLINT(google-explicit-constructor)
  HandlerResult(bool keep, RequestOutcome end, bool nothingStored = false)
      : keepSession(keep), outcome(end), storedNothing(nothingStored) {}

  bool keepSession;
  RequestOutcome outcome = RequestOutcome::kCommit;
  // The request changed nothing (a read, a refusal): should the batch whose
  // state it saw not reach the disk, its reply is unwritableReply rather
  // than notWrittenReply (request_server.h).
  bool storedNothing = false;
};
