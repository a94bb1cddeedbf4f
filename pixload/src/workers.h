// The helper processes that decode for the library. Each helper
// (pixworker.exe beside this DLL) serves one request at a time; the library
// keeps a few, started as loads need them and ended when it unloads, so two
// threads asking at once are both served and neither waits on the other.
// A helper that does not answer within the load budget, crashes, or commits
// more than its memory limit is ended; the next load starts a new one.
#pragma once
#include <stdint.h>

#include "channel.h"

namespace pixload {

struct Worker;

// One request on a helper, started now and answered later.
class WorkerCall {
 public:
  WorkerCall() = default;
  ~WorkerCall() { Abandon(); }
  WorkerCall(const WorkerCall&) = delete;
  WorkerCall& operator=(const WorkerCall&) = delete;

  // Hands the request to an idle helper, starting one if none is idle.
  // False when no helper can be had (none can be started, all are busy).
  bool Begin(const channel::Request& request);
  enum class State { Pending, Ready, Failed };
  // Looks, without waiting, whether the answer has come; a helper that has
  // died, passed its memory limit or the budget fails the call (and is
  // ended).
  State Poll();
  // Waits up to ms milliseconds (less when the budget ends sooner).
  State Wait(uint32_t ms);
  // Waits for the answer within the whole budget.
  State WaitForAnswer() { return Wait(channel::kLoadBudgetMs); }
  // After Ready: the reply and the data area, valid until Finish.
  const channel::Reply& reply() const { return reply_; }
  const uint8_t* data() const;
  // Gives the helper back for the next request.
  void Finish();
  // The answer cannot be used (it is malformed): the helper is ended.
  void Discard();
  // The answer is no longer wanted: the helper goes back once it has
  // answered, or is ended when the budget passes.
  void Abandon();
  bool active() const { return worker_ != nullptr; }

 private:
  Worker* worker_ = nullptr;
  uint32_t deadline_ = 0;
  channel::Reply reply_ = {};
  State state_ = State::Failed;
};

// Ends every helper and removes its temporary folder: the library is
// unloaded, or the process exits.
void EndWorkers(bool processExit);

}  // namespace pixload
