#include "platform/notify/notifications.h"

#include <algorithm>

namespace bv {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object,
                                                          Observer observer) {
  Token token = next_++;
  entries_.push_back({token, name, object, std::make_shared<Observer>(std::move(observer))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                 entries_.end());
}

void NotificationCenter::post(const std::string& name, const void* object, std::any payload) {
  const Notification n{name, object, std::move(payload)};
  // Deliver to a snapshot, skipping observers removed meanwhile.
  std::vector<Entry> snapshot = entries_;
  for (const Entry& e : snapshot) {
    if (!e.name.empty() && e.name != name) continue;
    if (e.object && e.object != object) continue;
    bool stillThere = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.token == e.token; });
    if (stillThere) (*e.observer)(n);
  }
}

}  // namespace bv
