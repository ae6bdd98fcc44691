#include "platform/notify/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

struct Saved {
  std::string filename;
};

TEST(Notifications, DeliveredByNameAndObjectInOrder) {
  NotificationCenter center;
  std::vector<std::string> seen;
  int model = 0, other = 0;
  center.addObserver("MorConfigWasModifiedNotification", nullptr, [&](const Notification& n) {
    seen.push_back("any:" + n.payload<Saved>()->filename);
  });
  center.addObserver("MorConfigWasModifiedNotification", &model, [&](const Notification&) { seen.push_back("model"); });
  center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });
  center.post("MorConfigWasModifiedNotification", &model, Saved{"a.tpx"});
  center.post("MorConfigWasModifiedNotification", &other, Saved{"b.tpx"});
  center.post("MorFeaturesChangedNotification");
  const std::vector<std::string> expected = {"any:a.tpx", "model", "all:MorConfigWasModifiedNotification",
                                             "any:b.tpx", "all:MorConfigWasModifiedNotification",
                                             "all:MorFeaturesChangedNotification"};
  EXPECT_EQ(expected, seen);
}

// The payload is read as the type the post carried; another type or none reads as null.
TEST(Notifications, PayloadsAreReadAsTheirOwnType) {
  NotificationCenter center;
  std::vector<std::string> seen;
  center.addObserver("N", nullptr, [&](const Notification& n) {
    const Saved* saved = n.payload<Saved>();
    const bool* flag = n.payload<bool>();
    seen.push_back(saved ? "saved:" + saved->filename : flag ? (*flag ? "flag:on" : "flag:off") : "none");
  });
  center.post("N", nullptr, Saved{"c.tpx"});
  center.post("N", nullptr, true);
  center.post("N");
  center.post("N", nullptr, std::string("a string is no Saved"));
  EXPECT_EQ(seen, (std::vector<std::string>{"saved:c.tpx", "flag:on", "none", "none"}));
}

TEST(Notifications, ObserversMayRemoveThemselvesAndOthersWhileDelivered) {
  NotificationCenter center;
  int first = 0, second = 0;
  NotificationCenter::Token t2 = 0;
  NotificationCenter::Token t1 = center.addObserver("N", nullptr, [&](const Notification&) {
    ++first;
    center.removeObserver(t1);
    center.removeObserver(t2);  // removed before its turn: not called
  });
  t2 = center.addObserver("N", nullptr, [&](const Notification&) { ++second; });
  center.post("N");
  center.post("N");
  EXPECT_EQ(1, first);
  EXPECT_EQ(0, second);
}

TEST(Notifications, ScopedObserverStopsAtTheEndOfItsScope) {
  int count = 0;
  {
    ScopedObserver o("N", nullptr, [&](const Notification&) { ++count; });
    NotificationCenter::defaultCenter().post("N");
  }
  NotificationCenter::defaultCenter().post("N");
  EXPECT_EQ(1, count);
}

}  // namespace
}  // namespace bv
