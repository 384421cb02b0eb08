// A bounded, closable first-in-first-out queue shared between threads.
//
// Capacity 0 is a hand-over: Send waits until a receiver has taken the item.
// Capacity n > 0 holds up to n items; a sender waits while the queue is full.
// Close wakes every waiting sender and receiver: sends on a closed queue fail
// (the item is not delivered), receivers first get what the queue still holds
// and then "closed". A send or receive given a stop token also gives up when
// a stop is requested, without closing the channel for anyone else.
//
// A producer that sends items and then one completion signal uses a channel of
// optional items (`SignalChannel<T>`): the items, then one empty optional. The
// completion can never overtake an item because both travel on the same queue.
//
// Every member is safe to call from any thread. Share a channel between its
// producer and its consumer through a std::shared_ptr.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace dorvu {

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Sends `item`, waiting for room (and, with capacity 0, until a receiver has
  // taken it). False when the channel is or gets closed, or `stop` is
  // requested, before the item was accepted; the item is then not delivered.
  bool Send(T item, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    room_.wait(lock, stop, [&] { return closed_ || items_.size() < std::max<std::size_t>(capacity_, 1); });
    if (closed_ || stop.stop_requested()) return false;
    items_.push_back(std::move(item));
    const uint64_t ticket = ++pushed_;
    ready_.notify_one();
    if (capacity_ > 0) return true;
    taken_cv_.wait(lock, stop, [&] { return closed_ || popped_ >= ticket; });
    if (popped_ >= ticket) return true;
    // Closed or stopped before anyone took it: withdraw the item. With
    // capacity 0 the queue never holds more than the item of the one sender
    // that waits.
    items_.pop_back();
    --pushed_;
    room_.notify_all();
    return false;
  }

  // The next item, waiting until one arrives; std::nullopt once the channel is
  // closed and holds nothing more, or when `stop` is requested.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, stop, [&] { return closed_ || !items_.empty(); });
    if (items_.empty() || stop.stop_requested()) return std::nullopt;
    if (closed_ && capacity_ == 0) {
      // A hand-over sender is withdrawing its item; it was not delivered.
      return std::nullopt;
    }
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    ++popped_;
    room_.notify_one();
    if (capacity_ == 0) taken_cv_.notify_all();
    return item;
  }

  // Closes the channel; further calls do nothing.
  void Close() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    room_.notify_all();
    ready_.notify_all();
    taken_cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any room_;      // a sender may put an item
  std::condition_variable_any ready_;     // a receiver may take an item
  std::condition_variable_any taken_cv_;  // a hand-over sender's item was taken
  std::deque<T> items_;
  uint64_t pushed_ = 0;
  uint64_t popped_ = 0;
  bool closed_ = false;
};

// Items followed by one completion signal (an empty optional).
template <class T>
using SignalChannel = Channel<std::optional<T>>;

}  // namespace dorvu
