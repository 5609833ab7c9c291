// CameraModel: request log, fault rules, pending requests and the streaming helper.
#include <algorithm>
#include <cstring>

#include "device_state.h"

namespace sim {

// ---- Match ----

Match Match::Any() {
  return Match([](const Request&) { return true; });
}
Match Match::Control(uint8_t bRequest) {
  return Match([bRequest](const Request& r) {
    return r.kind == Kind::Control && !r.setup.standard() && r.setup.bRequest == bRequest;
  });
}
Match Match::ControlIn(uint8_t bRequest) {
  return Control(bRequest) && If([](const Request& r) { return r.in; });
}
Match Match::ControlOut(uint8_t bRequest) {
  return Control(bRequest) && If([](const Request& r) { return !r.in; });
}
Match Match::Standard(uint8_t bRequest) {
  return Match([bRequest](const Request& r) {
    return r.kind == Kind::Control && r.setup.standard() && r.setup.bRequest == bRequest;
  });
}
Match Match::Endpoint(uint8_t ep) {
  return Match([ep](const Request& r) {
    return (r.kind == Kind::Bulk || r.kind == Kind::Interrupt) && r.endpoint == ep;
  });
}
Match Match::Of(Kind kind) {
  return Match([kind](const Request& r) { return r.kind == kind; });
}
Match Match::If(Pred pred) { return Match(std::move(pred)); }
Match Match::operator&&(const Match& other) const {
  // Both predicates are copied into the new one, so the result does not depend on its operands
  // staying alive. The right-hand one runs only for requests the left-hand one accepted.
  return Match([a = pred_, b = other.pred_](const Request& r) { return a(r) && b(r); });
}

// ---- CameraModel ----

struct CameraModel::Stream {
  uint8_t ep = 0;
  std::chrono::microseconds pace{0};
  // Set by StopStream and read by the stream's thread without a common lock, so it has to be
  // atomic.
  std::atomic<bool> stop{false};
  std::thread thread;
};

CameraModel::CameraModel() = default;
// By now a derived class's members and its NextStreamChunk override are gone, so a model that
// overrides it must call StopStreams in its own destructor.
CameraModel::~CameraModel() { StopStreams(); }

Reply CameraModel::OnControl(const Setup&, const Bytes&) { return Reply::Stall(); }
Reply CameraModel::OnOut(uint8_t, const Bytes&) { return Reply::Ack(); }
Reply CameraModel::OnIn(uint8_t, size_t) { return Reply::Pending(); }
bool CameraModel::OnReset() { return true; }
std::optional<size_t> CameraModel::NextStreamChunk(uint8_t, uint8_t*, size_t) {
  return std::nullopt;
}

// The first rule that matches with its skip used up gives the fault, but later matching rules
// still count their skips down. With two rules on one match, both of count 1 and with skips 0 and
// 1, the first request takes the first rule and lowers the second's skip to 0; the second request
// then takes the second rule.
std::optional<Fault> CameraModel::Receive(Request& r) {
  std::lock_guard<std::mutex> lk(log_mutex_);
  r.seq = next_seq_++;
  std::optional<Fault> fault;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if (!it->match(r)) {
      ++it;
    } else if (it->skip > 0) {
      --it->skip;
      ++it;
    } else if (fault) {
      // A ready rule that comes second keeps its count for a later request.
      ++it;
    } else {
      fault = it->fault;
      // Only a positive count runs down; a rule with a negative count stays until ClearFaults.
      if (it->count > 0 && --it->count == 0)
        it = rules_.erase(it);
      else
        ++it;
    }
  }
  // Numbered and appended under one lock, so the log stays sorted by seq, which the binary search
  // in Completed relies on. Numbers may have gaps, as requests get one with logging off too.
  if (logging_) log_.push_back(r);
  return fault;
}

void CameraModel::Completed(uint64_t seq, Outcome outcome, size_t actual, const uint8_t* in,
                            size_t n) {
  std::lock_guard<std::mutex> lk(log_mutex_);
  auto it = std::lower_bound(log_.begin(), log_.end(), seq,
                             [](const Request& r, uint64_t s) { return r.seq < s; });
  if (it == log_.end() || it->seq != seq) return;  // cleared meanwhile, or not logged
  it->outcome = outcome;
  it->actual = actual;
  if (in) {
    // Only the stored bytes are cut to the limit; `actual` keeps the count passed in.
    if (it->kind != Kind::Control) n = std::min(n, in_log_limit_);
    it->data.assign(in, in + n);
  }
}

std::vector<Request> CameraModel::Log() const {
  std::lock_guard<std::mutex> lk(log_mutex_);
  return log_;
}

std::vector<Request> CameraModel::Log(const Match& match) const {
  std::lock_guard<std::mutex> lk(log_mutex_);
  std::vector<Request> out;
  // The predicate runs with log_mutex_ held, so a match that itself calls Log or Count on this
  // model would deadlock.
  std::copy_if(log_.begin(), log_.end(), std::back_inserter(out), match);
  return out;
}

size_t CameraModel::Count(const Match& match) const {
  std::lock_guard<std::mutex> lk(log_mutex_);
  return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), match));
}

void CameraModel::ClearLog() {
  std::lock_guard<std::mutex> lk(log_mutex_);
  log_.clear();
}

void CameraModel::SetInLogLimit(size_t bytes) {
  std::lock_guard<std::mutex> lk(log_mutex_);
  in_log_limit_ = bytes;
}

void CameraModel::SetLogging(bool on) {
  std::lock_guard<std::mutex> lk(log_mutex_);
  logging_ = on;
}

void CameraModel::FailNext(const Match& match, Fault fault, int count, int skip) {
  // A stored count of 0 would never run down in Receive and so would fail requests without end.
  if (count == 0) return;
  std::lock_guard<std::mutex> lk(log_mutex_);
  rules_.push_back({match, fault, count, skip});
}

void CameraModel::ClearFaults() {
  std::lock_guard<std::mutex> lk(log_mutex_);
  rules_.clear();
}

bool CameraModel::Deliver(uint8_t ep, const uint8_t* data, size_t n) {
  Device* d = device();
  if (!d) return false;
  Device::State* s = d->s_.get();
  Urb* u;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    // Taken under the device's lock, so two callers cannot answer the same request; the answer
    // itself is given after the lock is released.
    u = s->TakePending(ep);
  }
  if (!u) return false;
  s->AnswerData(u, data, n, std::nullopt);
  return true;
}

bool CameraModel::Fail(uint8_t ep, Fault fault) {
  Device* d = device();
  if (!d) return false;
  Device::State* s = d->s_.get();
  Urb* u;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    u = s->TakePending(ep);
  }
  if (!u) return false;
  std::optional<size_t> limit;
  std::optional<Reply> reply = Device::State::FaultReply(fault, limit);
  s->Answer(u, reply ? *reply : Reply::Accept(0));  // Short, Empty: nothing comes
  return true;
}

size_t CameraModel::PendingCount(uint8_t ep) const {
  Device* d = device();
  if (!d) return 0;
  Device::State* s = d->s_.get();
  std::lock_guard<std::mutex> lk(s->mu);
  auto it = s->pending.find(ep);
  return it == s->pending.end() ? 0 : it->second.size();
}

bool CameraModel::WaitPending(uint8_t ep, size_t n, std::chrono::milliseconds timeout) const {
  Device* d = device();
  if (!d) return false;
  Device::State* s = d->s_.get();
  std::unique_lock<std::mutex> lk(s->mu);
  // Unplugging or stopping ends the wait early, and the check after it then returns false even if
  // n requests were pending. A timeout returns false as well.
  return s->pending_cv.wait_for(lk, timeout,
                                [&] { return s->gone || s->stop || s->pending[ep].size() >= n; }) &&
         !s->gone && !s->stop;
}

void CameraModel::Unplug() {
  if (Device* d = device()) UnplugDevice(d->s_.get());
}

void CameraModel::StartStream(uint8_t ep, std::chrono::microseconds pace) {
  std::lock_guard<std::mutex> lk(streams_mutex_);
  std::unique_ptr<Stream>& st = streams_[ep];
  // A second start on a running endpoint changes nothing: the first pace stays.
  if (st) return;
  st = std::make_unique<Stream>();
  st->ep = ep;
  st->pace = pace;
  // The thread keeps a plain pointer. It stays valid because StopStream moves only the owning
  // pointer and joins before the Stream is destroyed.
  st->thread = std::thread(&CameraModel::StreamLoop, this, st.get());
}

void CameraModel::StopStream(uint8_t ep) {
  std::unique_ptr<Stream> st;
  {
    std::lock_guard<std::mutex> lk(streams_mutex_);
    auto it = streams_.find(ep);
    if (it == streams_.end()) return;
    // Out of the map before the join, so a second StopStream finds nothing to join, and
    // streams_mutex_ is free while this one waits.
    st = std::move(it->second);
    streams_.erase(it);
  }
  st->stop = true;
  if (Device* d = device()) {
    // Taking the lock after setting `stop` closes a gap: the thread either sees the flag in its
    // check or is already waiting when the notify comes.
    std::lock_guard<std::mutex> lk(d->s_->mu);
    d->s_->pending_cv.notify_all();
  }
  // The loop takes the model's lock around NextStreamChunk, so a caller that holds that lock here
  // can deadlock.
  st->thread.join();
}

void CameraModel::StopStreams() {
  // The endpoints are copied first because StopStream takes the same mutex and erases from the
  // map.
  std::vector<uint8_t> eps;
  {
    std::lock_guard<std::mutex> lk(streams_mutex_);
    for (const auto& entry : streams_) eps.push_back(entry.first);
  }
  for (uint8_t ep : eps) StopStream(ep);
}

void CameraModel::StreamLoop(Stream* st) {
  // With a pace of 0 a refused request is tried again after 1 ms instead of in a busy loop.
  const auto idle = st->pace.count() ? st->pace : std::chrono::microseconds(1000);
  while (!st->stop) {
    Device* d = device();
    Device::State* s = d ? d->s_.get() : nullptr;
    Urb* u = nullptr;
    bool gone = true;
    if (s) {
      std::unique_lock<std::mutex> lk(s->mu);
      // The wait is capped at 20 ms, after which the loop looks up the device afresh.
      s->pending_cv.wait_for(lk, std::chrono::milliseconds(20), [&] {
        return st->stop || s->gone || s->stop || !s->pending[st->ep].empty();
      });
      gone = s->gone || s->stop;
      if (!st->stop) u = s->TakePending(st->ep);
    }
    if (!u) {
      // With the device absent or gone there is no wait to slow the loop, hence the short sleep.
      if (gone && !st->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    size_t room = u->capacity();
    if (u->limit) room = std::min(room, *u->limit);
    std::optional<size_t> n;
    {
      auto lk = Lock();
      n = NextStreamChunk(st->ep, u->data(), room);
    }
    // No value means nothing to send yet, so the request goes back to pending; a value of 0
    // completes it with no bytes.
    if (!n) {
      {
        std::lock_guard<std::mutex> lk(s->mu);
        s->Untake(u);
      }
      std::this_thread::sleep_for(idle);
      continue;
    }
    s->Complete(u, 0, std::min(*n, room));
    if (st->pace.count()) std::this_thread::sleep_for(st->pace);
  }
}

// ---- ScriptedModel ----

namespace {
uint64_t Key(uint8_t bRequest, uint16_t wValue, uint16_t wIndex) {
  // The three fields occupy separate bits, so different requests cannot share a key: 0xB5, 1, 2
  // gives 0xB500010002.
  return (uint64_t{bRequest} << 32) | (uint64_t{wValue} << 16) | wIndex;
}
}  // namespace

void ScriptedModel::Answer(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, Bytes reply) {
  auto lk = Lock();
  table_[Key(bRequest, wValue, wIndex)] = std::move(reply);
}

void ScriptedModel::AnswerAny(uint8_t bRequest, Bytes reply) {
  auto lk = Lock();
  any_[bRequest] = std::move(reply);
}

void ScriptedModel::QueueIn(uint8_t ep, Bytes data) {
  auto lk = Lock();  // a request the handler left pending is queued by the time this is free
  if (PendingCount(ep) && Deliver(ep, data)) return;
  queued_[ep].push_back(std::move(data));
}

Reply ScriptedModel::OnControl(const Setup& setup, const Bytes&) {
  // Every OUT request is acknowledged; for IN, an exact entry wins over one for the bRequest
  // alone.
  if (!setup.in()) return Reply::Ack();
  auto it = table_.find(Key(setup.bRequest, setup.wValue, setup.wIndex));
  if (it != table_.end()) return Reply::Data(it->second);
  auto any = any_.find(setup.bRequest);
  if (any != any_.end()) return Reply::Data(any->second);
  return Reply::Stall();
}

Reply ScriptedModel::OnIn(uint8_t ep, size_t) {
  auto it = queued_.find(ep);
  if (it == queued_.end() || it->second.empty()) return Reply::Pending();
  Bytes b = std::move(it->second.front());
  // Each read uses up one whole queued entry, whatever length it asked for.
  it->second.erase(it->second.begin());
  return Reply::Data(std::move(b));
}

}  // namespace sim
