// A small notification centre: the string bus for what Qt-free code posts (the
// configuration model, the desktop input method's model). Windows and screens talk to
// one another through typed Qt signals; this bus carries only the posts of code that
// has no Qt, each with a payload of its own type (or none).
//
// Names are those the posting code declares ("MorConfigWasModifiedNotification" ...); an
// observer reads the payload as the type its name promises (payload<T>(): null when the
// post carried another type or none).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace bv {

// A map of typed values (the scanner hub's information about a sled).
using NotifyValue = std::variant<bool, int64_t, double, std::string>;
using UserInfo = std::map<std::string, NotifyValue>;

struct Notification {
  std::string name;
  const void* object = nullptr;
  std::any payloadValue;

  template <typename T>
  const T* payload() const {
    return std::any_cast<T>(&payloadValue);
  }
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = uint64_t;

  static NotificationCenter& defaultCenter();

  // Observes notifications of the name (all names when empty) from the object (any
  // object when null). The token removes the observer again.
  Token addObserver(const std::string& name, const void* object, Observer observer);
  void removeObserver(Token token);
  // Calls the matching observers in the order they were added. Observers may add or
  // remove observers (themselves included) while a notification is delivered.
  void post(const std::string& name, const void* object = nullptr, std::any payload = {});

 private:
  struct Entry {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<Observer> observer;
  };
  std::vector<Entry> entries_;
  Token next_ = 1;
};

// Observes for the lifetime of the object.
class ScopedObserver {
 public:
  ScopedObserver() = default;
  ScopedObserver(const std::string& name, const void* object, NotificationCenter::Observer observer)
      : token_(NotificationCenter::defaultCenter().addObserver(name, object, std::move(observer))) {}
  ~ScopedObserver() { reset(); }
  ScopedObserver(const ScopedObserver&) = delete;
  ScopedObserver& operator=(const ScopedObserver&) = delete;
  void reset() {
    if (token_) NotificationCenter::defaultCenter().removeObserver(token_);
    token_ = 0;
  }

 private:
  NotificationCenter::Token token_ = 0;
};

}  // namespace bv
